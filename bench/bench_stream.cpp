// Latency of a session reading a host that never pauses. The test host, on a thread
// of its own, writes a line every 2 ms (500 lines/s), each stamped with the time it
// was written; the session's line-interpreter hook takes each completed line's delay
// from that stamp. A read that waits for the host to pause shows here as delays as
// long as the stream itself. Target: p99 under 50 ms.
#include "BenchMain.h"
#include "TestHost.h"
#include "app/Application.h"
#include "BenchSession.h"
#include "BenchHost.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

using namespace tolvek;
using namespace tolvek::testhost;

namespace {

bool smoke() { return qEnvironmentVariableIsSet("TOLVEK_BENCH_SMOKE"); }

constexpr int kPaceMs = 2;
constexpr double kTargetP99Ms = 50;

using Fixture = bench::SessionFixture;

using bench::HostThread;
using bench::percentile;

void BM_SteadyStreamLatency(benchmark::State &state)
{
    const int streamMs = smoke() ? 400 : 10000;
    const int total = streamMs / kPaceMs;
    std::vector<qint64> latencyUs;
    int gaps = 0; // a line seen before the one that should have come first
    for (auto _ : state) {
        Fixture f;
        SessionTestAccess::options(*f.view).m_filterOn = 0;
        SessionTestAccess::options(*f.view).m_interval2 = 15; // the product's read delay

        HostScript script;
        script.streamStart = HostScript::StreamStart::OnConnect;
        script.streamPaceMs = kPaceMs;
        script.streamCount = total;
        script.streamStamps = true;
        HostThread host(script);
        host.start();
        host.ready.acquire();

        latencyUs.clear();
        gaps = 0;
        latencyUs.reserve(size_t(total));
        int last = 0;
        QEventLoop loop;
        // Called after each append and at each line end: a line counts once, when its text is whole.
        bench::LineWatch watch(SessionTestAccess::output(*f.view), [&] {
            const QByteArrayView line = f.view->lines().view(f.view->lastLine());
            const int n = console::streamNumber(line);
            if (n <= last)
                return;
            latencyUs.push_back(console::monotonicUs() - console::streamStamp(line));
            gaps += n != last + 1;
            last = n;
            if (n == total)
                loop.quit();
        });
        QTimer::singleShot(streamMs + 30000, &loop, &QEventLoop::quit); // safety net
        f.app->m_nextHost = "127.0.0.1:" + QByteArray::number(host.port);
        SessionTestAccess::conn(*f.view).ConnectToHost();
        loop.exec();

        SessionTestAccess::conn(*f.view).close();
        host.quit();
        host.wait();
    }

    std::sort(latencyUs.begin(), latencyUs.end());
    const double p99 = percentile(latencyUs, 0.99);
    state.counters["lines"] = double(latencyUs.size());
    state.counters["missing"] = double(total - int(latencyUs.size()));
    state.counters["gaps"] = gaps;
    state.counters["p50_ms"] = percentile(latencyUs, 0.50);
    state.counters["p99_ms"] = p99;
    state.counters["max_ms"] = percentile(latencyUs, 1.0);
    state.SetLabel(p99 < kTargetP99Ms ? "p99 within 50 ms" : "p99 ABOVE the 50 ms target");
}
BENCHMARK(BM_SteadyStreamLatency)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

TOLVEK_BENCHMARK_MAIN()
