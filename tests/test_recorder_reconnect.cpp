// tolvek --headless when its host goes away: the test host program is killed mid-stream
// and a host is started again on the same port; the recorder connects again, logs on,
// starts CONMON and keeps one dated capture with the lines before and after and the
// lines saying when the connection was lost and regained. A signal while it waits to
// connect again ends it at once with the capture written; a refused logon or a refused
// TLS certificate is not tried again and ends it with exit code 77.
#include "TestHost.h"
#include "TestSupport.h"
#include "TestTls.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace tolvek;
using namespace tolvek::testhost;

namespace {
// These are the credentials both hosts accept; init writes the same password into the recorder's
// password file.
const char kUser[] = "oper1";
const char kPassword[] = "Fil3Pw";

// Lets the system pick a free port by listening on port 0 and returns it once the probe closes, or
// 0 when it cannot listen. The killed host and the restarted one then use this one port in turn.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Returns empty when the file cannot be opened, so the checks on its text fail instead of the test
// stopping.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The recorder as a program; its standard error is gathered as it comes.
struct Recorder {
    QProcess p;
    // Holds the standard error read so far. Each read drains the process's buffer, so said and
    // count append it here and search the whole history; text seen by an earlier call still
    // matches.
    QByteArray err;
    // The reconnect wait in milliseconds and the password file reach the recorder through its
    // environment.
    void start(const QString &host, const QString &pwFile, int reconnectMs)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TOLVEK_TIMER_SCALE", "0.05");
        env.insert("TOLVEK_RECONNECT_MS", QString::number(reconnectMs));
        env.insert("TOLVEK_PASSWORD_FILE", pwFile);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(test::builtProgram("src/gui/tolvek"), {"--headless", "CONoper1", "IDOPER1", "HOST" + host});
    }
    bool said(const QByteArray &text)
    {
        err += p.readAllStandardError();
        return err.contains(text);
    }
    int count(const QByteArray &text)
    {
        err += p.readAllStandardError();
        return int(err.count(text));
    }
    bool ended() { return p.state() == QProcess::NotRunning; }
};

// tolvek-testhost streaming numbered console lines once CONMON starts.
struct HostProgram {
    QProcess p;
    // Returns only once the host has printed "listening on", reading its output in 200 ms steps
    // for up to 20 s, so the recorder is never started before the port is taken.
    bool start(quint16 port)
    {
        p.start(test::builtProgram("tools/testhost/tolvek-testhost"),
                {"--listen", "127.0.0.1:" + QString::number(port), "--scenario", "stream", "--rate-kbps", "4", "--user",
                 kUser, "--password", kPassword});
        if (!p.waitForStarted())
            return false;
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (!out.contains("listening on") && t.elapsed() < 20000) {
            p.waitForReadyRead(200);
            out += p.readAllStandardOutput();
        }
        return out.contains("listening on");
    }
    void kill()
    {
        p.kill(); // SIGKILL: the host vanishes without a word
        p.waitForFinished(10000);
    }
};
} // namespace

class TestRecorderReconnect : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void reconnectsAndKeepsOneCapture();
    void signalWhileWaitingEndsAtOnce();
    void refusedIsNotTriedAgain_data();
    void refusedIsNotTriedAgain();

private:
    // Returns the one capture's text, or "captures: " and the file names when there are none or
    // several, so the content checks fail and show what was found.
    QString captureText();
    std::unique_ptr<test::TempSettings> m_settings;
    QTemporaryDir m_secrets;
    QTemporaryDir m_bus;
    QString m_pwFile;
};

// The password file is written anew and truncated for each test, since refusedIsNotTriedAgain
// overwrites it with its row's password.
void TestRecorderReconnect::init()
{
    m_settings.reset();
    m_settings = std::make_unique<test::TempSettings>();
    qputenv("TOLVEK_BUS_DIR", m_bus.path().toLocal8Bit());
    m_pwFile = m_secrets.filePath("password");
    QFile f(m_pwFile);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray(kPassword) + "\n");
    f.close();
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
}

void TestRecorderReconnect::cleanup() { m_settings.reset(); }

