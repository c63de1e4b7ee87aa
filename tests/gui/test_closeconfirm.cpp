// Closing a connected session window, or exiting with connected sessions, asks once
// with a "Don't ask again" box that is stored in tolvek.ini. Closes the session or
// the automation starts, and commands from other programs or signals, never ask.
#include "GuiUserPort.h"
#include "MainWindow.h"
#include "SessionFrame.h"
#include "TestSupport.h"
#include "CommandIds.h"
#include "app/Application.h"
#include "platform/Options.h"
#include "platform/Profile.h"
#include "session/Session.h"
#include "session/ViewFrontend.h"
#include "SessionTestAccess.h"

#include <QAction>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace tolvek;

namespace {

// Answers the close question as the test says: at once, or held until the test gives it.
class CloseQuestionPort : public RecordingUserPort {
public:
    void openWithCheck(const QString &text, int, int, const QString &, const QString &checkLabel,
                       CheckedAnswered answered) override
    {
        questions.append(text);
        checkLabels.append(checkLabel);
        const int answer = reply;
        const bool ticked = tick;
        const auto give = [answered, answer, ticked] { answered(answer, ticked); };
        if (holdAnswers)
            held.append(give);
        else
            give();
    }
    void answerHeld()
    {
        const auto give = held.takeFirst();
        give();
    }
    QStringList questions;
    QStringList checkLabels;
    int reply = IdYes;
    bool tick = false;
    QList<std::function<void()>> held;
};

int storedAskBeforeClose() { return Profile::getInt("TOLVEK.INI", "Options", "AskBeforeClose", -1); }

} // namespace

class TestCloseConfirm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void connectedSessionAsksOnce_data();
    void connectedSessionAsksOnce();
    void dontAskAgainIsStored();
    void nothingAskedWhenNobodyChoseToClose();
    void exitAsksOnce_data();
    void exitAsksOnce();
    void exitFromProgramsAndSignalsNeverAsks();
    void boxHasTheCheckBoxAndDoesNotWait();

private:
    SessionFrame *connectedSession();

    std::unique_ptr<test::TempSettings> m_settings;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<MainWindow> m_main;
    CloseQuestionPort m_port;
    QTcpServer m_server;
    QList<QTcpSocket *> m_peers;
};

void TestCloseConfirm::init()
{
    m_settings = std::make_unique<test::TempSettings>();
    m_port = CloseQuestionPort();
    UserPort::install(&m_port);
    Automation::ResetQuit();
    m_app = std::make_unique<Application>();
    m_app->m_options.m_autoTile = 0;
    m_main = std::make_unique<MainWindow>(*m_app);
    m_main->show();
    QVERIFY(m_server.listen(QHostAddress::LocalHost));
}

void TestCloseConfirm::cleanup()
{
    m_main.reset(); // the teardown asks nothing: the windows just go
    qDeleteAll(m_peers);
    m_peers.clear();
    m_server.close();
    m_app.reset();
    UserPort::install(nullptr);
    Automation::ResetQuit();
    m_settings.reset();
}

SessionFrame *TestCloseConfirm::connectedSession()
{
    SessionFrame *frame = m_main->newSession();
    SessionTestAccess::conn(*frame->view()).ConnectCommand("127.0.0.1", m_server.serverPort());
    if (!m_server.waitForNewConnection(5000))
        return nullptr;
    m_peers.append(m_server.nextPendingConnection());
    if (!QTest::qWaitFor([frame] { return frame->view()->connected(); }, 5000))
        return nullptr;
    return frame;
}

void TestCloseConfirm::connectedSessionAsksOnce_data()
{
    QTest::addColumn<bool>("later"); // the answer comes once the box closes, not at once
    QTest::addColumn<int>("answer");
    QTest::newRow("yes at once") << false << int(IdYes);
    QTest::newRow("yes later") << true << int(IdYes);
    QTest::newRow("no at once") << false << int(IdNo);
    QTest::newRow("no later") << true << int(IdNo);
}

