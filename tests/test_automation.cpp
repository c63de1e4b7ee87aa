// The automation's state table one step at a time, on a session connected to a
// plain socket peer that records what was sent: timer dispatch, the sign-on
// answers, QEDIT feeding, the test-host states, logon rewriting and the choice of
// the next state, LastLines, the session commands, and waits whose session closes.
#include "TestSupport.h"
#include "app/Application.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"
#include "platform/WindowBus.h"
#include "session/Session.h"
#include "session/ViewFrontend.h"
#include "SessionTestAccess.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace tolvek;

namespace {
// Factor handed to the session's timers in connectedView; armedMs divides a raw interval by it, so
// a step armed for 1500 ms reads back from the timers as 150000 and is reported as 1500.
constexpr double kScale = 100;
// The interval a timer was armed with, before scaling.
int armedMs(Session &v, int id) { return int(SessionTestAccess::timers(v).interval(id) / kScale); }

using test::RecordingFrontend;
} // namespace

// Each slot runs against fresh temporary settings, a fresh Application and a server listening on
// localhost, all made in init; cleanup tears them down so no state carries into the next slot.
class TestAutomation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before any slot, taking its value from a temporary directory that lives as long as
    // the test object, so every slot and every BusWindow sees the same directory.
    void initTestCase();
    void init();
    void cleanup();
    void timerDispatch();
    void batchStartTimerForcesStateFour();
    void signOnAnswers_data();
    void signOnAnswers();
    void qeditFeeding();
    void qeditStateSixWithoutTrap();
    void testHostStates();
    void commandSessionClosesAfterNotice();
    void logonRewrite_data();
    void logonRewrite();
    void stateAfterLogon_data();
    void stateAfterLogon();
    void lastLines();
    void addAndGetCommands();
    void commandWindow();
    void finishedTesting();
    void sessionClosedWhileWaiting();

private:
    Session *connectedView();
    QByteArray sent(int atLeast = 0);
    QByteArray screen() const;
    void prompt() { m_view->ShowText("\r\n>"); }

    std::unique_ptr<test::TempSettings> m_settings;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<Session> m_view;
    QTcpServer m_server;
    QTcpSocket *m_peer = nullptr;
    QByteArray m_sent;
    RecordingUserPort m_port;
    QTemporaryDir m_busDir;
    int m_sessionsOpened = 0;
    SessionRegistry::OpenReason m_openedFor = SessionRegistry::OpenReason::Operator;
    test::SessionOpener m_opener;
};

void TestAutomation::initTestCase() { qputenv("TOLVEK_BUS_DIR", m_busDir.path().toLocal8Bit()); }

void TestAutomation::init()
{
    // Resetting first destroys the previous TempSettings before the new one is built;
    // reset(make_unique(...)) alone would build the new one while the old one still exists.
    m_settings.reset();
    m_settings = std::make_unique<test::TempSettings>();
    m_app = std::make_unique<Application>();
    m_sessionsOpened = 0;
    m_app->m_sessions.setFactory(&m_opener);
    // Stands in for opening a window: it counts each open and takes the pending open reason, then
    // returns nullptr so no Session is made; stateAfterLogon replaces it with an opener that
    // builds a real Session.
    m_opener.open = [this]() -> Session * {
        m_sessionsOpened += 1;
        m_openedFor = m_app->m_sessions.takeOpenReason(); // as the new session's automation would
        return nullptr;
    };
    // A fresh recorder per slot, so the messages lists compared in addAndGetCommands and
    // commandWindow start empty.
    m_port = RecordingUserPort();
    UserPort::install(&m_port);
    Automation::ResetQuit();
    m_sent.clear();
    m_peer = nullptr;
    // No port is given, so a free one is chosen; connectedView reads it back with serverPort.
    QVERIFY(m_server.listen(QHostAddress::LocalHost));
}

// The session goes first because it was built on the Application, which is reset only after the
// peer socket and server are gone; the port is uninstalled last so nothing is left pointing at
// m_port.
void TestAutomation::cleanup()
{
    m_view.reset();
    // Deleting the peer also ends the readyRead connection that appends to m_sent.
    delete m_peer;
    m_peer = nullptr;
    m_server.close();
    m_app.reset();
    UserPort::install(nullptr);
}

