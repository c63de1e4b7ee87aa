// TLS against real servers: socat terminates TLS with a certificate this test makes and
// passes the plain stream on to Debian's telnetd, started per connection by tolvek-tcpexec
// the way inetd starts it. The session logs on and runs CONMON through both; a certificate
// for another name is refused before anything reaches telnetd.
#include "ConmonPeerRig.h"
#include "TelnetdPeer.h"
#include "TestSupport.h"
#include "TestTls.h"
#include "app/Application.h"
#include "automation/Automation.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace tolvek;

namespace {

constexpr int kWait = 20000; // safety net only

using test::screen;

// A loopback port free just now, for a server that cannot report the port it chose.
quint16 freePort()
{
    // Listening and closing at once frees the port, so another process can take it before socat
    // binds; startServers retries for that reason. Returns 0 if even the probe cannot listen.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

// Something listens on 127.0.0.1:port (read from the kernel's table: a probe connection
// would reach telnetd).
bool listening(quint16 port)
{
    // Without /proc (not Linux) this always answers false, so startServers waits out kWait and
    // then fails.
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &row : f.readAll().split('\n')) {
        // simplified() drops the leading blanks and runs of spaces, so column 1 is the local
        // address and column 3 the state, where 0A is the kernel's LISTEN state.
        const QList<QByteArray> cols = row.simplified().split(' ');
        if (cols.size() > 3 && cols.at(1) == local && cols.at(3) == "0A")
            return true;
    }
    return false;
}

} // namespace

// Each test serves its own certificate through socat in front of a fresh telnetd peer; cleanup
// tears both down.
class TestTlsRealPeerE2E : public QObject, public test::ConmonPeerRig {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void logonAndConmonThroughSocatAndTelnetd();
    void wrongNameRefusedBeforeTelnetd();

private:
    bool startServers(const QString &cert, const QString &key);
    Session *startSession();
    // Valid only between init and cleanup, while m_peer exists.
    QByteArrayList recordedLines() const { return m_peer->recordedLines(); }

    // Found in initTestCase; when it is empty the whole case is skipped or failed.
    QString m_socat;
    QTemporaryDir m_certs;
    // The port socat listens on, set by startServers and used by startSession.
    quint16 m_tlsPort = 0;
    std::unique_ptr<test::TelnetdPeer> m_peer;
    // socat, replaced on each attempt in startServers.
    std::unique_ptr<QProcess> m_tls;
};

void TestTlsRealPeerE2E::initTestCase()
{
    m_socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (m_socat.isEmpty()) {
        // With this variable set to 1, a missing socat fails the case instead of skipping it, so a
        // run that must cover this path cannot pass silently.
        if (qEnvironmentVariableIntValue("TOLVEK_REQUIRE_SOCAT") == 1)
            QFAIL("socat is missing (Debian package socat) and TOLVEK_REQUIRE_SOCAT=1");
        QSKIP("socat is missing (Debian package socat)");
    }
    if (!QFileInfo(test::TelnetdPeer::telnetd()).isExecutable())
        QSKIP("/usr/sbin/telnetd is missing (Debian package inetutils-telnetd)");
    if (!QSslSocket::supportsSsl())
        QFAIL("Qt's TLS backend is missing");
    QString why;
    // The CA and server certificates are made once for the whole case.
    QVERIFY2(test::TestTls::make(m_certs.path(), &why), qPrintable(why));
    startCase();
}

void TestTlsRealPeerE2E::init()
{
    startTest([this] {
        // Each test points TlsCaFile at the CA file made in initTestCase.
        Profile::writeString("TOLVEK.INI", "Options", "TlsCaFile", test::TestTls::caA(m_certs.path()).toLocal8Bit());
    });
    m_peer = std::make_unique<test::TelnetdPeer>();
}

void TestTlsRealPeerE2E::cleanup()
{
    // The session ends before the servers go, and socat, which forwards to the peer's port, stops
    // before the peer.
    endSession();
    test::stopProcess(m_tls);
    m_peer.reset();
    endTest();
}