void TestCloseConfirm::connectedSessionAsksOnce()
{
    QFETCH(bool, later);
    QFETCH(int, answer);
    SessionFrame *frame = connectedSession();
    QVERIFY(frame);
    QPointer<SessionFrame> kept(frame);
    m_port.reply = answer;
    m_port.holdAnswers = later;

    // The window's close (its button, Ctrl+F4) and File > Close both ask; while the
    // question is open, or once Yes is given, a second close asks nothing more.
    frame->close();
    if (later || answer == IdYes)
        m_main->action(cmd::FileClose)->trigger();
    QCOMPARE(m_port.questions.size(), 1);
    QVERIFY(m_port.questions.first().contains(QStringLiteral("is connected")));
    QCOMPARE(m_port.checkLabels, QStringList{QStringLiteral("Don't ask again")});
    QVERIFY(kept);
    if (later) {
        QTest::qWait(20);
        QVERIFY(kept);
        m_port.answerHeld();
    }
    if (answer == IdYes) {
        QTRY_VERIFY(kept.isNull());
        QCOMPARE(m_main->sessions().size(), 0);
    } else {
        QTest::qWait(20);
        QVERIFY(kept);
        QVERIFY(frame->view()->connected());
    }
    QCOMPARE(m_port.questions.size(), 1);
    QCOMPARE(storedAskBeforeClose(), -1); // nothing stored without the tick
}

void TestCloseConfirm::dontAskAgainIsStored()
{
    SessionFrame *frame = connectedSession();
    QVERIFY(frame);
    QPointer<SessionFrame> kept(frame);
    m_port.reply = IdNo;
    m_port.tick = true;
    frame->close();
    QCOMPARE(m_port.questions.size(), 1);
    QTest::qWait(20);
    QVERIFY(kept);
    QCOMPARE(storedAskBeforeClose(), 0);
    // Only that key is written: what other windows saved stays as it is.
    const QByteArray ini = m_settings->read(QStringLiteral("tolvek.ini"));
    QVERIFY2(ini.contains("AskBeforeClose=0") && !ini.contains("SeparateInputLine"), ini.constData());
    Options reloaded;
    reloaded.LoadOptions();
    QVERIFY(!reloaded.m_askBeforeClose);
    QVERIFY(!m_app->m_options.m_askBeforeClose);

    // From now on neither the window nor the exit asks.
    SessionFrame *other = connectedSession();
    QVERIFY(other);
    QPointer<SessionFrame> otherKept(other);
    frame->close();
    QTRY_VERIFY(kept.isNull());
    m_main->action(cmd::AppExit)->trigger();
    QTRY_VERIFY(!m_main->isVisible());
    QCOMPARE(m_port.questions.size(), 1);
}

void TestCloseConfirm::nothingAskedWhenNobodyChoseToClose()
{
    // Not connected: nothing to lose.
    QPointer<SessionFrame> idle(m_main->newSession());
    idle->close();
    QTRY_VERIFY(idle.isNull());

    // The session ends itself (the command session's close, a time-out warning).
    QPointer<SessionFrame> byCore(connectedSession());
    QVERIFY(byCore);
    byCore->view()->frontend()->closeSession();
    QTRY_VERIFY(byCore.isNull());

    // Another program sends Close.
    QPointer<SessionFrame> byProgram(connectedSession());
    QVERIFY(byProgram);
    m_main->onCommand(cmd::FileClose);
    QTRY_VERIFY(byProgram.isNull());
    QVERIFY(m_port.questions.isEmpty());
    QVERIFY(m_port.messages.isEmpty());
}

void TestCloseConfirm::exitAsksOnce_data()
{
    QTest::addColumn<bool>("later");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closeButton"); // the main window's close button instead of File > Exit
    QTest::newRow("yes at once") << false << int(IdYes) << false;
    QTest::newRow("yes later") << true << int(IdYes) << false;
    QTest::newRow("no later") << true << int(IdNo) << false;
    QTest::newRow("close button, yes later") << true << int(IdYes) << true;
    QTest::newRow("close button, no at once") << false << int(IdNo) << true;
}

