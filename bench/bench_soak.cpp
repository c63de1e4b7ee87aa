// Soak: several headless sessions against the test host, which streams a realistic
// console at a steady total rate, with a 100 000 line scrollback and automatic
// captures on, for a given time. Reports resident memory over time, lines sent,
// received and found in the captures (the final capture write happens when each
// session closes), and the longest time a line waited between the host writing it
// and its text standing in the session's scrollback.
//
//   bench_soak [--soak_seconds=N] [--sessions=N] [--rate_kbps=N] [--host_thread=0|1] [benchmark flags]
//
// Defaults: 180 s (20 s as the CI smoke run, TOLVEK_BENCH_SMOKE=1), 5 sessions,
// 2048 KB/s in all. Exits non-zero when a line went missing on the way into a
// session or from its capture: the capture is appended as lines arrive, so it holds
// every line received once, in order, however small the scrollback.
#include "BenchSession.h"
#include "TestHost.h"
#include "app/Application.h"
#include "Recorders.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace tolvek;
using namespace tolvek::testhost;

namespace {

int g_seconds = 180;
int g_sessions = 5;
int g_rateKBps = 2048;
int g_hostThread = 1;
bool g_failed = false;

qint64 residentKB()
{
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// What one session saw of the stream.
struct Seen {
    int last = 0;        // highest stream number seen
    qint64 received = 0; // distinct stream lines seen
    qint64 skipped = 0;  // numbers jumped over
    qint64 maxWaitUs = 0;
    qint64 maxWaitAtUs = 0; // when the longest wait ended
};

// The host side, living in its own thread like a remote host: the test host plus a
// pacer that writes stamped, numbered console lines to every connection on a fixed
// schedule (the script's own stream tops out at one line per millisecond).
struct HostSide {
    TestHost *host = nullptr;
    QTimer *pacer = nullptr;
    QElapsedTimer clock;
    std::vector<int> sent;
    QByteArrayList texts;
    double linesPerMsPerSession = 0;
    qint64 bytes = 0;
    bool stopped = false;

    void tick()
    {
        const qint64 dueAll = stopped ? -1 : qint64(clock.nsecsElapsed() / 1e6 * linesPerMsPerSession);
        for (int c = 0; c < int(sent.size()); ++c) {
            HostSession *s = host->session(c);
            if (!s || !s->isOpen() || dueAll < 0)
                continue;
            QByteArray batch;
            while (sent[c] < dueAll) {
                const int n = ++sent[c];
                // Text from a real console in front; the numbered, stamped tail is read back.
                batch += texts[n % texts.size()] + ' ' + console::streamLine(n, true) + "\r\n";
            }
            if (!batch.isEmpty()) {
                bytes += batch.size();
                s->sendRaw(batch);
            }
        }
    }
};

// Runs fn in the host's thread and waits for it (or at once, when the host shares the
// sessions' thread).
template <typename F>
void inHostThread(QObject &inHost, F fn)
{
    if (inHost.thread() == QThread::currentThread())
        fn();
    else
        QMetaObject::invokeMethod(&inHost, fn, Qt::BlockingQueuedConnection);
}

void runSoak(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir config, data, bus;
        qputenv("TOLVEK_CONFIG_DIR", config.path().toLocal8Bit());
        qputenv("TOLVEK_DATA_DIR", data.path().toLocal8Bit());
        qputenv("TOLVEK_BUS_DIR", bus.path().toLocal8Bit());
        RecordingUserPort port;
        UserPort::install(&port);

        QByteArrayList texts = console::sampleBlock(8192).split('\n');
        for (QByteArray &t : texts)
            t = t.trimmed();
        texts.removeAll(QByteArray());
        qint64 avgLine = 0;
        for (const QByteArray &t : texts)
            avgLine += t.size() + 1 + console::streamLine(1, true).size() + 2;
        avgLine /= texts.size();

        HostSide side;
        side.texts = texts;
        side.sent.assign(size_t(g_sessions), 0);
        side.linesPerMsPerSession = double(g_rateKBps) * 1024 / avgLine / g_sessions / 1000;
        QThread hostThread;
        QObject inHost;
        // ThreadSanitizer cannot see Qt's own hand-over between threads in an uninstrumented
        // Qt, so its run keeps the host in the sessions' thread: what it checks then is the
        // sessions' own threads (the capture writes).
        if (g_hostThread) {
            inHost.moveToThread(&hostThread);
            hostThread.start();
        }
        quint16 portNo = 0;
        inHostThread(inHost, [&] {
            HostScript script;
            script.banner = {"TEST HOST 2200 COMMUNICATIONS"};
            side.host = new TestHost(script);
            side.host->listen();
            portNo = side.host->serverPort();
            side.pacer = new QTimer;
            side.pacer->setTimerType(Qt::PreciseTimer);
            QObject::connect(side.pacer, &QTimer::timeout, side.pacer, [&side] { side.tick(); });
        });

        Application app;
        std::vector<std::unique_ptr<Session>> views;
        std::vector<Seen> seen(static_cast<size_t>(g_sessions));
        std::vector<std::unique_ptr<bench::LineWatch>> watches; // cleared before the sessions go
        for (int i = 0; i < g_sessions; ++i) {
            auto v = std::make_unique<Session>(app);
            Session *pv = v.get();
            SessionTestAccess::options(*v).m_maxLines = 100000;
            SessionTestAccess::options(*v).m_filterOn = 0; // every line stays, so lines can be counted
            SessionTestAccess::options(*v).m_captureSave2 = 1;
            v->OnInitialUpdate();
            SessionTestAccess::capture(*v).m_captureFile = "SOAK " + QByteArray::number(i + 1) + ".txt";
            SessionTestAccess::capture(*v).OnConmonStarted(); // as @CONMON does: automatic captures from now on
            Seen *st = &seen[size_t(i)];
            watches.push_back(std::make_unique<bench::LineWatch>(SessionTestAccess::output(*v), [pv, st] {
                const QByteArrayView line = pv->lines().view(pv->lastLine());
                const int n = console::streamNumber(line);
                if (n > st->last) {
                    const qint64 stamp = console::streamStamp(line);
                    if (stamp > 0) {
                        const qint64 now = console::monotonicUs();
                        if (now - stamp > st->maxWaitUs) {
                            st->maxWaitUs = now - stamp;
                            st->maxWaitAtUs = now;
                        }
                        st->skipped += n - st->last - 1;
                        st->received += 1;
                        st->last = n;
                    }
                }
            }));
            SessionTestAccess::conn(*v).ConnectCommand("127.0.0.1", portNo);
            views.push_back(std::move(v));
        }
        // Wait for every connection before the stream starts.
        QElapsedTimer wait;
        wait.start();
        int accepted = 0;
        while (accepted < g_sessions && wait.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            inHostThread(inHost, [&] { accepted = side.host->connectionCount(); });
        }
        inHostThread(inHost, [&] {
            side.clock.start();
            side.pacer->start(5);
        });

        // Resident memory once a second while the stream runs.
        QElapsedTimer run;
        run.start();
        std::vector<std::pair<double, qint64>> rss;
        qint64 maxWaitEarly = 0;
        const qint64 runStartUs = console::monotonicUs();
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            rss.emplace_back(run.elapsed() / 1000.0, residentKB());
            qint64 received = 0;
            for (const Seen &s : seen)
                received += s.received;
            std::fprintf(stderr, "soak: %6.1f s  resident %7lld KB  lines received %lld\n", rss.back().first,
                         static_cast<long long>(rss.back().second), static_cast<long long>(received));
        });
        sampler.start(1000);
        QTimer::singleShot(g_seconds * 1000, [&] {
            inHostThread(inHost, [&] {
                side.pacer->stop();
                side.stopped = true;
            });
        });
        while (!side.stopped)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
        sampler.stop();
        for (const Seen &s : seen)
            maxWaitEarly = std::max(maxWaitEarly, s.maxWaitUs);
        // Let the sessions read what is still on its way.
        std::vector<int> sent = side.sent;
        QElapsedTimer drain;
        drain.start();
        auto caughtUp = [&] {
            for (int i = 0; i < g_sessions; ++i)
                if (seen[size_t(i)].last < sent[size_t(i)])
                    return false;
            return true;
        };
        while (!caughtUp() && drain.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const double drainSecs = drain.elapsed() / 1000.0;

        // Closing a capturing session writes its capture a last time.
        std::vector<QString> captureFiles;
        for (auto &v : views)
            captureFiles.push_back(SessionTestAccess::capture(*v).captureFilePath());
        watches.clear();
        views.clear();
        inHostThread(inHost, [&] {
            delete side.pacer;
            delete side.host;
        });
        hostThread.quit();
        hostThread.wait();

        qint64 totalSent = 0, totalReceived = 0, totalSkipped = 0, inCaptures = 0, captureGaps = 0, maxWait = 0,
               maxWaitAt = 0;
        bool tailsMatch = true;
        qint64 captureShort = 0;
        for (int i = 0; i < g_sessions; ++i) {
            const Seen &s = seen[size_t(i)];
            totalSent += sent[size_t(i)];
            totalReceived += s.received;
            totalSkipped += s.skipped;
            if (s.maxWaitUs > maxWait) {
                maxWait = s.maxWaitUs;
                maxWaitAt = s.maxWaitAtUs - runStartUs;
            }
            QFile f(captureFiles[size_t(i)]);
            int first = -1, last = -1;
            qint64 count = 0;
            if (f.open(QIODevice::ReadOnly)) {
                while (!f.atEnd()) {
                    const int n = console::streamNumber(f.readLine());
                    if (n < 0)
                        continue;
                    if (last >= 0 && n != last + 1)
                        captureGaps += 1;
                    if (first < 0)
                        first = n;
                    last = n;
                    count += 1;
                }
            }
            inCaptures += count;
            captureShort += s.received - count;
            if (last != s.last)
                tailsMatch = false;
            std::fprintf(stderr,
                         "soak: session %d: sent %d, received %lld (skipped %lld), capture %lld lines (%d..%d), "
                         "longest wait %.1f ms at %.1f s\n",
                         i + 1, sent[size_t(i)], static_cast<long long>(s.received), static_cast<long long>(s.skipped),
                         static_cast<long long>(count), first, last, s.maxWaitUs / 1000.0,
                         (s.maxWaitAtUs - runStartUs) / 1e6);
        }
        // Memory growth over the second half of the stream.
        qint64 half = -1, end = -1;
        if (!rss.empty()) {
            end = rss.back().second;
            half = rss[rss.size() / 2].second;
        }
        const double rateMBs = side.bytes / (1024.0 * 1024.0) / std::max(1, g_seconds);
        std::fprintf(stderr,
                     "soak: %d sessions, %d s, %.2f MB/s sent; resident at half time %lld KB, at the end %lld KB "
                     "(growth over the last half %lld KB); lines sent %lld, received %lld, skipped %lld, "
                     "in the captures %lld (short of received %lld, gaps %lld, captures end at the last line received: "
                     "%s); longest wait "
                     "%.1f ms at %.1f s (%.1f ms while streaming); drained in %.1f s\n",
                     g_sessions, g_seconds, rateMBs, static_cast<long long>(half), static_cast<long long>(end),
                     static_cast<long long>(end - half), static_cast<long long>(totalSent),
                     static_cast<long long>(totalReceived), static_cast<long long>(totalSkipped),
                     static_cast<long long>(inCaptures), static_cast<long long>(captureShort),
                     static_cast<long long>(captureGaps), tailsMatch ? "yes" : "no", maxWait / 1000.0, maxWaitAt / 1e6,
                     maxWaitEarly / 1000.0, drainSecs);
        state.counters["MB_per_s"] = rateMBs;
        state.counters["rss_end_KB"] = double(end);
        state.counters["rss_growth_last_half_KB"] = double(end - half);
        state.counters["lines_sent"] = double(totalSent);
        state.counters["lines_received"] = double(totalReceived);
        state.counters["lines_in_captures"] = double(inCaptures);
        state.counters["lines_lost"] = double(totalSent - totalReceived);
        state.counters["max_wait_ms"] = maxWait / 1000.0;
        if (totalReceived != totalSent || totalSkipped != 0 || captureGaps != 0 || captureShort != 0 || !tailsMatch)
            g_failed = true;
        UserPort::install(nullptr);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("TOLVEK_BENCH_SMOKE"))
        g_seconds = 20;
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        const auto opt = [&](const char *name, int &value) {
            const size_t n = std::strlen(name);
            if (std::strncmp(argv[i], name, n) != 0)
                return false;
            value = std::atoi(argv[i] + n);
            return true;
        };
        if (!opt("--soak_seconds=", g_seconds) && !opt("--sessions=", g_sessions) && !opt("--rate_kbps=", g_rateKBps)
            && !opt("--host_thread=", g_hostThread))
            rest.push_back(argv[i]);
    }
    int restc = int(rest.size());
    qputenv("TZ", "UTC");
    QCoreApplication qapp(argc, argv);
    benchmark::Initialize(&restc, rest.data());
    benchmark::RegisterBenchmark("Soak", runSoak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_failed)
        std::fprintf(stderr, "soak: FAILED: lines went missing\n");
    return g_failed ? 1 : 0;
}
