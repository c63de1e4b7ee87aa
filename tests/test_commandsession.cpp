// The command session end to end over loopback: the session that sends what the
// other sessions queued for it (reply statements, Command Window's "@EOF"). It is
// titled "COMMAND (user prefix-host)". Opened from Command Window it stays open;
// opened for queued statements it sends the statement and then the reply slots in
// slot order, says in the session ten seconds ahead that it closes, and closes
// itself 30 seconds later. Without its connection it says in the session what it
// could not send. A window the operator opens is never the command session. It
// counts from the moment it opens: a burst of replies opens one, which sends them all.
// What is queued for it while it logs on waits behind what came first.
#include "TestHost.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace tolvek;
using namespace tolvek::testhost;

namespace {
constexpr int kWait = 20000; // safety net only

QByteArrayList repliesSent(const TestHost &host, int connection)
{
    QByteArrayList out;
    for (const QByteArray &s : host.statements(connection))
        if (s.startsWith("@MSG,W REPLY>"))
            out.append(s);
    return out;
}
} // namespace

class TestCommandSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void commandWindowTitlesAndStaysOpen();
    void queuedSlotsInOrderThenClose();
    void unsentStatementsAreShown();
    void operatorWindowStaysOrdinary();
    void burstOfRepliesOpensOneSession();
    void statementsWhileLoggingOnAllGoInOrder();

private:
    // A CONMON session of USER1 on `host`; sessions opened later get the recording frontend.
    Session *conmonSession(TestHost &host);
    static HostScript script();
    // The armed close interval of `v`'s step timer, as the session's scale makes it.
    static int closeInterval(const Session &v) { return scaled(v, StepIntervals::kCommandClose); }
    static int scaled(const Session &v, int ms) { return int(std::lround(ms * SessionTestAccess::timers(v).scale())); }

    std::unique_ptr<test::SessionRig> m_rig;
    std::unique_ptr<test::RecordingFrontend> m_frontend;
    QTemporaryDir m_busDir;
};

void TestCommandSession::initTestCase()
{
    qputenv("TOLVEK_TIMER_SCALE", "0.01");
    qputenv("TOLVEK_BUS_DIR", m_busDir.path().toLocal8Bit());
}

void TestCommandSession::init()
{
    m_frontend = std::make_unique<test::RecordingFrontend>();
    m_rig = std::make_unique<test::SessionRig>(QList<QPair<QByteArray, int>>{{"m_iInterval2", 1}});
}

void TestCommandSession::cleanup()
{
    m_rig.reset();
    m_frontend.reset();
}

HostScript TestCommandSession::script()
{
    HostScript s;
    s.userIdQuestion = "Enter user-id/password:\r\n";
    s.logonReplyDelayMs = 20;
    return s;
}

Session *TestCommandSession::conmonSession(TestHost &host)
{
    m_rig->conmonLogon(host.serverPort());
    Session *v = m_rig->newView();
    if (!host.waitForStatement("@CONMON", kWait))
        return nullptr;
    m_rig->opener.open = [this] {
        Session *n = m_rig->newView();
        n->setFrontend(m_frontend.get());
        m_frontend->watch(*n);
        return n;
    };
    return v;
}

