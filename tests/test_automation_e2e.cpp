// Sessions driven by their automation against the test host over real loopback:
// logon with sign-on questions, history replay and CONMON start; a password change
// on three systems in three windows; the time-out warning; other sessions keep
// running while one waits for its prompt. Timers run at a fraction of their
// product intervals.
#include "TestHost.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"
#include "platform/WindowBus.h"
#include "session/Session.h"
#include "session/ViewFrontend.h"
#include "SessionTestAccess.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

using namespace tolvek;
using namespace tolvek::testhost;

namespace {

// The host's fixed clock: with clockRuns false it never moves, so a 30-minute replay ends at
// 05:06:07 and starts at 04:36:07, the two times in the expected INTERVAL statement.
const QDateTime kHostClock(QDate(2011, 3, 4), QTime(5, 6, 7));
constexpr int kWait = 20000; // safety net only: the steps themselves take milliseconds

// A host whose questions are whole lines; the echo of an answer then starts a line
// of its own instead of extending the question (which would ask it again).
HostScript hostScript()
{
    HostScript s;
    s.userIdQuestion = "Enter user-id/password:\r\n";
    s.identifierQuestion = "Enter your identifier:\r\n";
    s.accountQuestion = "Enter your account index:\r\n";
    s.logonReplyDelayMs = 50; // the echo of the logon arrives as a read of its own
    s.clock = kHostClock;
    s.clockRuns = false;
    return s;
}

using test::screen;

using test::RecordingFrontend;

} // namespace

// Each private slot is one test case; init and cleanup run around every case and initTestCase once
// before all of them.
class TestAutomationE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void logonAndConmonStart_data();
    void logonAndConmonStart();
    void passwordChangeOnThreeSystems();
    void timeoutWarningLeaves();
    void conmonSessionIgnoresWarningText_data();
    void conmonSessionIgnoresWarningText();
    void waitKeepsOtherSessionsRunning();

private:
    // Creates, stores and initialises one session; it is also the factory the application calls
    // when it opens windows itself.
    Session *newView();
    // Rebuilt in init before any Profile write of the case, so settings written by one case do not
    // reach the next.
    std::unique_ptr<test::TempSettings> m_settings;
    // Rebuilt for every case; its session factory points at m_opener, so sessions the application
    // opens on its own also land in m_views.
    std::unique_ptr<Application> m_app;
    // Owns every session of the case; cleared in cleanup before the application is destroyed,
    // since each session was built from it.
    std::vector<std::unique_ptr<Session>> m_views;
    // Reset and installed in init, so messages from an earlier case are not seen.
    RecordingUserPort m_port;
    test::SessionOpener m_opener;
    // Private directory for bus windows, handed to the program through TOLVEK_BUS_DIR.
    QTemporaryDir m_busDir;
};

void TestAutomationE2E::initTestCase()
{
    // A fixed zone plus tzset makes local-time conversions of Clock::makeLocal and the host clock
    // independent of the machine's zone.
    qputenv("TZ", "UTC");
    tzset();
    qputenv("TOLVEK_TIMER_SCALE", "0.01");
    qputenv("TOLVEK_BUS_DIR", m_busDir.path().toLocal8Bit());
}

void TestAutomationE2E::init()
{
    // The old store is destroyed before the new one is made, so only one temporary store exists at
    // a time.
    m_settings.reset();
    m_settings = std::make_unique<test::TempSettings>();
    // Written before the Application is constructed, so the value is in place when it and its
    // sessions start.
    Profile::writeInt("TOLVEK.INI", "Options", "m_iInterval2", 1);
    m_app = std::make_unique<Application>();
    m_opener.open = [this] { return newView(); };
    m_app->m_sessions.setFactory(&m_opener);
    m_port = RecordingUserPort();
    UserPort::install(&m_port);
    // Clears a process-wide Automation flag that an earlier case may have left set.
    Automation::ResetQuit();
    Clock::setFixed(Clock::makeLocal(2026, 12, 16, 9, 8, 7));
}

