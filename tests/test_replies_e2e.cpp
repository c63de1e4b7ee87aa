// Automatic replies end to end over loopback: a console session gets a registration
// for a run, then the run's question; a command session opens to the same host and
// sends the answer, once.
#include "TestHost.h"
#include "TestSupport.h"
#include "app/CTolvekApp.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"
#include "session/CTolvekView.h"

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
    CTolvekView *newView();
    std::unique_ptr<test::TempSettings> m_settings;
    std::unique_ptr<CTolvekApp> m_app;
    std::vector<std::unique_ptr<CTolvekView>> m_views;
    RecordingUserPort m_port;
    QTemporaryDir m_busDir;
};

void TestRepliesE2E::initTestCase()
{
    qputenv("TOLVEK_TIMER_SCALE", "0.01");
    qputenv("TOLVEK_BUS_DIR", m_busDir.path().toLocal8Bit());
}

void TestRepliesE2E::init()
{
    m_settings = std::make_unique<test::TempSettings>();
    Profile::writeInt("TOLVEK.INI", "Options", "m_iInterval2", 1);
    Profile::writeInt("TOLVEK.INI", "Options", "m_bReply", 1);
    m_app = std::make_unique<CTolvekApp>();
    m_app->m_newSession = [this] { return newView(); };
    m_port = RecordingUserPort();
    UserPort::install(&m_port);
    Automation::ResetQuit();
}

void TestRepliesE2E::cleanup()
{
    m_views.clear();
    m_app.reset();
    UserPort::install(nullptr);
    m_settings.reset();
}

CTolvekView *TestRepliesE2E::newView()
{
    m_views.push_back(std::make_unique<CTolvekView>(*m_app));
    CTolvekView *v = m_views.back().get();
    v->m_options.m_bFilter = 0;
    v->OnInitialUpdate();
    return v;
}

void TestRepliesE2E::registeredRunIsAnsweredOnce_data()
{
    QTest::addColumn<QByteArray>("registration");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("single registration") << QByteArray("!REPLY! PAYROL%YES PLEASE") << QByteArray("@MSG,W REPLY>3 YES PLEASE");
    QTest::newRow("slot 12") << QByteArray("!REPLY12!PAYROL%GO") << QByteArray("@MSG,W REPLY>3 GO");
}

void TestRepliesE2E::registeredRunIsAnsweredOnce()
{
    QFETCH(QByteArray, registration);
    QFETCH(QByteArray, answer);
    HostScript script;
    script.userIdQuestion = "Enter user-id/password:\r\n";
    script.logonReplyDelayMs = 20;
    TestHost host(script);
    QVERIFY2(host.listen(), qPrintable(host.errorString()));
    m_app->m_strStartArg = "user/secret";
    m_app->m_iStartMode = 2;
    m_app->m_bConmonMode = 1;
    m_app->m_strUserPrefix = "USER1";
    m_app->m_strNextHost = "127.0.0.1:" + QByteArray::number(host.serverPort());
    m_app->SetMaskPassword();

    CTolvekView *conmon = newView();
    QVERIFY(host.waitForStatement("@CONMON", kWait));
    host.sendLine(console::userMessage("R10001", "USER1", registration), 0);
    QTRY_VERIFY_WITH_TIMEOUT(screen(*conmon).contains(registration), kWait);
    const QByteArray question = console::question("R10002", '3', "PAYROL", "CONTINUE? (Y/N)");
    host.sendLine(question, 0);

    // A command session opens to the same host and sends exactly the answer.
    QVERIFY(host.waitForConnections(2, kWait));
    QVERIFY(host.waitForStatement(answer, kWait, 1));
    QVERIFY(host.received(1).contains(answer + "\n"));
    QVERIFY(m_app->m_pCommandView && m_app->m_pCommandView != conmon);
    QCOMPARE(countStatements(host, "@MSG,W REPLY>"), 1);

    // The registration is used once: the same question again is not answered.
    host.sendLine(question, 0);
    QTRY_VERIFY_WITH_TIMEOUT(screen(*conmon).count(question) == 2, kWait);
    QTest::qWait(300);
    QCOMPARE(countStatements(host, "@MSG,W REPLY>"), 1);
    QVERIFY(m_port.messages.isEmpty());
}

QTEST_GUILESS_MAIN(TestRepliesE2E)
#include "test_replies_e2e.moc"
