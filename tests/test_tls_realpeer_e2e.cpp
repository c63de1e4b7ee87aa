// TLS against real servers: socat terminates TLS with a certificate this test makes and
// passes the plain stream on to Debian's telnetd, started per connection by tolvek-tcpexec
// the way inetd starts it. The session logs on and runs CONMON through both; a certificate
// for another name is refused before anything reaches telnetd.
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

#include <csignal>

using namespace tolvek;

namespace {

const QString kTelnetd = QStringLiteral("/usr/sbin/telnetd");
constexpr int kWait = 20000; // safety net only

using test::screen;

QString quoted(const QString &path) { return QLatin1Char('"') + path + QLatin1Char('"'); }

// A loopback port free just now, for a server that cannot report the port it chose.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

// Something listens on 127.0.0.1:port (read from the kernel's table: a probe connection
// would reach telnetd).
bool listening(quint16 port)
{
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &row : f.readAll().split('\n')) {
        const QList<QByteArray> cols = row.simplified().split(' ');
        if (cols.size() > 3 && cols.at(1) == local && cols.at(3) == "0A")
            return true;
    }
    return false;
}

} // namespace

class TestTlsRealPeerE2E : public QObject {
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
    QByteArrayList recordedLines() const;
    void stop(std::unique_ptr<QProcess> &p);
    void stopScript();

    QString m_socat;
    QTemporaryDir m_certs;
    QTemporaryDir m_busDir;
    quint16 m_tlsPort = 0;
    std::unique_ptr<test::TempSettings> m_settings;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<Session> m_view;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_tcpexec;
    std::unique_ptr<QProcess> m_tls;
    RecordingUserPort m_port;
};

void TestTlsRealPeerE2E::initTestCase()
{
    m_socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (m_socat.isEmpty()) {
        if (qEnvironmentVariableIntValue("TOLVEK_REQUIRE_SOCAT") == 1)
            QFAIL("socat is missing (Debian package socat) and TOLVEK_REQUIRE_SOCAT=1");
        QSKIP("socat is missing (Debian package socat)");
    }
    if (!QFileInfo(kTelnetd).isExecutable())
        QSKIP("/usr/sbin/telnetd is missing (Debian package inetutils-telnetd)");
    if (!QSslSocket::supportsSsl())
        QFAIL("Qt's TLS backend is missing");
    QString why;
    QVERIFY2(test::TestTls::make(m_certs.path(), &why), qPrintable(why));
    qputenv("TOLVEK_TIMER_SCALE", "0.01");
    qputenv("TOLVEK_BUS_DIR", m_busDir.path().toLocal8Bit());
}

void TestTlsRealPeerE2E::init()
{
    m_settings = std::make_unique<test::TempSettings>();
    Profile::writeInt("TOLVEK.INI", "Options", "m_iInterval2", 1);
    Profile::writeString("TOLVEK.INI", "Options", "TlsCaFile", test::TestTls::caA(m_certs.path()).toLocal8Bit());
    m_app = std::make_unique<Application>();
    m_port = RecordingUserPort();
    UserPort::install(&m_port);
    Automation::ResetQuit();
    m_dir = std::make_unique<QTemporaryDir>();
}

void TestTlsRealPeerE2E::cleanup()
{
    m_view.reset();
    m_app.reset();
    stop(m_tls);
    stop(m_tcpexec);
    stopScript();
    UserPort::install(nullptr);
    m_dir.reset();
    m_settings.reset();
}

