// Writing a capture file of a million 80-column lines, against copying the same
// bytes with a plain read/write loop on the same disk (goal: within 2x of the copy).
// The writer finishes with fsync before it replaces the file, so the copy is also
// measured with an fsync at the end for a like-for-like figure.
#include "BenchMain.h"
#include "app/Application.h"
#include "capture/CaptureFiles.h"
#include "capture/CaptureWriter.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <unistd.h>

using namespace tolvek;

namespace {

bool smoke() { return qEnvironmentVariableIsSet("TOLVEK_BENCH_SMOKE"); }
int lineCount() { return smoke() ? 10000 : 1000000; }

struct Fixture {
    QTemporaryDir settings, data;
    std::unique_ptr<Application> app;
    std::unique_ptr<Session> view;
    QString folder;
    qint64 bytes = 0;
};

// One session holding the lines, and its capture written once as the copy's source.
Fixture &fixture()
{
    static std::unique_ptr<Fixture> f = [] {
        auto x = std::make_unique<Fixture>();
        qputenv("TOLVEK_CONFIG_DIR", x->settings.path().toLocal8Bit());
        qputenv("TOLVEK_DATA_DIR", x->data.path().toLocal8Bit());
        CaptureFiles::s_bHousekeepingDone = true;
        x->app = std::make_unique<Application>();
        x->view = std::make_unique<Session>(*x->app);
        x->folder = x->data.path() + QStringLiteral("/captures");
        SessionTestAccess::options(*x->view).m_captureDir = x->folder.toLocal8Bit();
        LineStore &lines = x->view->lines();
        const QByteArray filler(56, 'x');
        lines.clear("Line1");
        for (int i = 1; i < lineCount(); ++i) {
            const QByteArray num = QByteArray::number(i).rightJustified(8, '0');
            lines.append("~08:30:12 RUN" + num + " " + filler.left(56 - (i % 13)));
        }
        if (!SessionTestAccess::capture(*x->view).WriteCaptureFile("\\SOURCE.txt", 0, lines.size(), false))
            qFatal("cannot write the source capture");
        x->bytes = QFileInfo(x->folder + QStringLiteral("/SOURCE.txt")).size();
        return x;
    }();
    return *f;
}

void BM_WriteCaptureFile(benchmark::State &state)
{
    Fixture &f = fixture();
    const int end = f.view->lines().size();
    for (auto _ : state)
        if (!SessionTestAccess::capture(*f.view).WriteCaptureFile("\\CAPTURE.txt", 0, end, false))
            state.SkipWithError("write failed");
    state.SetBytesProcessed(state.iterations() * f.bytes);
    state.counters["lines"] = double(end);
}
BENCHMARK(BM_WriteCaptureFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void plainCopy(benchmark::State &state, bool sync)
{
    Fixture &f = fixture();
    const QString from = f.folder + QStringLiteral("/SOURCE.txt");
    const QString to = f.folder + QStringLiteral("/COPY.txt");
    QByteArray buf(1 << 20, Qt::Uninitialized);
    for (auto _ : state) {
        QFile in(from), out(to);
        if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)
            || !out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            state.SkipWithError("cannot open");
            break;
        }
        qint64 n;
        while ((n = in.read(buf.data(), buf.size())) > 0)
            if (out.write(buf.constData(), n) != n)
                state.SkipWithError("write failed");
        if (sync)
            ::fsync(out.handle());
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
}

void BM_PlainCopy(benchmark::State &state) { plainCopy(state, false); }
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainCopyWithFsync(benchmark::State &state) { plainCopy(state, true); }
BENCHMARK(BM_PlainCopyWithFsync)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

TOLVEK_BENCHMARK_MAIN()
