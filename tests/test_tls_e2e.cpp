// TLS to the host against the test host listening with certificates this test makes:
// a session logs on and runs CONMON inside TLS, the headless program records a capture
// over it, and a wrong name, an unknown CA or a wrong key pin each refuse the host with
// the reason and the certificate's fingerprint, never falling back to plain telnet.
#include "ConmonPeerRig.h"
#include "TestHost.h"
#include "TestSupport.h"
#include "TestTls.h"
#include "app/Application.h"
#include "automation/Automation.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "session/TlsPolicy.h"
#include "SessionTestAccess.h"

#include <QDir>
#include <QProcess>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace tolvek;
using namespace tolvek::testhost;

namespace {
constexpr int kWait = 20000; // safety net only
using test::screen;

QSslCertificate certFrom(const QString &path) { return QSslCertificate::fromPath(path, QSsl::Pem).value(0); }

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

HostScript operScript()
{
    HostScript script = HostScript::standard();
    script.user = "oper1";
    script.password = "Tl5Pw";
    return script;
}
} // namespace

class TestTlsE2E : public QObject, public test::ConmonPeerRig {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void sessionLogsOnInsideTls();
    void headlessRecorderCapturesOverTls();
    void refusedHostNeverFallsBack_data();
    void refusedHostNeverFallsBack();
    void testHostProgramStreamsInsideTls();
    void plainHostOnTheTlsPortIsRefused_data();
    void plainHostOnTheTlsPortIsRefused();

private:
    Session *startSession(const QByteArray &hostSpec);

    QTemporaryDir m_certs;
};

void TestTlsE2E::initTestCase()
{
    if (!QSslSocket::supportsSsl())
        QFAIL("Qt's TLS backend is missing (libqt6network6 with its OpenSSL plugin)");
    QString why;
    QVERIFY2(test::TestTls::make(m_certs.path(), &why), qPrintable(why));
    startCase();
}

void TestTlsE2E::init() { startTest(); }

void TestTlsE2E::cleanup()
{
    endSession();
    endTest();
}

Session *TestTlsE2E::startSession(const QByteArray &hostSpec) { return startConmon("oper1/Tl5Pw", "OPER1", hostSpec); }

// The whole logon and console monitor run inside TLS; a matching key pin (hex) lets it through.
void TestTlsE2E::sessionLogsOnInsideTls()
{
    TestHost host(operScript());
    QVERIFY(host.listenTls(test::TestTls::serverConfig(test::TestTls::localCert(m_certs.path()),
                                                       test::TestTls::localKey(m_certs.path()))));
    TestHost plain(operScript());
    QVERIFY(plain.listen());
    Profile::writeString("TOLVEK.INI", "Options", "TlsCaFile", test::TestTls::caA(m_certs.path()).toLocal8Bit());
    const QSslCertificate cert = certFrom(test::TestTls::localCert(m_certs.path()));
    Profile::writeString("TOLVEK.INI", "TlsPins", "localhost", TlsPolicy::keyPin(cert).toHex(':'));

    Session *v = startSession("tls:localhost:" + QByteArray::number(host.serverPort()));
    QVERIFY(host.waitForStatement("@CONMON", kWait));
    QVERIFY(host.received().contains("oper1/Tl5Pw\r"));
    QTRY_VERIFY_WITH_TIMEOUT(SessionTestAccess::automation(*v).m_conmon, kWait);
    const QByteArray shown = screen(*v);
    QVERIFY2(shown.contains("Success!:connect() worked! Encrypted with TLS 1."), shown.constData());
    QVERIFY(shown.contains("*SESSION OPENED") || shown.contains("CONMON"));
    QVERIFY(v->securityStatus().startsWith("Encrypted (TLS 1."));
    QCOMPARE(host.tlsFailures(), 0);
    QCOMPARE(plain.connectionCount(), 0);
    // The capture is named after the host as shown, without the scheme.
    QVERIFY(!SessionTestAccess::capture(*v).m_captureFile.contains("tls:"));
    QVERIFY(SessionTestAccess::capture(*v).m_captureFile.startsWith("localhost:"));

    // Once the host is gone the status says so.
    host.close();
    QTRY_VERIFY_WITH_TIMEOUT(v->securityStatus() == "Not encrypted", kWait);
}