// Builds a session with the automation's timers slowed by kScale, points the application's next
// host at the local server and connects; returns nullptr if the server sees no connection or the
// session does not report connected within 5 s each, which callers catch with QVERIFY(v).
Session *TestAutomation::connectedView()
{
    m_view = std::make_unique<Session>(*m_app);
    // Steps are run by hand here: armed timers must not fire meanwhile.
    SessionTestAccess::timers(*m_view).setScale(kScale);
    // Both options start at zero; testHostStates sets m_interval2 back to 40 itself where it needs
    // it.
    SessionTestAccess::options(*m_view).m_interval2 = 0;
    SessionTestAccess::options(*m_view).m_filterOn = 0;
    m_view->OnInitialUpdate();
    m_app->m_nextHost = "127.0.0.1:" + QByteArray::number(m_server.serverPort());
    SessionTestAccess::conn(*m_view).ConnectToHost();
    if (!m_server.waitForNewConnection(5000))
        return nullptr;
    m_peer = m_server.nextPendingConnection();
    // Every byte the session writes arrives here and accumulates in m_sent until sent() takes it.
    connect(m_peer, &QTcpSocket::readyRead, this, [this] { m_sent += m_peer->readAll(); });
    // The connect is answered through the event loop.
    if (!QTest::qWaitFor([this] { return SessionTestAccess::conn(*m_view).isConnected(); }, 5000))
        return nullptr;
    return m_view.get();
}

// Polls in 2 ms steps until at least atLeast bytes are in or 5 s pass, then returns and clears the
// buffer, so each check sees only what was written since the last one; any surplus is returned too
// and fails an exact QCOMPARE.
QByteArray TestAutomation::sent(int atLeast)
{
    QDeadlineTimer deadline(5000);
    while (m_sent.size() < atLeast && !deadline.hasExpired())
        QTest::qWait(2);
    QTest::qWait(5); // anything more that is on its way
    const QByteArray out = m_sent;
    m_sent.clear();
    return out;
}

QByteArray TestAutomation::screen() const
{
    QByteArray out;
    for (int i = 0; i <= m_view->lastLine(); ++i)
        out += m_view->lines().at(i) + "\n";
    return out;
}

void TestAutomation::timerDispatch()
{
    Session *v = connectedView();
    QVERIFY(v);
    // Unknown ids change nothing.
    test::reachState(SessionTestAccess::automation(*v), AutoState::IdentifierForBatch);
    v->OnTimer(7);
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::IdentifierForBatch);
    // Stopped so that the loop below starts with no step timer running and its checks see only
    // what ArmStep and the handler did.
    SessionTestAccess::timers(*v).kill(Session::StepTimer);
    // States without a step leave everything as it is.
    for (AutoState state : {AutoState::Idle, AutoState::LoggedOnAgain}) {
        test::reachState(SessionTestAccess::automation(*v), state);
        // The timer is armed by hand here; for these two states the step handler itself has to
        // clear both the flag and the running timer.
        SessionTestAccess::automation(*v).ArmStep();
        v->OnTimer(Session::StepTimer);
        QCOMPARE(SessionTestAccess::automation(*v).state(), state);
        QVERIFY(!SessionTestAccess::automation(*v).m_stepTimerOn);
        QVERIFY(!SessionTestAccess::timers(*v).isActive(Session::StepTimer));
    }
    // The read timer waits while the Filter/Highlight dialog is open.
    SessionTestAccess::conn(*v).OnSocketNotify(1);
    SessionTestAccess::modalBusy(*v) = true;
    v->OnTimer(Session::ReadTimer);
    QVERIFY(SessionTestAccess::timers(*v).isActive(Session::ReadTimer));
    SessionTestAccess::modalBusy(*v) = false;
    v->OnTimer(Session::ReadTimer);
    QVERIFY(!SessionTestAccess::conn(*v).m_readTimerOn);
}

void TestAutomation::batchStartTimerForcesStateFour()
{
    Session *v = connectedView();
    QVERIFY(v);
    SessionTestAccess::options(*v).m_autoAtAdd = 0; // no job: only the states and timers are looked at here
    // The dialogue is started first so a step timer is running when the batch command arrives; the
    // command must move to Batch and arm the batch timer with kBatchStart.
    SessionTestAccess::automation(*v).StartTestHostDialogue();
    QVERIFY(SessionTestAccess::automation(*v).OnCommand(kCmdStartBatch));
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::Batch);
    QVERIFY(SessionTestAccess::automation(*v).m_batchTimerOn);
    QCOMPARE(armedMs(*v, Session::BatchTimer), StepIntervals::kBatchStart);
    // The dialogue's step timer is stopped and its flag cleared so the batch timer alone drives
    // the next step; with m_autoAtAdd at 0 the batch step ends in Idle and arms nothing.
    SessionTestAccess::timers(*v).kill(Session::StepTimer);
    SessionTestAccess::automation(*v).m_stepTimerOn = false;
    SessionTestAccess::automation(*v).ExpectRelogon(); // whatever happened meanwhile: timer 2 runs the batch step
    v->OnTimer(Session::BatchTimer);
    QVERIFY(!SessionTestAccess::automation(*v).m_batchTimerOn);
    QVERIFY(!SessionTestAccess::timers(*v).isActive(Session::BatchTimer));
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::Idle);
    QVERIFY(!SessionTestAccess::automation(*v).m_stepTimerOn);
    // With the QEDIT trap armed the batch step hands over to QEDIT.
    SessionTestAccess::qedit(*v).m_qeditActive = true;
    SessionTestAccess::automation(*v).OnStartBatch();
    v->OnTimer(Session::BatchTimer);
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::QeditScan);
    QCOMPARE(SessionTestAccess::qedit(*v).m_qeditCmd, QByteArray("@QEDIT CONSOL"));
    QVERIFY(SessionTestAccess::automation(*v).m_stepTimerOn);
    QCOMPARE(armedMs(*v, Session::StepTimer), StepIntervals::kStep);
}

