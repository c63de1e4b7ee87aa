// F8's default macro against the test host over loopback TCP: a logged-on
// session signs off, sends an empty line and logs on again, each line only after
// the host's prompt for the one before; the same after the table has been saved
// and loaded again (line feeds kept as backslash-n in the file). A macro's
// statements show once each, whether the host echoes them or the session does.
#include "TestHost.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "input/Macros.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QtTest>

#include <ctime>

using namespace tolvek;
using namespace tolvek::testhost;

class TestMacrosE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void f8SignsOffAndOnAgain();
    void statementShowsOnce_data();
    void statementShowsOnce();
};

void TestMacrosE2E::initTestCase()
{
    qputenv("TZ", "UTC");
    tzset();
}

void TestMacrosE2E::f8SignsOffAndOnAgain()
{
    test::TempSettings settings;
    RecordingUserPort port;
    UserPort::install(&port);
    // A prompt that never comes would hang the runner: give up as the application would on quitting.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    watchdog.callOnTimeout([] { Automation::RequestQuit(); });
    watchdog.start(20000);

    HostScript script = HostScript::standard();
    script.user = "USER1";
    script.password = "SECRET";
    TestHost host(script);
    QVERIFY(host.listen(QHostAddress::LocalHost));

    Application app;
    app.m_nextHost = "127.0.0.1:" + QByteArray::number(host.serverPort());
    LoadMacros(app.m_macros);
    Session v(app);
    SessionTestAccess::timers(v).setScale(0.01);
    SessionTestAccess::options(v).m_interval2 = 1;
    const auto current = [&v] { return v.lines().at(v.lastLine()); };

    // A logged-on session.
    v.OnInitialUpdate();
    SessionTestAccess::conn(v).ConnectToHost();
    QTRY_VERIFY(current().contains("user-id"));
    v.TypeText("USER1/SECRET\r");
    QVERIFY(host.waitForLogon());
    QTRY_VERIFY(current().endsWith('>'));
    app.m_startArg = "USER1/SECRET";

    HostSession *s = host.lastSession();
    // The sign-off is answered late: nothing may follow it before its prompt.
    s->script().replyDelayMs = 150;
    int logons = 0;
    connect(s, &HostSession::loggedOn, this, [&] { ++logons; });
    // What the host had received when it took each line.
    QList<QPair<QByteArray, QByteArray>> taken;
    qsizetype from = s->received().size();
    connect(s, &HostSession::lineReceived, this, [&](const QByteArray &line) {
        taken.append({line, s->received().mid(from)});
    });

    for (int round = 0; round < 2; ++round) {
        taken.clear();
        from = s->received().size();
        logons = 0;
        SessionTestAccess::keyboard(v).keyPress(Qt::Key_F8, Qt::NoModifier, {});
        QTRY_VERIFY_WITH_TIMEOUT(!SessionTestAccess::automation(v).isWaiting(),
                                 20000); // the macro goes on from the event loop
        // The runner returns after the prompt that answers the logon: the host is signed on again.
        QVERIFY(s->isLoggedOn());
        QCOMPARE(logons, 1);
        QCOMPARE(s->logonLine(), QByteArray("USER1/SECRET"));
        QCOMPARE(s->received().mid(from), QByteArray("@FIN\n\nUSER1/SECRET\n"));
        QCOMPARE(taken.size(), 3);
        QCOMPARE(taken[0], qMakePair(QByteArray("@FIN"), QByteArray("@FIN\n")));
        QCOMPARE(taken[1], qMakePair(QByteArray(""), QByteArray("@FIN\n\n")));
        QCOMPARE(taken[2], qMakePair(QByteArray("USER1/SECRET"), QByteArray("@FIN\n\nUSER1/SECRET\n")));
        QVERIFY(port.prompts.isEmpty());
        QVERIFY(!SessionTestAccess::quit(v));

        // Saved and read back, F8 holds backslash-n sequences and does the same.
        QVERIFY(SaveMacros(app.m_macros));
        app.m_macros.clear();
        LoadMacros(app.m_macros);
        QCOMPARE(app.m_macros.value("F8"), QByteArray("@FIN\\n\\n$USERID$/$PASSWORD$\\n"));
    }
    QVERIFY(!Automation::AppQuitting());
    UserPort::install(nullptr);
}

