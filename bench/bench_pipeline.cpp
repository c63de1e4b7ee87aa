// Throughput of the output pipeline and of a whole session reading a burst over
// loopback, plus the memory a million-line scrollback costs.
#include "BenchMain.h"
#include "app/Application.h"
#include "BenchSession.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QSemaphore>
#include <QThread>

#include <benchmark/benchmark.h>

using namespace tolvek;

namespace {

bool smoke() { return qEnvironmentVariableIsSet("TOLVEK_BENCH_SMOKE"); }

// Appends " #i" to each sample, so every line is distinct and the last line carries a unique
// number. The loop stops once the size reaches bytes, so the result can be up to one line longer.
QByteArray consoleStream(qint64 bytes)
{
    static const char *samples[] = {
            "    12:00:01 RUN START  ABCD1234  USER01  PROJ     ",
            "    12:00:02 *ERROR* FAC STATUS 400000000000 ON FILE QUAL*DATA.",
            "    12:00:03 FIN  ABCD1234   RUN TIME 00:01:02",
            "    12:00:04 POLLGEN CYCLE COMPLETE",
            "    12:00:05 MSG FROM OPERATOR: TAPE MOUNT REQUESTED ON UNIT 12 FOR RUN XYZ9",
            "    12:00:06 END OF PROCESS QEDIT CONSOL",
    };
    QByteArray out;
    out.reserve(bytes + 200);
    for (int i = 0; out.size() < bytes; ++i) {
        out += samples[i % 6];
        out += " #" + QByteArray::number(i) + "\r\n";
    }
    return out;
}

using Fixture = bench::SessionFixture;

// The stream is cut into 1000-byte slices, the last one shorter, before timing. Each iteration
// then feeds the whole stream.
void showStream(benchmark::State &state, OutputPipeline &output)
{
    const QByteArray stream = consoleStream(smoke() ? 200000 : 8 << 20);
    QList<QByteArray> chunks;
    for (qsizetype i = 0; i < stream.size(); i += 1000)
        chunks.append(stream.mid(i, 1000));
    for (auto _ : state)
        for (const QByteArray &c : chunks)
            output.ShowText(c);
    state.SetBytesProcessed(state.iterations() * stream.size());
}

void BM_ShowText(benchmark::State &state)
{
    // Arg 0 measures the display pipeline alone. Arg 1 measures a full session's pipeline, for the
    // ratio between them.
    if (state.range(0) == 0) {
        bench::PipelineFixture f; // the display path alone
        f.options.m_maxLines = 100000;
        showStream(state, *f.output);
        return;
    }
    Fixture f;
    SessionTestAccess::options(*f.view).m_maxLines = 100000; // keep the buffer bounded across iterations
    showStream(state, SessionTestAccess::output(*f.view));
}
BENCHMARK(BM_ShowText)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A writer thread plays the host; the session reads through its real socket path.
class Writer : public QThread {
public:
    QByteArray data;
    quint16 port = 0;
    QTcpServer *server = nullptr;
    // Port 0 lets the system pick a free port. port is set before ready.release(), so the thread
    // that acquires ready sees the real port.
    void run() override
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, port);
        port = s.serverPort();
        ready.release();
        // Gives up if no client connects within 10 s.
        if (!s.waitForNewConnection(10000))
            return;
        QTcpSocket *c = s.nextPendingConnection();
        qint64 off = 0;
        while (off < data.size()) {
            // Sends at most 64 KB per write and waits up to 1 s for it to go out. It stops on a
            // write error.
            const qint64 n = c->write(data.constData() + off, qMin<qint64>(64 * 1024, data.size() - off));
            if (n <= 0)
                break;
            off += n;
            c->waitForBytesWritten(1000);
        }
        // Drains what is still queued, then holds the connection until the reader closes it or 10
        // s pass.
        while (c->bytesToWrite() > 0)
            c->waitForBytesWritten(1000);
        c->waitForDisconnected(10000);
    }
    QSemaphore ready;
};

void BM_BurstIntoSession(benchmark::State &state)
{
    const QByteArray data = consoleStream(smoke() ? (1 << 20) : (20 << 20));
    // Holds the end of the last line, including its unique number. Seeing it in the session means
    // the whole burst has been shown.
    const QByteArray lastMark = data.right(40).trimmed();
    for (auto _ : state) {
        Fixture f;
        SessionTestAccess::options(*f.view).m_interval2 = 15;
        Writer w;
        w.data = data;
        w.start();
        w.ready.acquire();
        f.app->m_nextHost = "127.0.0.1:" + QByteArray::number(w.port);
        QElapsedTimer t;
        t.start();
        SessionTestAccess::conn(*f.view).ConnectToHost();
        qint64 seen = 0;
        // Runs events in 5 ms slices for up to 60 s. After the final CRLF the open line is empty,
        // so the finished last line is the one above it, at last - 1.
        while (t.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const int last = f.view->lastLine();
            if (f.view->lines().at(last - 1).contains(lastMark))
                break;
        }
        seen = t.nsecsElapsed();
        // Manual time covers connecting and reading only, not the session's setup or teardown.
        state.SetIterationTime(double(seen) / 1e9);
        SessionTestAccess::conn(*f.view).close();
        w.wait();
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_BurstIntoSession)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(smoke() ? 1 : 3);

// The same bytes read by a plain loopback reader, for the ratio.
void BM_PlainLoopbackReader(benchmark::State &state)
{
    const QByteArray data = consoleStream(smoke() ? (1 << 20) : (20 << 20));
    for (auto _ : state) {
        Writer w;
        w.data = data;
        w.start();
        w.ready.acquire();
        QTcpSocket s;
        QElapsedTimer t;
        t.start();
        s.connectToHost(QHostAddress::LocalHost, w.port);
        s.waitForConnected(5000);
        qint64 got = 0;
        char buf[1000];
        // Reads until every byte is counted or 5 s pass with no data. Each wake-up drains the
        // socket.
        while (got < data.size() && s.waitForReadyRead(5000))
            for (qint64 n; (n = s.read(buf, sizeof buf)) > 0;)
                got += n;
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        s.close();
        w.wait();
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_PlainLoopbackReader)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(smoke() ? 1 : 3);

// Returns VmRSS in kB from /proc/self/status. mid(6) skips the "VmRSS:" key. Returns 0 when the
// file cannot be read or has no such line.
long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith("VmRSS:"))
            return l.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

void BM_MillionLineScrollback(benchmark::State &state)
{
    const int lines = smoke() ? 20000 : 1000000;
    for (auto _ : state) {
        const long before = residentKb();
        LineStore store;
        const QByteArray line(80, 'x');
        for (int i = 0; i < lines; ++i)
            store.append(line);
        const long after = residentKb();
        const double raw = double(lines) * 80;
        state.counters["raw_MB"] = raw / 1e6;
        // The change in resident size is measured around building the store. A full run stores
        // 80,000,000 raw bytes, so rss_over_raw 1.5 means the process grew by 120 MB.
        state.counters["rss_MB"] = double(after - before) * 1024 / 1e6;
        state.counters["rss_over_raw"] = double(after - before) * 1024 / raw;
        state.counters["store_over_raw"] = double(store.memoryBytes()) / raw;
        benchmark::DoNotOptimize(store.size());
    }
}
// One iteration, because the counters describe a single build rather than a mean time.
BENCHMARK(BM_MillionLineScrollback)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// The Qt-aware main, because sessions and sockets need the application object.
TOLVEK_BENCHMARK_MAIN()