void TestAutomationE2E::cleanup()
{
    // Sessions go before the application they were built from; the user port and the clock are
    // returned to their defaults last.
    m_views.clear();
    m_app.reset();
    UserPort::install(nullptr);
    Clock::useSystem();
}

// What the framework's New command makes: a bare session after its initial update.
Session *TestAutomationE2E::newView()
{
    m_views.push_back(std::make_unique<Session>(*m_app));
    Session *v = m_views.back().get();
    SessionTestAccess::options(*v).m_filterOn = 0; // keep every line on screen for the checks
    // Runs after the filter is switched off, so the option is already in effect when the session
    // starts; the logon test sees state Connect right after this call.
    v->OnInitialUpdate();
    return v;
}

// backInTime is the replay setting, questions whether the host asks identifier and account, freem
// the ConmonFreem setting, statements what the host must receive; only "30" triggers the replay
// dialogue, and freem 0 drops the FREEM statement.
void TestAutomationE2E::logonAndConmonStart_data()
{
    QTest::addColumn<QByteArray>("backInTime");
    QTest::addColumn<bool>("questions");
    QTest::addColumn<int>("freem");
    QTest::addColumn<QByteArrayList>("statements");
    QTest::newRow("replay 30 minutes, sign-on questions")
            << QByteArray("30") << true << 1
            << QByteArrayList{"@SLUT,L", "INTERVAL 110304,043607,110304,050607", "@EOF", "@$*$.FREEM", "@CONMON"};
    QTest::newRow("no replay") << QByteArray("None") << false << 1 << QByteArrayList{"@$*$.FREEM", "@CONMON"};
    QTest::newRow("zero minutes, no FREEM") << QByteArray("0") << false << 0 << QByteArrayList{"@CONMON"};
    QTest::newRow("empty") << QByteArray() << true << 1 << QByteArrayList{"@$*$.FREEM", "@CONMON"};
}

