// A session against the test host over real loopback TCP: connect, negotiation,
// time-stamped lines, and typing that reaches the host.
#include "TestHost.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "platform/Clock.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QRegularExpression>
#include <QtTest>

using namespace tolvek;
using namespace tolvek::testhost;

class TestSessionE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void connectNegotiateShowAndType();
    void hostResetGivesLostOrBroken();
};

// A session on `app` connected to `host`, reading with a short delay.
static std::unique_ptr<Session> connectedSession(Application &app, const TestHost &host)
{
    app.m_nextHost = "127.0.0.1:" + QByteArray::number(host.serverPort());
    auto v = std::make_unique<Session>(app);
    SessionTestAccess::options(*v).m_interval2 = 1;
    v->OnInitialUpdate();
    SessionTestAccess::conn(*v).ConnectToHost();
    return v;
}

static QByteArray screen(const Session &v)
{
    QByteArray all;
    for (int i = 0; i < v.lines().size(); ++i)
        all += v.lines().at(i) + "\n";
    return all;
}

void TestSessionE2E::connectNegotiateShowAndType()
{
    test::TempSettings settings;
    HostScript script = HostScript::standard();
    script.banner = {"WELCOME TO THE TEST HOST"};
    TestHost host(script);
    QVERIFY(host.listen(QHostAddress::LocalHost));

    Application app;
    auto session = connectedSession(app, host);
    Session &v = *session;
    QTRY_VERIFY(SessionTestAccess::conn(v).isConnected());

    // The host offers ECHO first; the session answers DO ECHO.
    QVERIFY(host.waitForReceived(QByteArray("\xff\xfd\x01", 3)));
    QTRY_VERIFY(screen(v).contains("WELCOME TO THE TEST HOST"));
    // Completed host lines carry the local time stamp.
    const QRegularExpression stamped(QStringLiteral("^~\\d\\d:\\d\\d:\\d\\d WELCOME TO THE TEST HOST"),
                                     QRegularExpression::MultilineOption);
    QVERIFY2(stamped.match(QString::fromLatin1(screen(v))).hasMatch(), screen(v).right(400).constData());
    QTRY_VERIFY(screen(v).contains("user-id"));

    // Typed characters reach the host one by one, and the host's echo appears.
    const qsizetype before = host.received().size();
    SessionTestAccess::options(v).m_localEcho = 0;
    v.TypeText("@hello\r");
    QVERIFY(host.waitForReceived("@hello\r", 5000, -1, before));
    QTRY_VERIFY(screen(v).contains("@hello"));
}

void TestSessionE2E::hostResetGivesLostOrBroken()
{
    test::TempSettings settings;
    TestHost host(HostScript::standard());
    QVERIFY(host.listen(QHostAddress::LocalHost));
    Application app;
    auto session = connectedSession(app, host);
    Session &v = *session;
    QVERIFY(host.waitForConnections(1));
    QTRY_VERIFY(SessionTestAccess::conn(v).isConnected());
    host.disconnectClients();
    QTRY_VERIFY(screen(v).contains("Connection lost") || screen(v).contains("Connection broken"));
    QVERIFY(!SessionTestAccess::conn(v).isConnected());
}

QTEST_GUILESS_MAIN(TestSessionE2E)
#include "test_session_e2e.moc"
