// The log collector's messages and their way out: the message text and its frame,
// the bounded queue while the collector is away (order kept, the oldest dropped and
// counted), and the console events a CONMON session gives for what its host sends.
#include "TestHost.h"
#include "TestSupport.h"
#include "TestTls.h"
#include "alerts/SyslogSink.h"
#include "app/Application.h"
#include "platform/Clock.h"
#include "platform/Options.h"
#include "platform/Profile.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>
#include <QtTest>

using namespace tolvek;
using namespace tolvek::testhost;

Q_DECLARE_METATYPE(tolvek::ConsoleEvent)

namespace {

// Time limit in milliseconds for every wait on sockets, screens and events.
constexpr int kWait = 10000;

// Frames "LEN SP MSG" off the front of `buffer`; what is not yet whole stays.
QByteArrayList takeFrames(QByteArray &buffer)
{
    // Reads octet-counted frames, a decimal length, a blank and then that many bytes. Example: "3
    // abc5 hel" gives "abc" and leaves "5 hel", since five bytes are needed but only three remain.
    // A leading blank, no blank or a non-numeric length stops the loop with the buffer untouched.
    QByteArrayList out;
    for (;;) {
        const qsizetype sp = buffer.indexOf(' ');
        if (sp <= 0)
            break;
        bool ok = false;
        const qsizetype len = buffer.left(sp).toLongLong(&ok);
        if (!ok || buffer.size() < sp + 1 + len)
            break;
        out.append(buffer.mid(sp + 1, len));
        buffer.remove(0, sp + 1 + len);
    }
    return out;
}

// The text after the structured data.
QByteArray messageText(const QByteArray &message)
{
    // The first "] " ends the structured data; a message with none, such as one without MSG, gives
    // an empty text.
    const qsizetype end = message.indexOf("] ");
    return end < 0 ? QByteArray() : message.mid(end + 2);
}

// A collector stand-in: accepts connections and keeps every frame, in order.
class Collector : public QObject {
public:
    bool listen(quint16 port = 0)
    {
        // Port 0 lets the system pick a free port, and serverPort reports it. Every connection
        // appends to the one shared buffer, so frames from several sockets would mix.
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                sockets.append(s);
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    buffer += s->readAll();
                    frames += takeFrames(buffer);
                });
            }
        });
        return server.listen(QHostAddress::LocalHost, port);
    }
    QTcpServer server;
    QList<QTcpSocket *> sockets;
    QByteArray buffer;
    QByteArrayList frames;
};

// The host's greeting and sign-on question are in, the question's line closed: what
// the host sends next stands on lines of its own.
bool greeted(TestHost &host, Session &v)
{
    // The CRLF closes the sign-on question's line. The second wait ends once the last line no
    // longer holds the prompt.
    if (!QTest::qWaitFor([&] { return test::screen(v).contains("Enter user-id"); }, kWait))
        return false;
    host.send("\r\n");
    return QTest::qWaitFor([&] { return !v.lines().at(v.lastLine()).contains("Enter user-id"); }, kWait);
}

// A session of its own rig and a test host, with the console events it tells.
struct EventSession {
    // rig is declared before v so it exists when newView runs during v's initialisation.
    test::SessionRig rig;
    TestHost host;
    Session *v = rig.newView();
    QList<ConsoleEvent> events;

    EventSession()
    {
        // Using v as the context object drops the connection when the session goes.
        QObject::connect(v, &Session::consoleEvent, v, [this](const ConsoleEvent &e) { events.append(e); });
    }
    // Connected and greeted: what the host sends next stands on lines of its own.
    bool connect()
    {
        if (!host.listen())
            return false;
        v->connectTo("127.0.0.1", host.serverPort());
        // connected alone is not enough: greeted also waits until the host's next text stands on
        // lines of its own.
        return QTest::qWaitFor([this] { return v->connected(); }, kWait) && greeted(host, *v);
    }
};

// The same over TLS, with a certificate for localhost signed by the test's CA A.
class TlsCollector : public QObject {
public:
    bool listen(const QSslConfiguration &config)
    {
        server.setSslConfiguration(config);
        // Unlike Collector it keeps no list of sockets; frames only arrive after a finished
        // handshake.
        QObject::connect(&server, &QSslServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection())
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    buffer += s->readAll();
                    frames += takeFrames(buffer);
                });
        });
        // Both signals count as a failure, so a refused handshake is seen whichever way the server
        // reports it.
        QObject::connect(&server, &QSslServer::handshakeInterruptedOnError, this, [this] { ++failures; });
        QObject::connect(&server, &QSslServer::errorOccurred, this, [this] { ++failures; });
        return server.listen(QHostAddress::LocalHost);
    }
    QSslServer server;
    QByteArray buffer;
    QByteArrayList frames;
    int failures = 0;
};