void TestAutomationE2E::logonAndConmonStart()
{
    QFETCH(QByteArray, backInTime);
    QFETCH(bool, questions);
    QFETCH(int, freem);
    QFETCH(QByteArrayList, statements);

    HostScript script = hostScript();
    script.user = "user";
    script.password = "secret";
    script.askIdentifier = questions;
    script.askAccount = questions;
    const auto at = [](int h, int m) { return QDateTime(QDate(2011, 3, 4), QTime(h, m)); };
    script.history = {ConsoleEntry::line("HIST1 BEFORE THE INTERVAL", 0, at(4, 20)),
                      ConsoleEntry::line("HIST2 IN THE INTERVAL", 0, at(4, 40)),
                      ConsoleEntry::line("HIST3 IN THE INTERVAL", 0, at(5, 0)),
                      ConsoleEntry::line("HIST4 AFTER THE INTERVAL", 0, at(5, 30))};
    // The console output the host gives once CONMON is started: a start and a finish line of one
    // run.
    script.conmon = {ConsoleEntry::line(console::start("R10001", "PAYROL")),
                     ConsoleEntry::line(console::fin("R10001", "PAYROL"))};
    TestHost host(script);
    QVERIFY2(host.listen(), qPrintable(host.errorString()));

    Profile::writeInt("TOLVEK.INI", "Options", "ConmonFreem", freem);
    Profile::writeString("TOLVEK.INI", "Options", "m_strQual", "QUAL1");
    m_app->m_startArg = "user/secret";
    // Start mode 2 with conmonMode 1 makes the session log on and end with CONMON, as every data
    // row expects.
    m_app->m_startMode = 2;
    m_app->m_conmonMode = 1;
    m_app->m_userPrefix = "USER1";
    m_app->m_backInTime = backInTime;
    m_app->m_nextHost = "127.0.0.1:" + QByteArray::number(host.serverPort());
    m_app->SetMaskPassword();

    Session *v = newView();
    QSignalSpy titles(v, &Session::titleChanged);
    QCOMPARE(SessionTestAccess::timers(*v).scale(), 0.01);
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::Connect);
    QVERIFY(screen(*v).contains("            About to Connect"));
    QCOMPARE(SessionTestAccess::timers(*v).interval(Session::StepTimer), 5); // 500 ms scaled

    // "@CONMON" is the last statement of every row, so once it arrives the whole logon dialogue
    // has been received.
    QVERIFY(host.waitForStatement("@CONMON", kWait));
    HostSession *s = host.session(0);
    QCOMPARE(host.connectionCount(), 1);
    QCOMPARE(s->logonLine(), QByteArray("user/secret"));
    QVERIFY(s->received().contains("user/secret\r"));
    if (questions) {
        QCOMPARE(s->identifierAnswer(), QByteArray("QUAL1"));
        QCOMPARE(s->accountAnswer(), QByteArray("1"));
    }
    QCOMPARE(s->statements(), statements);
    // Line ends as sent: LF in the replay dialogue, CR otherwise.
    QVERIFY(s->received().contains("@CONMON\r"));
    // FREEM is sent exactly when the ConmonFreem setting is not zero.
    QCOMPARE(s->received().contains("@$*$.FREEM\r"), freem != 0);
    if (backInTime == "30")
        QVERIFY(s->received().contains("@SLUT,L\nINTERVAL 110304,043607,110304,050607\n@EOF\n"));
    if (backInTime == "30") {
        QCOMPARE(s->intervalTo(), kHostClock);
        QCOMPARE(s->intervalFrom(), kHostClock.addSecs(-30 * 60));
    }

    // The finish line is the last CONMON output, so once it is on screen every earlier line has
    // been shown.
    QTRY_VERIFY_WITH_TIMEOUT(screen(*v).contains("PAYROL FIN"), kWait);
    const QByteArray shown = screen(*v);
    QVERIFY(shown.contains("R10001     PAYROL START"));
    QCOMPARE(shown.contains("HIST2 IN THE INTERVAL"), backInTime == "30");
    QCOMPARE(shown.contains("HIST3 IN THE INTERVAL"), backInTime == "30");
    // The lines outside the window never show, not even in the replay row.
    QVERIFY(!shown.contains("BEFORE THE INTERVAL"));
    QVERIFY(!shown.contains("AFTER THE INTERVAL"));
    // The password never shows; the logon does, masked.
    QVERIFY(!shown.toUpper().contains("SECRET"));
    QVERIFY(shown.contains("user/******"));

    QVERIFY(SessionTestAccess::automation(*v).m_conmon);
    QVERIFY(SessionTestAccess::capture(*v).m_conmonCapture);
    QCOMPARE(SessionTestAccess::capture(*v).m_conmonStart, Clock::now());
    QVERIFY(!SessionTestAccess::output(*v).m_inInterval);
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::Idle);
    QCOMPARE(m_app->m_sessions.conmonSession(), v);
    QCOMPARE(titles.size(), 1);
    // The title joins the user prefix and the host:port the session is connected to.
    QCOMPARE(titles.first().first().toByteArray(),
             "CONMON (USER1-127.0.0.1:" + QByteArray::number(host.serverPort()) + ")");
    // The host's clock was read from its clock line.
    QVERIFY(SessionTestAccess::output(*v).m_hostTimeKnown);
    QCOMPARE(QDateTime::fromSecsSinceEpoch(SessionTestAccess::output(*v).m_hostTime), kHostClock);
}

