// The main window on real widgets (offscreen): session window numbering, stored
// placement, automatic tiling, menus, toolbar, status bar, caption and accelerators.
#include "CommandsDialog.h"
#include "SessionFrame.h"
#include "GuiUserPort.h"
#include "MainWindow.h"
#include "SessionWidget.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "CommandIds.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolBar>
#include <QtTest>

using namespace tolvek;

namespace {
// Every stored value the tests check is read back through this profile name, while the tests write
// their settings with TempSettings under "tolvek.ini".
const QByteArray kIni = "TOLVEK.INI";
// Reads one integer from the profile. The -12345 default comes back when the key is absent, so a
// missing entry fails any compare against a value the window stored.
int readInt(const QByteArray &section, const QByteArray &key) { return Profile::getInt(kIni, section, key, -12345); }

// Looks up a top-level menu by its exact text, including the '&' access marker, for example
// "&Tools". Returns nullptr when no menu bar action matches, which callers catch with QVERIFY.
QMenu *menuNamed(QMainWindow &w, const QString &text)
{
    for (QAction *a : w.menuBar()->actions())
        if (a->text() == text)
            return a->menu();
    return nullptr;
}

// Opens a menu as the user would and closes it again.
void openAndClose(QMenu *menu)
{
    // The menu is really shown, not just queried, because the tests rely on its opening to update
    // check marks and enabled states. The position does not matter.
    menu->popup(QPoint(0, 0));
    // QTRY waits while events are processed, since the popup may become visible only after that.
    // On timeout it fails the test and returns from this helper.
    QTRY_VERIFY(menu->isVisible());
    menu->hide();
}

// Collects the texts of the visible menu bar actions in menu bar order. A QStringList compare
// therefore checks both which menus show and their order.
QStringList visibleMenus(QMainWindow &w)
{
    QStringList out;
    for (QAction *a : w.menuBar()->actions())
        if (a->isVisible())
            out.append(a->text());
    return out;
}
} // namespace

// Records boxes as the recording port does; the TCP port is asked in the window's own dialog.
class DialogUserPort : public RecordingUserPort {
public:
    // Instead of recording the request, this opens the real TCP Port dialog over the active window
    // and hands on the answer callback, which the dialog calls later. That lets a test drive the
    // dialog with clicks.
    void askTcpPort(int preset, QObject *owner, PortAnswered answered) override
    {
        GuiUserPort::openTcpPortDialog(QApplication::activeWindow(), preset, owner, std::move(answered));
    }
};

// Each test builds its own MainWindow on top of the Application made in init. Tests that change
// options set them before the window is constructed, so the window starts with them.
class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void numbersAreNeverReused();
    void storeSubWindowPositions();
    void storedPositionsPlaceTheWindows();
    void twoWindowsAreTiledASecondLater();
    void noTilingWhenSwitchedOff();
    void mainWindowSize();
    void captionFollowsTheActiveSession();
    void menusWithAndWithoutSessions();
    void menusShowOnlyWhatWorks();
    void macroExecuteNeedsASession();
    void toolbarAndStatusBar();
    void interruptOutputFromTheToolbar();
    void acceleratorsDoNotReachTheSession();
    void commandsFromOtherPrograms();
    void traceCommandTogglesAndSaves();
    void reconnectCommand();
    void enabledRulesWhenTheMenuOpens_data();
    void enabledRulesWhenTheMenuOpens();
    void tcpPortDialogStaysOpenOnRefusedEntry();
    void screenshot();

private:
    // Created first in init and dropped last in cleanup, so every profile read and write during a
    // test goes to temporary settings.
    std::unique_ptr<test::TempSettings> m_settings;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<MainWindow> m_main;
    // Kept as a member so that the pointer given to UserPort::install stays valid for the whole
    // test. Boxes it records, such as refused-entry messages, can be read back afterwards.
    DialogUserPort m_port;
};

void TestMainWindow::init()
{
    // Settings and the port are in place before the Application is made, so whatever it reads or
    // reports during construction goes to them.
    m_settings = std::make_unique<test::TempSettings>();
    UserPort::install(&m_port);
    m_app = std::make_unique<Application>();
}

void TestMainWindow::cleanup()
{
    // The window is destroyed before the Application because MainWindow is built on a reference to
    // *m_app.
    m_main.reset();
    m_app.reset();
    // Uninstalled only after the window and application are gone, so nothing left in teardown
    // reaches a port that the next test will replace.
    UserPort::install(nullptr);
    m_settings.reset();
}