quint16 freePort()
{
    // The server closes when s leaves scope, so nothing listens on the returned port until a
    // Collector takes it.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

ConsoleEvent lineEvent(const QByteArray &text)
{
    // Every line event shares one session name and one fixed UTC local time, so only the text and
    // the kind differ between the frames.
    ConsoleEvent e;
    e.text = text;
    e.session = "CONMON (USER1-host)";
    e.localTime = QDateTime(QDate(2026, 12, 17), QTime(8, 0, 0), QTimeZone::utc());
    return e;
}

} // namespace

class TestSyslog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void formatsMessage_data();
    void formatsMessage();
    void framesByOctets();
    void settingsFromOptions_data();
    void settingsFromOptions();
    void eventsOnlyLeaveLinesOut();
    void sendsInOrderOnceCollectorAppears();
    void fullQueueDropsOldestAndSaysHowMany_data();
    void fullQueueDropsOldestAndSaysHowMany();
    void tlsChecksTheCollector_data();
    void tlsChecksTheCollector();
    void receivedLinesGiveEvents_data();
    void receivedLinesGiveEvents();
    void replayedLineKeepsHostTime();
    void connectionLostAndRestored();
    void jobEndCarriesItsErrors_data();
    void jobEndCarriesItsErrors();
    void optionsConnectTheCollector();

private:
    QTemporaryDir m_busDir; // no sibling editor answers the job's end
};

void TestSyslog::initTestCase()
{
    // Registered so ConsoleEvent can serve as test data and travel through queued signals.
    qRegisterMetaType<ConsoleEvent>();
    // Both variables are set before any session is made, so every test in the run sees them.
    qputenv("TOLVEK_TIMER_SCALE", "0.5");
    qputenv("TOLVEK_BUS_DIR", m_busDir.path().toLocal8Bit());
}