void TestTlsRealPeerE2E::stop(std::unique_ptr<QProcess> &p)
{
    if (!p)
        return;
    if (p->state() != QProcess::NotRunning) {
        p->terminate();
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    p.reset();
}

// The login script lives in a session of its own on telnetd's pty: make sure it is gone.
void TestTlsRealPeerE2E::stopScript()
{
    if (!m_dir)
        return;
    QFile pidFile(m_dir->filePath(QStringLiteral("record.pid")));
    if (!pidFile.open(QIODevice::ReadOnly))
        return;
    const pid_t pid = pid_t(pidFile.readAll().trimmed().toLong());
    if (pid <= 0)
        return;
    const auto isScript = [pid] {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("login.sh");
    };
    if (!QTest::qWaitFor([&] { return !isScript(); }, 5000) && isScript())
        ::kill(pid, SIGKILL);
}

QByteArrayList TestTlsRealPeerE2E::recordedLines() const
{
    QFile f(m_dir->filePath(QStringLiteral("record")));
    QByteArrayList lines = f.open(QIODevice::ReadOnly) ? f.readAll().split('\n') : QByteArrayList();
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// telnetd behind tolvek-tcpexec, and socat's TLS in front of it.
bool TestTlsRealPeerE2E::startServers(const QString &cert, const QString &key)
{
    const QString tcpexec = test::builtProgram(QStringLiteral("tools/tolvek-tcpexec"));
    if (!QFileInfo(tcpexec).isExecutable()) {
        qWarning("%s is missing (build target tolvek-tcpexec)", qPrintable(tcpexec));
        return false;
    }
    const QString script = QStringLiteral(TOLVEK_SOURCE_DIR "/tests/fixtures/telnetd/login.sh");
    const QString record = m_dir->filePath(QStringLiteral("record"));
    const QString portFile = m_dir->filePath(QStringLiteral("port"));
    m_tcpexec = std::make_unique<QProcess>();
    m_tcpexec->setProcessChannelMode(QProcess::ForwardedChannels);
    m_tcpexec->start(tcpexec,
                     {portFile, kTelnetd, QStringLiteral("-h"), QStringLiteral("-E"),
                      quoted(QStringLiteral("/bin/bash")) + QLatin1Char(' ') + quoted(script) + QLatin1Char(' ')
                              + quoted(record)});
    if (!m_tcpexec->waitForStarted(kWait)
        || !QTest::qWaitFor([&] { return QFile::exists(portFile) || m_tcpexec->state() != QProcess::Running; }, kWait)
        || m_tcpexec->state() != QProcess::Running)
        return false;
    QFile pf(portFile);
    if (!pf.open(QIODevice::ReadOnly))
        return false;
    const int plainPort = pf.readAll().trimmed().toInt();
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_tlsPort = freePort();
        m_tls = std::make_unique<QProcess>();
        m_tls->setProcessChannelMode(QProcess::ForwardedChannels);
        m_tls->start(m_socat,
                     {QStringLiteral("OPENSSL-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork,cert=%2,key=%3,verify=0")
                              .arg(m_tlsPort)
                              .arg(cert, key),
                      QStringLiteral("TCP:127.0.0.1:%1").arg(plainPort)});
        if (!m_tls->waitForStarted(kWait))
            return false;
        if (QTest::qWaitFor([&] { return listening(m_tlsPort) || m_tls->state() != QProcess::Running; }, kWait)
            && m_tls->state() == QProcess::Running)
            return true;
        stop(m_tls); // the port was taken meanwhile: another one
    }
    return false;
}

Session *TestTlsRealPeerE2E::startSession()
{
    m_app->m_startArg = "user/secret";
    m_app->m_startMode = 2;
    m_app->m_conmonMode = 1;
    m_app->m_userPrefix = "USER1";
    m_app->m_backInTime = "None";
    m_app->m_nextHost = "tls:localhost:" + QByteArray::number(m_tlsPort);
    m_app->SetMaskPassword();
    m_view = std::make_unique<Session>(*m_app);
    SessionTestAccess::options(*m_view).m_filterOn = 0;
    m_view->OnInitialUpdate();
    return m_view.get();
}

void TestTlsRealPeerE2E::logonAndConmonThroughSocatAndTelnetd()
{
    QVERIFY(startServers(test::TestTls::localCert(m_certs.path()), test::TestTls::localKey(m_certs.path())));
    Session *v = startSession();
    QTRY_VERIFY_WITH_TIMEOUT(screen(*v).contains("Enter user-id/password:"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(recordedLines().contains("@CONMON"), kWait);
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
    QVERIFY2(!shown.contains('\xff'), shown.constData());
    QVERIFY2(!shown.toUpper().contains("SECRET"), shown.constData());
}

void TestTlsRealPeerE2E::wrongNameRefusedBeforeTelnetd()
{
    QVERIFY(startServers(test::TestTls::otherCert(m_certs.path()), test::TestTls::otherKey(m_certs.path())));
    Session *v = startSession();
    QTRY_VERIFY_WITH_TIMEOUT(screen(*v).contains("Error:TLS refused for localhost: host name mismatch"), kWait);
    QVERIFY(screen(*v).contains("Certificate SHA-256 "));
    QVERIFY(!SessionTestAccess::conn(*v).isConnected());
    QTest::qWait(300);
    QVERIFY(!screen(*v).contains("Enter user-id/password:"));
    QVERIFY(recordedLines().isEmpty());
}

QTEST_GUILESS_MAIN(TestTlsRealPeerE2E)
#include "test_tls_realpeer_e2e.moc"