void TestAutomationE2E::passwordChangeOnThreeSystems()
{
    HostScript script = hostScript();
    script.user = "user";
    script.password = "old";
    TestHost a(script), b(script), c(script);
    // The first extra loopback address decides whether the machine routes them at all; if it
    // cannot be bound the case is skipped.
    if (!a.listen(QHostAddress(QStringLiteral("127.0.0.2"))))
        QSKIP("127.0.0.2 is not routed to this machine");
    QVERIFY(b.listen(QHostAddress(QStringLiteral("127.0.0.3"))));
    QVERIFY(c.listen(QHostAddress(QStringLiteral("127.0.0.4"))));
    const auto hostAt = [](const char *addr, const TestHost &h) {
        return QByteArray(addr) + ":" + QByteArray::number(h.serverPort());
    };
    Profile::writeString("ravelin.ini", "SaveHost", "m_strMF2", hostAt("127.0.0.3", b));
    Profile::writeString("ravelin.ini", "SaveHost", "m_strMF3", hostAt("127.0.0.4", c));
    Profile::writeString("ravelin.ini", "SaveHost", "m_strMF4", "127.0.0.9:1"); // not ticked

    // Three parts, user, old and new password, ask each host for a password change.
    m_app->m_startArg = "user/old/new";
    m_app->m_startMode = 2;
    m_app->m_conmonMode = 1;
    m_app->m_userPrefix = "USER1";
    m_app->m_logonSystem2 = 1;
    m_app->m_logonSystem3 = 1;
    m_app->m_nextHost = hostAt("127.0.0.2", a);
    m_app->SetMaskPassword();
    newView();

    for (TestHost *h : {&a, &b, &c})
        QVERIFY(h->waitForStatement("@CONMON", kWait));
    QCOMPARE(m_views.size(), size_t(3));
    for (TestHost *h : {&a, &b, &c}) {
        QCOMPARE(h->connectionCount(), 1);
        QCOMPARE(h->session(0)->logonLine(), QByteArray("user/old/new"));
        QCOMPARE(h->session(0)->script().password, QByteArray("new"));
    }
    for (const auto &v : m_views) {
        QVERIFY(SessionTestAccess::automation(*v).m_conmon);
        // Seven stars hide "old/new", one per character after the first slash.
        QVERIFY(screen(*v).contains("Logging on:user/*******")); // the statement as shown here
    }
    QCOMPARE(m_views[1]->hostName(), hostAt("127.0.0.3", b));
    QCOMPARE(m_views[2]->hostName(), hostAt("127.0.0.4", c));
    QCOMPARE(m_app->m_startArg, QByteArray("user/new"));
    QCOMPARE(m_app->m_extraSessions, 0);
    QCOMPARE(m_app->m_logonSystem2 + m_app->m_logonSystem3, 0);
    QCOMPARE(m_app->m_sessions.conmonSession(), m_views[0].get());

    // A window opened later logs on with the new password only and stays an ordinary
    // session: idle, no CONMON, not the command session.
    m_app->m_nextHost = hostAt("127.0.0.2", a);
    Session *later = newView();
    // Index 1 is the second connection to the first host, the one made by the later window.
    QVERIFY(a.waitForLogon(kWait, 1));
    QCOMPARE(a.session(1)->logonLine(), QByteArray("user/new"));
    QTRY_VERIFY_WITH_TIMEOUT(SessionTestAccess::automation(*later).state() == AutoState::Idle
                                     && !SessionTestAccess::automation(*later).isWaiting(),
                             kWait);
    // Gives any further statement time to arrive before the absence checks that follow.
    QTest::qWait(50);
    QVERIFY(m_app->m_sessions.commandSession() == nullptr);
    QVERIFY(!SessionTestAccess::automation(*later).m_conmon);
    QVERIFY(!a.statements(1).contains("@CONMON"));
}

