// What sending every console line to the log collector costs a CONMON session. The
// test host, on a thread of its own, streams 2 000 stamped lines a second; a collector
// stand-in on another thread reads and discards. Run without the sink (arg 0) and with
// it (arg 1): the session thread's CPU time (target: at most 1.3 times as much with
// the sink) and the lines' latency from the host's stamp (as in the steady-stream
// benchmark; it should not get worse).
#include "BenchMain.h"
#include "TestHost.h"
#include "alerts/SyslogSink.h"
#include "app/Application.h"
#include "BenchSession.h"
#include "BenchHost.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QEventLoop>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <ctime>
#include <vector>

using namespace tolvek;
using namespace tolvek::testhost;

namespace {

bool smoke() { return qEnvironmentVariableIsSet("TOLVEK_BENCH_SMOKE"); }

constexpr int kLinesPerSecond = 2000;
constexpr int kWidth = 80;

// A collector that reads and forgets, on its own thread.
class DiscardThread : public QThread {
public:
    quint16 port = 0;
    QSemaphore ready;
    std::atomic<qint64> received{0};
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        port = server.serverPort();
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket *s = server.nextPendingConnection())
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { received += s->readAll().size(); });
        });
        ready.release();
        exec();
    }
};

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

void BM_ConmonToCollector(benchmark::State &state)
{
    const bool withSink = state.range(0) != 0;
    const int seconds = smoke() ? 1 : 10;
    const int total = kLinesPerSecond * seconds;
    std::vector<qint64> latencyUs;
    double cpuMs = 0;
    qint64 sentBytes = 0;
    for (auto _ : state) {
        bench::SessionFixture f;
        SessionTestAccess::options(*f.view).m_filterOn = 0;
        SessionTestAccess::options(*f.view).m_interval2 = 15;
        SessionTestAccess::automation(*f.view).m_conmon = true;

        DiscardThread collector;
        collector.start();
        collector.ready.acquire();
        std::unique_ptr<SyslogSink> sink;
        if (withSink) {
            SyslogSink::Settings s;
            s.host = QStringLiteral("127.0.0.1");
            s.port = collector.port;
            s.allLines = true;
            sink = std::make_unique<SyslogSink>(s);
            QObject::connect(f.view.get(), &Session::consoleEvent, sink.get(), &SyslogSink::post);
        }

        HostScript script;
        script.streamStart = HostScript::StreamStart::OnConnect;
        script.streamPaceMs = 1;
        script.streamWidth = kWidth;
        script.streamBytesPerSecond = qint64(kLinesPerSecond) * (kWidth + 2);
        script.streamCount = total;
        script.streamDurationMs = total;
        script.streamStamps = true;
        bench::HostThread host(script);
        host.start();
        host.ready.acquire();

        latencyUs.clear();
        latencyUs.reserve(size_t(total));
        int last = 0;
        QEventLoop loop;
        bench::LineWatch watch(SessionTestAccess::output(*f.view), [&] {
            const QByteArrayView line = f.view->lines().view(f.view->lastLine());
            const int n = console::streamNumber(line);
            if (n <= last)
                return;
            latencyUs.push_back(console::monotonicUs() - console::streamStamp(line));
            last = n;
            if (n == total)
                loop.quit();
        });
        QTimer::singleShot(seconds * 1000 + 30000, &loop, &QEventLoop::quit); // safety net
        const double cpuBefore = threadCpuMs();
        f.app->m_nextHost = "127.0.0.1:" + QByteArray::number(host.port);
        SessionTestAccess::conn(*f.view).ConnectToHost();
        loop.exec();
        // The last lines on their way to the collector.
        if (sink) {
            QEventLoop drain;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &drain, [&] {
                if (sink->queued() == 0)
                    drain.quit();
            });
            poll.start(5);
            QTimer::singleShot(5000, &drain, &QEventLoop::quit);
            drain.exec();
        }
        cpuMs = threadCpuMs() - cpuBefore;
        sentBytes = collector.received;

        SessionTestAccess::conn(*f.view).close();
        sink.reset();
        host.quit();
        host.wait();
        collector.quit();
        collector.wait();
    }
    std::sort(latencyUs.begin(), latencyUs.end());
    state.counters["lines"] = double(latencyUs.size());
    state.counters["cpu_ms"] = cpuMs;
    state.counters["collector_kB"] = double(sentBytes) / 1024.0;
    state.counters["p50_ms"] = bench::percentile(latencyUs, 0.50);
    state.counters["p99_ms"] = bench::percentile(latencyUs, 0.99);
    state.counters["max_ms"] = bench::percentile(latencyUs, 1.0);
    state.SetLabel(withSink ? "every line to the collector" : "no collector");
}
BENCHMARK(BM_ConmonToCollector)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

TOLVEK_BENCHMARK_MAIN()
