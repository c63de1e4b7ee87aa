// Arranging session windows: Cascade keeps every session readable, and auto tiling
// follows the main window's size.
#include "SessionFrame.h"
#include "MainWindow.h"
#include "ScreenFont.h"
#include "SessionWidget.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "CommandIds.h"
#include "platform/UserPort.h"
#include "session/Session.h"

#include <QAction>
#include <QMdiArea>
#include <QScrollBar>
#include <QtTest>

using namespace tolvek;

// Two GUI checks on a shown main window: a data-driven check that Cascade leaves each frame large
// enough to read, and a check that auto tiling redoes the split after the window is resized.
class TestWindowArrangement : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cascadeKeepsSessionsReadable_data();
    void cascadeKeepsSessionsReadable();
    void resizingTheMainWindowTilesAgain();
};

// The small window holds eight sessions, so frames may not all fit in the viewport there; that
// makes the scroll check at the end of the test apply.
void TestWindowArrangement::cascadeKeepsSessionsReadable_data()
{
    QTest::addColumn<int>("sessions");
    QTest::addColumn<QSize>("mainSize");
    QTest::newRow("three in a roomy window") << 3 << QSize(1200, 900);
    QTest::newRow("eight in a small window") << 8 << QSize(640, 420);
}

void TestWindowArrangement::cascadeKeepsSessionsReadable()
{
    QFETCH(int, sessions);
    QFETCH(QSize, mainSize);
    test::TempSettings settings;
    RecordingUserPort port;
    // The recording port is installed before the application exists, so any message box during
    // start-up or teardown is recorded rather than shown.
    UserPort::install(&port);
    Application app;
    // With auto tiling off, nothing re-tiles the frames after the Cascade command, so the
    // geometries checked below are those the cascade produced.
    app.m_options.m_autoTile = 0;
    {
        MainWindow main(app);
        main.resize(mainSize);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QList<SessionFrame *> frames;
        for (int i = 0; i < sessions; ++i)
            frames << main.newSession();
        main.action(cmd::WindowCascade)->trigger();
        // Frame geometries are in the coordinates of the MDI area's viewport, so this rect is the
        // visible region they are compared against.
        const QRect area = main.mdiArea()->viewport()->rect();
        bool beyond = false;
        LogFont stored; // the font as chosen, before auto resizing fits it to the window
        LoadFont("Font", stored);
        const QFont font = ScreenFont::fromLogFont(stored);
        for (SessionFrame *f : frames) {
            const QWidget *text = f->widget()->viewport();
            // A frame counts as readable with at least 80 columns by 10 lines of the stored font;
            // with an 8 px character width that means at least 640 px of text. The failure message
            // gives the actual size.
            QVERIFY2(text->width() >= 80 * ScreenFont::charWidth(font), qPrintable(QString::number(text->width())));
            QVERIFY2(text->height() >= 10 * ScreenFont::lineHeight(font), qPrintable(QString::number(text->height())));
            // This is set once any frame reaches outside the visible viewport.
            beyond = beyond || !area.contains(f->geometry());
            // Each window's title bar stays clear of the one before.
            if (f != frames.first())
                QVERIFY(f->geometry().top() > frames[frames.indexOf(f) - 1]->geometry().top());
        }
        // QTRY retries while processing events, so scroll ranges updated after the cascade still
        // count.
        if (beyond) {
            // What does not fit can be scrolled to.
            QTRY_VERIFY(main.mdiArea()->verticalScrollBar()->maximum() > 0
                        || main.mdiArea()->horizontalScrollBar()->maximum() > 0);
        }
    }
    UserPort::install(nullptr);
}

void TestWindowArrangement::resizingTheMainWindowTilesAgain()
{
    test::TempSettings settings;
    RecordingUserPort port;
    UserPort::install(&port);
    Application app;
    // Auto tiling is on, so a resize of the main window should re-tile the two sessions.
    app.m_options.m_autoTile = 1;
    {
        MainWindow main(app);
        main.resize(800, 600);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        SessionFrame *one = main.newSession();
        SessionFrame *two = main.newSession();
        // This expects the two frames stacked at full width, the second taking the remainder. For
        // a viewport 551 px high, the first frame is 275 high at y 0 and the second is 276 high at
        // y 275.
        const auto tiled = [&] {
            const QRect area = main.mdiArea()->viewport()->rect();
            return one->geometry() == QRect(0, 0, area.width(), area.height() / 2)
                    && two->geometry() == QRect(0, area.height() / 2, area.width(), area.height() - area.height() / 2);
        };
        // The lambda reads the viewport again on each retry, and the wait lasts up to 5000 ms
        // while events run, so tiling done later from the event loop is seen.
        QTRY_VERIFY_WITH_TIMEOUT(tiled(), 5000);
        main.resize(1100, 850);
        // The larger window changes the viewport, so the earlier geometries no longer match until
        // tiling runs again.
        QTRY_VERIFY_WITH_TIMEOUT(tiled(), 5000);
        QCOMPARE(one->width(), main.mdiArea()->viewport()->width());
    }
    // This runs after the window's scope has ended, so the port is removed only once nothing can
    // still use it.
    UserPort::install(nullptr);
}

QTEST_MAIN(TestWindowArrangement)
#include "test_windowarrangement.moc"