void TestMainWindow::numbersAreNeverReused()
{
    // Auto tiling is off so that no tile timers move or touch the windows while numbers are
    // checked.
    m_app->m_options.m_autoTile = 0;
    m_main = std::make_unique<MainWindow>(*m_app);
    m_main->show();
    SessionFrame *one = m_main->newSession();
    SessionFrame *two = m_main->newSession();
    QCOMPARE(one->number(), 1);
    QCOMPARE(two->number(), 2);
    QCOMPARE(one->windowTitle(), QStringLiteral("Tolvek1"));
    // QPointer turns null once the frame is deleted. close() does not delete it at once, which is
    // why the check waits with QTRY.
    QPointer<SessionFrame> gone(one);
    one->close();
    QTRY_VERIFY(gone.isNull());
    // Only the surviving window's number is still held after the close.
    QCOMPARE(m_main->frameNumbers().count(), 1);
    SessionFrame *three = m_main->newSession();
    // Gets 3, not the freed 1: numbers keep counting up after a window closes.
    QCOMPARE(three->number(), 3);
    QCOMPARE(three->windowTitle(), QStringLiteral("Tolvek3"));
    QCOMPARE(m_main->sessions().size(), 2);
    // The automation's New command opens a window too.
    QVERIFY(m_app->m_sessions.canOpen());
    // Opening through the session registry, as automation does, also creates a frame in the main
    // window. It becomes active and takes the next number, 4.
    Session *v = m_app->m_sessions.openSession(SessionRegistry::OpenReason::FurtherSystem);
    QVERIFY(v);
    QCOMPARE(m_main->sessions().size(), 3);
    QCOMPARE(m_main->activeSession()->view(), v);
    QCOMPARE(m_main->activeSession()->number(), 4);
}

void TestMainWindow::storeSubWindowPositions()
{
    // Auto tiling starts on so the test can show that storing positions switches it off, both in
    // the profile and in memory.
    m_app->m_options.m_autoTile = 1;
    m_main = std::make_unique<MainWindow>(*m_app);
    m_main->show();
    SessionFrame *one = m_main->newSession();
    SessionFrame *two = m_main->newSession();
    // Explicit geometries are what get stored: window 1 gives Move1 x=10, y=20 and FrameSize1
    // cx=300, cy=150.
    one->setGeometry(10, 20, 300, 150);
    two->setGeometry(40, 60, 320, 170);
    m_main->action(cmd::StoreSubWindowPositions)->trigger();
    QCOMPARE(readInt("Layout", "Reset"), 0);
    QCOMPARE(readInt("Move1", "x"), 10);
    QCOMPARE(readInt("Move1", "y"), 20);
    QCOMPARE(readInt("FrameSize1", "cx"), 300);
    QCOMPARE(readInt("FrameSize1", "cy"), 150);
    QCOMPARE(readInt("Move2", "x"), 40);
    QCOMPARE(readInt("FrameSize2", "cy"), 170);
    QCOMPARE(readInt("Options", "m_bAutoTile"), 0);
    QCOMPARE(m_app->m_options.m_autoTile, 0);
}

void TestMainWindow::storedPositionsPlaceTheWindows()
{
    // The stored layout has Reset=0 and auto tiling off, so window 1 is placed exactly from Move1
    // and FrameSize1 and no tile moves it afterwards.
    m_settings->write("tolvek.ini",
                      "[Layout]\nReset=0\n[Move1]\nx=30\ny=40\n[FrameSize1]\ncx=250\ncy=120\n"
                      "[Options]\nm_bAutoTile=0\n");
    // Options must be reloaded from the written file before the window is built, or m_bAutoTile=0
    // would not be seen.
    m_app->m_options.LoadOptions();
    m_main = std::make_unique<MainWindow>(*m_app);
    m_main->show();
    SessionFrame *one = m_main->newSession();
    QCOMPARE(one->geometry(), QRect(30, 40, 250, 120));
    // Window 2 has nothing stored: the area places it.
    SessionFrame *two = m_main->newSession();
    QVERIFY(two->geometry() != QRect(30, 40, 250, 120));
}