void TestAutomation::signOnAnswers_data()
{
    QTest::addColumn<AutoState>("state");
    QTest::addColumn<AutoState>("after");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("identifier, batch") << AutoState::IdentifierForBatch << AutoState::Batch << QByteArray("QUAL\r");
    QTest::newRow("identifier, CONMON") << AutoState::IdentifierForConmon << AutoState::StartConmon
                                        << QByteArray("QUAL\r");
    QTest::newRow("account, batch") << AutoState::AccountForBatch << AutoState::Batch << QByteArray("1\r");
    QTest::newRow("account, CONMON") << AutoState::AccountForConmon << AutoState::StartConmon << QByteArray("1\r");
    QTest::newRow("identifier, re-logon")
            << AutoState::IdentifierAfterRelogon << AutoState::LoggedOnAgain << QByteArray("QUAL\r");
    QTest::newRow("account, re-logon") << AutoState::AccountAfterRelogon << AutoState::LoggedOnAgain
                                       << QByteArray("1\r");
}

// The step sends its answer and then waits for a prompt; the zero-delay lambda runs inside that
// wait, records that it was waiting, stops the automation and shows a prompt to release it.
void TestAutomation::signOnAnswers()
{
    QFETCH(AutoState, state);
    QFETCH(AutoState, after);
    QFETCH(QByteArray, answer);
    Session *v = connectedView();
    QVERIFY(v);
    SessionTestAccess::options(*v).m_qual = "QUAL";
    test::reachState(SessionTestAccess::automation(*v), state);
    bool waited = false;
    QTimer::singleShot(0, v, [&] {
        waited = SessionTestAccess::automation(*v).isWaiting();
        SessionTestAccess::automation(*v).Stop(); // a prompt while logging on would arm the timer itself
        prompt();
    });
    v->OnTimer(Session::StepTimer);
    QTRY_VERIFY(!SessionTestAccess::automation(*v).isWaiting()); // the answer waits for its prompt from the event loop
    QVERIFY(waited);
    QCOMPARE(sent(answer.size()), answer);
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::Idle);
    // Stop ran before the answer was complete, yet the step timer is still armed and the state is
    // Idle, showing the step arms after answering whatever the state then is.
    QVERIFY(SessionTestAccess::automation(*v).m_stepTimerOn); // armed after the answer, whatever came back
    SessionTestAccess::timers(*v).kill(Session::StepTimer);

    // The state is set before the answer is sent.
    test::reachState(SessionTestAccess::automation(*v), state);
    // Starts at Idle, which no row expects as its after-state, so a lambda that never ran fails
    // the compare below.
    AutoState during = AutoState::Idle;
    QTimer::singleShot(0, v, [&] {
        during = SessionTestAccess::automation(*v).state();
        SessionTestAccess::automation(*v).Stop();
        prompt();
    });
    v->OnTimer(Session::StepTimer);
    QTRY_VERIFY(!SessionTestAccess::automation(*v).isWaiting()); // the answer waits for its prompt from the event loop
    QCOMPARE(during, after);
}

