// A CONMON session against the test host over loopback, as the recorder drives it:
// a host that asks for the user-id again after the logon has refused it (told once),
// while "user-id" in later console lines is no refusal; and after the host went away,
// the same session connects again, logs on and starts CONMON again in its capture.
#include "TestHost.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "platform/Profile.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace tolvek;
using namespace tolvek::testhost;

namespace {
// Each wait below takes milliseconds; with the timers scaled in initTestCase, a passing run is
// expected to finish well within this bound.
constexpr int kWait = 20000; // safety net only
}

// Both tests are data driven, once with time stamps on and once with them off, and share one bus
// folder for the whole run.
class TestRelogonE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void refusedLogonIsTold_data();
    void refusedLogonIsTold();
    void logsOnAgainAfterTheHostWentAway_data();
    void logsOnAgainAfterTheHostWentAway();

private:
    // Its path goes into TOLVEK_BUS_DIR, and the folder lives as long as the test object, so every
    // test function uses the same folder.
    QTemporaryDir m_bus;
};

void TestRelogonE2E::initTestCase()
{
    // Both variables are set once, before any test function builds a rig or a session.
    qputenv("TOLVEK_TIMER_SCALE", "0.01");
    qputenv("TOLVEK_BUS_DIR", m_bus.path().toLocal8Bit());
}

// Two stamp settings times two question layouts, each with a wrong-password row expecting one
// refusal and a right-password row expecting none, give eight rows.
void TestRelogonE2E::refusedLogonIsTold_data()
{
    QTest::addColumn<int>("stamps");
    QTest::addColumn<bool>("questionOnItsLine"); // the question ends its line (the echo below it)
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("refusals");
    for (const int stamps : {1, 0}) {
        for (const bool own : {false, true}) {
            const char *s = stamps ? "stamps on" : "stamps off";
            const char *q = own ? ", question on its own line" : "";
            QTest::addRow("wrong password, %s%s", s, q) << stamps << own << QByteArray("wrong") << 1;
            QTest::addRow("right password, user-id in console lines, %s%s", s, q)
                    << stamps << own << QByteArray("secret") << 0;
        }
    }
}

void TestRelogonE2E::refusedLogonIsTold()
{
    QFETCH(int, stamps);
    QFETCH(bool, questionOnItsLine);
    QFETCH(QByteArray, password);
    QFETCH(int, refusals);
    // The host takes only user/secret, and its console output contains "user-id/password:" text,
    // including a line equal to the question, so the right-password rows check that such lines are
    // not read as a refusal.
    HostScript script = HostScript::standard();
    script.user = "user";
    script.password = "secret";
    if (questionOnItsLine)
        script.userIdQuestion = "Enter user-id/password:\r\n";
    script.conmon = {ConsoleEntry::line("R10001     PAYROL ASKS FOR A user-id/password:"),
                     ConsoleEntry::line("Enter user-id/password:"), ConsoleEntry::line("R10001     PAYROL DONE")};
    TestHost host(script);
    QVERIFY(host.listen());
    test::SessionRig rig({{"m_bTimeStamp", stamps}});
    rig.conmonLogon(host.serverPort());
    // The session logs on with this text, so a wrong password reaches the host as "user/wrong\r".
    rig.app->m_startArg = "user/" + password;
    rig.app->SetMaskPassword();
    Session *v = rig.newView();
    // The spy is attached before the first wait, so an emission during the logon is counted.
    QSignalSpy refused(v, &Session::logonRefusedByHost);
    if (refusals) {
        QVERIFY(refused.wait(kWait));
        // Exactly one logon was sent even though the host asked again, and CONMON was never
        // started.
        QVERIFY(host.waitUntil([&host] { return host.received().count("user/wrong\r") == 1; }, kWait));
        QVERIFY(!host.received().contains("@CONMON"));
    } else {
        QVERIFY(host.waitForStatement("@CONMON", kWait));
        QTRY_VERIFY_WITH_TIMEOUT(test::screen(*v).contains("PAYROL DONE"), kWait);
    }
    // The short pause lets a late second emission arrive, so a refusal told twice makes the count
    // differ from refusals.
    QTest::qWait(100);
    QCOMPARE(refused.size(), refusals);
}

void TestRelogonE2E::logsOnAgainAfterTheHostWentAway_data()
{
    QTest::addColumn<int>("stamps");
    QTest::newRow("stamps on") << 1;
    QTest::newRow("stamps off") << 0;
}

void TestRelogonE2E::logsOnAgainAfterTheHostWentAway()
{
    QFETCH(int, stamps);
    HostScript script = HostScript::standard();
    script.user = "user";
    script.password = "secret";
    script.conmon = {ConsoleEntry::line("BEFORE THE HOST WENT AWAY")};
    // Held in a unique_ptr so the host can be destroyed partway through; its port is kept so the
    // second host can listen on the same one.
    auto first = std::make_unique<TestHost>(script);
    QVERIFY(first->listen());
    const quint16 port = first->serverPort();
    test::SessionRig rig({{"m_bTimeStamp", stamps}});
    rig.conmonLogon(port);
    Session *v = rig.newView();
    QSignalSpy dropped(v, &Session::connectionDropped);
    QSignalSpy started(v, &Session::conmonStartSent);
    QSignalSpy done(v, &Session::connectDone);
    QVERIFY(first->waitForStatement("@CONMON", kWait));
    QTRY_VERIFY_WITH_TIMEOUT(test::screen(*v).contains("BEFORE THE HOST WENT AWAY"), kWait);
    first.reset(); // every connection dropped
    QVERIFY(dropped.wait(kWait));

    // Nobody listens: the connect fails and says so.
    done.clear();
    v->logOnAgain();
    QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), kWait);
    QCOMPARE(done.first().at(0).toBool(), false);
    QCOMPARE(done.first().at(1).toBool(), false);

    script.conmon = {ConsoleEntry::line("AFTER THE HOST CAME BACK")};
    TestHost second(script);
    // The second host is reached at the same address and port the session used before.
    QVERIFY(second.listen(QHostAddress::LocalHost, port));
    v->logOnAgain();
    QVERIFY(second.waitForStatement("@CONMON", kWait));
    // The logon is sent again with the same credentials, without the user entering them.
    QVERIFY(second.received().contains("user/secret\r"));
    QTRY_VERIFY_WITH_TIMEOUT(test::screen(*v).contains("AFTER THE HOST CAME BACK"), kWait);
    // One CONMON start per connection: the first one and the one after the host came back.
    QCOMPARE(started.size(), 2);
    QCOMPARE(rig.app->m_sessions.conmonSession(), v);
    QVERIFY(SessionTestAccess::automation(*v).m_conmon);
    // One capture: the same file name as before.
    QVERIFY(SessionTestAccess::capture(*v).m_captureFile.startsWith("127.0.0.1:" + QByteArray::number(port)
                                                                    + " CONMON "));
    // Both texts are on the same screen, older above newer, so the output from before the drop is
    // kept across the reconnect.
    QVERIFY(test::screen(*v).indexOf("BEFORE THE HOST WENT AWAY")
            < test::screen(*v).indexOf("AFTER THE HOST CAME BACK"));
}

QTEST_GUILESS_MAIN(TestRelogonE2E)
#include "test_relogon_e2e.moc"