void TestSyslog::formatsMessage_data()
{
    QTest::addColumn<ConsoleEvent>("event");
    QTest::addColumn<QByteArray>("expected");

    ConsoleEvent full;
    full.kind = ConsoleEvent::Kind::Question;
    full.host = "mf1.example";
    full.session = "CONMON (USER1-\"mf1\")";
    full.runId = "RUN003";
    full.runName = "A]B\\C";
    full.messageNumber = "4";
    full.hostTime = "12:34:56";
    full.localTime = QDateTime(QDate(2026, 12, 17), QTime(22, 5, 6, 789), QTimeZone(3600));
    full.text = "RUN003 4   MYRUN  ANSWER FORMAT Y/N";
    // PRI is facility times eight plus severity with facility local0 (16): 133 is a notice, 134
    // info and 132 a warning. A question is a notice. Inside quoted values the double quote, the
    // backslash and ']' each get a backslash.
    QTest::newRow("all fields, escaped, +01:00")
            << full
            << QByteArray("<133>1 2026-12-17T22:05:06.789+01:00 mybox tolvek 4242 question [tolvek@32473 "
                          "host=\"mf1.example\" session=\"CONMON (USER1-\\\"mf1\\\")\" runId=\"RUN003\" "
                          "runName=\"A\\]B\\\\C\" msgNo=\"4\" hostTime=\"12:34:56\" kind=\"question\"] "
                          "RUN003 4   MYRUN  ANSWER FORMAT Y/N");

    ConsoleEvent bare;
    bare.kind = ConsoleEvent::Kind::Line;
    // Zero milliseconds still print as ".000", and UTC prints as "Z".
    bare.localTime = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    bare.text = "PLAIN \xE9"; // Latin-1 from the host, UTF-8 on the wire
    // Empty fields are left out entirely; only kind is always written.
    QTest::newRow("empty fields left out, UTC")
            << bare
            << QByteArray("<134>1 2026-01-02T03:04:05.000Z mybox tolvek 4242 line [tolvek@32473 kind=\"line\"] "
                          "PLAIN \xC3\xA9");

    ConsoleEvent warn = bare;
    warn.kind = ConsoleEvent::Kind::Warning;
    // Five milliseconds print as ".005" and the offset of minus 5 h 30 min as "-05:30".
    warn.localTime = QDateTime(QDate(2026, 7, 1), QTime(23, 59, 59, 5), QTimeZone(-(5 * 3600 + 30 * 60)));
    warn.text = "SYSTEM ERR 42";
    QTest::newRow("warning, -05:30")
            << warn
            << QByteArray("<132>1 2026-07-01T23:59:59.005-05:30 mybox tolvek 4242 warning [tolvek@32473 "
                          "kind=\"warning\"] SYSTEM ERR 42");

    ConsoleEvent lost = bare;
    lost.kind = ConsoleEvent::Kind::ConnectionLost;
    lost.host = "mf1";
    // With no text the frame ends at "]" with no trailing blank.
    lost.text.clear();
    QTest::newRow("no text: no MSG")
            << lost
            << QByteArray("<132>1 2026-01-02T03:04:05.000Z mybox tolvek 4242 connection-lost [tolvek@32473 "
                          "host=\"mf1\" kind=\"connection-lost\"]");

    ConsoleEvent jobFailed = bare;
    jobFailed.kind = ConsoleEvent::Kind::JobEnd;
    // A job end's severity comes from its error flag: 4 with an error, 5 without, the same pair
    // severity() gives in jobEndCarriesItsErrors.
    jobFailed.error = true;
    jobFailed.text = "Batch job ended: IO ERROR";
    QTest::newRow("failed job is a warning")
            << jobFailed
            << QByteArray("<132>1 2026-01-02T03:04:05.000Z mybox tolvek 4242 job-end [tolvek@32473 "
                          "kind=\"job-end\"] Batch job ended: IO ERROR");
    ConsoleEvent jobOk = jobFailed;
    jobOk.error = false;
    jobOk.text = "Batch job ended";
    QTest::newRow("job without error is a notice")
            << jobOk
            << QByteArray("<133>1 2026-01-02T03:04:05.000Z mybox tolvek 4242 job-end [tolvek@32473 "
                          "kind=\"job-end\"] Batch job ended");
    ConsoleEvent abort = bare;
    abort.kind = ConsoleEvent::Kind::RunAbort;
    abort.runName = "BADRUN";
    abort.text = "RUN002     BADRUN ABORT FIN";
    QTest::newRow("run abort is a warning")
            << abort
            << QByteArray("<132>1 2026-01-02T03:04:05.000Z mybox tolvek 4242 run-abort [tolvek@32473 "
                          "runName=\"BADRUN\" kind=\"run-abort\"] RUN002     BADRUN ABORT FIN");
}

void TestSyslog::formatsMessage()
{
    QFETCH(ConsoleEvent, event);
    QFETCH(QByteArray, expected);
    // Origin gives the HOSTNAME and PROCID fields, here "mybox" and 4242.
    QCOMPARE(SyslogSink::format(event, SyslogSink::Origin{"mybox", 4242}), expected);
}

void TestSyslog::framesByOctets()
{
    // A frame is the message's octet count in decimal, a blank and the message.
    QCOMPARE(SyslogSink::frame("abc"), QByteArray("3 abc"));
    // Octets, not characters: "é" is two in UTF-8.
    const QByteArray m = SyslogSink::format(lineEvent("\xE9"), SyslogSink::Origin{"h", 1});
    const QByteArray framed = SyslogSink::frame(m);
    // m.size() counts bytes, so the two-byte UTF-8 form of the one Latin-1 character is what the
    // length covers.
    QVERIFY(framed.startsWith(QByteArray::number(m.size()) + ' '));
    QVERIFY(m.endsWith("\xC3\xA9"));
    // An empty message still gets its length and blank.
    QCOMPARE(SyslogSink::frame(QByteArray()), QByteArray("0 "));
}