void TestAutomation::qeditFeeding()
{
    Session *v = connectedView();
    QVERIFY(v);
    // The first step sends "3"; the mode "M," and token "TOKEN" appear only in the copy statement
    // four steps later.
    SessionTestAccess::qedit(*v).m_qeditCmd = "3";
    SessionTestAccess::qedit(*v).m_qeditMode = "M,";
    SessionTestAccess::qedit(*v).m_qeditToken = "TOKEN";
    SessionTestAccess::automation(*v).StartQeditCopy();
    // State after one step, the bytes it sends, the command it leaves for the next step, and the
    // interval it arms in unscaled ms.
    struct Step {
        AutoState state;
        QByteArray sends;
        QByteArray next;
        int interval;
    };
    // Each step sends the previous step's next command with CR; the copy statement is built from
    // mode and token, "@COPY,I $QEDIT$.," + "M," + "TOKEN", and is the only step armed for 3000 ms
    // rather than 1500.
    const QList<Step> steps = {
            {AutoState::QeditBanner, "3\r",
             "rem!  ***************CONSOL OUTPUT****************************************", 1500},
            {AutoState::QeditPageWidth, "rem!  ***************CONSOL OUTPUT****************************************\r",
             "p 140", 1500},
            {AutoState::QeditSeeFile, "p 140\r",
             "rem!  ************************ SEE FILE BELOW FOR FULL OUTPUT  *******", 1500},
            {AutoState::QeditCopy, "rem!  ************************ SEE FILE BELOW FOR FULL OUTPUT  *******\r",
             "@COPY,I $QEDIT$.,M,TOKEN", 3000},
            {AutoState::QeditScan, "@COPY,I $QEDIT$.,M,TOKEN\r", "@QEDIT CONSOL", 1500},
    };
    for (const Step &s : steps) {
        v->OnTimer(Session::StepTimer);
        QCOMPARE(SessionTestAccess::automation(*v).state(), s.state);
        QCOMPARE(SessionTestAccess::qedit(*v).m_qeditCmd, s.next);
        QCOMPARE(armedMs(*v, Session::StepTimer), s.interval);
        QCOMPARE(sent(s.sends.size()), s.sends);
        // chopped(1) drops the trailing CR, so the echoed text is found on screen without it.
        QVERIFY(screen().contains(s.sends.chopped(1)));
        // Handled, and the trap armed again, only once the copy statement is out.
        QCOMPARE(SessionTestAccess::qedit(*v).m_qeditDone.contains("TOKEN"), s.state == AutoState::QeditScan);
        QCOMPARE(SessionTestAccess::qedit(*v).m_qeditActive, s.state == AutoState::QeditScan);
    }
    // The count stands at 3 after these steps; the scan below resets it to 0 once it sends its
    // command.
    QCOMPARE(SessionTestAccess::qedit(*v).m_qeditLines, 3);
    QVERIFY(SessionTestAccess::qedit(*v).m_qeditActive);
    // The scan with the trap armed: the listing, then at most 20 empty lines.
    v->OnTimer(Session::StepTimer);
    QCOMPARE(sent(14), QByteArray("@QEDIT CONSOL\r"));
    QCOMPARE(SessionTestAccess::qedit(*v).m_qeditLines, 0);
    int empties = 0;
    // The cap of 50 ends the loop if the state never leaves QeditScan, so a fault shows as a wrong
    // count instead of a hang; exactly 20 empty steps are expected, then Idle.
    while (SessionTestAccess::automation(*v).state() == AutoState::QeditScan && empties < 50) {
        QCOMPARE(SessionTestAccess::qedit(*v).m_qeditCmd, QByteArray());
        v->OnTimer(Session::StepTimer);
        empties += 1;
    }
    QCOMPARE(empties, 20);
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::Idle);
    QCOMPARE(sent(20), QByteArray(20, '\r'));
}

// The trap is not set here, so the scan sends its one command, drops to Idle and arms no further
// step.
void TestAutomation::qeditStateSixWithoutTrap()
{
    Session *v = connectedView();
    QVERIFY(v);
    SessionTestAccess::qedit(*v).m_qeditCmd = "LINE";
    SessionTestAccess::automation(*v).StartQeditScan();
    v->OnTimer(Session::StepTimer);
    QCOMPARE(sent(5), QByteArray("LINE\r"));
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::Idle);
    QVERIFY(!SessionTestAccess::automation(*v).m_stepTimerOn);
}

// Each message step sends two numbered messages, ended by "\n" rather than CR, and the numbering
// carries on across steps: 1 and 2, then 3 and 4, leaving m_dummyCount at 4.
void TestAutomation::testHostStates()
{
    Session *v = connectedView();
    QVERIFY(v);
    SessionTestAccess::options(*v).m_number = 2;
    SessionTestAccess::options(*v).m_interval2 = 40; // also the read delay: nothing is read here
    SessionTestAccess::automation(*v).StartTestHostDialogue();
    v->OnTimer(Session::StepTimer);
    QCOMPARE(sent(8), QByteArray("user-id\n"));
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::TestHostPrompt);
    QVERIFY(SessionTestAccess::automation(*v).m_stepTimerOn);
    v->OnTimer(Session::StepTimer);
    QCOMPARE(sent(2), QByteArray(">\n"));
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::TestHostMessages);
    v->OnTimer(Session::StepTimer);
    const QByteArray burst1 =
            "2 DUMMY MESSAGE 1 DUMMY MESSAGE EVERY 40 MSECS\n2 DUMMY MESSAGE 2 DUMMY MESSAGE EVERY 40 MSECS\n";
    QCOMPARE(sent(burst1.size()), burst1);
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::TestHostMessages);
    // The interval between bursts is the m_interval2 of 40 set above, the same value the message
    // text carries.
    QCOMPARE(armedMs(*v, Session::StepTimer), 40);
    v->OnTimer(Session::StepTimer);
    const QByteArray burst2 =
            "2 DUMMY MESSAGE 3 DUMMY MESSAGE EVERY 40 MSECS\n2 DUMMY MESSAGE 4 DUMMY MESSAGE EVERY 40 MSECS\n";
    QCOMPARE(sent(burst2.size()), burst2);
    QCOMPARE(SessionTestAccess::automation(*v).m_dummyCount, 4);
    QCOMPARE(SessionTestAccess::automation(*v).m_dummyInterval, 40);
    const QByteArray shown = screen();
    QVERIFY(shown.contains("Sending user-id\n"));
    QVERIFY(shown.contains("Sending >\n"));
    QVERIFY(shown.contains("Sending 2 DUMMY MESSAGE 4 DUMMY MESSAGE EVERY 40 MSECS\n"));
}