QString TestRecorderReconnect::captureText()
{
    // The recorder's captures are looked for in the temp folder under the settings' data
    // directory.
    const QString captures = m_settings->dataDir() + "/temp";
    const QStringList files = QDir(captures).entryList({"*CONMON*.txt"}, QDir::Files);
    if (files.size() != 1)
        return QStringLiteral("captures: ") + files.join(QLatin1Char(','));
    return QString::fromLatin1(readAll(captures + "/" + files.first()));
}

void TestRecorderReconnect::reconnectsAndKeepsOneCapture()
{
    const quint16 port = freePort();
    QVERIFY(port != 0);
    HostProgram first;
    QVERIFY2(first.start(port), first.p.readAllStandardError().constData());
    Recorder r;
    r.start("127.0.0.1:" + QString::number(port), m_pwFile, 300);
    QVERIFY(r.p.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(r.said("CONMON started"), r.err.constData(), 60000);
    QTest::qWait(1000); // console lines stream meanwhile
    first.kill();

    // Down: the recorder says so and tries again, failing, with a growing wait.
    QTRY_VERIFY2_WITH_TIMEOUT(r.said(" lost at "), r.err.constData(), 30000);
    // Waits for at least two failed attempts. With a 300 ms reconnect setting, the first wait is
    // 0.3 s and the second 0.6 s, twice as long.
    QTRY_VERIFY2_WITH_TIMEOUT(r.count("connecting again in") >= 2, r.err.constData(), 30000);
    QVERIFY2(r.said("connecting again in 0.3 s") && r.said("connecting again in 0.6 s"), r.err.constData());

    HostScript script = HostScript::standard();
    script.user = kUser;
    script.password = kPassword;
    script.conmon = {ConsoleEntry::line("AFTER THE RESTART ONE", 50), ConsoleEntry::line("AFTER THE RESTART TWO", 50)};
    TestHost second(script);
    // The second host takes the same port, so the recorder reaches it with the host string it
    // started with.
    QVERIFY(second.listen(QHostAddress::LocalHost, port));
    const bool again = second.waitForStatement("@CONMON", 60000);
    QVERIFY2(again, r.err.constData());
    QVERIFY(second.received().contains(QByteArray(kUser) + "/" + kPassword + "\r"));
    // Expects two "CONMON started" messages: one for the first host and one after the reconnect.
    QVERIFY(second.waitUntil([&r] { return r.said("CONMON started") && r.count("CONMON started") == 2; }, 30000));
    // The predicate never holds, so this only waits the full second.
    second.waitUntil([] { return false; }, 1000); // the lines after the restart arrive
    ::kill(pid_t(r.p.processId()), SIGTERM);
    QVERIFY(second.waitUntil([&r] { return r.ended(); }, 30000));
    QCOMPARE(r.p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(r.p.exitCode(), 0);

    const QString capture = captureText();
    const QString host = "127.0.0.1:" + QString::number(port);
    // The capture must hold, in this order, a stream line from the first host, the lost notice,
    // the regained notice and a line from the second host. A failure shows the capture's last 3000
    // characters.
    const qsizetype before = capture.indexOf(QLatin1String("STREAM 0000"));
    const qsizetype lost = capture.indexOf("tolvek: connection to " + host + " lost at ");
    const qsizetype regained = capture.indexOf("tolvek: connection to " + host + " regained at ");
    const qsizetype after = capture.indexOf(QLatin1String("AFTER THE RESTART TWO"));
    QVERIFY2(before >= 0 && lost > before && regained > lost && after > regained, qPrintable(capture.right(3000)));
    // Each notice ends with a date and time in the form yyyy-mm-dd hh:mm:ss and a line end.
    // Exactly two matches mean one lost notice and one regained notice, although several attempts
    // failed in between.
    const QRegularExpression said("tolvek: connection to " + QRegularExpression::escape(host)
                                  + " (lost|regained) at \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\r?\n");
    int saidCount = 0;
    for (QRegularExpressionMatchIterator it = said.globalMatch(capture); it.hasNext(); it.next())
        saidCount += 1;
    QCOMPARE(saidCount, 2);
    QCOMPARE(capture.count(QLatin1String(" lost at ")), 1);
    // @CONMON must appear at least twice, once for each logon.
    QVERIFY(capture.count(QLatin1String("@CONMON")) >= 2);
}

void TestRecorderReconnect::signalWhileWaitingEndsAtOnce()
{
    const quint16 port = freePort();
    QVERIFY(port != 0);
    HostProgram host;
    QVERIFY2(host.start(port), host.p.readAllStandardError().constData());
    Recorder r;
    // The wait before the next connect is far longer than the test allows.
    r.start("127.0.0.1:" + QString::number(port), m_pwFile, 600000);
    QVERIFY(r.p.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(r.said("CONMON started"), r.err.constData(), 60000);
    QTest::qWait(500);
    host.kill();
    // 600000 ms shows as 600 s, and SIGTERM is sent only once the recorder is in that wait.
    QTRY_VERIFY2_WITH_TIMEOUT(r.said("connecting again in 600 s"), r.err.constData(), 30000);
    QElapsedTimer t;
    t.start();
    ::kill(pid_t(r.p.processId()), SIGTERM);
    // The recorder must end within 5 s of the signal with exit code 0, and its capture must
    // already hold the stream and the lost notice.
    QVERIFY(r.p.waitForFinished(5000));
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(r.p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(r.p.exitCode(), 0);
    const QString capture = captureText();
    QVERIFY2(capture.contains(QLatin1String("STREAM 0000")), qPrintable(capture));
    QVERIFY2(capture.contains(QLatin1String(" lost at ")), qPrintable(capture));
}

void TestRecorderReconnect::refusedIsNotTriedAgain_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("wrong password") << false << QByteArray("Wr0ng") << QByteArray("refused the logon");
    QTest::newRow("untrusted certificate")
            << true << QByteArray(kPassword) << QByteArray("TLS certificate was refused");
}

void TestRecorderReconnect::refusedIsNotTriedAgain()
{
    QFETCH(bool, tls);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, message);
    {
        // The row's password replaces the one init wrote. The scripted host still expects
        // kPassword, so the first row's logon is refused.
        QFile f(m_pwFile);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(password + "\n");
    }
    HostScript script = HostScript::standard();
    script.user = kUser;
    script.password = kPassword;
    TestHost host(script);
    QTemporaryDir certs;
    QString hostSpec;
    if (tls) {
        // Signed by a CA this recorder does not trust.
        QString why;
        // The certificate and key are made in a temporary folder; on failure, why holds the
        // reason.
        QVERIFY2(test::TestTls::make(certs.path(), &why), qPrintable(why));
        QVERIFY(host.listenTls(test::TestTls::serverConfig(test::TestTls::localCert(certs.path()),
                                                           test::TestTls::localKey(certs.path()))));
        hostSpec = "tls:localhost:" + QString::number(host.serverPort());
    } else {
        QVERIFY(host.listen());
        hostSpec = "127.0.0.1:" + QString::number(host.serverPort());
    }
    Recorder r;
    r.start(hostSpec, m_pwFile, 100);
    QVERIFY(r.p.waitForStarted());
    // Allows up to 60 s for the recorder to end by itself. If it does not, SIGTERM ends it so the
    // report below can still run.
    const bool ended = host.waitUntil([&r] { return r.ended(); }, 60000);
    if (!ended) {
        ::kill(pid_t(r.p.processId()), SIGTERM);
        r.p.waitForFinished(30000);
    }
    // Drains the rest of standard error into err; an empty text is always contained, so the result
    // is ignored.
    r.said("");
    QVERIFY2(ended, r.err.right(3000).constData());
    QCOMPARE(r.p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(r.p.exitCode() == 77, r.err.constData());
    QVERIFY2(r.err.contains(message) && r.err.contains("exit code 77"), r.err.constData());
    QVERIFY2(!r.err.contains("connecting again"), r.err.constData());
    // Exactly one connection reached the host, so the refusal was not followed by another attempt.
    QCOMPARE(host.connectionCount(), 1);
    if (!tls) {
        // With the wrong password, the logon went out with it and CONMON was never started.
        QVERIFY(host.received().contains(QByteArray(kUser) + "/Wr0ng\r"));
        QVERIFY(!host.received().contains("@CONMON"));
    }
}

QTEST_GUILESS_MAIN(TestRecorderReconnect)
#include "test_recorder_reconnect.moc"
