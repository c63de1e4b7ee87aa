// A CONMON session's console lines reach a real rsyslogd (TCP input, file output),
// started by the test on loopback with its own configuration: every line in order with
// its structured data, nothing lost while the collector is stopped and started again
// within the buffer, and the count of dropped lines reported beyond it.
#include "TestHost.h"
#include "TestSupport.h"
#include "alerts/SyslogSink.h"
#include "app/Application.h"
#include "platform/Profile.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <ctime>

using namespace tolvek;
using namespace tolvek::testhost;

namespace {

constexpr int kWait = 30000;
const QString kRsyslogd = QStringLiteral("/usr/sbin/rsyslogd");

// rsyslogd with a TCP input on a loopback port and one file of "MSGID SD MSG" lines.
class Rsyslog {
public:
    Rsyslog()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        port = probe.serverPort();
    }
    ~Rsyslog() { stop(); }
    QString outFile() const { return dir.filePath(QStringLiteral("out.log")); }

    bool start()
    {
        const QString conf = dir.filePath(QStringLiteral("rsyslog.conf"));
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write("global(workDirectory=\"" + dir.path().toUtf8()
                + "\")\n"
                  "module(load=\"imtcp\")\n"
                  "input(type=\"imtcp\" port=\""
                + QByteArray::number(port)
                + "\" address=\"127.0.0.1\")\n"
                  "template(name=\"kept\" type=\"string\" string=\"%msgid% %structured-data% %msg%\\n\")\n"
                  "*.* action(type=\"omfile\" file=\""
                + outFile().toUtf8() + "\" template=\"kept\")\n");
        f.close();
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(kRsyslogd,
                      {QStringLiteral("-n"), QStringLiteral("-f"), conf, QStringLiteral("-i"),
                       dir.filePath(QStringLiteral("rsyslogd.pid"))});
        if (!process.waitForStarted())
            return false;
        // Up once its port takes a connection.
        return QTest::qWaitFor(
                [this] {
                    QTcpSocket s;
                    s.connectToHost(QHostAddress::LocalHost, port);
                    return s.waitForConnected(200);
                },
                kWait);
    }
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished();
    }
    QByteArrayList lines() const
    {
        QFile f(outFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QByteArrayList out = f.readAll().split('\n');
        if (!out.isEmpty() && out.last().isEmpty())
            out.removeLast();
        return out;
    }

    QTemporaryDir dir;
    quint16 port = 0;
    QProcess process;
};

// The stream's line numbers in the order the collector wrote them.
QList<int> streamNumbers(const QByteArrayList &lines)
{
    QList<int> out;
    for (const QByteArray &l : lines)
        if (l.startsWith("line ")) {
            const int n = console::streamNumber(l);
            if (n > 0)
                out.append(n);
        }
    return out;
}

int distinctCount(const QList<int> &numbers) { return int(QSet<int>(numbers.cbegin(), numbers.cend()).size()); }

HostScript streamAfterConmon(int count)
{
    HostScript script;
    script.userIdQuestion = "Enter user-id/password:\r\n";
    script.streamStart = HostScript::StreamStart::OnConmon;
    script.streamPaceMs = 2;
    script.streamCount = count;
    script.streamDurationMs = count * 2;
    return script;
}

} // namespace

class TestSyslogRsyslog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void everyLineInOrderWithStructuredData();
    void collectorRestartLosesNothingWithinBuffer();
    void smallBufferReportsDropped();

private:
    // A CONMON session of `host` whose options name `collector`.
    Session *conmonSession(TestHost &host, quint16 collectorPort);
    std::unique_ptr<test::SessionRig> m_rig;
    QTemporaryDir m_busDir;
};

void TestSyslogRsyslog::initTestCase()
{
    if (!QFile::exists(kRsyslogd)) {
        if (qEnvironmentVariableIsSet("TOLVEK_REQUIRE_RSYSLOG"))
            QFAIL("rsyslogd is required (TOLVEK_REQUIRE_RSYSLOG) but /usr/sbin/rsyslogd is missing");
        QSKIP("/usr/sbin/rsyslogd is not installed");
    }
    qputenv("TZ", "UTC");
    tzset();
    qputenv("TOLVEK_TIMER_SCALE", "0.01");
    qputenv("TOLVEK_BUS_DIR", m_busDir.path().toLocal8Bit());
}

Session *TestSyslogRsyslog::conmonSession(TestHost &host, quint16 collectorPort)
{
    m_rig = std::make_unique<test::SessionRig>(QList<QPair<QByteArray, int>>{{"m_iInterval2", 1}});
    if (collectorPort) {
        Profile::writeString("TOLVEK.INI", "Options", "SyslogCollector",
                             "127.0.0.1:" + QByteArray::number(collectorPort));
        Profile::writeString("TOLVEK.INI", "Options", "SyslogLines", "all");
    }
    m_rig->conmonLogon(host.serverPort());
    return m_rig->newView();
}