void TestAutomation::commandSessionClosesAfterNotice()
{
    Session *v = connectedView();
    QVERIFY(v);
    // The recording frontend counts close requests, so the close step can be seen without a real
    // window.
    RecordingFrontend f;
    v->setFrontend(&f);
    f.watch(*v);
    const QByteArray notice = "This command session closes itself in 10 seconds.";
    SessionTestAccess::automation(*v).ScheduleCommandSessionClose();
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::CloseCommandSession);
    // The first wait is the close delay less the notice interval, so notice and close together
    // take kCommandClose.
    QCOMPARE(armedMs(*v, Session::StepTimer), StepIntervals::kCommandClose - StepIntervals::kCloseNotice);
    QVERIFY(!screen().contains(notice));
    // The first step says so in the session; the second, the notice's interval later, closes.
    v->OnTimer(Session::StepTimer);
    QVERIFY(screen().contains(notice));
    QCOMPARE(f.closed, 0);
    QCOMPARE(armedMs(*v, Session::StepTimer), StepIntervals::kCloseNotice);
    QCOMPARE(StepIntervals::kCloseNotice, 10000);
    v->OnTimer(Session::StepTimer);
    QCOMPARE(f.closed, 1);

    // A new hand-off meanwhile (the batch state) ends the wait: the session stays.
    SessionTestAccess::options(*v).m_autoAtAdd = 0;
    SessionTestAccess::automation(*v).ScheduleCommandSessionClose();
    v->OnTimer(Session::StepTimer);
    SessionTestAccess::automation(*v).OnStartBatch();
    QTest::qWait(5); // the ended wait is resumed from the event loop
    SessionTestAccess::automation(*v).Stop();
    // After Stop, firing the step timer must not close again, so closed stays at 1 from the first
    // half.
    v->OnTimer(Session::StepTimer);
    QCOMPARE(f.closed, 1);
    v->setFrontend(nullptr);
}

void TestAutomation::logonRewrite_data()
{
    QTest::addColumn<QByteArray>("startArg");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<int>("system"); // 0: none, 2..5
    QTest::addColumn<QByteArray>("sends");
    QTest::addColumn<QByteArray>("argAfter");
    QTest::addColumn<QByteArray>("nextHost");
    QTest::newRow("user and password") << QByteArray("u/p") << false << 0 << QByteArray("u/p\r") << QByteArray("u/p")
                                       << QByteArray();
    // With no further system the new password replaces the old one in the start argument: "u/p/n"
    // becomes "u/n"; with a further system pending the argument is kept whole.
    QTest::newRow("new password, one system")
            << QByteArray("u/p/n") << false << 0 << QByteArray("u/p/n\r") << QByteArray("u/n") << QByteArray();
    QTest::newRow("new password, a further system")
            << QByteArray("u/p/n") << false << 3 << QByteArray("u/p/n\r") << QByteArray("u/p/n") << QByteArray("host3");
    QTest::newRow("further system over TLS, no new password")
            << QByteArray("u/p") << false << 2 << QByteArray("u/p\r") << QByteArray("u/p") << QByteArray("tls:host2");
    QTest::newRow("system 5") << QByteArray("u/p") << false << 5 << QByteArray("u/p\r") << QByteArray("u/p")
                              << QByteArray("host5");
    QTest::newRow("skipped logon still opens the next system")
            << QByteArray("u/p") << true << 4 << QByteArray() << QByteArray("u/p") << QByteArray("site4");
}