void TestAutomationE2E::timeoutWarningLeaves()
{
    HostScript script = hostScript();
    TestHost host(script);
    QVERIFY(host.listen());
    m_app->m_startArg = "user/pw";
    // Start mode 1 runs the batch step after the logon instead of starting CONMON.
    m_app->m_startMode = 1;
    m_app->m_nextHost = "127.0.0.1:" + QByteArray::number(host.serverPort());
    Session *v = newView();
    SessionTestAccess::options(*v).m_autoAtAdd = 0; // the batch step runs no job
    RecordingFrontend frontend;
    v->setFrontend(&frontend);
    frontend.watch(*v);
    QVERIFY(host.waitForLogon(kWait));
    QTRY_COMPARE_WITH_TIMEOUT(SessionTestAccess::automation(*v).state(), AutoState::Idle,
                              kWait); // the batch step has run

    {
        // A bus window under the main window's title receives the leave command; it exists only
        // inside this block.
        BusWindow mainWindow(QStringLiteral("tolvek - Tolvek1"));
        QSignalSpy commands(&mainWindow, &BusWindow::commandReceived);
        host.sendTimeoutWarning();
        QTRY_COMPARE_WITH_TIMEOUT(commands.size(), 1, kWait);
        // The command the session sends on a time-out warning is the application's exit.
        QCOMPARE(commands.first().first().toInt(), int(kIdAppExit));
        QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::LeaveOnTimeout);
        QVERIFY(Automation::runEndedByHost());
        QCOMPARE(frontend.closed, 0);
    }
    // Without that window the session closes itself.
    SessionTestAccess::automation(*v).Stop();
    host.sendLine("*TIMEOUT WARNING* AGAIN");
    QTRY_COMPARE_WITH_TIMEOUT(frontend.closed, 1, kWait);
    v->setFrontend(nullptr);

    // In CONMON mode the warning is only shown.
    m_app->m_conmonMode = 1;
    SessionTestAccess::automation(*v).Stop();
    host.sendLine("*TIMEOUT WARNING* THIRD");
    QTRY_VERIFY_WITH_TIMEOUT(screen(*v).contains("THIRD"), kWait);
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::Idle);
}

void TestAutomationE2E::conmonSessionIgnoresWarningText_data()
{
    QTest::addColumn<bool>("timeStamps");
    QTest::newRow("stamps") << true;
    QTest::newRow("no stamps") << false;
}

void TestAutomationE2E::conmonSessionIgnoresWarningText()
{
    QFETCH(bool, timeStamps);
    // A CONMON session logged on with user and password (no CONMON switch), as the
    // recorder runs: the console carries every job's output.
    HostScript script = hostScript();
    TestHost host(script);
    QVERIFY(host.listen());
    // The time-stamp option is written to the settings and also set on the session's options after
    // it exists, so both rows run with the intended setting.
    Profile::writeInt("TOLVEK.INI", "Options", "TimeStamp", timeStamps ? 1 : 0);
    m_app->m_startArg = "user/pw";
    m_app->m_startMode = 2;
    m_app->m_conmonMode = 0;
    m_app->m_userPrefix = "USER1";
    m_app->m_nextHost = "127.0.0.1:" + QByteArray::number(host.serverPort());
    Session *v = newView();
    SessionTestAccess::options(*v).m_timeStamp = timeStamps;
    RecordingFrontend frontend;
    v->setFrontend(&frontend);
    frontend.watch(*v);
    QVERIFY(host.waitForStatement("@CONMON", kWait));
    // Although conmonMode is 0, the session enters CONMON after sending the statement.
    QTRY_VERIFY_WITH_TIMEOUT(SessionTestAccess::automation(*v).m_conmon, kWait);

    BusWindow mainWindow(QStringLiteral("tolvek - Tolvek1"));
    QSignalSpy commands(&mainWindow, &BusWindow::commandReceived);
    // A job's line with the text, split across reads, then the text on a line of its own.
    host.send("R10002     JOB7   *TIMEOUT W");
    // The pause puts the two halves of the job's line into separate reads.
    QTest::qWait(20);
    host.send("ARNING* FROM A JOB\r\n");
    host.sendTimeoutWarning();
    // This line comes last, so once it is on screen every earlier line has been processed.
    host.sendLine("R10003     AFTER");
    QTRY_VERIFY_WITH_TIMEOUT(screen(*v).contains("R10003     AFTER"), kWait);
    QVERIFY(screen(*v).contains("JOB7   *TIMEOUT WARNING* FROM A JOB"));
    QTest::qWait(50); // a leave would be on its way by now
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::Idle);
    // No step timer and no bus command: neither the job's text nor the warning on its own line
    // started a leave.
    QVERIFY(!SessionTestAccess::automation(*v).m_stepTimerOn);
    QCOMPARE(commands.size(), 0);
    QCOMPARE(frontend.closed, 0);
    QVERIFY(!Automation::runEndedByHost());
}

