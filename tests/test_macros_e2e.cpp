// F8's default macro against the test host over loopback TCP: a logged-on
// session signs off, sends an empty line and logs on again, each line only after
// the host's prompt for the one before; the same after the table has been saved
// and loaded again (line feeds kept as backslash-n in the file).
#include "TestHost.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "input/Macros.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QtTest>

using namespace tolvek;
using namespace tolvek::testhost;

class TestMacrosE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void f8SignsOffAndOnAgain();
};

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

QTEST_GUILESS_MAIN(TestMacrosE2E)
#include "test_macros_e2e.moc"