void TestAutomation::logonRewrite()
{
    QFETCH(QByteArray, startArg);
    QFETCH(bool, skip);
    QFETCH(int, system);
    QFETCH(QByteArray, sends);
    QFETCH(QByteArray, argAfter);
    QFETCH(QByteArray, nextHost);
    // Hosts for systems 2, 3 and 5 come from ravelin.ini, system 4 from the site's default in
    // TOLVEK.INI; the TLS tick for system 2 turns "host2" into "tls:host2".
    Profile::writeString("ravelin.ini", "SaveHost", "m_strMF2", "host2");
    Profile::writeString("ravelin.ini", "SaveHost", "m_strMF3", "host3");
    Profile::writeString("ravelin.ini", "SaveHost", "m_strMF5c", "host5");
    Profile::writeString("TOLVEK.INI", "ConmonDefaults", "m_strMF4", "site4"); // the site's default
    Profile::writeString("TOLVEK.INI", "Tls", "m_strMF2", "1");                // ticked for TLS
    Session *v = connectedView();
    QVERIFY(v);
    m_app->m_nextHost.clear();
    m_app->m_startArg = startArg;
    m_app->m_skipLogon1 = skip;
    // Indexed by system number, so entries 0 and 1 are never used.
    bool *flags[] = {nullptr,
                     nullptr,
                     &m_app->m_logonSystem2,
                     &m_app->m_logonSystem3,
                     &m_app->m_logonSystem4,
                     &m_app->m_logonSystem5};
    if (system)
        *flags[system] = true;
    if (system >= 2 && system <= 4)
        m_app->m_logonSystem5 = 1; // a later system waits for the next window
    SessionTestAccess::automation(*v).Logon();
    // A skipped logon sends nothing to wait for, so a fixed 20 ms pause lets any stray bytes
    // arrive instead.
    if (!sends.isEmpty())
        QCOMPARE(sent(sends.size()), sends);
    else
        QTest::qWait(20);
    // Either way the buffer must now be empty: nothing beyond the expected logon line was sent.
    QCOMPARE(m_sent, QByteArray());
    QCOMPARE(screen().contains("Logging on:"), !skip);
    QVERIFY(!m_app->m_skipLogon1);
    QCOMPARE(m_app->m_startArg, argAfter);
    // A further system opens exactly one session, for FurtherSystem, and counts one extra session;
    // its flag is cleared, while the system-5 flag is cleared only when system 5 itself was the
    // one opened.
    QCOMPARE(m_sessionsOpened, system ? 1 : 0);
    if (system)
        QCOMPARE(m_openedFor, SessionRegistry::OpenReason::FurtherSystem);
    QCOMPARE(m_app->m_extraSessions, system ? 1 : 0);
    QCOMPARE(m_app->m_nextHost, nextHost);
    if (system) {
        QCOMPARE(*flags[system], 0);
        QCOMPARE(m_app->m_logonSystem5, system == 5 ? 0 : 1);
    }
    if (!skip)
        QVERIFY(screen().contains("Logging on:" + sends.left(sends.indexOf('/') + 1) + "*"));
    QVERIFY(!screen().contains("/p"));
}

void TestAutomation::stateAfterLogon_data()
{
    QTest::addColumn<SessionRegistry::OpenReason>("reason");
    QTest::addColumn<int>("startMode");
    QTest::addColumn<bool>("conmonViewSet");
    QTest::addColumn<int>("extra");
    QTest::addColumn<AutoState>("state");
    QTest::addColumn<int>("extraAfter");
    QTest::addColumn<bool>("becomesConmon");
    QTest::addColumn<bool>("becomesCommand");
    QTest::addColumn<bool>("ordinary");
    using R = SessionRegistry::OpenReason;
    QTest::newRow("batch") << R::Operator << 1 << false << 2 << AutoState::Batch << 2 << false << false << false;
    QTest::newRow("first CONMON session")
            << R::Operator << 2 << false << 0 << AutoState::StartConmon << 0 << true << false << false;
    // An extra CONMON session uses up one of the pending extra sessions: 2 becomes 1.
    QTest::newRow("extra CONMON session")
            << R::FurtherSystem << 2 << true << 2 << AutoState::StartConmon << 1 << false << false << false;
    QTest::newRow("command session, hand-off")
            << R::CommandHandOff << 2 << true << 0 << AutoState::Batch << 0 << false << true << false;
    QTest::newRow("operator's window stays ordinary")
            << R::Operator << 2 << true << 0 << AutoState::StartConmon << 0 << false << false << true;
    QTest::newRow("further system with nothing pending stays ordinary")
            << R::FurtherSystem << 2 << true << 0 << AutoState::StartConmon << 0 << false << false << true;
    QTest::newRow("interactive start, first")
            << R::Operator << 0 << false << 0 << AutoState::StartConmon << 0 << true << false << false;
}