void TestAutomationE2E::waitKeepsOtherSessionsRunning()
{
    HostScript script = hostScript();
    // "@HOLD" gets no prompt: the host answers when the test tells it to.
    script.handlers.append([](HostSession &, const QByteArray &statement) { return statement == "@HOLD"; });
    TestHost host(script);
    QVERIFY(host.listen());
    m_app->m_nextHost = "127.0.0.1:" + QByteArray::number(host.serverPort());
    // Two sessions driven by hand: connected and logged on, no automation.
    Session *waiting = newView();
    // Connected by hand, without the start argument, so no automation drives either session.
    SessionTestAccess::conn(*waiting).ConnectToHost();
    QVERIFY(host.waitForConnections(1, kWait));
    Session *other = newView();
    SessionTestAccess::conn(*other).ConnectToHost();
    QVERIFY(host.waitForConnections(2, kWait));
    for (int i = 0; i < 2; ++i) {
        // Each connection must have sent this three-byte sequence and reached sign-on before the
        // logon is typed, or the logon could arrive too early.
        QVERIFY(host.waitForReceived(QByteArray("\xff\xfd\x01", 3), kWait, i));
        QTRY_VERIFY_WITH_TIMEOUT(host.session(i)->phase() == HostSession::Phase::SignOn, kWait);
    }
    waiting->SendToHost("user/pw\r");
    other->SendToHost("user/pw\r");
    QVERIFY(host.waitForLogon(kWait, 0));
    QVERIFY(host.waitForLogon(kWait, 1));

    // flowed counts the FLOW lines sent by the timer; waitedThroughout turns false on any tick
    // where the waiting session is not waiting.
    int flowed = 0;
    bool waitedThroughout = true;
    QTimer feeder;
    feeder.setInterval(2);
    // Every 2 ms: once "FLOW n" shows on the other session, sends "FLOW n+1" on the second
    // connection; after "FLOW 5" shows it stops and sends the prompt on the first connection,
    // which ends the wait. From "FLOW 0" that is five more lines.
    connect(&feeder, &QTimer::timeout, this, [&] {
        waitedThroughout = waitedThroughout && SessionTestAccess::automation(*waiting).isWaiting();
        if (screen(*other).contains("FLOW " + QByteArray::number(flowed))) {
            if (flowed == 5) {
                feeder.stop();
                host.sendPrompt(0);
                return;
            }
            flowed += 1;
            host.sendLine("FLOW " + QByteArray::number(flowed), 1);
        }
    });
    host.sendLine("FLOW 0", 1);
    feeder.start();
    // waitFor runs the event loop until SendStatement ends, which only the prompt from the timer
    // allows, so all the feeding happens during the wait.
    QVERIFY(QCoro::waitFor(SessionTestAccess::automation(*waiting).SendStatement("@HOLD\r")));
    QCOMPARE(flowed, 5);
    QVERIFY(waitedThroughout);
    QVERIFY(!SessionTestAccess::automation(*waiting).m_waitAbnormal);
    QVERIFY(host.session(0)->statements().contains("@HOLD"));
    // Output of the second connection never reaches the waiting session's screen.
    QVERIFY(!screen(*waiting).contains("FLOW"));
}

QTEST_GUILESS_MAIN(TestAutomationE2E)
#include "test_automation_e2e.moc"