void TestMainWindow::twoWindowsAreTiledASecondLater()
{
    m_app->m_options.m_autoTile = 1;
    m_main = std::make_unique<MainWindow>(*m_app);
    m_main->resize(800, 600);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    SessionFrame *one = m_main->newSession();
    SessionFrame *two = m_main->newSession();
    // Both frames are marked as handled at creation, but only the second still has its delayed
    // tile armed.
    QVERIFY(one->m_tileDone);
    QVERIFY(two->m_tileDone);
    QVERIFY(two->m_tilePending);
    // The first window's own timer may tile both before the second's fires: wait for the last one.
    QTRY_VERIFY_WITH_TIMEOUT(!two->m_tilePending, 5000);
    const QRect area = m_main->mdiArea()->viewport()->rect();
    // The windows are stacked as two full-width halves of the viewport. With a height of 501,
    // window 1 gets 0 to 250 and window 2 starts at 250 with 251 rows, so the odd row goes to the
    // lower window.
    QCOMPARE(one->geometry(), QRect(0, 0, area.width(), area.height() / 2));
    QCOMPARE(two->geometry(), QRect(0, area.height() / 2, area.width(), area.height() - area.height() / 2));
}

void TestMainWindow::noTilingWhenSwitchedOff()
{
    m_app->m_options.m_autoTile = 0;
    m_main = std::make_unique<MainWindow>(*m_app);
    m_main->show();
    SessionFrame *one = m_main->newSession();
    m_main->newSession();
    // With tiling off at creation, neither flag is set.
    QVERIFY(!one->m_tileDone);
    QVERIFY(!one->m_tilePending);
    // Switched on later: the next activation arms it.
    m_app->m_options.m_autoTile = 1;
    // Activating a window after the option changes is what marks it for tiling.
    m_main->mdiArea()->setActiveSubWindow(one);
    QVERIFY(one->m_tileDone);
}

void TestMainWindow::mainWindowSize()
{
    // The stored size and position are applied in the constructor, before show, so they can be
    // compared right away.
    m_settings->write("tolvek.ini", "[FrameSize]\nReset=0\ncx=700\ncy=500\n[Move]\nx=33\ny=44\n");
    m_main = std::make_unique<MainWindow>(*m_app);
    QCOMPARE(m_main->pos(), QPoint(33, 44));
    QCOMPARE(m_main->size(), QSize(700, 500));
    m_main->show();
    m_main->move(50, 60);
    m_main->resize(640, 480);
    m_main->action(cmd::StoreApplicationSize)->trigger();
    // The stored values are the outer frame geometry, window decorations included, not the client
    // size set with resize.
    const QRect outer = m_main->frameGeometry();
    QCOMPARE(readInt("FrameSize", "Reset"), 0);
    QCOMPARE(readInt("FrameSize", "cx"), outer.width());
    QCOMPARE(readInt("FrameSize", "cy"), outer.height());
    QCOMPARE(readInt("Move", "x"), outer.x());
    QCOMPARE(readInt("Move", "y"), outer.y());
    // Reset only affects the next start.
    m_main->action(cmd::ResetStoredSize)->trigger();
    QCOMPARE(readInt("FrameSize", "Reset"), 1);
    QCOMPARE(readInt("FrameSize", "cx"), outer.width());
    QCOMPARE(m_main->frameGeometry(), outer);
    // A window constructed after the reset ignores the stored size and opens at the default of 900
    // by 700.
    MainWindow next(*m_app);
    QCOMPARE(next.size(), QSize(900, 700));
}

void TestMainWindow::captionFollowsTheActiveSession()
{
    m_app->m_options.m_autoTile = 0;
    m_main = std::make_unique<MainWindow>(*m_app);
    // With no session the caption is just the program name. Once a session exists it becomes
    // "tolvek - " followed by the active session's title.
    QCOMPARE(m_main->windowTitle(), QStringLiteral("tolvek"));
    m_main->show();
    SessionFrame *one = m_main->newSession();
    QCOMPARE(m_main->windowTitle(), QStringLiteral("tolvek - Tolvek1"));
    m_main->newSession();
    QCOMPARE(m_main->windowTitle(), QStringLiteral("tolvek - Tolvek2"));
    m_main->mdiArea()->setActiveSubWindow(one);
    QCOMPARE(m_main->windowTitle(), QStringLiteral("tolvek - Tolvek1"));
    // A title change from the session replaces the frame's own name in the caption while that
    // session is active.
    Q_EMIT one->view()->titleChanged("CONMON");
    QCOMPARE(m_main->windowTitle(), QStringLiteral("tolvek - CONMON"));
}