void TestAutomation::stateAfterLogon()
{
    QFETCH(SessionRegistry::OpenReason, reason);
    QFETCH(int, startMode);
    QFETCH(bool, conmonViewSet);
    QFETCH(int, extra);
    QFETCH(AutoState, state);
    QFETCH(int, extraAfter);
    QFETCH(bool, becomesConmon);
    QFETCH(bool, becomesCommand);
    QFETCH(bool, ordinary);
    // This opener builds a real Session into m_view, so openSession hands its reason to the new
    // session's automation.
    m_opener.open = [this] {
        m_view = std::make_unique<Session>(*m_app);
        return m_view.get();
    };
    Session *opened = m_app->m_sessions.openSession(reason);
    QVERIFY(opened && opened == m_view.get());
    QCOMPARE(SessionTestAccess::automation(*m_view).openReason(), reason);
    // The registry's reason is consumed by the open, so taking it again yields the default
    // Operator.
    QCOMPARE(m_app->m_sessions.takeOpenReason(), SessionRegistry::OpenReason::Operator); // taken once
    // Stands for a different session already holding CONMON in rows where conmonViewSet is true.
    Session other(*m_app);
    m_app->m_startMode = startMode;
    m_app->m_sessions.setConmonSession(conmonViewSet ? &other : nullptr);
    m_app->m_extraSessions = extra;
    SessionTestAccess::automation(*m_view).ChooseStateAfterLogon();
    QCOMPARE(SessionTestAccess::automation(*m_view).state(), state);
    QCOMPARE(m_app->m_extraSessions, extraAfter);
    QCOMPARE(m_app->m_sessions.conmonSession() == m_view.get(), becomesConmon);
    QCOMPARE(m_app->m_sessions.commandSession() == m_view.get(), becomesCommand);
    QCOMPARE(SessionTestAccess::automation(*m_view).ordinaryLogon(), ordinary);
    QVERIFY(!SessionTestAccess::automation(*m_view).m_stepTimerOn); // the host's prompt arms the next step
    // other is destroyed when this slot returns while the registry lives on in m_app, so its
    // pointer is cleared here.
    m_app->m_sessions.setConmonSession(nullptr);
}

void TestAutomation::lastLines()
{
    // Needs no connection: only the line store and lastLine are read.
    m_view = std::make_unique<Session>(*m_app);
    LineStore &lines = m_view->lines();
    lines.clear("~09:08:07 OLDEST");
    lines.append("~09:08:07 FIRST");
    lines.append("SHORT");
    lines.append("LONG TEXT: COLON AT 9");
    lines.append("ABCDEFGHIJKL: COLON AT 12");
    lines.append("~09:08:07 OPEN LINE");
    SessionTestAccess::output(*m_view).m_lastLine = lines.lastIndex();
    QCOMPARE(SessionTestAccess::automation(*m_view).LastLines(),
             QByteArray("SHORT\n: COLON AT 9\nABCDEFGHIJKL: COLON AT 12\n"));
    SessionTestAccess::output(*m_view).m_lastLine = 2;
    QCOMPARE(SessionTestAccess::automation(*m_view).LastLines(), QByteArray(" OLDEST\n FIRST\n"));
}

void TestAutomation::addAndGetCommands()
{
    Session *v = connectedView();
    QVERIFY(v);
    QVERIFY(SessionTestAccess::automation(*v).OnCommand(kCmdAddCommand));
    // With nothing set in the profile the command is "@ADD QV.COMMAND", sent with "\n" and echoed
    // on screen.
    QCOMPARE(sent(16), QByteArray("@ADD QV.COMMAND\n"));
    QVERIFY(screen().contains("@ADD QV.COMMAND\n"));
    Profile::writeString("TOLVEK.INI", "Command", "Command", "@ADD MY.RUN");
    // With the profile's command set and local echo off, the new command is sent but no line is
    // added to the screen.
    SessionTestAccess::options(*v).m_localEcho = 0;
    const int lines = v->lastLine();
    SessionTestAccess::automation(*v).OnCommand(kCmdAddCommand);
    QCOMPARE(sent(12), QByteArray("@ADD MY.RUN\n"));
    QCOMPARE(v->lastLine(), lines);

    SessionTestAccess::options(*v).m_autoAtAdd = 0;
    // With m_autoAtAdd off the command only reports through the user port and sends nothing.
    SessionTestAccess::automation(*v).OnCommand(kCmdGetDefault);
    QCOMPARE(m_port.messages, QStringList{QStringLiteral("@ADD DISABLED - To switch in on Select View/Options")});
    SessionTestAccess::options(*v).m_autoAtAdd = 1;
    SessionTestAccess::automation(*v).OnCommand(kCmdGetDefault);
    // The request ends in an empty line, 26 bytes in all, and is announced on screen before its
    // text.
    QCOMPARE(sent(26), QByteArray("GET /index.html HTTP/1.0\n\n"));
    QVERIFY(screen().contains("Sending Get Default\n"));
    QVERIFY(screen().contains("GET /index.html HTTP/1.0\n"));
    // An id no handler knows is reported as not handled.
    QVERIFY(!SessionTestAccess::automation(*v).OnCommand(12345));
}