void TestCommandSession::commandWindowTitlesAndStaysOpen()
{
    TestHost host(script());
    QVERIFY2(host.listen(), qPrintable(host.errorString()));
    Session *conmon = conmonSession(host);
    QVERIFY(conmon);
    QVERIFY(conmon->canOpenCommandWindow());

    QVERIFY(SessionTestAccess::automation(*conmon).OnCommand(kCmdCommandWindow));
    QVERIFY(host.waitForConnections(2, kWait));
    QVERIFY(host.waitForStatement("@EOF", kWait, 1));
    Session *command = m_rig->app->m_sessions.commandSession();
    QVERIFY(command && command != conmon);
    const QByteArray title = "COMMAND (USER1-" + conmon->hostName() + ")";
    QTRY_COMPARE_WITH_TIMEOUT(m_frontend->titles, QByteArrayList{title}, kWait);
    QCOMPARE(command->hostName(), conmon->hostName());
    QCOMPARE(m_rig->app->m_commandHost, conmon->hostName());
    QVERIFY(m_rig->app->m_command.isEmpty());

    // Titled: no close is armed, and it is still open well after the close interval.
    QTRY_VERIFY_WITH_TIMEOUT(!SessionTestAccess::automation(*command).isWaiting(), kWait);
    QVERIFY(SessionTestAccess::automation(*command).state() != AutoState::CloseCommandSession);
    QTest::qWait(closeInterval(*command) * 2);
    QCOMPARE(m_frontend->closed, 0);

    // Command Window again drives the same session: no new window, the title again.
    SessionTestAccess::automation(*conmon).OnCommand(kCmdCommandWindow);
    QVERIFY(host.waitUntil([&] { return host.statements(1).count("@EOF") == 2; }, kWait));
    QTRY_COMPARE_WITH_TIMEOUT(m_frontend->titles.size(), 2, kWait);
    QCOMPARE(m_frontend->titles.last(), title);
    QCOMPARE(host.connectionCount(), 2);
    QCOMPARE(m_rig->views.size(), size_t(2));
    QCOMPARE(m_frontend->closed, 0);
}

void TestCommandSession::queuedSlotsInOrderThenClose()
{
    TestHost host(script());
    QVERIFY2(host.listen(), qPrintable(host.errorString()));
    Session *conmon = conmonSession(host);
    QVERIFY(conmon);
    Application &app = *m_rig->app;
    // Queued out of slot order; the single statement goes first.
    app.m_slotCommand[7] = "@MSG,W REPLY>7 LATE\n";
    app.m_slotCommand[0] = "@MSG,W REPLY>5 SLOT ZERO\n";
    app.m_slotCommand[2] = "@MSG,W REPLY>2 EARLY\n";
    app.m_command = "@MSG,W REPLY>1 FIRST\n";
    SessionTestAccess::automation(*conmon).HandOffToCommandSession();

    QVERIFY(host.waitForStatement("@MSG,W REPLY>7 LATE", kWait, 1));
    QElapsedTimer sinceLast;
    sinceLast.start();
    QCOMPARE(repliesSent(host, 1),
             (QByteArrayList{"@MSG,W REPLY>1 FIRST", "@MSG,W REPLY>5 SLOT ZERO", "@MSG,W REPLY>2 EARLY",
                             "@MSG,W REPLY>7 LATE"}));
    QVERIFY(repliesSent(host, 0).isEmpty());
    Session *command = app.m_sessions.commandSession();
    QVERIFY(command && command != conmon);
    QVERIFY(app.m_command.isEmpty());
    for (const QByteArray &slot : app.m_slotCommand)
        QVERIFY(slot.isEmpty());

    // Titled like every command session; once the last send is answered the notice is
    // armed for ten seconds before the close, and the close for 30 seconds.
    const QByteArray title = "COMMAND (USER1-" + conmon->hostName() + ")";
    QCOMPARE(m_frontend->titles, QByteArrayList{title});
    QTRY_COMPARE_WITH_TIMEOUT(SessionTestAccess::automation(*command).state(), AutoState::CloseCommandSession, kWait);
    QVERIFY(SessionTestAccess::automation(*command).m_stepTimerOn);
    QCOMPARE(SessionTestAccess::timers(*command).interval(Session::StepTimer),
             scaled(*command, StepIntervals::kCommandClose - StepIntervals::kCloseNotice));
    QCOMPARE(m_frontend->closed, 0);
    const QByteArray notice = "This command session closes itself in 10 seconds.";
    QVERIFY(!test::screen(*command).contains(notice));
    QTRY_VERIFY_WITH_TIMEOUT(test::screen(*command).contains(notice), kWait);
    const qint64 noticeAt = sinceLast.elapsed();
    QCOMPARE(m_frontend->closed, 0);
    QVERIFY2(noticeAt >= scaled(*command, StepIntervals::kCommandClose - StepIntervals::kCloseNotice) * 8 / 10,
             qPrintable(QString::number(noticeAt)));
    QCOMPARE(SessionTestAccess::timers(*command).interval(Session::StepTimer),
             scaled(*command, StepIntervals::kCloseNotice));
    QTRY_COMPARE_WITH_TIMEOUT(m_frontend->closed, 1, kWait);
    QVERIFY2(sinceLast.elapsed() >= closeInterval(*command) * 8 / 10, qPrintable(QString::number(sinceLast.elapsed())));
    QCOMPARE(repliesSent(host, 1).size(), 4);
}

