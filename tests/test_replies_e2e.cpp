// Automatic replies end to end over loopback: a console session gets a registration
// for a run, then the run's question; a command session opens to the same host and
// sends the answer, once.
#include "TestHost.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"
#include "session/Session.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace tolvek;
using namespace tolvek::testhost;

namespace {
constexpr int kWait = 20000; // safety net only

using test::screen;

int countStatements(const TestHost &host, const QByteArray &prefix)
{
    int n = 0;
    for (const QByteArray &s : host.statements())
        n += s.startsWith(prefix) ? 1 : 0;
    return n;
}
} // namespace

class TestRepliesE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void registeredRunIsAnsweredOnce_data();
    void registeredRunIsAnsweredOnce();

private:
    std::unique_ptr<test::SessionRig> m_rig;
    QTemporaryDir m_busDir;
};

void TestRepliesE2E::initTestCase()
{
    qputenv("TOLVEK_TIMER_SCALE", "0.01");
    qputenv("TOLVEK_BUS_DIR", m_busDir.path().toLocal8Bit());
}

void TestRepliesE2E::init()
{
    m_rig = std::make_unique<test::SessionRig>(QList<QPair<QByteArray, int>>{{"m_iInterval2", 1}, {"m_bReply", 1}});
}

void TestRepliesE2E::cleanup() { m_rig.reset(); }

void TestRepliesE2E::registeredRunIsAnsweredOnce_data()
{
    QTest::addColumn<QByteArray>("registration");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("stamps");
    QTest::addColumn<bool>("split"); // the question arrives in two reads
    for (const int stamps : {1, 0}) {
        const char *s = stamps ? ", stamps on" : ", stamps off";
        QTest::addRow("single registration%s", s) << QByteArray("!REPLY! PAYROL%YES PLEASE")
                                                  << QByteArray("@MSG,W REPLY>3 YES PLEASE") << stamps << false;
        QTest::addRow("slot 12%s", s) << QByteArray("!REPLY12!PAYROL%GO") << QByteArray("@MSG,W REPLY>3 GO") << stamps
                                      << false;
        QTest::addRow("question split across reads%s", s)
                << QByteArray("!REPLY! PAYROL%YES PLEASE") << QByteArray("@MSG,W REPLY>3 YES PLEASE") << stamps << true;
    }
}

void TestRepliesE2E::registeredRunIsAnsweredOnce()
{
    QFETCH(QByteArray, registration);
    QFETCH(QByteArray, answer);
    QFETCH(int, stamps);
    QFETCH(bool, split);
    m_rig.reset();
    m_rig = std::make_unique<test::SessionRig>(
            QList<QPair<QByteArray, int>>{{"m_iInterval2", 1}, {"m_bReply", 1}, {"m_bTimeStamp", stamps}});
    HostScript script;
    script.userIdQuestion = "Enter user-id/password:\r\n";
    script.logonReplyDelayMs = 20;
    TestHost host(script);
    QVERIFY2(host.listen(), qPrintable(host.errorString()));
    m_rig->conmonLogon(host.serverPort());

    Session *conmon = m_rig->newView();
    QVERIFY(host.waitForStatement("@CONMON", kWait));
    host.sendLine(console::userMessage("R10001", "USER1", registration), 0);
    QTRY_VERIFY_WITH_TIMEOUT(screen(*conmon).contains(registration), kWait);
    const QByteArray question = console::question("R10002", '3', "PAYROL", "CONTINUE? (Y/N)");
    if (split) {
        // Cut before the message number: the run name and "(" come only with the rest.
        host.send(question.left(7), 0);
        QTRY_VERIFY_WITH_TIMEOUT(screen(*conmon).contains(question.left(7)), kWait);
        host.send(question.mid(7) + "\r\n", 0);
    } else {
        host.sendLine(question, 0);
    }

    // A command session opens to the same host and sends exactly the answer.
    QVERIFY(host.waitForConnections(2, kWait));
    QVERIFY(host.waitForStatement(answer, kWait, 1));
    QVERIFY(host.received(1).contains(answer + "\n"));
    QVERIFY(m_rig->app->m_sessions.commandSession() && m_rig->app->m_sessions.commandSession() != conmon);
    QCOMPARE(countStatements(host, "@MSG,W REPLY>"), 1);

    // The registration is used once: the same question again is not answered.
    host.sendLine(question, 0);
    QTRY_VERIFY_WITH_TIMEOUT(screen(*conmon).count(question) == 2, kWait);
    QTest::qWait(300);
    QCOMPARE(countStatements(host, "@MSG,W REPLY>"), 1);
    // No "Invalid strNum:" box: the number was read where the line has it.
    QVERIFY2(m_rig->port.messages.isEmpty(), qPrintable(m_rig->port.messages.join(QLatin1Char('|'))));
}

QTEST_GUILESS_MAIN(TestRepliesE2E)
#include "test_replies_e2e.moc"