void TestCloseConfirm::exitAsksOnce()
{
    QFETCH(bool, later);
    QFETCH(int, answer);
    QFETCH(bool, closeButton);
    QVERIFY(connectedSession());
    QVERIFY(connectedSession());
    m_main->newSession(); // one not connected
    m_port.reply = answer;
    m_port.holdAnswers = later;

    // One question for all the connected sessions; the exit itself runs from the event loop.
    if (closeButton)
        m_main->close();
    else
        m_main->action(cmd::AppExit)->trigger();
    QCOMPARE(m_port.questions.size(), 1);
    QVERIFY(m_port.questions.first().contains(QStringLiteral("2 sessions are connected")));
    QVERIFY(m_main->isVisible());
    if (later) {
        // The window's close while the question is open asks nothing more, and nothing is
        // ended before the answer: automated dialogues go on if it is No.
        m_main->close();
        QCOMPARE(m_port.questions.size(), 1);
        QVERIFY(m_main->isVisible());
        QVERIFY(!Automation::AppQuitting());
        m_port.answerHeld();
    }
    if (answer == IdYes) {
        QTRY_VERIFY(!m_main->isVisible());
        QVERIFY(Automation::AppQuitting());
    } else {
        QTest::qWait(20);
        QVERIFY(m_main->isVisible());
        QVERIFY(!Automation::AppQuitting());
        QCOMPARE(m_main->sessions().size(), 3);
    }
    QCOMPARE(m_port.questions.size(), 1);
}

void TestCloseConfirm::exitFromProgramsAndSignalsNeverAsks()
{
    QVERIFY(connectedSession());
    // The signal handler and other programs send the Exit command by number.
    m_main->onCommand(cmd::AppExit);
    QTRY_VERIFY(!m_main->isVisible());
    QVERIFY(Automation::AppQuitting());
    QVERIFY(m_port.questions.isEmpty());
}

void TestCloseConfirm::boxHasTheCheckBoxAndDoesNotWait()
{
    GuiUserPort gui(m_main.get());
    int answer = 0;
    bool ticked = false;
    bool answered = false;
    gui.openWithCheck(QStringLiteral("Close it?"), MbYesNo, IconQuestion, QStringLiteral("Close Session"),
                      QStringLiteral("Don't ask again"), [&](int a, bool t) {
                          answered = true;
                          answer = a;
                          ticked = t;
                      });
    // Opened, not run in a loop of its own: the call has returned with no answer yet.
    QVERIFY(!answered);
    QMessageBox *box = m_main->findChild<QMessageBox *>();
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    QVERIFY(box->checkBox());
    QCOMPARE(box->checkBox()->text(), QStringLiteral("Don't ask again"));
    QVERIFY(!box->checkBox()->isChecked());
    box->checkBox()->setChecked(true);
    box->button(QMessageBox::Yes)->click();
    QTRY_VERIFY(answered);
    QCOMPARE(answer, int(IdYes));
    QVERIFY(ticked);

    // The port without windows answers through its plain box, unticked.
    RecordingUserPort plain;
    plain.answers = {IdNo};
    answered = false;
    plain.openWithCheck(QStringLiteral("Close it?"), MbYesNo, IconQuestion, QString(),
                        QStringLiteral("Don't ask again"), [&](int a, bool t) {
                            answered = true;
                            answer = a;
                            ticked = t;
                        });
    QVERIFY(answered);
    QCOMPARE(answer, int(IdNo));
    QVERIFY(!ticked);
    QCOMPARE(plain.messages, QStringList{QStringLiteral("Close it?")});
}

QTEST_MAIN(TestCloseConfirm)
#include "test_closeconfirm.moc"
