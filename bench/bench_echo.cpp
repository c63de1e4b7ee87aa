// Echo latency at keyboard speed. The test host, on a thread of its own, echoes what
// is typed, as a mainframe does; keystrokes go through the session's keyboard path
// about 40 ms apart, as a typist's do. Each keystroke's latency runs from the key to
// the moment its echo shows in the session's open line, after the loopback round trip.
// Targets: median at most 2 ms, p99 at most 5 ms.
#include "BenchMain.h"
#include "TestHost.h"
#include "app/Application.h"
#include "BenchSession.h"
#include "BenchHost.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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

constexpr int kKeyPaceMs = 40;
constexpr double kTargetP50Ms = 2;
constexpr double kTargetP99Ms = 5;
const QByteArray kStatement = "@ASG,T X."; // typed again and again, Enter after each

using Fixture = bench::SessionFixture;

using bench::HostThread;
using bench::percentile;

void BM_EchoLatency(benchmark::State &state)
{
    const int keys = smoke() ? 18 : 300;
    std::vector<qint64> latencyUs;
    for (auto _ : state) {
        Fixture f;
        SessionTestAccess::options(*f.view).m_filterOn = 0;
        SessionTestAccess::options(*f.view).m_interval2 = 15; // the product's read delay

        const HostScript script = HostScript::standard();
        HostThread host(script);
        host.start();
        host.ready.acquire();

        latencyUs.clear();
        latencyUs.reserve(size_t(keys));
        enum class Phase { SignOn, LoggingOn, Typing, Entering };
        Phase phase = Phase::SignOn;
        QByteArray typed; // of the statement on the current line
        bool awaitingEcho = false;
        int promptLine = -1; // the line Enter was pressed on
        QElapsedTimer clock;
        clock.start();
        qint64 keyAtNs = 0;
        QEventLoop loop;
        QTimer pace;
        pace.setSingleShot(true);
        pace.setTimerType(Qt::PreciseTimer);

        const auto openLine = [&] { return f.view->lines().view(f.view->lastLine()); };
        const auto press = [&](char c) {
            f.view->keyPress(c == '\r' ? Qt::Key_Return : 0, Qt::NoModifier, QByteArray(1, c));
        };
        // The next key is due a typist's pause after the last one, or at once when the echo came later.
        const auto nextKey = [&] {
            const qint64 dueMs = kKeyPaceMs - (clock.nsecsElapsed() - keyAtNs) / 1000000;
            pace.start(int(std::max<qint64>(0, dueMs)));
        };
        QObject::connect(&pace, &QTimer::timeout, &loop, [&] {
            if (phase == Phase::LoggingOn) {
                for (char c : QByteArray("BENCH/PW\r"))
                    press(c);
                return;
            }
            keyAtNs = clock.nsecsElapsed();
            if (typed.size() == kStatement.size()) {
                phase = Phase::Entering;
                promptLine = f.view->lastLine();
                press('\r');
                return;
            }
            typed += kStatement.at(typed.size());
            awaitingEcho = true;
            press(typed.back());
        });
        // Called after each append and at each line end, inside the read that brought the text.
        bench::LineWatch watch(SessionTestAccess::output(*f.view), [&] {
            switch (phase) {
            case Phase::SignOn:
                if (openLine().endsWith(script.userIdQuestion)) {
                    phase = Phase::LoggingOn;
                    pace.start(0);
                }
                break;
            case Phase::LoggingOn:
                if (openLine().endsWith(script.prompt) && !openLine().contains(script.userIdQuestion)) {
                    phase = Phase::Typing;
                    keyAtNs = clock.nsecsElapsed(); // the first key, too, after a typist's pause
                    nextKey();
                }
                break;
            case Phase::Typing:
                if (awaitingEcho && openLine().endsWith(script.prompt + typed)) {
                    awaitingEcho = false;
                    latencyUs.push_back((clock.nsecsElapsed() - keyAtNs) / 1000);
                    if (int(latencyUs.size()) == keys)
                        loop.quit();
                    else
                        nextKey();
                }
                break;
            case Phase::Entering:
                if (f.view->lastLine() > promptLine && openLine().endsWith(script.prompt)) {
                    phase = Phase::Typing;
                    typed.clear();
                    nextKey();
                }
                break;
            }
        });
        QTimer::singleShot(keys * kKeyPaceMs * 2 + 30000, &loop, &QEventLoop::quit); // safety net
        f.app->m_nextHost = "127.0.0.1:" + QByteArray::number(host.port);
        SessionTestAccess::conn(*f.view).ConnectToHost();
        loop.exec();

        SessionTestAccess::conn(*f.view).close();
        host.quit();
        host.wait();
    }

    std::sort(latencyUs.begin(), latencyUs.end());
    const double p50 = percentile(latencyUs, 0.50);
    const double p99 = percentile(latencyUs, 0.99);
    state.counters["keys"] = double(latencyUs.size());
    state.counters["missing"] = double(keys - int(latencyUs.size()));
    state.counters["p50_ms"] = p50;
    state.counters["p99_ms"] = p99;
    state.counters["max_ms"] = percentile(latencyUs, 1.0);
    state.SetLabel(p50 <= kTargetP50Ms && p99 <= kTargetP99Ms ? "within median <= 2 ms, p99 <= 5 ms"
                                                              : "ABOVE the median <= 2 ms, p99 <= 5 ms target");
}
BENCHMARK(BM_EchoLatency)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

TOLVEK_BENCHMARK_MAIN()
