// The Edit, Find and Filter/Highlight commands of the main window on the active
// session (offscreen): Copy and Paste through the desktop clipboard, Find Next
// without the dialog, the Find dialog, and the lists dialog holding the session's
// reads while it is open.
#include "SessionFrame.h"
#include "SessionWidget.h"
#include "FindDialog.h"
#include "HighlightDialog.h"
#include "MainWindow.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "CommandIds.h"
#include "platform/Profile.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace tolvek;

namespace {
using PasteRecorder = test::MacroRecorder; // what a paste runs as a macro
} // namespace

// Each test gets a fresh main window with one session whose buffer is set up by init.
class TestEditCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void copyAndPaste();
    void findNextAndFindDialog();
    void filterHighlightHoldsTheSession();

private:
    // Runs `handle` on the first modal dialog of type T that opens while `trigger` runs.
    template <typename T>
    bool whileModal(const std::function<void()> &trigger, const std::function<void(T *)> &handle);

    std::unique_ptr<test::TempSettings> m_settings;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<MainWindow> m_main;
    // The single session opened in init, shared by all three tests.
    Session *m_view = nullptr;
    RecordingUserPort m_port;
    // Collects what a paste sends through the recorder, in place of the host.
    QByteArrayList m_sent;
    std::unique_ptr<PasteRecorder> m_recorder;
};

void TestEditCommands::init()
{
    m_settings = std::make_unique<test::TempSettings>();
    m_port = RecordingUserPort();
    UserPort::install(&m_port);
    m_app = std::make_unique<Application>();
    m_main = std::make_unique<MainWindow>(*m_app);
    m_main->show();
    m_view = m_main->newSession()->view();
    SessionTestAccess::options(*m_view).m_filterOn = 0;
    // Each appended line raises m_lastLine and tells the selection about it. The last line is " ",
    // last-1 is "RUN B FIN", last-2 "other" and last-3 "RUN A FIN".
    for (const char *l : {" 12:00:00 RUN A FIN", " 12:00:01 other", " 12:00:02 RUN B FIN"}) {
        m_view->lines().append(l);
        SessionTestAccess::output(*m_view).m_lastLine += 1;
        SessionTestAccess::selection(*m_view).OnNewLine(m_view->lastLine());
    }
    m_view->lines().append(" ");
    SessionTestAccess::output(*m_view).m_lastLine += 1;
    SessionTestAccess::selection(*m_view).OnNewLine(m_view->lastLine());
    m_sent.clear();
    m_recorder = std::make_unique<PasteRecorder>(*m_view, m_sent);
    // Paste output goes to the recorder, so m_sent records it.
    SessionTestAccess::tools(*m_view).setPort(*m_recorder);
}

void TestEditCommands::cleanup()
{
    // The window is built from *m_app, so it is destroyed before the application.
    m_main.reset();
    m_app.reset();
    UserPort::install(nullptr);
    m_settings.reset();
}

template <typename T>
bool TestEditCommands::whileModal(const std::function<void()> &trigger, const std::function<void(T *)> &handle)
{
    // Set on the first dialog of type T, so `handle` runs once even though the poll keeps firing.
    bool seen = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto *dlg = qobject_cast<T *>(QApplication::activeModalWidget()); dlg && !seen) {
            seen = true;
            handle(dlg);
        }
    });
    poll.start(10);
    trigger();
    // Dialogs open without waiting: the answer comes once the poll has found and closed it.
    (void)QTest::qWaitFor([&] { return seen && !QApplication::activeModalWidget(); }, 5000);
    return seen;
}

void TestEditCommands::copyAndPaste()
{
    const int last = m_view->lastLine();
    // Lines last-3 to last-2 are copied and joined with "\r\n", as the comparison shows.
    SessionTestAccess::selection(*m_view).m_selStart = last - 3;
    SessionTestAccess::selection(*m_view).m_selEnd = last - 2;
    m_main->action(cmd::EditCopy)->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral(" 12:00:00 RUN A FIN\r\n 12:00:01 other"));
    QGuiApplication::clipboard()->setText(QStringLiteral("@FREEM"));
    m_main->action(cmd::EditPaste)->trigger();
    // The clipboard text goes out as one entry through the recorder.
    QCOMPARE(m_sent, QByteArrayList{"@FREEM"});
}

void TestEditCommands::findNextAndFindDialog()
{
    const int last = m_view->lastLine();
    const bool seen = whileModal<FindDialog>([&] { m_main->action(cmd::FindInBuffer)->trigger(); },
                                             [](FindDialog *dlg) {
                                                 dlg->textBox()->setEditText(QStringLiteral("FIN"));
                                                 dlg->findButton()->click();
                                                 dlg->reject();
                                             });
    QVERIFY(seen);
    // The dialog's search for "FIN" lands on last-1, the "RUN B FIN" line.
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, last - 1);
    // The session's context menu asks for the same dialog.
    QVERIFY(whileModal<FindDialog>([&] { Q_EMIT m_main->sessions().first()->widget()->findRequested(); },
                                   [](FindDialog *dlg) { dlg->reject(); }));
    // Find Next goes on with the text as last used, without the dialog.
    m_main->action(cmd::FindNext)->trigger();
    // Goes on from last-1, passes "other" and lands on "RUN A FIN" at last-3.
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, last - 3);
}

void TestEditCommands::filterHighlightHoldsTheSession()
{
    // Turned on first, so unchecking the box in the dialog shows as a change.
    SessionTestAccess::options(*m_view).m_filterOn = 1;
    bool busy = false;
    const bool seen = whileModal<HighlightDialog>([&] { m_main->action(cmd::FilterHighlight)->trigger(); },
                                                  [&](HighlightDialog *dlg) {
                                                      // Read while the dialog is still open; the check
                                                      // after it shows the hold is released once it
                                                      // closes.
                                                      busy = SessionTestAccess::modalBusy(*m_view);
                                                      dlg->filterBox()->setChecked(false);
                                                      dlg->accept();
                                                  });
    QVERIFY(seen);
    QVERIFY(busy);
    QVERIFY(!SessionTestAccess::modalBusy(*m_view));
    QCOMPARE(SessionTestAccess::options(*m_view).m_filterOn, 0);
    // The default of 1 makes a missing key fail as well as an unchanged one.
    QCOMPARE(Profile::getInt("TOLVEK.INI", "Options", "m_bFilter", 1), 0);
    // Accepting also writes the Highlight1 list, although only the filter box was touched.
    QCOMPARE(Profile::getString("TOLVEK.INI", "Options", "Highlight1", ""), QByteArray("ERR%;ABORT%;"));
}

QTEST_MAIN(TestEditCommands)
#include "test_editcommands.moc"
