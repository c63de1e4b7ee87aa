// Start-up cost of loading the site code tables: a run list and three COBOL table
// files that together hold 300 000 dictionary entries (goal: well under 0.5 s).
#include "interpret/CodeTables.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace tolvek;

namespace {

bool smoke() { return qEnvironmentVariableIsSet("TOLVEK_BENCH_SMOKE"); }

// Entry counts per file; the run list lines end in a letter, so each gives two entries,
// and each production pair gives two.
struct Sizes {
    // Full sizes give 2·60000 + 2·10000 + 60000 + 60000 + 40000 = 300000 entries. The smoke sizes
    // give 3000.
    int runs, pairs, dmr, af, contingency;
    int entries() const { return 2 * runs + 2 * pairs + dmr + af + contingency; }
};

Sizes sizes()
{
    const Sizes full{60000, 10000, 60000, 60000, 40000};
    if (!smoke())
        return full;
    // Each count is divided by 100, so entries() still predicts what the loader should find.
    return {full.runs / 100, full.pairs / 100, full.dmr / 100, full.af / 100, full.contingency / 100};
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Pads on the right with spaces up to width. A longer string is returned unchanged.
QByteArray pad(QByteArray s, int width)
{
    while (s.size() < width)
        s += ' ';
    return s;
}

// Builds the four files once; the folder lives for the whole program.
const QTemporaryDir &siteFolder()
{
    // The lambda runs once, on first use. The folder and its files are removed when the static is
    // destroyed at program exit.
    static std::unique_ptr<QTemporaryDir> dir = [] {
        auto d = std::make_unique<QTemporaryDir>();
        const Sizes n = sizes();
        QByteArray runs = "; generated run list\r\n[RUNS]\r\n";
        for (int i = 0; i < n.runs; ++i)
            runs += "R" + QByteArray::number(i).rightJustified(6, '0') + "X = Generated run number "
                    + QByteArray::number(i) + "\r\n";
        runs += "[PRD DATA]\r\n";
        for (int i = 0; i < n.pairs; ++i) {
            const QByteArray num = QByteArray::number(i).rightJustified(6, '0');
            // Every odd pair is preceded by a %PRD% line. Each pair then adds a name line with its
            // N code padded to 10 and a detail line whose P code starts at column 14.
            if (i % 2)
                runs += "%PRD%\r\n";
            runs += "   " + pad("N" + num, 10) + " production name\r\n";
            runs += pad("   detail", 14) + pad("P" + num + "9", 8) + " production detail\r\n";
        }
        writeFile(d->path() + "/mrplist.ini", runs);

        // variant shifts which of three line forms, Err, FC or plain description, each index gets.
        // The three files therefore differ in layout.
        auto cobol = [](const QByteArray &prefix, int count, int variant) {
            QByteArray text = "      * generated code table\r\n       01  CODE-TABLE.\r\n";
            for (int i = 0; i < count; ++i) {
                const QByteArray code = prefix + QByteArray::number(i).rightJustified(6, '0');
                switch ((i + variant) % 3) {
                case 0: text += "      A " + code + " Err generated error text " + QByteArray::number(i); break;
                case 1: text += "      A " + code + " FC generated facility text " + QByteArray::number(i); break;
                default: text += "      A " + code + "   generated description " + QByteArray::number(i) + "   "; break;
                }
                text += "\r\n";
            }
            return text;
        };
        writeFile(d->path() + "/dmr.cob", cobol("DMR-", n.dmr, 0));
        // This table has an empty prefix, so its codes are the bare six digits.
        writeFile(d->path() + "/afcodebig.cob", cobol("", n.af, 1));
        writeFile(d->path() + "/contingency.cob", cobol("CT-", n.contingency, 2));
        return d;
    }();
    return *dir;
}

void BM_LoadCodeTables(benchmark::State &state)
{
    const QByteArray location = siteFolder().path().toLocal8Bit() + "/";
    qsizetype entries = 0;
    for (auto _ : state) {
        // A fresh map each iteration means every load starts empty. Freeing it happens with timing
        // paused, so only the load is measured.
        auto map = std::make_unique<CodeMap>();
        CodeTables::LoadCodeTables(*map, "<loc>mrplist.ini", location);
        entries = map->size();
        benchmark::DoNotOptimize(entries);
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    // Checks the last load's count against the generated total. A mismatch marks the benchmark as
    // failed instead of reporting a speed.
    if (entries != sizes().entries())
        state.SkipWithError("unexpected number of entries");
    state.counters["entries"] = double(entries);
    // An iteration-invariant rate is multiplied by the iteration count and divided by elapsed
    // time, which gives entries per second.
    state.counters["entries/s"] = benchmark::Counter(double(entries), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadCodeTables)->Unit(benchmark::kMillisecond);

} // namespace

// A plain benchmark main with no Qt application object; this benchmark only reads files.
BENCHMARK_MAIN();