void TestSyslogRsyslog::everyLineInOrderWithStructuredData()
{
    Rsyslog collector;
    QVERIFY(collector.start());
    constexpr int kLines = 1000;
    TestHost host(streamAfterConmon(kLines));
    QVERIFY(host.listen());
    Session *v = conmonSession(host, collector.port);
    QVERIFY(host.waitForStatement("@CONMON", kWait));
    QVERIFY(host.waitForStreamFinished(0, kWait));
    QTRY_COMPARE_WITH_TIMEOUT(streamNumbers(collector.lines()).size(), kLines, kWait);
    QList<int> expected;
    for (int i = 1; i <= kLines; ++i)
        expected.append(i);
    QCOMPARE(streamNumbers(collector.lines()), expected);
    // Each line names its host and session; the console text is the message.
    const QByteArray hostSpec = "127.0.0.1:" + QByteArray::number(host.serverPort());
    bool seen = false;
    for (const QByteArray &l : collector.lines()) {
        if (console::streamNumber(l) != 1)
            continue;
        seen = true;
        QVERIFY2(l.startsWith("line [tolvek@32473 host=\"" + hostSpec + "\" session=\"CONMON (USER1-" + hostSpec
                              + ")\""),
                 l.constData());
        QVERIFY2(l.contains(" kind=\"line\"] STREAM 000001 STEADY CONSOLE OUTPUT"), l.constData());
    }
    QVERIFY(seen);
    Q_UNUSED(v);
    m_rig.reset();
}

void TestSyslogRsyslog::collectorRestartLosesNothingWithinBuffer()
{
    Rsyslog collector;
    QVERIFY(collector.start());
    constexpr int kLines = 3000; // six seconds of stream
    TestHost host(streamAfterConmon(kLines));
    QVERIFY(host.listen());
    conmonSession(host, collector.port);
    QVERIFY(host.waitForStatement("@CONMON", kWait));
    QTRY_VERIFY_WITH_TIMEOUT(streamNumbers(collector.lines()).size() > 300, kWait);
    collector.stop();
    const int before = int(streamNumbers(collector.lines()).size());
    QTest::qWait(1500);
    QVERIFY(collector.start());
    QVERIFY(host.waitForStreamFinished(0, kWait));
    QTRY_COMPARE_WITH_TIMEOUT(distinctCount(streamNumbers(collector.lines())), kLines, kWait);
    // In order; a line the stopped collector may have taken just before it went can come again.
    const QList<int> got = streamNumbers(collector.lines());
    QVERIFY(before < kLines / 2);
    int highest = 0;
    for (int n : got) {
        if (n > highest) {
            QCOMPARE(n, highest + 1);
            highest = n;
        }
    }
    QCOMPARE(highest, kLines);
    QVERIFY2(got.size() - kLines < 50, qPrintable(QString::number(got.size() - kLines)));
    for (const QByteArray &l : collector.lines())
        QVERIFY2(!l.startsWith("dropped "), l.constData());
    m_rig.reset();
}

void TestSyslogRsyslog::smallBufferReportsDropped()
{
    Rsyslog collector;
    QVERIFY(collector.start());
    constexpr int kLines = 2500;
    TestHost host(streamAfterConmon(kLines));
    QVERIFY(host.listen());
    Session *v = conmonSession(host, 0);
    // A sink of its own with room for 200 lines.
    SyslogSink::Settings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = collector.port;
    s.allLines = true;
    s.maxMessages = 200;
    SyslogSink sink(s);
    QObject::connect(v, &Session::consoleEvent, &sink, &SyslogSink::post);
    QVERIFY(host.waitForStatement("@CONMON", kWait));
    QTRY_VERIFY_WITH_TIMEOUT(streamNumbers(collector.lines()).size() > 200, kWait);
    collector.stop();
    QTest::qWait(1500); // about 750 lines while it is away
    QVERIFY(collector.start());
    QVERIFY(host.waitForStreamFinished(0, kWait));
    QTRY_VERIFY_WITH_TIMEOUT(
            !streamNumbers(collector.lines()).isEmpty() && streamNumbers(collector.lines()).last() == kLines, kWait);
    const QByteArrayList lines = collector.lines();
    qsizetype at = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith("dropped "))
            at = i;
    QVERIFY(at > 0);
    const QByteArray notice = lines[at];
    static const QRegularExpression pattern(
            QStringLiteral("^dropped \\[tolvek@32473 kind=\"dropped\" count=\"(\\d+)\"\\] (\\d+) console lines "
                           "dropped while the collector was away$"));
    const QRegularExpressionMatch m = pattern.match(QString::fromUtf8(notice));
    QVERIFY2(m.hasMatch(), notice.constData());
    const int dropped = m.captured(1).toInt();
    QCOMPARE(m.captured(2).toInt(), dropped);
    QVERIFY(dropped > 100);
    // The lines missing are the ones reported, and the rest came in order.
    const QList<int> got = streamNumbers(lines);
    const QSet<int> distinct(got.cbegin(), got.cend());
    // The lines missing are about the ones reported: lines on their way when the collector
    // went can be counted though it took them, or lost though not counted (a few dozen).
    const int missing = kLines - int(distinct.size());
    QVERIFY2(qAbs(missing - dropped) <= 60,
             qPrintable(QStringLiteral("missing %1, reported %2").arg(missing).arg(dropped)));
    QList<int> after;
    for (qsizetype i = at + 1; i < lines.size(); ++i)
        if (const int n = console::streamNumber(lines[i]); n > 0)
            after.append(n);
    for (qsizetype i = 1; i < after.size(); ++i)
        QCOMPARE(after[i], after[i - 1] + 1);
    QCOMPARE(after.last(), kLines);
    QObject::disconnect(v, nullptr, &sink, nullptr);
    m_rig.reset();
}

QTEST_GUILESS_MAIN(TestSyslogRsyslog)
#include "test_syslog_rsyslog.moc"
