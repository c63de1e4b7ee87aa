// Dialogs of a session never outlive its window: a session closed by its own close
// (as the command session's 30-second close does) while one of its dialogs is open
// takes the dialog with it, nothing is written back to it, and the program goes on.
#include "ActionDialog.h"
#include "AllMessagesDialog.h"
#include "SessionFrame.h"
#include "FindDialog.h"
#include "GuiUserPort.h"
#include "HighlightDialog.h"
#include "HostNameDialog.h"
#include "MainWindow.h"
#include "OptionsDialog.h"
#include "SessionWidget.h"
#include "SummaryDialog.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "CommandIds.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QApplication>
#include <QFontDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QtTest>

using namespace tolvek;

namespace {
constexpr int kWait = 5000;

// Closes the session the way the core does when it ends one by itself.
void closeFromCore(Session *view) { view->frontend()->closeSession(); }
// Records boxes as the recording port does; the TCP port is asked in the window's own dialog.
class DialogUserPort : public RecordingUserPort {
public:
    void askTcpPort(int preset, QObject *owner, PortAnswered answered) override
    {
        GuiUserPort::openTcpPortDialog(QApplication::activeWindow(), preset, owner, std::move(answered));
    }
};

} // namespace

class TestDialogLifetime : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void actionDialogClosedWithItsSession_data();
    void actionDialogClosedWithItsSession();
    void sessionDialogClosedWithItsSession_data();
    void sessionDialogClosedWithItsSession();
    void filterHighlightClosedWithItsSessionWritesNothing();
    void optionsFromTheMenuReachTheSession();

private:
    SessionFrame *openSession();
    // Double-clicks the buffer line holding `text` where `text` starts.
    void doubleClickOn(SessionFrame *frame, const QByteArray &text);
    // Runs `trigger`, waits for a modal dialog of class (or title) `className`, then closes the
    // session from the core while it is open; true when the session and dialog went cleanly.
    bool closeWhileOpen(SessionFrame *frame, const char *className, const std::function<void()> &trigger,
                        const std::function<void(QDialog *)> &beforeClose = {});

    std::unique_ptr<test::TempSettings> m_settings;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<MainWindow> m_main;
    DialogUserPort m_port;
};

void TestDialogLifetime::init()
{
    m_settings = std::make_unique<test::TempSettings>();
    m_port = DialogUserPort();
    UserPort::install(&m_port);
    m_app = std::make_unique<Application>();
    m_app->m_options.m_autoTile = 0;
    m_app->m_options.m_debug = 1;
    m_main = std::make_unique<MainWindow>(*m_app);
    m_main->resize(900, 700);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
}

void TestDialogLifetime::cleanup()
{
    m_main.reset();
    m_app.reset();
    UserPort::install(nullptr);
    m_settings.reset();
}

SessionFrame *TestDialogLifetime::openSession()
{
    SessionFrame *frame = m_main->newSession();
    frame->showMaximized();
    Session *v = frame->view();
    SessionTestAccess::options(*v).m_filterOn = 0;
    SessionTestAccess::options(*v).m_autoResizeFont = 0;
    return frame;
}

void TestDialogLifetime::doubleClickOn(SessionFrame *frame, const QByteArray &text)
{
    Session *v = frame->view();
    SessionWidget *w = frame->widget();
    QCoreApplication::processEvents();
    w->viewport()->grab();
    int line = -1, col = -1;
    for (int i = v->lines().lastIndex(); i >= 0 && line < 0; --i) {
        const QByteArray l = v->lines().view(i).toByteArray();
        if (l.contains(text)) {
            line = i;
            col = int(l.indexOf(text));
        }
    }
    QVERIFY2(line >= 0, text.constData());
    for (int y = 0; y < w->viewport()->height(); ++y) {
        if (w->LineAtPoint(QPoint(0, y)) == line) {
            const QPoint pos(col * w->charWidth() + w->charWidth() / 2, y + w->lineHeight() / 2);
            QTest::mouseDClick(w->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
            return;
        }
    }
    QFAIL("the line is not on the screen");
}

bool TestDialogLifetime::closeWhileOpen(SessionFrame *frame, const char *className,
                                        const std::function<void()> &trigger,
                                        const std::function<void(QDialog *)> &beforeClose)
{
    const QPointer<SessionFrame> alive(frame);
    Session *view = frame->view();
    QPointer<QDialog> seen;
    bool found = false;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (found || !dlg || !dlg->isVisible()
            || (qstrcmp(dlg->metaObject()->className(), className) != 0
                && dlg->windowTitle() != QLatin1String(className)))
            return;
        found = true;
        seen = dlg;
        if (beforeClose)
            beforeClose(dlg);
        closeFromCore(view);
    });
    poll.start();
    trigger();
    (void)QTest::qWaitFor([&] { return alive.isNull(); }, kWait);
    poll.stop();
    if (!found || !seen.isNull() || !alive.isNull())
        return false;
    // The dialog went with the window, not merely hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return QApplication::activeModalWidget() == nullptr;
}

void TestDialogLifetime::actionDialogClosedWithItsSession_data()
{
    QTest::addColumn<int>("stamps");
    QTest::newRow("time stamps on") << 1;
    QTest::newRow("time stamps off") << 0;
}