// telnetd behind tolvek-tcpexec, and socat's TLS in front of it.
bool TestTlsRealPeerE2E::startServers(const QString &cert, const QString &key)
{
    const QString missing = test::TelnetdPeer::missing();
    // A non-empty text names what telnetd needs and lacks; returning false fails the test's
    // QVERIFY.
    if (!missing.isEmpty()) {
        qWarning("%s", qPrintable(missing));
        return false;
    }
    QString why;
    // 0 means the peer did not start; why holds the reason.
    const quint16 plainPort = m_peer->start(&why);
    if (plainPort == 0) {
        qWarning("%s", qPrintable(why));
        return false;
    }
    // Up to five ports, since the one freePort found may be taken before socat binds it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_tlsPort = freePort();
        m_tls = std::make_unique<QProcess>();
        // socat's own errors then show in the test's output.
        m_tls->setProcessChannelMode(QProcess::ForwardedChannels);
        // fork serves each TLS connection in a child, verify=0 asks no client certificate, and the
        // TCP address passes the decrypted stream to telnetd's plain port.
        m_tls->start(m_socat,
                     {QStringLiteral("OPENSSL-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork,cert=%2,key=%3,verify=0")
                              .arg(m_tlsPort)
                              .arg(cert, key),
                      QStringLiteral("TCP:127.0.0.1:%1").arg(plainPort)});
        // A socat that does not start at all is not retried.
        if (!m_tls->waitForStarted(kWait))
            return false;
        // The wait ends when the port is listening or socat has exited; only a socat still running
        // counts, since one that exited most likely lost the port.
        if (QTest::qWaitFor([&] { return listening(m_tlsPort) || m_tls->state() != QProcess::Running; }, kWait)
            && m_tls->state() == QProcess::Running)
            return true;
        test::stopProcess(m_tls); // the port was taken meanwhile: another one
    }
    return false;
}

Session *TestTlsRealPeerE2E::startSession()
{
    // The host name localhost is what the certificate is checked against.
    return startConmon("user/secret", "USER1", "tls:localhost:" + QByteArray::number(m_tlsPort));
}

void TestTlsRealPeerE2E::logonAndConmonThroughSocatAndTelnetd()
{
    QVERIFY(startServers(test::TestTls::localCert(m_certs.path()), test::TestTls::localKey(m_certs.path())));
    Session *v = startSession();
    QTRY_VERIFY_WITH_TIMEOUT(screen(*v).contains("Enter user-id/password:"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(recordedLines().contains("@CONMON"), kWait);
    // The first line telnetd's side recorded must be the logon the session answered with.
    QCOMPARE(recordedLines().first(), QByteArray("user/secret"));
    for (int i = 1; i <= 20; ++i) {
        const QByteArray line = "CONSOLE LINE " + QByteArray::number(i) + "\n";
        QTRY_VERIFY2_WITH_TIMEOUT(screen(*v).contains(line), line.constData(), kWait);
    }
    QVERIFY(SessionTestAccess::automation(*v).m_conmon);
    QVERIFY(SessionTestAccess::conn(*v).isConnected());
    QVERIFY(v->securityStatus().startsWith("Encrypted (TLS 1."));
    const QByteArray shown = screen(*v);
    QVERIFY2(shown.contains("Success!:connect() worked! Encrypted with TLS 1."), shown.constData());
    // 0xFF is the telnet IAC byte: telnetd's negotiation must be consumed, not shown.
    QVERIFY2(!shown.contains('\xff'), shown.constData());
    // Upper-casing catches the password in any case.
    QVERIFY2(!shown.toUpper().contains("SECRET"), shown.constData());
}

void TestTlsRealPeerE2E::wrongNameRefusedBeforeTelnetd()
{
    // otherCert names a different host, so socat presents the wrong name for localhost.
    QVERIFY(startServers(test::TestTls::otherCert(m_certs.path()), test::TestTls::otherKey(m_certs.path())));
    Session *v = startSession();
    QTRY_VERIFY_WITH_TIMEOUT(screen(*v).contains("Error:TLS refused for localhost: host name mismatch"), kWait);
    QVERIFY(screen(*v).contains("Certificate SHA-256 "));
    QVERIFY(!SessionTestAccess::conn(*v).isConnected());
    // Time for any late logon to appear before checking that none did.
    QTest::qWait(300);
    QVERIFY(!screen(*v).contains("Enter user-id/password:"));
    // Nothing reached telnetd: the refusal came before any byte was forwarded.
    QVERIFY(recordedLines().isEmpty());
}

QTEST_GUILESS_MAIN(TestTlsRealPeerE2E)
#include "test_tls_realpeer_e2e.moc"