void TestMainWindow::menusWithAndWithoutSessions()
{
    m_app->m_options.m_autoTile = 0;
    m_main = std::make_unique<MainWindow>(*m_app);
    m_main->show();
    // Without a session only File, View and Help show, and session commands such as Close and Font
    // are hidden.
    QCOMPARE(visibleMenus(*m_main), (QStringList{"&File", "&View", "&Help"}));
    QVERIFY(!m_main->action(cmd::FileClose)->isVisible());
    QVERIFY(!m_main->action(cmd::ChooseFont)->isVisible());
    SessionFrame *one = m_main->newSession();
    QCOMPARE(visibleMenus(*m_main), (QStringList{"&File", "&Edit", "&View", "&Tools", "&Window", "&Help"}));
    QVERIFY(m_main->action(cmd::ChooseFont)->isVisible());
    QCOMPARE(m_main->action(cmd::Connect)->text(), QStringLiteral("Co&nnect"));
    // A command without a handler is greyed; the ones here work.
    QVERIFY(m_main->action(cmd::FilterHighlight)->isEnabled());
    // Removing the handler greys the command. Installing one enables it again, and triggering the
    // action calls that handler.
    m_main->setCommandHandler(cmd::FilterHighlight, nullptr);
    QVERIFY(!m_main->action(cmd::FilterHighlight)->isEnabled());
    QVERIFY(m_main->action(cmd::StoreSubWindowPositions)->isEnabled());
    bool ran = false;
    m_main->setCommandHandler(cmd::FilterHighlight, [&] { ran = true; });
    QVERIFY(m_main->action(cmd::FilterHighlight)->isEnabled());
    m_main->action(cmd::FilterHighlight)->trigger();
    QVERIFY(ran);
    // Closing the last session window brings the short menu back.
    one->close();
    // The frame is deleted after close() returns, so the short menu and plain caption appear only
    // once events have run, hence QTRY.
    QTRY_COMPARE(visibleMenus(*m_main), (QStringList{"&File", "&View", "&Help"}));
    QCOMPARE(m_main->windowTitle(), QStringLiteral("tolvek"));
}

void TestMainWindow::menusShowOnlyWhatWorks()
{
    m_app->m_options.m_autoTile = 0;
    // The debug option adds the Debug menu, which then also needs an access key that no other menu
    // uses.
    m_app->m_options.m_debug = 1;
    m_main = std::make_unique<MainWindow>(*m_app);
    m_main->show();
    m_main->newSession();
    QCOMPARE(visibleMenus(*m_main), (QStringList{"&File", "&Edit", "&View", "&Tools", "&Debug", "&Window", "&Help"}));
    // Every top-level menu has an access key of its own.
    QList<QChar> keys;
    for (QAction *a : m_main->menuBar()->actions()) {
        // The letter after the first '&' is the access key, compared in lower case. The size check
        // rejects a text that ends in '&'.
        const qsizetype amp = a->text().indexOf(QLatin1Char('&'));
        QVERIFY2(amp >= 0 && amp + 1 < a->text().size(), qPrintable(a->text()));
        const QChar key = a->text().at(amp + 1).toLower();
        QVERIFY2(!keys.contains(key), qPrintable(a->text()));
        keys.append(key);
    }
    // Each key a menu item shows is an accelerator of that same command.
    QStringList shown;
    // findChildren on the menu bar also reaches submenus, so every item with a key shown after a
    // tab is checked.
    for (QMenu *menu : m_main->menuBar()->findChildren<QMenu *>()) {
        for (QAction *item : menu->actions()) {
            const qsizetype tab = item->text().indexOf(QLatin1Char('\t'));
            if (tab < 0)
                continue;
            // The text after the tab is parsed as a key sequence, and an accelerator with an equal
            // shortcut must exist. If several match, the last one wins.
            const QKeySequence key(item->text().mid(tab + 1));
            shown << item->text();
            QAction *accel = nullptr;
            for (QAction *a : m_main->accelerators())
                if (a->shortcut() == key)
                    accel = a;
            QVERIFY2(accel, qPrintable(item->text()));
            const int id = item->data().toInt();
            int ran = 0;
            // A counting handler replaces the item's command. Triggering the accelerator must run
            // it exactly once, which proves the key reaches the same command id the menu item
            // carries.
            m_main->setCommandHandler(id, [&ran] { ++ran; });
            accel->trigger();
            QVERIFY2(ran == 1, qPrintable(item->text()));
        }
    }
    // Guards against the loop passing trivially: these four items must actually show their keys.
    for (const char *text : {"&Copy\tCtrl+C", "&Paste\tCtrl+V", "&Find\tCtrl+F", "Find &Next\tF3"})
        QVERIFY2(shown.contains(QLatin1String(text)), text);
    // Ctrl+C copies: Connect shows no key. Mainframe Command has nothing to do and is hidden.
    QVERIFY(!m_main->action(cmd::Connect)->text().contains(QLatin1Char('\t')));
    QVERIFY(!m_main->action(cmd::MainframeCommand)->isVisible());
    QVERIFY(!m_main->hasCommandHandler(cmd::MainframeCommand));
}