void TestSyslog::settingsFromOptions_data()
{
    QTest::addColumn<QByteArray>("collector");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("allLines");
    // An empty collector means logging is off, so settingsFrom returns false.
    QTest::newRow("off") << QByteArray("") << false << QByteArray("events") << false << QString() << 0 << false;
    QTest::newRow("host:port") << QByteArray("logs.example:1514") << false << QByteArray("all") << true
                               << QString("logs.example") << 1514 << true;
    // Without a port the default is 514 in plain text and 6514 with TLS; "ALL" shows the lines
    // word is read regardless of case.
    QTest::newRow("plain default port") << QByteArray("logs.example") << false << QByteArray("events") << true
                                        << QString("logs.example") << 514 << false;
    QTest::newRow("TLS default port") << QByteArray("logs.example") << true << QByteArray("ALL") << true
                                      << QString("logs.example") << 6514 << true;
    // The brackets of an IPv6 address are stripped from the host.
    QTest::newRow("IPv6") << QByteArray("[::1]:601") << false << QByteArray("events") << true << QString("::1") << 601
                          << false;
    // A port above 65535 makes the settings invalid.
    QTest::newRow("bad port") << QByteArray("logs.example:99999") << false << QByteArray("events") << false << QString()
                              << 0 << false;
}

void TestSyslog::settingsFromOptions()
{
    QFETCH(QByteArray, collector);
    QFETCH(bool, tls);
    QFETCH(QByteArray, lines);
    QFETCH(bool, valid);
    Options o;
    o.m_syslogCollector = collector;
    o.m_syslogTls = tls;
    o.m_syslogLines = lines;
    SyslogSink::Settings s;
    // The returned validity is checked first; the filled fields are only compared when valid.
    QCOMPARE(SyslogSink::settingsFrom(o, s), valid);
    if (!valid)
        return;
    QTEST(s.host, "host");
    QTEST(int(s.port), "port");
    QTEST(s.allLines, "allLines");
    QCOMPARE(s.tls, tls);
}

void TestSyslog::eventsOnlyLeaveLinesOut()
{
    Collector c;
    QVERIFY(c.listen());
    SyslogSink::Settings s;
    s.host = "127.0.0.1";
    s.port = c.server.serverPort();
    SyslogSink sink(s);
    // allLines is left off, so the two plain lines must not be sent and only the warning goes out.
    sink.post(lineEvent("LINE ONE"));
    ConsoleEvent w = lineEvent("SYSTEM ERR 1");
    w.kind = ConsoleEvent::Kind::Warning;
    sink.post(w);
    sink.post(lineEvent("LINE TWO"));
    QTRY_COMPARE_WITH_TIMEOUT(c.frames.size(), 1, kWait);
    // The extra wait catches any frame sent late, which would make the count two or more.
    QTest::qWait(100);
    QCOMPARE(c.frames.size(), 1);
    QCOMPARE(messageText(c.frames[0]), QByteArray("SYSTEM ERR 1"));
}

void TestSyslog::sendsInOrderOnceCollectorAppears()
{
    const quint16 port = freePort();
    SyslogSink::Settings s;
    s.host = "127.0.0.1";
    s.port = port;
    s.allLines = true;
    SyslogSink sink(s);
    // Nobody listens yet: everything waits, nothing blocks.
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 500; ++i)
        sink.post(lineEvent("LINE " + QByteArray::number(i)));
    QVERIFY(t.elapsed() < 1000);
    // The link stays down and every message waits in the queue.
    QTRY_VERIFY_WITH_TIMEOUT(!sink.linkUp() && sink.queued() == 500, kWait);
    Collector c;
    QVERIFY(c.listen(port));
    QTRY_COMPARE_WITH_TIMEOUT(c.frames.size(), 500, kWait);
    for (int i = 0; i < 500; ++i)
        QCOMPARE(messageText(c.frames[i]), "LINE " + QByteArray::number(i));
    // Lines go straight on once the link is up.
    sink.post(lineEvent("AFTER"));
    QTRY_COMPARE_WITH_TIMEOUT(c.frames.size(), 501, kWait);
    QCOMPARE(messageText(c.frames.last()), QByteArray("AFTER"));
}

void TestSyslog::fullQueueDropsOldestAndSaysHowMany_data()
{
    QTest::addColumn<int>("maxMessages");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<int>("kept");
    QTest::newRow("message bound") << 30 << 1000000 << 30;
    // Each framed line is a little over 100 bytes: about 20 fit in 2 200.
    QTest::newRow("byte bound") << 10000 << 2200 << -1;
}

