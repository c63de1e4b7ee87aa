// The job summary's intake: a capture file read into the summary tree, the same
// lines fed one by one and annotated with run times, then the tree commands on
// every item. The first byte picks the group length, the filter and the run-time
// switch; the rest is the file. The tree's rows and parents are checked after each stage.
#include "FuzzSupport.h"
#include "platform/Options.h"
#include "summary/MessageCollector.h"
#include "summary/RunTime.h"
#include "summary/SummaryModel.h"
#include "summary/SummaryReader.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdlib>

using namespace tolvek;

namespace {
QString g_file;

void check(const SummaryModel &m, const QModelIndex &parent, int depth)
{
    if (depth > 8)
        std::abort(); // the tree is at most roots, groups, runs and lines deep
    for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex i = m.index(r, 0, parent);
        if (!i.isValid() || i.row() != r || m.parent(i) != parent)
            std::abort();
        check(m, i, depth + 1);
    }
}

// The commands on every item, children before their parent is sorted.
void commands(SummaryModel &m, const QModelIndex &parent, bool details, int &detailsLeft)
{
    for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex i = m.index(r, 0, parent);
        const QByteArray pattern = m.DetailPattern(i);
        if (details && !pattern.isEmpty() && detailsLeft > 0) {
            --detailsLeft;
            SummaryReader::CollectDetails(pattern, g_file, nullptr);
        }
        m.NameForNaming(i);
        commands(m, i, details, detailsLeft);
    }
    m.SortByName(parent);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const QString root = fuzz::privateFolders();
    g_file = root + QStringLiteral("/data/capture.txt");
    static int argc = 1;
    static char name[] = "fuzz_summary";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t flags = in.byte();
    const QByteArray content = in.rest();
    {
        QFile f(g_file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(content);
    }

    SummaryModel model;
    model.setSubTreeLen(flags & 0x0f); // 0: no groups; above 10 as an option never is, harmlessly
    if (flags & 0x10)
        model.setFilter("TEST%;A%;");
    model.beginBulk();
    model.InitCategories();
    if (!SummaryReader::readAll(g_file, model))
        std::abort();
    model.endBulk();
    check(model, QModelIndex(), 0);

    // The same lines one at a time (as live output), with run times.
    Options options;
    options.m_runTimes = (flags & 0x20) ? 1 : 0;
    RunTime runTime(options);
    MessageCollector collector(&runTime);
    for (const QByteArray &line : content.split('\n')) {
        model.AddSummaryLine(line);
        collector.AddSessionLine(line);
    }
    collector.Finish();
    check(model, QModelIndex(), 0);

    // The commands on every item: details, naming, sorting, filtering.
    int detailsLeft = 8;
    commands(model, QModelIndex(), flags & 0x40, detailsLeft);
    if (flags & 0x80)
        model.FilterOut(model.index(model.rowCount() - 1, 0));
    model.SortByName(QModelIndex());
    check(model, QModelIndex(), 0);
    for (const QByteArray &line : content.split('\n'))
        model.AddSummaryLine(line);
    check(model, QModelIndex(), 0);
    return 0;
}