void TestMainWindow::macroExecuteNeedsASession()
{
    m_app->m_macros = {{"F2", "@START"}};
    m_app->m_options.m_autoTile = 0;
    m_main = std::make_unique<MainWindow>(*m_app);
    m_main->show();
    // Opens the dialog the way the command does and selects the first macro. Execute's state then
    // depends on whether a session exists, not on having a selection.
    const auto openDialog = [this]() -> CommandsDialog * {
        m_main->onCommand(cmd::MacroCommands);
        auto *dlg = m_main->findChild<CommandsDialog *>();
        if (dlg)
            dlg->list()->setCurrentRow(0);
        return dlg;
    };
    // No session window: Execute is greyed and says why.
    QPointer<CommandsDialog> dlg = openDialog();
    QVERIFY(dlg);
    QPushButton *execute = dlg->button(HostCommandList::IdExecute);
    QVERIFY(dlg->button(HostCommandList::IdUpdate)->isEnabled());
    QVERIFY(!execute->isEnabled());
    QCOMPARE(execute->toolTip(), QStringLiteral("Open a session window to run a command in it"));
    dlg->reject();
    // Waits for the first dialog to be deleted, so the findChild in the second call cannot return
    // the old one.
    QTRY_VERIFY(dlg.isNull());
    // With one it runs there.
    m_main->newSession();
    dlg = openDialog();
    QVERIFY(dlg);
    execute = dlg->button(HostCommandList::IdExecute);
    QVERIFY(execute->isEnabled());
    QVERIFY(execute->toolTip().isEmpty());
    dlg->reject();
}

void TestMainWindow::toolbarAndStatusBar()
{
    m_main = std::make_unique<MainWindow>(*m_app);
    // Toolbar actions in order, with 0 standing for a separator.
    const QList<int> expected{cmd::FileNew,
                              0,
                              cmd::FindInBuffer,
                              cmd::FindNext,
                              0,
                              cmd::InterruptOutput,
                              cmd::DumpBuffer,
                              cmd::FilterHighlight,
                              cmd::OutputSummary,
                              cmd::FinishedTesting,
                              cmd::CommandWindow,
                              cmd::MacroCommands};
    QList<int> ids;
    for (QAction *a : m_main->toolBar()->actions()) {
        // Separators get 0; every other action is identified by the command id in its data.
        ids.append(a->isSeparator() ? 0 : a->data().toInt());
        if (!a->isSeparator()) {
            QVERIFY(!a->icon().isNull());
            QVERIFY(!a->toolTip().isEmpty());
            QVERIFY(!a->statusTip().isEmpty());
        }
    }
    QCOMPARE(ids, expected);
    QCOMPARE(m_main->action(cmd::MacroCommands)->toolTip(), QStringLiteral("Macro Commands"));
    QCOMPARE(m_main->action(cmd::MacroCommands)->statusTip(),
             QStringLiteral("Allows Display and execution of Macro Commands"));
    QCOMPARE(m_main->toolBarArea(m_main->toolBar()), Qt::TopToolBarArea);
    QStringList panes;
    for (QLabel *l : m_main->statusBar()->findChildren<QLabel *>())
        panes.append(l->text());
    // The encryption pane is empty while no session is open.
    QCOMPARE(panes, (QStringList{"Ready", "", "CAP", "NUM", "SCRL"}));
    // The toolbar's New opens a session window.
    m_main->show();
    m_main->action(cmd::FileNew)->trigger();
    QCOMPARE(m_main->sessions().size(), 1);
    // View menu toggles.
    m_main->action(cmd::ViewToolbar)->trigger();
    QVERIFY(m_main->toolBar()->isHidden());
    m_main->action(cmd::ViewStatusBar)->trigger();
    QVERIFY(m_main->statusBar()->isHidden());
}