void TestCommandSession::unsentStatementsAreShown()
{
    TestHost host(script());
    QVERIFY2(host.listen(), qPrintable(host.errorString()));
    Session *conmon = conmonSession(host);
    QVERIFY(conmon);
    QVERIFY(SessionTestAccess::automation(*conmon).OnCommand(kCmdCommandWindow));
    QVERIFY(host.waitForStatement("@EOF", kWait, 1));
    Session *command = m_rig->app->m_sessions.commandSession();
    QVERIFY(command);
    QTRY_VERIFY_WITH_TIMEOUT(!SessionTestAccess::automation(*command).isWaiting(), kWait);

    // The host drops the command session; then statements are queued for it.
    host.disconnectClients(1);
    QTRY_VERIFY_WITH_TIMEOUT(SessionTestAccess::conn(*command).wasLost(), kWait);
    Application &app = *m_rig->app;
    app.m_slotCommand[4] = "@MSG,W REPLY>3 YES\n";
    app.m_slotCommand[9] = "@MSG,W REPLY>4 NO\n";
    SessionTestAccess::automation(*command).OnStartBatch();

    QTRY_VERIFY_WITH_TIMEOUT(test::screen(*command).contains("Not sent, connection lost: @MSG,W REPLY>4 NO"), kWait);
    const QByteArray shown = test::screen(*command);
    const qsizetype first = shown.indexOf("Not sent, connection lost: @MSG,W REPLY>3 YES\n");
    QVERIFY2(first >= 0 && first < shown.indexOf("Not sent, connection lost: @MSG,W REPLY>4 NO"), shown.constData());
    QVERIFY(app.m_slotCommand[4].isEmpty() && app.m_slotCommand[9].isEmpty());
    QVERIFY(repliesSent(host, 1).isEmpty());
    // It stays open, so what it could not send can be read.
    QVERIFY(SessionTestAccess::automation(*command).state() != AutoState::CloseCommandSession);
    QTest::qWait(closeInterval(*command) * 2);
    QCOMPARE(m_frontend->closed, 0);
}

void TestCommandSession::operatorWindowStaysOrdinary()
{
    TestHost host(script());
    QVERIFY2(host.listen(), qPrintable(host.errorString()));
    Session *conmon = conmonSession(host);
    QVERIFY(conmon);

    // File > New while CONMON runs: the front end opens the window by itself.
    Session *mine = m_rig->newView();
    test::RecordingFrontend frontend;
    mine->setFrontend(&frontend);
    frontend.watch(*mine);
    QVERIFY(host.waitForLogon(kWait, 1));
    QTRY_VERIFY_WITH_TIMEOUT(SessionTestAccess::automation(*mine).state() == AutoState::Idle
                                     && !SessionTestAccess::automation(*mine).isWaiting(),
                             kWait);
    QCOMPARE(SessionTestAccess::automation(*mine).openReason(), SessionRegistry::OpenReason::Operator);
    QVERIFY(m_rig->app->m_sessions.commandSession() == nullptr);
    QCOMPARE(m_rig->app->m_sessions.conmonSession(), conmon);

    // Logged on and left to the operator: no CONMON, no title, and it never closes itself.
    QTest::qWait(closeInterval(*mine) * 2);
    QCOMPARE(SessionTestAccess::automation(*mine).state(), AutoState::Idle);
    QVERIFY(!SessionTestAccess::automation(*mine).m_conmon);
    QVERIFY(!host.statements(1).contains("@CONMON"));
    QVERIFY(frontend.titles.isEmpty());
    QCOMPARE(frontend.closed, 0);
    QVERIFY(!test::screen(*mine).contains("closes itself"));
    QVERIFY(SessionTestAccess::conn(*mine).isConnected());

    // A reply hand-off still gets a command session of its own.
    m_rig->app->m_command = "@MSG,W REPLY>1 YES\n";
    SessionTestAccess::automation(*conmon).HandOffToCommandSession();
    QVERIFY(host.waitForStatement("@MSG,W REPLY>1 YES", kWait, 2));
    Session *command = m_rig->app->m_sessions.commandSession();
    QVERIFY(command && command != mine && command != conmon);
    QVERIFY(repliesSent(host, 1).isEmpty());
    mine->setFrontend(nullptr);
}

