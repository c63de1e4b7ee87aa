// A logon typed by hand over loopback: Connect, the host's "user-id" question, the
// user types user id, "/" and password (and a new one) key by key. The password
// never shows on the screen or in a capture, whether the host echoes or the
// session does; what the host receives is what was typed.
#include "TestHost.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace tolvek;
using namespace tolvek::testhost;

namespace {
constexpr int kWait = 10000; // safety net only

int keyFor(char c)
{
    if (c >= 'a' && c <= 'z')
        return Qt::Key_A + (c - 'a');
    if (c >= 'A' && c <= 'Z')
        return Qt::Key_A + (c - 'A');
    if (c >= '0' && c <= '9')
        return Qt::Key_0 + (c - '0');
    if (c == '/')
        return Qt::Key_Slash;
    return c == '\r' ? Qt::Key_Return : 0;
}
} // namespace

class TestTypedLogonE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void passwordStaysHidden_data();
    void passwordStaysHidden();
};

void TestTypedLogonE2E::passwordStaysHidden_data()
{
    QTest::addColumn<bool>("hostEchoes");
    QTest::addColumn<int>("stamps");
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("shown");
    for (const int stamps : {1, 0}) {
        const char *s = stamps ? ", stamps on" : ", stamps off";
        QTest::addRow("host echoes%s", s) << true << stamps << QByteArray("oper1/secret") << QByteArray("oper1/******");
        QTest::addRow("session echoes%s", s)
                << false << stamps << QByteArray("oper1/secret") << QByteArray("oper1/******");
        QTest::addRow("password change%s", s)
                << true << stamps << QByteArray("OPER1/secret/newpw7") << QByteArray("OPER1/" + QByteArray(13, '*'));
    }
}

void TestTypedLogonE2E::passwordStaysHidden()
{
    QFETCH(bool, hostEchoes);
    QFETCH(int, stamps);
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, shown);
    test::TempSettings settings;
    HostScript script = HostScript::standard();
    script.echo = hostEchoes;
    if (!hostEchoes)
        script.negotiation.clear(); // no WILL ECHO: the session shows what is typed
    TestHost host(script);
    QVERIFY(host.listen(QHostAddress::LocalHost));

    Application app;
    Session v(app);
    QTemporaryDir captures;
    SessionTestAccess::options(v).m_captureDir = QFile::encodeName(captures.path());
    SessionTestAccess::options(v).m_interval2 = 1;
    SessionTestAccess::options(v).m_timeStamp = stamps;
    SessionTestAccess::options(v).m_localEcho = 1;
    v.OnInitialUpdate();
    // Tools > Connect.
    SessionTestAccess::conn(v).ConnectCommand("127.0.0.1", host.serverPort());
    QTRY_VERIFY_WITH_TIMEOUT(test::screen(v).contains("user-id"), kWait);
    QCOMPARE(v.EchoLocally(), !hostEchoes);

    const qsizetype before = host.received().size();
    for (const char c : typed + "\r") {
        SessionTestAccess::keyboard(v).keyPress(keyFor(c), Qt::NoModifier, QByteArray(1, c));
        // A user types at a human pace: the host's echo of a key mostly comes before the next.
        QTest::qWait(5);
    }
    QVERIFY(host.waitForLogon(kWait));
    QVERIFY(host.received().mid(before).contains(typed + "\r"));
    QTRY_VERIFY_WITH_TIMEOUT(test::screen(v).contains("*SESSION OPENED"), kWait);

    const QByteArray all = test::screen(v);
    QVERIFY2(all.contains(":" + shown + "\n"), all.constData());
    QVERIFY(SessionTestAccess::capture(v).WriteCaptureFile("logon.txt", 0, v.lastLine() + 1, false));
    QFile file(captures.filePath(QStringLiteral("logon.txt")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray captured = file.readAll();
    QVERIFY2(captured.contains(shown), captured.constData());
    for (const QByteArray &text : {all.toUpper(), captured.toUpper()})
        QVERIFY2(!text.contains("SECRET") && !text.contains("NEWPW7"), text.constData());
}

QTEST_GUILESS_MAIN(TestTypedLogonE2E)
#include "test_typedlogon_e2e.moc"