void TestSyslog::fullQueueDropsOldestAndSaysHowMany()
{
    QFETCH(int, maxMessages);
    QFETCH(int, maxBytes);
    QFETCH(int, kept);
    const quint16 port = freePort();
    SyslogSink::Settings s;
    s.host = "127.0.0.1";
    s.port = port;
    s.allLines = true;
    s.maxMessages = maxMessages;
    s.maxBytes = maxBytes;
    SyslogSink sink(s);
    constexpr int kSent = 100;
    for (int i = 0; i < kSent; ++i)
        sink.post(lineEvent("LINE " + QByteArray::number(i).rightJustified(3, '0')));
    if (kept < 0)
        kept = int(sink.queued());
    // The bound really dropped lines but kept more than a handful.
    QVERIFY(kept > 5 && kept < kSent);
    QCOMPARE(int(sink.queued()), kept);
    QCOMPARE(sink.droppedPending(), qint64(kSent - kept));
    Collector c;
    QVERIFY(c.listen(port));
    // One frame more than kept arrives: the drop notice comes first.
    QTRY_COMPARE_WITH_TIMEOUT(c.frames.size(), kept + 1, kWait);
    // The count first, as a message of its own, then the newest lines in order.
    QVERIFY2(c.frames[0].contains(" dropped ["), c.frames[0].constData());
    QCOMPARE(messageText(c.frames[0]),
             QByteArray::number(kSent - kept) + " console lines dropped while the collector was away");
    // The notice is a warning, PRI 132, and its text gives the dropped count.
    QVERIFY(c.frames[0].startsWith("<132>1 "));
    for (int i = 0; i < kept; ++i)
        QCOMPARE(messageText(c.frames[i + 1]), "LINE " + QByteArray::number(kSent - kept + i).rightJustified(3, '0'));
    // Sending the notice resets the dropped count.
    QCOMPARE(sink.droppedPending(), qint64(0));
}

void TestSyslog::tlsChecksTheCollector_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("otherCa");
    QTest::addColumn<bool>("otherName");
    QTest::newRow("trusted CA, right name") << true << false << false;
    QTest::newRow("other CA") << false << true << false;
    QTest::newRow("certificate of another name") << false << false << true;
}

void TestSyslog::tlsChecksTheCollector()
{
    QFETCH(bool, trusted);
    QFETCH(bool, otherCa);
    QFETCH(bool, otherName);
    // Without a TLS backend the case is skipped instead of failing.
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS library");
    QTemporaryDir certs;
    QString error;
    QVERIFY2(test::TestTls::make(certs.path(), &error), qPrintable(error));
    TlsCollector c;
    const QString dir = certs.path();
    QVERIFY(c.listen(
            otherName ? test::TestTls::serverConfig(test::TestTls::otherCert(dir), test::TestTls::otherKey(dir))
                      : test::TestTls::serverConfig(test::TestTls::localCert(dir), test::TestTls::localKey(dir))));
    SyslogSink::Settings s;
    // The name "localhost" is what the server's certificate is checked against; with otherCert it
    // no longer matches.
    s.host = QStringLiteral("localhost");
    s.port = c.server.serverPort();
    s.tls = true;
    // caFile picks the one CA the sink trusts: A signs the server's certificates, B does not.
    s.caFile = otherCa ? test::TestTls::caB(dir) : test::TestTls::caA(dir);
    SyslogSink sink(s);
    ConsoleEvent w = lineEvent("SYSTEM ERR 7");
    w.kind = ConsoleEvent::Kind::Warning;
    sink.post(w);
    if (trusted) {
        QTRY_COMPARE_WITH_TIMEOUT(c.frames.size(), 1, kWait);
        QCOMPARE(messageText(c.frames[0]), QByteArray("SYSTEM ERR 7"));
        QVERIFY(sink.linkUp());
        return;
    }
    // Refused: never sent in the clear, kept for a collector it can trust.
    QTRY_VERIFY_WITH_TIMEOUT(c.failures > 0, kWait);
    // The extra wait lets a frame sent by mistake arrive before the checks below.
    QTest::qWait(200);
    QVERIFY(c.frames.isEmpty());
    // The raw buffer is searched as well, so even a partial cleartext copy of the message fails
    // the test.
    QVERIFY(!c.buffer.contains("SYSTEM ERR"));
    QVERIFY(!sink.linkUp());
    // The refused message is still queued.
    QCOMPARE(sink.queued(), qsizetype(1));
}

void TestSyslog::receivedLinesGiveEvents_data()
{
    QTest::addColumn<bool>("timeStamp");
    QTest::addColumn<bool>("split");
    QTest::newRow("stamps on") << true << false;
    QTest::newRow("stamps off") << false << false;
    QTest::newRow("stamps on, split reads") << true << true;
    QTest::newRow("stamps off, split reads") << false << true;
}