void TestCommandSession::burstOfRepliesOpensOneSession()
{
    TestHost host(script());
    QVERIFY2(host.listen(), qPrintable(host.errorString()));
    Session *conmon = conmonSession(host);
    QVERIFY(conmon);
    SessionTestAccess::options(*conmon).m_autoReply = 1;
    // Thirty registrations, then the thirty questions they answer, in one read.
    QByteArray burst;
    QByteArrayList expected;
    for (int i = 0; i < 30; ++i) {
        const QByteArray job = "JOB" + QByteArray::number(i).rightJustified(2, '0') + "X";
        burst += "R1 *MSG USER1 !REPLY" + QByteArray::number(i) + "!" + job + "%ANS" + QByteArray::number(i) + "\r\n";
    }
    for (int i = 0; i < 30; ++i) {
        const QByteArray job = "JOB" + QByteArray::number(i).rightJustified(2, '0') + "X";
        const char n = char('0' + i % 10);
        burst += "R12345 " + QByteArray(1, n) + "   " + job + " ANSWER Y OR N (Y/N)\r\n";
        expected.append("@MSG,W REPLY>" + QByteArray(1, n) + " ANS" + QByteArray::number(i));
    }
    host.send(burst, 0);

    QVERIFY(host.waitUntil([&] { return repliesSent(host, 1).size() >= 30; }, kWait));
    QCOMPARE(repliesSent(host, 1), expected);
    QTest::qWait(200); // any further hand-off has had its turn
    QCOMPARE(host.connectionCount(), 2);
    QCOMPARE(m_rig->views.size(), size_t(2));
    QCOMPARE(repliesSent(host, 1), expected);
    QVERIFY(repliesSent(host, 0).isEmpty());
    Application &app = *m_rig->app;
    QCOMPARE(app.m_sessions.conmonSession(), conmon);
    QVERIFY(app.m_sessions.commandSession() && app.m_sessions.commandSession() != conmon);
    QCOMPARE(app.m_commandHost, conmon->hostName());
    for (const QByteArray &slot : app.m_slotCommand)
        QVERIFY(slot.isEmpty());
}

void TestCommandSession::statementsWhileLoggingOnAllGoInOrder()
{
    TestHost host(script());
    QVERIFY2(host.listen(), qPrintable(host.errorString()));
    Session *conmon = conmonSession(host);
    QVERIFY(conmon);
    Application &app = *m_rig->app;
    // An All Messages reply opens the command session...
    app.queueCommand("@MSG,W REPLY>1 FIRST\n");
    SessionTestAccess::automation(*conmon).HandOffToCommandSession();
    QTRY_VERIFY_WITH_TIMEOUT(app.m_sessions.commandSession(), kWait);
    QVERIFY(!app.m_sessions.commandSessionReady());
    // ...and while it logs on the operator asks for the Command Window and replies again.
    SessionTestAccess::automation(*conmon).OnCommandWindow();
    app.queueCommand("@MSG,W REPLY>2 SECOND\n");

    QVERIFY(host.waitForStatement("@MSG,W REPLY>2 SECOND", kWait, 1));
    const QByteArrayList sent = host.statements(1);
    const qsizetype first = sent.indexOf("@MSG,W REPLY>1 FIRST");
    const qsizetype eof = sent.indexOf("@EOF");
    QVERIFY2(first >= 0 && eof > first && sent.indexOf("@MSG,W REPLY>2 SECOND") > eof, sent.join('|').constData());
    QVERIFY(app.m_command.isEmpty() && app.m_commandQueue.isEmpty());
    // The Command Window asked for it: it stays open.
    Session *command = app.m_sessions.commandSession();
    QVERIFY(command && command != conmon);
    QTest::qWait(closeInterval(*command) * 2);
    QCOMPARE(m_frontend->closed, 0);
    QCOMPARE(host.connectionCount(), 2);
}

QTEST_GUILESS_MAIN(TestCommandSession)
#include "test_commandsession.moc"