// The reported crash: the Action dialog open on a host file name, the session window
// closes underneath it.
void TestDialogLifetime::actionDialogClosedWithItsSession()
{
    QFETCH(int, stamps);
    SessionFrame *frame = openSession();
    Session *v = frame->view();
    SessionTestAccess::options(*v).m_timeStamp = stamps;
    SessionTestAccess::conn(*v).m_host = "mainframe1";
    SessionTestAccess::output(*v).ShowText("\r\n** QUAL*SRC.ELT1-2 CREATED\r\nRUN FIN\r\n");
    QVERIFY(closeWhileOpen(frame, "ActionDialog", [&] { doubleClickOn(frame, "QUAL*SRC"); }));
    // The program goes on: another session shows host output and opens the dialog again.
    SessionFrame *next = openSession();
    SessionTestAccess::options(*next->view()).m_timeStamp = stamps;
    SessionTestAccess::output(*next->view()).ShowText("\r\n** QUAL*SRC.ELT2 CREATED\r\nRUN FIN\r\n");
    QString file;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto *dlg = qobject_cast<ActionDialog *>(QApplication::activeModalWidget())) {
            file = dlg->fileEdit()->text();
            dlg->reject();
        }
    });
    poll.start(10);
    doubleClickOn(next, "QUAL*SRC");
    QTRY_COMPARE_WITH_TIMEOUT(file, QStringLiteral("QUAL*SRC.ELT2"), kWait);
}

void TestDialogLifetime::sessionDialogClosedWithItsSession_data()
{
    QTest::addColumn<QByteArray>("dialog");
    QTest::addColumn<int>("command");
    QTest::newRow("Options") << QByteArray("OptionsDialog") << int(cmd::Options);
    QTest::newRow("Filter/Highlight") << QByteArray("HighlightDialog") << int(cmd::FilterHighlight);
    QTest::newRow("Find") << QByteArray("FindDialog") << int(cmd::FindInBuffer);
    QTest::newRow("All Messages") << QByteArray("AllMessagesDialog") << 0;
    QTest::newRow("Summary") << QByteArray("SummaryDialog") << 0;
    QTest::newRow("Connect") << QByteArray("HostNameDialog") << int(cmd::Connect);
    QTest::newRow("Check Host Name") << QByteArray("HostNameDialog") << int(cmd::CheckHostName);
    QTest::newRow("Choose Font") << QByteArray("QFontDialog") << int(cmd::ChooseFont);
    QTest::newRow("TCP Port") << QByteArray("TCP Port") << int(cmd::ListenThreads);
}

void TestDialogLifetime::sessionDialogClosedWithItsSession()
{
    QFETCH(QByteArray, dialog);
    QFETCH(int, command);
    SessionFrame *frame = openSession();
    SessionTestAccess::output(*frame->view()).ShowText("A10231     PAYROL START\r\n");
    const auto trigger = [&] {
        if (command)
            m_main->onCommand(command);
        else if (dialog == "AllMessagesDialog")
            m_main->showAllMessages("PAYROL");
        else
            m_main->showSummary();
    };
    QVERIFY(closeWhileOpen(frame, dialog.constData(), trigger));
    QVERIFY(m_main->sessions().isEmpty());
    // A new session takes host output and the same command again.
    SessionFrame *next = openSession();
    SessionTestAccess::output(*next->view()).ShowText("A10232     LEDGUP START\r\n");
    QVERIFY(next->view()->lines().view(next->view()->lastLine() - 1).toByteArray().contains("LEDGUP"));
    QVERIFY(closeWhileOpen(next, dialog.constData(), trigger));
}

// Edited lists are not taken when the session closes first: the stored lists stay.
void TestDialogLifetime::filterHighlightClosedWithItsSessionWritesNothing()
{
    Profile::writeString("TOLVEK.INI", "Options", "Filter", "NOISE%;");
    SessionFrame *frame = openSession();
    bool busy = false;
    QVERIFY(closeWhileOpen(
            frame, "HighlightDialog", [&] { m_main->onCommand(cmd::FilterHighlight); },
            [&](QDialog *dlg) {
                busy = SessionTestAccess::modalBusy(*frame->view());
                static_cast<HighlightDialog *>(dlg)->filterEdit()->setPlainText(QStringLiteral("CHANGED\n"));
            }));
    QVERIFY(busy);
    QCOMPARE(Profile::getString("TOLVEK.INI", "Options", "Filter", ""), QByteArray("NOISE%;"));
    // The next session filters by the stored list.
    SessionFrame *next = openSession();
    SessionTestAccess::options(*next->view()).m_filterOn = 1;
    const int before = next->view()->lastLine();
    SessionTestAccess::output(*next->view()).ShowText("SOME NOISE HERE\r\n");
    QCOMPARE(next->view()->lastLine(), before);
}

// The Options command from the menu: the dialog opens on what is stored (another window
// saved meanwhile) and its OK reaches the session and the shared filter switch.
void TestDialogLifetime::optionsFromTheMenuReachTheSession()
{
    SessionFrame *frame = openSession();
    Profile::writeString("TOLVEK.INI", "Options", "m_iSOE", "33");
    Profile::writeInt("TOLVEK.INI", "Options", "m_BFilter", 1);
    m_app->m_lineFilters.m_filterOn = 0;
    QPointer<OptionsDialog> dlg;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto *d = qobject_cast<OptionsDialog *>(QApplication::activeModalWidget()); d && !dlg)
            dlg = d;
    });
    poll.start(10);
    m_main->onCommand(cmd::Options);
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.isNull(), kWait);
    QCOMPARE(SessionTestAccess::options(*frame->view()).m_startOfEntry, 33);
    dlg->accept();
    QTRY_VERIFY_WITH_TIMEOUT(dlg.isNull(), kWait);
    QCOMPARE(SessionTestAccess::options(*frame->view()).m_startOfEntry, 33);
    QCOMPARE(Profile::getInt("TOLVEK.INI", "Options", "m_iSOE", 0), 33);
    QCOMPARE(SessionTestAccess::options(*frame->view()).m_filterOn, 1);
    QCOMPARE(m_app->m_lineFilters.m_filterOn, 1);
}

QTEST_MAIN(TestDialogLifetime)
#include "test_dialoglifetime.moc"
