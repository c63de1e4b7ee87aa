// The line interpreter's share of the output pipeline: a console stream of short
// lines, one line of many megabytes arriving in 1000-byte reads, and a storm of
// backspaces on a long line (both must cost in proportion to what arrives, not to
// the length of the line).
#include "BenchMain.h"
#include "BenchSession.h"
#include "app/Application.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tolvek;

namespace {

bool smoke() { return qEnvironmentVariableIsSet("TOLVEK_BENCH_SMOKE"); }

QByteArray consoleStream(qint64 bytes)
{
    static const char *samples[] = {
            "R10001     PAYROL START",
            "R10001     PAYROL PROCESSING 1200 RECORDS FROM FILE QV*MASTER.DATA(1)",
            "*10002   FAC STATUS 000000000000 ON FILE QV*WORK.",
            "DATE: 2026-12-16 TIME: 09:08:07",
            "R10003     INVUPD IO ERROR ON DEVICE TP03 STATUS 012 - RETRY",
            "R10002     *MSG TO USER2 PLEASE MOUNT TAPE",
            "R10001     PAYROL FIN",
            "SYS    OPERATOR LOG: DISK PACK DK0012 USAGE 74 PERCENT OF 128000 TRACKS",
    };
    QByteArray out;
    out.reserve(bytes + 200);
    for (int i = 0; out.size() < bytes; ++i)
        out += QByteArray(samples[i % 8]) + "\r\n";
    return out;
}

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<Application> app;
    std::unique_ptr<Session> view;
    Fixture()
    {
        qputenv("TOLVEK_CONFIG_DIR", dir.path().toLocal8Bit());
        qputenv("TOLVEK_DATA_DIR", dir.path().toLocal8Bit());
        app = std::make_unique<Application>();
        app->m_userPrefix = "USER1";
        app->m_startMode = 2;
        view = std::make_unique<Session>(*app);
        view->OnInitialUpdate();
        SessionTestAccess::options(*view).m_maxLines = 100000;
        // As from the host: the interpreter's gate lets host text through.
        SessionTestAccess::conn(*view).m_receiveDepth = 1;
    }
};

// Arg 1: interpreter on, 0: off (the pipeline alone, for the ratio).
void BM_ConsoleStream(benchmark::State &state)
{
    const QByteArray stream = consoleStream(smoke() ? 200000 : 8 << 20);
    QList<QByteArray> chunks;
    for (qsizetype i = 0; i < stream.size(); i += 1000)
        chunks.append(stream.mid(i, 1000));
    const auto show = [&](OutputPipeline &output) {
        for (auto _ : state)
            for (const QByteArray &c : chunks)
                output.ShowText(c);
    };
    if (state.range(0) != 0) {
        Fixture f;
        show(SessionTestAccess::output(*f.view));
    } else {
        bench::PipelineFixture f;
        f.options.m_maxLines = 100000;
        show(*f.output);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(BM_ConsoleStream)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// One line without a line end; bytes/s must not fall as the line grows.
void BM_LongLine(benchmark::State &state)
{
    const qint64 total = smoke() ? (1 << 20) : qint64(state.range(0)) << 20;
    QByteArray chunk(1000, 'x');
    for (int i = 0; i < 1000; i += 50)
        chunk[i] = ' ';
    for (auto _ : state) {
        state.PauseTiming();
        Fixture f;
        state.ResumeTiming();
        for (qint64 done = 0; done < total; done += chunk.size())
            f.view->ShowText(chunk);
        f.view->ShowText("\r\n");
        state.PauseTiming();
        f.view.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_LongLine)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// A 1 MB open line, then "X\b" pairs in 1000-byte reads: the time per pair must not
// depend on the line's length (the ratio of 200k to 100k pairs stays near 2).
void BM_BackspaceStorm(benchmark::State &state)
{
    const qint64 pairs = smoke() ? 2000 : state.range(0);
    QByteArray line(1000, 'A');
    for (int i = 0; i < line.size(); i += 50)
        line[i] = ' ';
    QByteArray storm = QByteArray("X\b").repeated(pairs);
    for (auto _ : state) {
        state.PauseTiming();
        Fixture f;
        SessionTestAccess::options(*f.view).m_maxLineLength = 4 << 20;
        for (int i = 0; i < 1000; ++i)
            f.view->ShowText(line);
        state.ResumeTiming();
        for (qsizetype i = 0; i < storm.size(); i += 1000)
            f.view->ShowText(QByteArrayView(storm).sliced(i, qMin<qsizetype>(1000, storm.size() - i)));
        state.PauseTiming();
        f.view.reset();
        state.ResumeTiming();
    }
    // Seconds per pair (shown with its SI prefix, e.g. 300n).
    state.counters["time_per_pair"] = benchmark::Counter(
            double(pairs), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// The smoke run checks that it runs: a few iterations, each a fresh 1 MB line.
BENCHMARK(BM_BackspaceStorm)
        ->Arg(100000)
        ->Arg(200000)
        ->Unit(benchmark::kMillisecond)
        ->Apply([](benchmark::internal::Benchmark *b) {
            if (smoke())
                b->Iterations(2);
        });

} // namespace

TOLVEK_BENCHMARK_MAIN()