void TestMainWindow::interruptOutputFromTheToolbar()
{
    m_main = std::make_unique<MainWindow>(*m_app);
    m_main->show();
    SessionFrame *one = m_main->newSession();
    Session *v = one->view();
    // Setting the last line to one blank with the cursor at column 1 makes the prompt mark land
    // right after it, giving " >".
    v->lines().last() = " ";
    SessionTestAccess::output(*v).m_curCol = 1;
    m_main->action(cmd::InterruptOutput)->trigger();
    QCOMPARE(v->lines().last(), QByteArray(" >"));
}

void TestMainWindow::acceleratorsDoNotReachTheSession()
{
    m_app->m_options.m_autoTile = 0;
    m_main = std::make_unique<MainWindow>(*m_app);
    m_main->show();
    // Shortcuts need an active window; without a window manager nobody else makes it one.
    QApplication::setActiveWindow(m_main.get());
    QTRY_VERIFY(m_main->isActiveWindow());
    SessionFrame *one = m_main->newSession();
    Session *v = one->view();
    v->lines().last() = " ";
    SessionTestAccess::output(*v).m_curCol = 1;
    int copies = 0;
    m_main->setCommandHandler(cmd::EditCopy, [&] { ++copies; });
    // Ctrl+C goes to the Copy handler once. Ctrl+V and F3 are consumed by their accelerators even
    // without a handler, so nothing is typed and the line stays " ".
    QTest::keyClick(one->widget(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(one->widget(), Qt::Key_V, Qt::ControlModifier); // no handler yet: still taken
    QTest::keyClick(one->widget(), Qt::Key_F3);
    QCOMPARE(copies, 1);
    QCOMPARE(v->lines().last(), QByteArray(" "));
    // Other control keys are typed.
    QTest::keyClick(one->widget(), Qt::Key_B, Qt::ControlModifier);
    // Ctrl+B is not an accelerator, so it reaches the session and its control character shows
    // escaped as "{ 2}".
    QCOMPARE(v->lines().last(), QByteArray(" { 2}"));
}

void TestMainWindow::commandsFromOtherPrograms()
{
    m_app->m_options.m_autoTile = 0;
    m_main = std::make_unique<MainWindow>(*m_app);
    m_main->show();
    // onCommand is the path that commands from other programs take, so it is tested without any
    // menu.
    m_main->onCommand(cmd::FileNew);
    m_main->onCommand(cmd::FileNew);
    QCOMPARE(m_main->sessions().size(), 2);
    // The number is not a command, so the session count stays at 2.
    m_main->onCommand(12345); // unknown: nothing
    m_main->onCommand(cmd::FileClose);
    // The close completes after events run, so the count is polled with QTRY.
    QTRY_COMPARE(m_main->sessions().size(), 1);
}

void TestMainWindow::traceCommandTogglesAndSaves()
{
    m_app->m_options.m_autoTile = 0;
    m_main = std::make_unique<MainWindow>(*m_app);
    m_main->show();
    SessionFrame *one = m_main->newSession();
    Session *v = one->view();
    QMenu *tools = menuNamed(*m_main, QStringLiteral("&Tools"));
    QVERIFY(tools);
    QAction *trace = m_main->action(cmd::Trace);
    QVERIFY(tools->actions().contains(trace));
    // Opening the menu is what refreshes the check mark from the active session.
    openAndClose(tools);
    QVERIFY(trace->isCheckable());
    QVERIFY(trace->isEnabled());
    QVERIFY(trace->isChecked()); // Trace is on by default
    // Triggering turns Trace off in the session's options and writes Trace=0 to the profile at
    // once.
    trace->trigger();
    QCOMPARE(SessionTestAccess::options(*v).m_trace, 0);
    QVERIFY(!trace->isChecked());
    QCOMPARE(readInt("Options", "Trace"), 0);
    // Saved: the Options dialog's reload keeps it off.
    SessionTestAccess::options(*v).LoadOptions();
    QCOMPARE(SessionTestAccess::options(*v).m_trace, 0);
    // Other programs send the command by number; the check mark follows.
    m_main->onCommand(32776);
    QCOMPARE(SessionTestAccess::options(*v).m_trace, 1);
    QCOMPARE(readInt("Options", "Trace"), 1);
    openAndClose(tools);
    QVERIFY(trace->isChecked());
    // The mark shows the active session's own value.
    SessionFrame *two = m_main->newSession();
    // The second session's own value is changed without touching the profile. The mark shows it at
    // the next menu opening and follows when window one is activated again.
    SessionTestAccess::options(*two->view()).m_trace = 0;
    openAndClose(tools);
    QVERIFY(!trace->isChecked());
    m_main->mdiArea()->setActiveSubWindow(one);
    QVERIFY(trace->isChecked());
}

void TestMainWindow::reconnectCommand()
{
    // A plain local server acts as the host, so the test controls when the connection drops and
    // sees the reconnect arrive.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    m_app->m_options.m_autoTile = 0;
    m_main = std::make_unique<MainWindow>(*m_app);
    m_main->show();
    SessionFrame *one = m_main->newSession();
    Session *v = one->view();
    SessionTestAccess::conn(*v).ConnectCommand("127.0.0.1", server.serverPort());
    QVERIFY(server.waitForNewConnection(5000));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    // The server side hangs up first, so the session is disconnected before the command is sent.
    peer->disconnectFromHost();
    QTRY_VERIFY(!SessionTestAccess::conn(*v).isConnected());
    // Sending the command by number must open a new connection to the same server, and a notice
    // line is expected somewhere in the session's buffer.
    m_main->onCommand(32783);
    QVERIFY(server.waitForNewConnection(5000));
    peer.reset(server.nextPendingConnection());
    QTRY_VERIFY(SessionTestAccess::conn(*v).isConnected());
    bool shown = false;
    for (int i = 0; i < v->lines().size(); ++i)
        shown = shown || v->lines().at(i).contains("Reonnecting");
    QVERIFY(shown);
}

void TestMainWindow::enabledRulesWhenTheMenuOpens_data()
{
    // The first three columns set up the session: CONMON flag, the application's progView and
    // whether it is the command session. The last three give the expected enabled state of Command
    // Window, Finished Testing and Output Summary.
    QTest::addColumn<bool>("conmon");
    QTest::addColumn<int>("progView");
    QTest::addColumn<bool>("commandSession");
    QTest::addColumn<bool>("commandWindow");
    QTest::addColumn<bool>("finishedTesting");
    QTest::addColumn<bool>("outputSummary");
    QTest::newRow("plain session") << false << 0 << false << false << false << true;
    QTest::newRow("CONMON session") << true << 0 << false << true << false << true;
    QTest::newRow("test queue window kept") << false << 1 << false << false << true << true;
    // A CONMON session that is also the command session, with progView 1, enables Command Window
    // and Finished Testing and disables Output Summary.
    QTest::newRow("the command session") << true << 1 << true << true << true << false;
}

void TestMainWindow::enabledRulesWhenTheMenuOpens()
{
    QFETCH(bool, conmon);
    QFETCH(int, progView);
    QFETCH(bool, commandSession);
    QFETCH(bool, commandWindow);
    QFETCH(bool, finishedTesting);
    QFETCH(bool, outputSummary);
    m_app->m_options.m_autoTile = 0;
    m_main = std::make_unique<MainWindow>(*m_app);
    m_main->show();
    // The job summary is another part's; any handler stands in for it.
    m_main->setCommandHandler(cmd::OutputSummary, [] {});
    Session *v = m_main->newSession()->view();
    SessionTestAccess::automation(*v).m_conmon = conmon;
    m_app->m_progView = progView;
    m_app->m_sessions.setCommandSession(commandSession ? v : nullptr);
    // Both menus are checked, so whichever is opened must apply the same rules.
    for (const QString &name : {QStringLiteral("&File"), QStringLiteral("&Tools")}) {
        // The opposite state first, so the menu's opening is what sets it.
        for (int id : {cmd::CommandWindow, cmd::FinishedTesting, cmd::OutputSummary})
            m_main->action(id)->setEnabled(!m_main->action(id)->isEnabled());
        openAndClose(menuNamed(*m_main, name));
        QCOMPARE(m_main->action(cmd::CommandWindow)->isEnabled(), commandWindow);
        QCOMPARE(m_main->action(cmd::FinishedTesting)->isEnabled(), finishedTesting);
        QCOMPARE(m_main->action(cmd::OutputSummary)->isEnabled(), outputSummary);
    }
    // The toolbar shows the same commands.
    for (QAction *a : m_main->toolBar()->actions())
        if (a->data().toInt() == cmd::CommandWindow)
            QCOMPARE(a->isEnabled(), commandWindow);
    // Cleared before cleanup destroys the window and its session, so the registry is not left
    // naming that session.
    m_app->m_sessions.setCommandSession(nullptr);
}

void TestMainWindow::tcpPortDialogStaysOpenOnRefusedEntry()
{
    m_app->m_options.m_autoTile = 0;
    m_main = std::make_unique<MainWindow>(*m_app);
    m_main->show();
    Session *v = m_main->newSession()->view();
    struct Seen {
        QString initial;
        QStringList openAfter; // entry and whether the dialog stayed open
    } seen;
    // Out of range, not a number, then a valid 0: the first two must be refused with the dialog
    // left open, and the last accepted.
    const QStringList entries{"65536", "abc", "0"};
    int next = 0;
    // The dialog opens without blocking, so a 10 ms timer polls for it. Each tick feeds one entry,
    // clicks OK and records whether the dialog is still visible.
    QTimer driver;
    driver.setInterval(10);
    connect(&driver, &QTimer::timeout, this, [&] {
        auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // Ignores other modal widgets and stops acting after the third entry, so the timer stays
        // harmless until it is stopped.
        if (!dlg || dlg->windowTitle() != QStringLiteral("TCP Port") || next >= entries.size())
            return;
        auto *edit = dlg->findChild<QLineEdit *>(QStringLiteral("port"));
        auto *buttons = dlg->findChild<QDialogButtonBox *>();
        if (!edit || !buttons)
            return;
        // The preset is read once, before the first entry overwrites it.
        if (next == 0)
            seen.initial = edit->text();
        edit->setText(entries[next]);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        seen.openAfter << entries[next] + (dlg->isVisible() ? ":open" : ":closed");
        ++next;
    });
    driver.start();
    // The dialog does not wait: the address comes once it is answered.
    Connection::Address addr;
    bool ok = false, answered = false;
    // The callback runs only when the dialog is answered. The flags record that it ran and whether
    // an address was filled in.
    SessionTestAccess::conn(*v).AskListenAddress([&](bool filled, const Connection::Address &a) {
        answered = true;
        ok = filled;
        addr = a;
    });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
    driver.stop();
    QVERIFY(ok);
    QCOMPARE(seen.initial, QStringLiteral("0"));
    QCOMPARE(seen.openAfter, (QStringList{"65536:open", "abc:open", "0:closed"}));
    // Each refused entry produced one message box, in order, recorded by the port instead of being
    // shown.
    QCOMPARE(m_port.messages,
             (QStringList{"Please enter an integer between 0 and 65535.", "Please enter an integer."}));
    QCOMPARE(int(addr.port), 0);
    // Port 0 is accepted and comes back with the IPv4 any-address.
    QCOMPARE(addr.address, QHostAddress(QHostAddress::AnyIPv4));
}

// The whole window with two tiled sessions, saved as mainwindow.png in $TOLVEK_SHOT_DIR.
void TestMainWindow::screenshot()
{
    m_app->m_options.m_autoTile = 1;
    m_main = std::make_unique<MainWindow>(*m_app);
    m_main->resize(900, 700);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    SessionFrame *one = m_main->newSession();
    SessionFrame *two = m_main->newSession();
    // Sample text gives both panes visible content in the image.
    one->view()->ShowText("*** CONMON - CONSOLE MONITOR ACTIVE\r\n");
    for (int i = 0; i < 40; ++i)
        one->view()->ShowText("R" + QByteArray::number(30000 + i) + " PAYROL  START\r\n");
    two->view()->ShowText(">@ADD QUAL*FILE.ELT\r\nRUN FINISHED\r\n>");
    // Waiting until window one spans the viewport width means the delayed tiling has run before
    // the grab.
    QTRY_COMPARE_WITH_TIMEOUT(one->geometry().width(), m_main->mdiArea()->viewport()->width(), 5000);
    QCoreApplication::processEvents();
    const QImage img = m_main->grab().toImage();
    QVERIFY(!img.isNull());
    // The image is written only when the variable is set. Otherwise the test just checks that
    // grabbing produced an image.
    if (qEnvironmentVariableIsSet("TOLVEK_SHOT_DIR"))
        QVERIFY(img.save(qEnvironmentVariable("TOLVEK_SHOT_DIR") + QStringLiteral("/mainwindow.png")));
}

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