void TestSyslog::receivedLinesGiveEvents()
{
    QFETCH(bool, timeStamp);
    QFETCH(bool, split);
    EventSession s;
    TestHost &host = s.host;
    Session *v = s.v;
    QList<ConsoleEvent> &events = s.events;
    // Time stamps are set before connecting, so the session reads the host's lines under that
    // option from the start.
    SessionTestAccess::options(*v).m_timeStamp = timeStamp;
    QVERIFY(s.connect());
    // CONMON is switched on only after the greeting, so the greeting's lines give no events.
    SessionTestAccess::automation(*v).m_conmon = true;
    // A fixed clock makes every event's localTime this exact second, checked below.
    Clock::setFixed(1800000000);
    // With split, the line is sent in two pieces with a pause of 80 ms, so the session reads the
    // first piece on its own before the rest and CRLF.
    const auto sendLine = [&](const QByteArray &line, int cut) {
        if (!split || cut <= 0) {
            host.send(line + "\r\n");
            return;
        }
        host.send(line.left(cut));
        QTest::qWait(80); // read on its own
        host.send(line.mid(cut) + "\r\n");
    };
    events.clear();
    sendLine("RUN001     MYRUN  START", 0);
    sendLine("RUN003 4   MYRUN  ANSWER FORMAT Y/N", 21);
    sendLine("SYSTEM ERR 42 DISK FULL", 9);
    sendLine("RUN001     MYRUN  FIN   DONE", 0);
    sendLine("RUN002     BADRUN ABORT FIN", 0);
    sendLine("PLAIN CONSOLE LINE", 0);
    sendLine("END MARK", 0);
    // END MARK is sent last, so once its event arrives all earlier ones are in.
    QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty() && events.last().text == "END MARK", kWait);
    // The system clock comes back before the checks, so a failing compare does not leave the clock
    // fixed.
    Clock::useSystem();

    QList<QPair<QByteArray, QByteArray>> got;
    for (const ConsoleEvent &e : events)
        got.append({ConsoleEvent::kindName(e.kind), e.text});
    // Every line first gives a "line" event and then its own kind. The ABORT FIN gives both a
    // warning and a run-abort, and "FIN   DONE" is a run end.
    const QList<QPair<QByteArray, QByteArray>> expected = {
            {"line", "RUN001     MYRUN  START"},
            {"run-start", "RUN001     MYRUN  START"},
            {"line", "RUN003 4   MYRUN  ANSWER FORMAT Y/N"},
            {"question", "RUN003 4   MYRUN  ANSWER FORMAT Y/N"},
            {"line", "SYSTEM ERR 42 DISK FULL"},
            {"warning", "SYSTEM ERR 42 DISK FULL"},
            {"line", "RUN001     MYRUN  FIN   DONE"},
            {"run-end", "RUN001     MYRUN  FIN   DONE"},
            {"line", "RUN002     BADRUN ABORT FIN"},
            {"warning", "RUN002     BADRUN ABORT FIN"},
            {"run-abort", "RUN002     BADRUN ABORT FIN"},
            {"line", "PLAIN CONSOLE LINE"},
            {"line", "END MARK"},
    };
    QCOMPARE(got, expected);
    for (const ConsoleEvent &e : events) {
        QCOMPARE(e.host, QByteArray("127.0.0.1"));
        QCOMPARE(e.localTime, QDateTime::fromSecsSinceEpoch(1800000000));
        // Live lines carry no host time, whatever the time-stamp option.
        QVERIFY(e.hostTime.isEmpty());
    }
    QCOMPARE(events[1].runId, QByteArray("RUN001"));
    QCOMPARE(events[1].runName, QByteArray("MYRUN"));
    QCOMPARE(events[3].messageNumber, QByteArray("4"));
    QCOMPARE(events[3].runId, QByteArray("RUN003"));
    // Only the question event carries the message number; the plain line event of the same text
    // does not.
    QVERIFY(events[2].messageNumber.isEmpty());
    QCOMPARE(events[7].runName, QByteArray("MYRUN"));
    QCOMPARE(events[10].runName, QByteArray("BADRUN"));
    QCOMPARE(events[10].runId, QByteArray("RUN002"));
}