// The headless program takes HOSTtls: from its command line and records the console over TLS.
void TestTlsE2E::headlessRecorderCapturesOverTls()
{
    TestHost host(operScript());
    QVERIFY(host.listenTls(test::TestTls::serverConfig(test::TestTls::localCert(m_certs.path()),
                                                       test::TestTls::localKey(m_certs.path()))));
    Profile::writeString("TOLVEK.INI", "Options", "TlsCaFile", test::TestTls::caA(m_certs.path()).toLocal8Bit());
    QTemporaryDir secrets;
    const QString pwFile = secrets.filePath("password");
    QVERIFY(test::writeOwnerOnly(pwFile, "Tl5Pw\n"));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TOLVEK_TIMER_SCALE", "0.05");
    env.insert("TOLVEK_PASSWORD_FILE", pwFile);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(test::builtProgram("src/gui/tolvek"),
            {"--headless", "CONoper1", "IDOPER1", "HOSTtls:localhost:" + QString::number(host.serverPort())});
    QVERIFY(p.waitForStarted());
    if (!host.waitForStatement("@CONMON", 60000))
        QFAIL(p.readAllStandardError().constData());
    QVERIFY(host.received().contains("oper1/Tl5Pw\r"));
    host.startConmon(0);
    host.sendLine("CONSOLE LINE OVER TLS", 0);
    QTest::qWait(500);
    ::kill(pid_t(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);

    const QString captures = m_settings->dataDir() + "/temp";
    const QStringList files = QDir(captures).entryList({"*CONMON*.txt"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY2(!files.first().contains("tls:"), qPrintable(files.first()));
    const QByteArray capture = readAll(captures + "/" + files.first());
    QVERIFY2(capture.contains("Encrypted with TLS 1."), capture.constData());
    QVERIFY2(capture.contains("CONSOLE LINE OVER TLS"), capture.constData());
    QVERIFY(!capture.contains("Tl5Pw"));
}

void TestTlsE2E::refusedHostNeverFallsBack_data()
{
    QTest::addColumn<QString>("serverCert");
    QTest::addColumn<QString>("serverKey");
    QTest::addColumn<bool>("siteCa");
    QTest::addColumn<QString>("pinFrom"); // certificate whose key is pinned for localhost
    QTest::addColumn<QByteArray>("reason");
    const QString d = m_certs.path();
    QTest::newRow("wrong host name") << test::TestTls::otherCert(d) << test::TestTls::otherKey(d) << true << QString()
                                     << QByteArray("host name mismatch: the certificate names other.example");
    QTest::newRow("unknown CA") << test::TestTls::localCert(d) << test::TestTls::localKey(d) << false << QString()
                                << QByteArray("unknown CA");
    QTest::newRow("wrong pin") << test::TestTls::localCert(d) << test::TestTls::localKey(d) << true
                               << test::TestTls::otherCert(d)
                               << QByteArray("key pin mismatch: the certificate's key is not the pinned sha256//");
}

void TestTlsE2E::refusedHostNeverFallsBack()
{
    QFETCH(QString, serverCert);
    QFETCH(QString, serverKey);
    QFETCH(bool, siteCa);
    QFETCH(QString, pinFrom);
    QFETCH(QByteArray, reason);
    TestHost host(operScript());
    QVERIFY(host.listenTls(test::TestTls::serverConfig(serverCert, serverKey)));
    TestHost plain(operScript());
    QVERIFY(plain.listen());
    if (siteCa)
        Profile::writeString("TOLVEK.INI", "Options", "TlsCaFile", test::TestTls::caA(m_certs.path()).toLocal8Bit());
    if (!pinFrom.isEmpty())
        Profile::writeString("TOLVEK.INI", "TlsPins", "localhost", TlsPolicy::keyPinText(certFrom(pinFrom)));

    Session *v = startSession("tls:localhost:" + QByteArray::number(host.serverPort()));
    QTRY_VERIFY_WITH_TIMEOUT(screen(*v).contains("Error:TLS refused for localhost: "), kWait);
    const QByteArray shown = screen(*v);
    QVERIFY2(shown.contains("Error:TLS refused for localhost: " + reason), shown.constData());
    const QByteArray fingerprint = TlsPolicy::fingerprint(certFrom(serverCert));
    QCOMPARE(fingerprint.size(), 32 * 3 - 1);
    QVERIFY2(shown.contains("Certificate SHA-256 " + fingerprint), shown.constData());
    QVERIFY2(!shown.contains("Success!"), shown.constData());
    QVERIFY(!SessionTestAccess::conn(*v).isConnected());
    QCOMPARE(v->securityStatus(), QByteArray("Not encrypted"));

    // Give a fallback every chance to show itself: no second connection anywhere, nothing
    // of the logon reached either host.
    QTest::qWait(300);
    QCOMPARE(host.connectionCount(), 1);
    QVERIFY2(host.received().isEmpty(), host.received().constData());
    QCOMPARE(plain.connectionCount(), 0);
    QVERIFY(!shown.contains("Tl5Pw"));
}

// The test host program listens inside TLS from its command line and, in the stream
// scenario, sends numbered lines after "@CONMON" until the client leaves, then tells
// how many it sent.
void TestTlsE2E::testHostProgramStreamsInsideTls()
{
    QProcess host;
    host.start(test::builtProgram("tools/testhost/tolvek-testhost"),
               {"--listen", "127.0.0.1:0", "--scenario", "stream", "--rate-kbps", "64", "--tls-cert",
                test::TestTls::localCert(m_certs.path()), "--tls-key", test::TestTls::localKey(m_certs.path())});
    QVERIFY2(host.waitForStarted(kWait), qPrintable(host.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(host.canReadLine() || host.state() != QProcess::Running, kWait);
    const QByteArray listening = host.readLine().trimmed();
    QVERIFY2(listening.startsWith("listening on 127.0.0.1:"), listening.constData());
    const QByteArray port = listening.mid(listening.lastIndexOf(':') + 1);
    Profile::writeString("TOLVEK.INI", "Options", "TlsCaFile", test::TestTls::caA(m_certs.path()).toLocal8Bit());

    Session *v = startSession("tls:127.0.0.1:" + port);
    // 64 KiB/s of 82-byte lines: about 800 a second.
    QTRY_VERIFY_WITH_TIMEOUT(screen(*v).contains("STREAM 000400 "), kWait);
    const QByteArray shown = screen(*v);
    QVERIFY(v->securityStatus().startsWith("Encrypted (TLS 1."));
    int last = 0;
    for (const QByteArray &line : shown.split('\n')) {
        const qsizetype at = line.indexOf("STREAM ");
        if (at < 0)
            continue;
        const int number = line.mid(at + 7, 6).toInt();
        QCOMPARE(number, last + 1);
        QCOMPARE(line.size() - at, 80);
        last = number;
    }
    m_view.reset(); // the client leaves: the host reports and ends
    QVERIFY(host.waitForFinished(kWait));
    const QByteArray out = host.readAllStandardOutput().trimmed();
    QVERIFY2(out.startsWith("sent ") && out.endsWith(" lines"), out.constData());
    QVERIFY2(out.mid(5, out.size() - 11).toInt() >= last, out.constData());
}

void TestTlsE2E::plainHostOnTheTlsPortIsRefused_data()
{
    QTest::addColumn<bool>("hostSpeaksFirst");
    QTest::addColumn<QByteArray>("reason");
    // A telnet host negotiates at once: its bytes are no TLS record.
    QTest::newRow("telnet host") << true << QByteArray("handshake failed");
    // A host that waits for the client never answers the hello: the time-out ends it.
    QTest::newRow("silent host") << false << QByteArray("no TLS handshake within the connect time-out");
}

// A plain host where TLS was asked for: refused, and nothing of the logon is sent in clear.
void TestTlsE2E::plainHostOnTheTlsPortIsRefused()
{
    QFETCH(bool, hostSpeaksFirst);
    QFETCH(QByteArray, reason);
    TestHost plain(operScript());
    QTcpServer silent;
    quint16 port = 0;
    if (hostSpeaksFirst) {
        QVERIFY(plain.listen());
        port = plain.serverPort();
    } else {
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        port = silent.serverPort();
    }
    Profile::writeString("TOLVEK.INI", "Options", "TlsCaFile", test::TestTls::caA(m_certs.path()).toLocal8Bit());
    m_app->m_startArg = "oper1/Tl5Pw";
    Session *v = startSession("tls:localhost:" + QByteArray::number(port));
    SessionTestAccess::conn(*v).m_connectTimeoutMs = 1000;
    QTRY_VERIFY_WITH_TIMEOUT(screen(*v).contains("Error:TLS refused for localhost: " + reason), kWait);
    QVERIFY(!screen(*v).contains("Success!"));
    QVERIFY(!SessionTestAccess::conn(*v).isConnected());
    QTest::qWait(300);
    if (hostSpeaksFirst) {
        QCOMPARE(plain.connectionCount(), 1);
        QVERIFY(!plain.received().contains("oper1"));
        QVERIFY(!plain.received().contains("Tl5Pw"));
    } else {
        QTcpSocket *peer = silent.nextPendingConnection();
        QVERIFY(peer);
        const QByteArray got = peer->readAll();
        QVERIFY(!got.contains("oper1") && !got.contains("Tl5Pw"));
        QVERIFY(!silent.hasPendingConnections());
    }
}

QTEST_GUILESS_MAIN(TestTlsE2E)
#include "test_tls_e2e.moc"
