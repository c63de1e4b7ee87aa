// Painting a session screen. A repaint must cost what is visible, not what is stored:
// 1 000 000 buffer lines should repaint within 1.2 x the time of 1 000. And a 20 MB
// console burst from the test host, shown in a visible window, should be in the buffer
// and painted within 3.5 s.
#include "SessionWidget.h"
#include "TestHost.h"
#include "app/Application.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>

using namespace tolvek;
using tolvek::testhost::HostScript;
using tolvek::testhost::TestHost;

namespace {

bool smoke() { return qEnvironmentVariableIsSet("TOLVEK_BENCH_SMOKE"); }

struct RenderFixture {
    Application app;
    std::unique_ptr<Session> view;
    RenderFixture()
    {
        view = std::make_unique<Session>(app);
        SessionTestAccess::options(*view).m_autoResizeFont = 0;
    }
};

// Knows when everything the session has shown has also been painted.
class TrackedWidget : public SessionWidget {
public:
    using SessionWidget::SessionWidget;
    bool dirty = false;
    int paints = 0;
    void outputChanged(bool linesAdded) override
    {
        dirty = true;
        SessionWidget::outputChanged(linesAdded);
    }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        SessionWidget::paintEvent(e);
        dirty = false;
        ++paints;
    }
};

void BM_Repaint(benchmark::State &state)
{
    const int lines = int(state.range(0));
    const bool scrolledBack = state.range(1) != 0;
    RenderFixture s;
    TrackedWidget w(s.view.get());
    w.resize(800, 600);
    w.OnInitialUpdate();
    LineStore &store = s.view->lines();
    for (int i = store.size(); i < lines; ++i)
        store.append(" 12:00:00 R12345 PAYROL  START  LINE " + QByteArray::number(i) + " OF THE BUFFER");
    SessionTestAccess::output(*s.view).m_lastLine = store.lastIndex();
    SessionTestAccess::selection(*s.view).m_selStart = store.lastIndex() - 3;
    SessionTestAccess::selection(*s.view).m_selEnd = store.lastIndex() - 1;
    w.outputChanged(true);
    if (scrolledBack)
        s.view->ScrollToLine(lines / 2);
    QImage img(w.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&img);
        w.paintScreen(p, img.size());
    }
    state.counters["lines"] = lines;
    state.counters["scroll_back"] = w.scrollBack();
}
BENCHMARK(BM_Repaint)->ArgsProduct({{1000, smoke() ? 20000 : 1000000}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The test host on its own thread, as a real host would be.
class HostThread : public QThread {
public:
    qint64 bytes = 0;
    quint16 port = 0;
    QSemaphore ready;
    void run() override
    {
        HostScript script;
        script.negotiation.clear();
        script.burstOnConnect = bytes;
        script.closeAfterBurst = true;
        TestHost host(script);
        host.listen();
        port = host.serverPort();
        ready.release();
        connect(&host, &TestHost::connectionClosed, this, [this] { quit(); });
        exec();
    }
};

void BM_BurstShown(benchmark::State &state)
{
    const qint64 bytes = smoke() ? (256 << 10) : (20 << 20);
    for (auto _ : state) {
        HostThread host;
        host.bytes = bytes;
        host.start();
        host.ready.acquire();
        RenderFixture s;
        TrackedWidget w(s.view.get());
        w.resize(800, 600);
        w.show();
        w.OnInitialUpdate();
        QCoreApplication::processEvents();
        s.app.m_nextHost = "127.0.0.1:" + QByteArray::number(host.port);
        QElapsedTimer t;
        t.start();
        SessionTestAccess::conn(*s.view).ConnectToHost();
        bool done = false;
        while (!done && t.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const int last = s.view->lastLine();
            // The host closes after the burst; the session reports that after reading everything.
            done = !w.dirty && last > 0 && s.view->lines().view(last - 1).contains("Connection lost");
        }
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        if (!done)
            state.SkipWithError("the burst did not arrive");
        state.counters["lines"] = s.view->lastLine();
        state.counters["paints"] = w.paints;
        host.quit();
        host.wait();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_BurstShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(smoke() ? 1 : 3);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings stay out of the user's folder.
    QTemporaryDir settings;
    qputenv("TOLVEK_CONFIG_DIR", settings.path().toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
