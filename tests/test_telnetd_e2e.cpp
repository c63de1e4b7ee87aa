// A session driven by its automation against Debian's telnetd, started per connection by
// tolvek-tcpexec the way inetd starts it. telnetd runs a small scripted host as its login
// program on a pty, so the session meets a real server's option negotiation, a pty's echo
// and its line ends; the script records every line it reads.
#include "ConmonPeerRig.h"
#include "TelnetdPeer.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "automation/Automation.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace tolvek;

namespace {

constexpr int kWait = 20000; // safety net only

using test::screen;

} // namespace

class TestTelnetdE2E : public QObject, public test::ConmonPeerRig {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void logonAndConmonAgainstTelnetd();

private:
    QByteArray recorded() const { return m_peer->recorded(); }
    QByteArrayList recordedLines() const { return m_peer->recordedLines(); }

    std::unique_ptr<test::TelnetdPeer> m_peer;
    test::RecordingFrontend m_frontend;
};

void TestTelnetdE2E::initTestCase() { startCase(); }

void TestTelnetdE2E::init()
{
    startTest();
    m_peer = std::make_unique<test::TelnetdPeer>();
    m_frontend = test::RecordingFrontend();
}

void TestTelnetdE2E::cleanup()
{
    endSession(); // closes the connection: telnetd sees the end of input
    m_peer.reset();
    endTest();
}

void TestTelnetdE2E::logonAndConmonAgainstTelnetd()
{
    const QString missing = test::TelnetdPeer::missing();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    QString why;
    const quint16 port = m_peer->start(&why);
    QVERIFY2(port != 0, qPrintable(why));

    Profile::writeInt("TOLVEK.INI", "Options", "ConmonFreem", 1);
    Session *v = startConmon("user/secret", "USER1", "127.0.0.1:" + QByteArray::number(port), [this](Session &s) {
        s.setFrontend(&m_frontend);
        m_frontend.watch(s);
    });

    // The login program only runs once telnetd has its answers to every option it asked
    // about; its question on screen means the session answered them.
    QTRY_VERIFY_WITH_TIMEOUT(screen(*v).contains("Enter user-id/password:"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(recordedLines().size() >= 1, kWait);
    QCOMPARE(recordedLines().first(), QByteArray("user/secret"));

    QTRY_VERIFY_WITH_TIMEOUT(recordedLines().contains("@CONMON"), kWait);
    for (int i = 1; i <= 20; ++i) {
        const QByteArray line = "CONSOLE LINE " + QByteArray::number(i) + "\n";
        QTRY_VERIFY2_WITH_TIMEOUT(screen(*v).contains(line), line.constData(), kWait);
    }
    QVERIFY(SessionTestAccess::automation(*v).m_conmon);
    QVERIFY(SessionTestAccess::conn(*v).isConnected());
    QCOMPARE(m_frontend.closed, 0);

    // A last statement sent after everything else: once it is in the record, so is anything
    // the session sent before it.
    v->SendToHost("@SYNC\r");
    QTRY_VERIFY_WITH_TIMEOUT(recordedLines().contains("@SYNC"), kWait);
    const QByteArray raw = recorded();
    QVERIFY2(!raw.contains('\xff'), raw.toHex(' ').constData());
    // Only what the session typed reached the host: no host text came back.
    QCOMPARE(recordedLines(), (QByteArrayList{"user/secret", "@$*$.FREEM", "@CONMON", "@SYNC"}));

    const QByteArray shown = screen(*v);
    QVERIFY2(!shown.toUpper().contains("SECRET"), shown.constData());
    // The pty's echo of the logon is a line of its own, apart from "Logging on:", and masked.
    const QRegularExpression maskedEcho(QStringLiteral("^\\S* ?user/\\*{6,}\\s*$"),
                                        QRegularExpression::MultilineOption);
    QVERIFY2(maskedEcho.match(QString::fromLatin1(shown)).hasMatch(), shown.constData());
    // Negotiation bytes are never shown raw.
    QVERIFY2(!shown.contains('\xff'), shown.constData());
    QVERIFY2(shown.contains("*SESSION OPENED"), shown.constData());
    QVERIFY2(shown.contains("FREEM COMPLETE"), shown.constData());
    QVERIFY2(shown.contains("CONMON - CONSOLE MONITOR ACTIVE"), shown.constData());
    QVERIFY(SessionTestAccess::conn(*v).isConnected());
}

QTEST_GUILESS_MAIN(TestTelnetdE2E)
#include "test_telnetd_e2e.moc"