void TestMacrosE2E::statementShowsOnce_data()
{
    QTest::addColumn<bool>("timeStamps");
    QTest::addColumn<bool>("echoing");
    QTest::addColumn<bool>("splitEcho");
    QTest::newRow("stamped, echoing host") << true << true << false;
    QTest::newRow("stamped, host does not echo") << true << false << false;
    QTest::newRow("stamped, echo in two reads") << true << true << true;
    QTest::newRow("unstamped, echoing host") << false << true << false;
    QTest::newRow("unstamped, host does not echo") << false << false << false;
    QTest::newRow("unstamped, echo in two reads") << false << true << true;
}

void TestMacrosE2E::statementShowsOnce()
{
    QFETCH(bool, timeStamps);
    QFETCH(bool, echoing);
    QFETCH(bool, splitEcho);

    test::TempSettings settings;
    RecordingUserPort port;
    UserPort::install(&port);
    Automation::ResetQuit();
    QTimer watchdog;
    watchdog.setSingleShot(true);
    watchdog.callOnTimeout([] { Automation::RequestQuit(); });
    watchdog.start(20000);

    HostScript script = echoing ? HostScript::standard() : HostScript::nonEchoing();
    if (splitEcho) {
        // The host echoes itself, in two writes far enough apart to arrive in two reads.
        script.echo = false;
        script.handlers.append([](HostSession &s, const QByteArray &statement) {
            s.sendRaw(statement.left(3));
            QTimer::singleShot(40, &s, [&s, statement] {
                s.sendRaw(statement.mid(3) + "\r\n");
                s.sendPrompt();
            });
            return true;
        });
    }
    TestHost host(script);
    QVERIFY(host.listen(QHostAddress::LocalHost));

    Application app;
    app.m_nextHost = "127.0.0.1:" + QByteArray::number(host.serverPort());
    app.m_macros.insert("F2", "@ADD X\n@ASG,T Y.\n");
    Session v(app);
    SessionTestAccess::timers(v).setScale(0.01);
    SessionTestAccess::options(v).m_interval2 = 1;
    SessionTestAccess::options(v).m_timeStamp = timeStamps;
    const auto current = [&v] { return v.lines().at(v.lastLine()); };
    v.OnInitialUpdate();
    SessionTestAccess::conn(v).ConnectToHost();
    QTRY_VERIFY(current().contains("user-id"));
    v.TypeText("USER1/SECRET\r");
    QVERIFY(host.waitForLogon());
    QTRY_VERIFY(current().endsWith('>'));
    QCOMPARE(SessionTestAccess::conn(v).hostEchoes(), echoing);

    HostSession *s = host.lastSession();
    SessionTestAccess::keyboard(v).keyPress(Qt::Key_F2, Qt::NoModifier, {});
    QTRY_VERIFY_WITH_TIMEOUT(s->statements().size() >= 2 && !SessionTestAccess::automation(v).isWaiting(), 20000);
    QCOMPARE(s->statements().mid(s->statements().size() - 2), (QByteArrayList{"@ADD X", "@ASG,T Y."}));
    QTRY_VERIFY(current().endsWith('>'));
    QTest::qWait(50);
    const auto shown = [&v](const QByteArray &text) {
        QList<int> at;
        for (int i = 0; i <= v.lastLine(); ++i)
            if (v.lines().view(i).contains(text))
                at.append(i);
        return at;
    };
    const QList<int> add = shown("@ADD X"), asg = shown("@ASG,T Y.");
    QCOMPARE(add.size(), 1);
    QCOMPARE(asg.size(), 1);
    // Each whole, after the prompt it answered.
    QVERIFY(v.lines().view(add.first()).endsWith(">@ADD X"));
    QVERIFY(v.lines().view(asg.first()).endsWith(">@ASG,T Y."));
    QVERIFY(!Automation::AppQuitting());
    UserPort::install(nullptr);
}

QTEST_GUILESS_MAIN(TestMacrosE2E)
#include "test_macros_e2e.moc"