void TestSyslog::replayedLineKeepsHostTime()
{
    EventSession s;
    TestHost &host = s.host;
    Session *v = s.v;
    QList<ConsoleEvent> &events = s.events;
    QVERIFY(s.connect());
    SessionTestAccess::automation(*v).m_conmon = true;
    // In an interval the leading " 12:34:56 " is read as the host's time and taken off the text.
    SessionTestAccess::output(*v).m_inInterval = true;
    host.send(" 12:34:56 RUN009     OLDRUN START\r\n");
    // Two events are expected: the line, then its run start.
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, kWait);
    QCOMPARE(events[0].hostTime, QByteArray("12:34:56"));
    QCOMPARE(events[0].text, QByteArray("RUN009     OLDRUN START"));
    QCOMPARE(events[1].kind, ConsoleEvent::Kind::RunStart);
    QCOMPARE(events[1].runName, QByteArray("OLDRUN"));
}

void TestSyslog::connectionLostAndRestored()
{
    EventSession s;
    TestHost &host = s.host;
    Session *v = s.v;
    QList<ConsoleEvent> &events = s.events;
    QVERIFY(s.connect());
    // The first connect gives no ConnectionRestored event.
    QVERIFY(events.isEmpty()); // the first connect is no return
    host.disconnectClients();
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, kWait);
    QCOMPARE(events[0].kind, ConsoleEvent::Kind::ConnectionLost);
    QCOMPARE(events[0].host, QByteArray("127.0.0.1"));
    v->reconnect();
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, kWait);
    QCOMPARE(events[1].kind, ConsoleEvent::Kind::ConnectionRestored);
}

void TestSyslog::jobEndCarriesItsErrors_data()
{
    QTest::addColumn<QByteArray>("errors");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("clean") << QByteArray() << QByteArray("Batch job ended");
    QTest::newRow("host errors") << QByteArray("IO ERROR 12") << QByteArray("Batch job ended: IO ERROR 12");
}

void TestSyslog::jobEndCarriesItsErrors()
{
    QFETCH(QByteArray, errors);
    QFETCH(QByteArray, text);
    test::SessionRig rig;
    Session *v = rig.newView();
    QList<ConsoleEvent> events;
    QObject::connect(v, &Session::consoleEvent, v, [&events](const ConsoleEvent &e) { events.append(e); });
    SessionTestAccess::interp(*v).m_runErrors = errors;
    // NotifyFinished sends JobEnd at once, so the count is checked without a wait. The text is
    // "Batch job ended", followed by ": " and the errors when there are any.
    SessionTestAccess::batch(*v).NotifyFinished();
    QCOMPARE(events.size(), 1);
    QCOMPARE(events[0].kind, ConsoleEvent::Kind::JobEnd);
    QCOMPARE(events[0].error, !errors.isEmpty());
    QCOMPARE(events[0].text, text);
    QCOMPARE(SyslogSink::severity(events[0]), errors.isEmpty() ? 5 : 4);
}

void TestSyslog::optionsConnectTheCollector()
{
    // With the collector set in the options a session connects to the shared sink.
    Collector c;
    QVERIFY(c.listen());
    test::SessionRig rig;
    // The options are written before newView, so the new session connects to the collector.
    Profile::writeString("TOLVEK.INI", "Options", "SyslogCollector",
                         "127.0.0.1:" + QByteArray::number(c.server.serverPort()));
    Profile::writeString("TOLVEK.INI", "Options", "SyslogLines", "all");
    TestHost host;
    QVERIFY(host.listen());
    Session *v = rig.newView();
    v->connectTo("127.0.0.1", host.serverPort());
    QTRY_VERIFY_WITH_TIMEOUT(v->connected(), kWait);
    QVERIFY(greeted(host, *v));
    SessionTestAccess::automation(*v).m_conmon = true;
    // With SyslogLines set to all, a plain console line is sent.
    host.send("FIRST LINE TO COLLECTOR\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(c.frames.size(), 1, kWait);
    QCOMPARE(messageText(c.frames[0]), QByteArray("FIRST LINE TO COLLECTOR"));
    // Off in the options: the session lets go of the sink.
    Profile::writeString("TOLVEK.INI", "Options", "SyslogCollector", "");
    v->reloadOptions();
    host.send("NOT SENT\r\n");
    // NOT SENT reaches the screen, so it was received; the wait that follows gives a late frame
    // time to arrive.
    QTRY_VERIFY_WITH_TIMEOUT(test::screen(*v).contains("NOT SENT"), kWait);
    QTest::qWait(100);
    QCOMPARE(c.frames.size(), 1);
}

QTEST_GUILESS_MAIN(TestSyslog)
#include "test_syslog.moc"