void TestAutomation::commandWindow()
{
    Session *v = connectedView();
    QVERIFY(v);
    // Opening a command window is offered only once m_conmon is set on this session.
    QVERIFY(!v->canOpenCommandWindow());
    SessionTestAccess::automation(*v).m_conmon = true;
    QVERIFY(v->canOpenCommandWindow());
    QVERIFY(v->canOutputSummary());
    // No command session yet: a new window for this host.
    m_app->m_nextHost = "elsewhere";
    // With no command session, a new window is opened for CommandHandOff, pointed at this
    // session's host, with "@EOF\n" left as the command to send.
    SessionTestAccess::automation(*v).OnCommand(kCmdCommandWindow);
    QCOMPARE(m_sessionsOpened, 1);
    QCOMPARE(m_openedFor, SessionRegistry::OpenReason::CommandHandOff);
    QCOMPARE(m_app->m_nextHost, v->hostName());
    QCOMPARE(m_app->m_command, QByteArray("@EOF\n"));
    // The command session on the same host is started through its batch timer.
    Session command(*m_app);
    m_app->m_sessions.setCommandSession(&command);
    m_app->m_commandHost = v->hostName();
    SessionTestAccess::automation(*v).OnCommand(kCmdCommandWindow);
    QCOMPARE(m_sessionsOpened, 1);
    QCOMPARE(SessionTestAccess::automation(command).state(), AutoState::Batch);
    QVERIFY(SessionTestAccess::automation(command).m_batchTimerOn);
    QVERIFY(m_port.messages.isEmpty());
    // On another host: refused.
    m_app->m_commandHost = "other host";
    SessionTestAccess::automation(*v).OnCommand(kCmdCommandWindow);
    QCOMPARE(m_port.messages, QStringList{QStringLiteral("COMMAND SESSION LOGGED ON TO WRONG MAINFRAME")});
    QCOMPARE(m_sessionsOpened, 1);
    QVERIFY(!command.canOutputSummary());
    // command goes out of scope at return while the registry lives on, so its pointer is cleared
    // here.
    m_app->m_sessions.setCommandSession(nullptr);
}

void TestAutomation::finishedTesting()
{
    m_view = std::make_unique<Session>(*m_app);
    m_view->OnInitialUpdate();
    // Finishing testing is offered only while m_progView is nonzero.
    m_app->m_progView = 0;
    QVERIFY(!m_view->canFinishTesting());
    m_app->m_progView = 1;
    QVERIFY(m_view->canFinishTesting());
    SessionTestAccess::automation(*m_view).OnCommand(kCmdFinishedTesting);
    // With no bus windows of these names, each is reported on screen as not found.
    QVERIFY(screen().contains("Booked TestingQ Not Found 0 "));
    QVERIFY(screen().contains("Finished Testing Not Found 0 "));

    BusWindow booked(QStringLiteral("Booked TestingQ"));
    BusWindow finished(QStringLiteral("Finished Testing"));
    QSignalSpy commands(&booked, &BusWindow::commandReceived);
    QSignalSpy bookedTitle(&booked, &BusWindow::titleChangeRequested);
    QSignalSpy finishedTitle(&finished, &BusWindow::titleChangeRequested);
    const int lines = m_view->lastLine();
    // With both windows present, the booked window gets command 1, both get the title "TEST", and
    // nothing more is printed.
    SessionTestAccess::automation(*m_view).OnCommand(kCmdFinishedTesting);
    QCOMPARE(commands.size(), 1);
    QCOMPARE(commands.first().first().toInt(), 1);
    QCOMPARE(bookedTitle.size(), 1);
    QCOMPARE(bookedTitle.first().first().toString(), QStringLiteral("TEST"));
    QCOMPARE(finishedTitle.size(), 1);
    QCOMPARE(finishedTitle.first().first().toString(), QStringLiteral("TEST"));
    QCOMPARE(m_view->lastLine(), lines);
}

void TestAutomation::sessionClosedWhileWaiting()
{
    // Made with new, not held by m_view, because the zero-delay lambda deletes it from inside its
    // own wait.
    auto *v = new Session(*m_app);
    v->OnInitialUpdate();
    SessionTestAccess::options(*v).m_qual2 = "9";
    test::reachState(SessionTestAccess::automation(*v), AutoState::AccountForConmon);
    QTimer::singleShot(0, [v] { delete v; });
    v->OnTimer(Session::StepTimer); // the session goes away inside its own wait
    // Nothing of it was touched afterwards; another session still waits normally.
    m_view = std::make_unique<Session>(*m_app);
    m_view->OnInitialUpdate();
    QTimer::singleShot(0, m_view.get(), [this] { prompt(); });
    // A prompt from the event loop ends the new session's wait, and waitFor returns true once the
    // statement completes.
    QVERIFY(QCoro::waitFor(SessionTestAccess::automation(*m_view).SendStatement("@NEXT\r")));
}

// Runs the slots under a QCoreApplication with no GUI, so the event loop drives sockets and
// timers.
QTEST_GUILESS_MAIN(TestAutomation)
#include "test_automation.moc"
