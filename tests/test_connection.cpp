// The connection against a scripted peer over real loopback TCP: negotiation
// answers byte for byte, text, zero bytes, lost connections and bursts.
#include "TestSupport.h"
#include "app/Application.h"
#include "platform/SessionTimers.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace tolvek;

namespace {
using test::bytes;
} // namespace

class TestConnection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void negotiationReplies_data();
    void negotiationReplies();
    void negotiationSplitAcrossReads();
    void zeroBytesShowAsDots();
    void hostClosesConnection();
    void unresolvableHost();
    void refusedConnection();
    void burstIsReadCompletely();
    void floodIsReadInTimeSlices_data();
    void floodIsReadInTimeSlices();
    void typedCharactersReachHost();
    void echoingHostShowsTypingOnce();
    void lostConnectionEndsWait();
    void nestedReadLosesNothing();
    void tcpPortDialog_data();
    void tcpPortDialog();
    void reconnectGoesToTheLastAddress();
    void captureFileNamedAfterTheHost();
    void readDelayAfterQuietOrRead_data();
    void readDelayAfterQuietOrRead();
    void echoShowsWithoutWaitingForReadDelay();
    void dialogHoldsReadsWithoutSpinning();

private:
    bool connectSession();
    QByteArray screen() const;
    QByteArray peerReceived(int atLeast);

    std::unique_ptr<test::TempSettings> m_settings;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<Session> m_view;
    QTcpServer m_server;
    QTcpSocket *m_peer = nullptr;
};

void TestConnection::init()
{
    m_settings.reset(); // its destructor clears the environment the new one sets
    m_settings = std::make_unique<test::TempSettings>();
    m_app = std::make_unique<Application>();
    m_view = std::make_unique<Session>(*m_app);
    SessionTestAccess::options(*m_view).m_interval2 = 1;
    SessionTestAccess::options(*m_view).m_filterOn = 0;
    m_view->OnInitialUpdate();
    QVERIFY(m_server.listen(QHostAddress::LocalHost));
}

void TestConnection::cleanup()
{
    m_view.reset();
    delete m_peer;
    m_peer = nullptr;
    m_server.close();
}

bool TestConnection::connectSession()
{
    m_app->m_nextHost = "127.0.0.1:" + QByteArray::number(m_server.serverPort());
    SessionTestAccess::conn(*m_view).ConnectToHost();
    if (!m_server.waitForNewConnection(5000))
        return false;
    m_peer = m_server.nextPendingConnection();
    // The connect is answered through the event loop.
    return QTest::qWaitFor([this] { return SessionTestAccess::conn(*m_view).isConnected(); }, 5000);
}

QByteArray TestConnection::screen() const
{
    QByteArray all;
    const LineStore &l = m_view->lines();
    for (int i = 0; i < l.size(); ++i)
        all += l.at(i) + "\n";
    return all;
}

QByteArray TestConnection::peerReceived(int atLeast)
{
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (got.size() < atLeast && t.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        got += m_peer->readAll();
    }
    // Anything that follows promptly belongs to the same answer.
    QTest::qWait(50);
    got += m_peer->readAll();
    return got;
}

// The capture file is named after the host connected to, once however often it connects.
void TestConnection::captureFileNamedAfterTheHost()
{
    const QByteArray before = SessionTestAccess::capture(*m_view).m_captureFile;
    QVERIFY(connectSession());
    const QByteArray spec = m_app->m_nextHost;
    QCOMPARE(SessionTestAccess::capture(*m_view).m_captureFile, spec + " " + before);
    SessionTestAccess::conn(*m_view).ConnectToHost();
    QCOMPARE(SessionTestAccess::capture(*m_view).m_captureFile, spec + " " + before);
}

void TestConnection::negotiationReplies_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("will echo") << bytes({255, 251, 1}) << bytes({255, 253, 1}) << QByteArray();
    QTest::newRow("will echo >") << bytes({255, 251, 1, '>'}) << bytes({255, 253, 1}) << QByteArray(">");
    QTest::newRow("will echo + 10 text") << bytes({255, 251, 1}) + "0123456789\r\n"
                                         << bytes({255, 253, 1}) << QByteArray("0123456789");
    QTest::newRow("wont echo") << bytes({255, 252, 1}) << bytes({255, 254, 1}) << QByteArray();
    QTest::newRow("dont echo") << bytes({255, 254, 1}) << bytes({255, 254, 1}) << QByteArray();
    QTest::newRow("do echo") << bytes({255, 253, 1}) << bytes({255, 253, 1}) << QByteArray();
    QTest::newRow("do terminal type") << bytes({255, 253, 24}) << bytes({255, 252, 24}) << QByteArray();
    QTest::newRow("text, embedded will echo, text") << "hello " + bytes({255, 251, 1}) + " world\r\n"
                                                    << bytes({255, 253, 1}) << QByteArray("hello  world");
    QTest::newRow("subnegotiation then do ttype") << bytes({255, 250, 24, 1, 255, 240, 255, 253, 24}) + "after\r\n"
                                                  << bytes({255, 252, 24}) << QByteArray("after");
}

void TestConnection::negotiationReplies()
{
    QFETCH(QByteArray, chunk);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, shown);
    QVERIFY(connectSession());
    m_peer->write(chunk);
    m_peer->flush();
    // Exactly the reply: host text is never sent back.
    QCOMPARE(peerReceived(reply.size()), reply);
    if (!shown.isEmpty())
        QTRY_VERIFY2(screen().contains(shown), screen().right(300).constData());
}

void TestConnection::negotiationSplitAcrossReads()
{
    QVERIFY(connectSession());
    m_peer->write("AB" + bytes({255}));
    m_peer->flush();
    QTRY_VERIFY(screen().contains("AB"));
    QTest::qWait(50); // the rest arrives as a read of its own
    m_peer->write(bytes({251, 1}) + "CD\r\n");
    m_peer->flush();
    QCOMPARE(peerReceived(3), bytes({255, 253, 1}));
    QTRY_VERIFY(screen().contains("ABCD"));
    QVERIFY(SessionTestAccess::conn(*m_view).hostEchoes());
}

void TestConnection::zeroBytesShowAsDots()
{
    QVERIFY(connectSession());
    m_peer->write(QByteArray("a\0b\0c\r\n", 7));
    m_peer->flush();
    QTRY_VERIFY(screen().contains("a.b.c"));
}

void TestConnection::hostClosesConnection()
{
    QVERIFY(connectSession());
    m_peer->write("last words\r\n");
    m_peer->flush();
    m_peer->disconnectFromHost();
    QTRY_VERIFY(screen().contains("Connection lost") || screen().contains("Connection broken"));
    // What the host sent before closing is still shown.
    QVERIFY(screen().contains("last words"));
    QVERIFY(!SessionTestAccess::conn(*m_view).isConnected());
}

void TestConnection::unresolvableHost()
{
    m_app->m_nextHost = "no-such-host.invalid";
    SessionTestAccess::conn(*m_view).ConnectToHost();
    QVERIFY2(screen().contains("Connect  no-such-host.invalid port 23   a"), screen().right(300).constData());
    QTRY_VERIFY_WITH_TIMEOUT(screen().contains("gethostbyname() failed.:"), 30000);
    QVERIFY(screen().contains("is the error. Try PING'ing above address no-such-host.invalid."));
}

void TestConnection::refusedConnection()
{
    const quint16 port = m_server.serverPort();
    m_server.close();
    m_app->m_nextHost = "127.0.0.1:" + QByteArray::number(port);
    SessionTestAccess::conn(*m_view).ConnectToHost();
    QTRY_VERIFY(screen().contains("Error:connect() failed"));
}

void TestConnection::burstIsReadCompletely()
{
    QVERIFY(connectSession());
    const int before = m_view->lastLine();
    QByteArray burst;
    for (int i = 0; i < 20000; ++i)
        burst += "CONSOLE LINE " + QByteArray::number(i) + " ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n";
    m_peer->write(burst);
    m_peer->flush();
    QTRY_VERIFY_WITH_TIMEOUT(m_view->lines().at(m_view->lastLine() - 1).contains("LINE 19999 "), 20000);
    QCOMPARE(m_view->lastLine(), before + 20000);
}

void TestConnection::floodIsReadInTimeSlices_data()
{
    QTest::addColumn<qint64>("sliceUs");
    // No time at all: every pass ends after its first read, so the count is exact.
    QTest::newRow("one read a pass") << qint64(0);
    QTest::newRow("default slice") << qint64(-1);
}

// A megabyte arriving at once is read over several timer events, and work queued
// meanwhile (the window, other sessions, a signal's clean exit) runs before it is through.
void TestConnection::floodIsReadInTimeSlices()
{
    QFETCH(qint64, sliceUs);
    QVERIFY(connectSession());
    Connection &conn = SessionTestAccess::conn(*m_view);
    if (sliceUs >= 0)
        conn.m_readSliceUs = sliceUs;
    const int before = m_view->lastLine();
    QByteArray burst;
    int lines = 0;
    while (burst.size() < 1024 * 1024) {
        burst += "CONSOLE LINE " + QByteArray::number(lines).rightJustified(6, '0')
                + " ABCDEFGHIJKLMNOPQRSTUVWXYZ ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789\r\n";
        lines += 1;
    }
    const qint64 passesBefore = conn.m_readPasses;
    // Queued work, polled from the start: its first turn after lines have come must
    // find the burst not yet through (a wait in the test itself could sleep past it).
    int linesWhenRan = -1;
    QTimer queued;
    queued.setInterval(0);
    connect(&queued, &QTimer::timeout, this, [&] {
        const int now = m_view->lastLine() - before;
        if (now > 0) {
            linesWhenRan = now;
            queued.stop();
        }
    });
    queued.start();
    m_peer->write(burst);
    m_peer->flush();
    QTRY_VERIFY_WITH_TIMEOUT(m_view->lastLine() == before + lines, 60000);
    QVERIFY(linesWhenRan > 0);
    QVERIFY2(linesWhenRan < lines, qPrintable(QString::number(linesWhenRan)));
    const qint64 passes = conn.m_readPasses - passesBefore;
    QVERIFY2(passes >= 4, qPrintable(QString::number(passes)));
    if (sliceUs == 0)
        QVERIFY2(passes >= burst.size() / Connection::kReadSize, qPrintable(QString::number(passes)));
    QVERIFY(m_view->lines()
                    .at(m_view->lastLine() - 1)
                    .contains("CONSOLE LINE " + QByteArray::number(lines - 1).rightJustified(6, '0')));
}

void TestConnection::typedCharactersReachHost()
{
    QVERIFY(connectSession());
    m_view->TypeText("ab\r");
    QCOMPARE(peerReceived(3), QByteArray("ab\r"));
    QVERIFY(screen().contains("ab\n")); // local echo
}

void TestConnection::echoingHostShowsTypingOnce()
{
    QVERIFY(connectSession());
    QVERIFY(SessionTestAccess::options(*m_view).m_localEcho); // the default
    m_peer->write(bytes({255, 251, 1}) + ">");
    m_peer->flush();
    QCOMPARE(peerReceived(3), bytes({255, 253, 1}));
    // The host echoes; the session must not echo as well.
    connect(m_peer, &QTcpSocket::readyRead, this, [this] {
        QByteArray got = m_peer->readAll();
        got.replace("\r", "\r\n");
        m_peer->write(got);
        if (got.endsWith('\n'))
            m_peer->write(">");
    });
    for (char c : QByteArray("@ASG,T X\r"))
        SessionTestAccess::keyboard(*m_view).keyPress(c == '\r' ? Qt::Key_Return : 0, Qt::NoModifier, QByteArray(1, c));
    QTRY_VERIFY(screen().contains(">@ASG,T X\n"));
    QVERIFY2(!screen().contains("@@"), screen().right(300).constData());
    // Recall and Enter send what was typed, once.
    QSignalSpy sent(m_peer, &QTcpSocket::readyRead);
    SessionTestAccess::keyboard(*m_view).keyPress(Qt::Key_Up, Qt::NoModifier, QByteArray());
    SessionTestAccess::keyboard(*m_view).keyPress(Qt::Key_Return, Qt::NoModifier, "\r");
    QTRY_COMPARE(screen().count(">@ASG,T X\n"), 2);
    QVERIFY2(!screen().contains("@@"), screen().right(300).constData());
}

void TestConnection::lostConnectionEndsWait()
{
    QVERIFY(connectSession());
    bool result = true;
    QTimer::singleShot(50, m_peer, [this] { m_peer->disconnectFromHost(); });
    result = QCoro::waitFor(SessionTestAccess::automation(*m_view).SendStatement("@HOLD\r"));
    QVERIFY(!result);
    QVERIFY(SessionTestAccess::automation(*m_view).m_waitAbnormal);
    QVERIFY(!Automation::AppQuitting()); // only the dialogue ends, not the program
    // A later dialogue step does not wait for a prompt that cannot come.
    QVERIFY(!QCoro::waitFor(SessionTestAccess::automation(*m_view).SendStatement("@NEXT\r")));
}

void TestConnection::nestedReadLosesNothing()
{
    QVERIFY(connectSession());
    // The interpreter may run a nested event loop while a line is processed.
    bool nested = false;
    test::LineWatch watch(SessionTestAccess::output(*m_view), [&] {
        if (!nested && m_view->lines().last().contains("WAIT")) {
            nested = true;
            m_peer->write("during\r\n");
            m_peer->flush();
            QTest::qWait(100);
        }
    });
    m_peer->write("WAIT\r\n");
    m_peer->flush();
    QTRY_VERIFY(screen().contains("during"));
    QVERIFY(screen().indexOf("WAIT") < screen().indexOf("during"));
}

void TestConnection::tcpPortDialog_data()
{
    QTest::addColumn<QStringList>("answers"); // a null entry cancels
    QTest::addColumn<bool>("filled");
    QTest::addColumn<int>("port");
    QTest::addColumn<QStringList>("messages");
    const QString range = QStringLiteral("Please enter an integer between 0 and 65535.");
    const QString notNumber = QStringLiteral("Please enter an integer.");
    QTest::newRow("port") << QStringList{"25"} << true << 25 << QStringList();
    QTest::newRow("0 is a port") << QStringList{"0"} << true << 0 << QStringList();
    QTest::newRow("65536, then 1024") << QStringList{"65536", "1024"} << true << 1024 << QStringList{range};
    QTest::newRow("text, then 0") << QStringList{"telnet", "0"} << true << 0 << QStringList{notNumber};
    QTest::newRow("below 0, then cancel") << QStringList{"-1", QString()} << false << 0 << QStringList{range};
    QTest::newRow("cancel") << QStringList{QString()} << false << 0 << QStringList();
}

void TestConnection::tcpPortDialog()
{
    QFETCH(QStringList, answers);
    QFETCH(bool, filled);
    QFETCH(int, port);
    QFETCH(QStringList, messages);
    RecordingUserPort user;
    user.promptAnswers = answers;
    UserPort::install(&user);
    Connection::Address addr;
    int answers_ = 0;
    bool ok = false;
    SessionTestAccess::conn(*m_view).FillAddress(true, "127.0.0.1", 999, [&](bool f, const Connection::Address &a) {
        answers_ += 1;
        ok = f;
        addr = a;
    });
    UserPort::install(nullptr);
    QCOMPARE(answers_, 1);
    QCOMPARE(ok, filled);
    // A refused entry asks again; nothing else ends the question but a port or Cancel.
    QCOMPARE(user.prompts.size(), answers.size());
    QCOMPARE(user.messages, messages);
    if (filled) {
        QCOMPARE(int(addr.port), port);
        QCOMPARE(addr.address, QHostAddress(QHostAddress::LocalHost));
    } else {
        // Cancel looks the host text up as a service name, which is not one.
        QVERIFY(Connection::kServiceNotFound != 0);
        const QByteArray report = "getservbyname(m_sock) failed:" + QByteArray::number(Connection::kServiceNotFound)
                + " is the error. Make sure this is a valid TCP service.";
        QVERIFY2(screen().contains(report), screen().right(300).constData());
    }
}

void TestConnection::reconnectGoesToTheLastAddress()
{
    QVERIFY(connectSession());
    m_peer->disconnectFromHost();
    QTRY_VERIFY(!SessionTestAccess::conn(*m_view).isConnected());
    delete m_peer;
    m_peer = nullptr;
    SessionTestAccess::conn(*m_view).Reconnect();
    QVERIFY(screen().contains("Reonnecting\n"));
    QVERIFY(m_server.waitForNewConnection(5000));
    m_peer = m_server.nextPendingConnection();
    QTRY_VERIFY(SessionTestAccess::conn(*m_view).isConnected());
    QCOMPARE(screen().count("Success!:connect() worked!"), 2);
    m_peer->write("again\r\n");
    m_peer->flush();
    QTRY_VERIFY(screen().contains("again"));
}

// A notification after a quiet spell is read at once; one that follows a read closely
// (a stream) waits the read delay, as the session's timers scale it.
void TestConnection::readDelayAfterQuietOrRead_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("readBefore");
    QTest::addColumn<int>("pauseMs"); // between the read and the notification
    QTest::addColumn<int>("armed");   // the read timer's interval afterwards
    QTest::newRow("first notification") << 1.0 << false << 0 << 0;
    QTest::newRow("after a quiet spell") << 1.0 << true << 250 << 0;
    QTest::newRow("right after a read") << 1.0 << true << 0 << 200;
    QTest::newRow("right after a read, timers scaled") << 0.5 << true << 0 << 100;
    QTest::newRow("quiet spell of the scaled delay") << 0.1 << true << 60 << 0;
}

void TestConnection::readDelayAfterQuietOrRead()
{
    QFETCH(double, scale);
    QFETCH(bool, readBefore);
    QFETCH(int, pauseMs);
    QFETCH(int, armed);
    SessionTestAccess::options(*m_view).m_interval2 = 200;
    SessionTimers &timers = SessionTestAccess::timers(*m_view);
    timers.setScale(scale);
    QVERIFY(connectSession());
    Connection &conn = SessionTestAccess::conn(*m_view);
    if (readBefore) {
        m_peer->write("first\r\n");
        m_peer->flush();
        QTRY_VERIFY(screen().contains("first\n"));
        QTRY_VERIFY(!timers.isActive(Connection::kReadTimer));
        // The notification is handled straight after the read pass, as a stream's next one is.
        conn.OnReadTimer();
    }
    QTest::qSleep(pauseMs); // no events: nothing is read meanwhile
    conn.OnSocketNotify(Connection::DataToRead);
    QCOMPARE(timers.interval(Connection::kReadTimer), armed);
}

// Relative to the read delay, so a busy machine does not fail it: with a delay of 200 ms
// an echo after a pause still shows well within 100 ms.
void TestConnection::echoShowsWithoutWaitingForReadDelay()
{
    SessionTestAccess::options(*m_view).m_interval2 = 200;
    QVERIFY(connectSession());
    m_peer->write(bytes({255, 251, 1}) + ">");
    m_peer->flush();
    QCOMPARE(peerReceived(3), bytes({255, 253, 1}));
    connect(m_peer, &QTcpSocket::readyRead, this, [this] { m_peer->write(m_peer->readAll()); });
    const LineStore &lines = m_view->lines();
    qint64 fastest = -1;
    QByteArray typed;
    for (char c : QByteArray("XYZ")) {
        QTest::qWait(300); // a typist's pause, longer than the delay
        typed += c;
        QElapsedTimer t;
        t.start();
        m_view->keyPress(0, Qt::NoModifier, QByteArray(1, c));
        QVERIFY(QTest::qWaitFor([&] { return lines.view(m_view->lastLine()).endsWith(">" + typed); }, 5000));
        fastest = fastest < 0 ? t.elapsed() : qMin(fastest, t.elapsed());
    }
    QVERIFY2(fastest < 100, QByteArray::number(fastest).constData());
    QVERIFY2(screen().contains(">XYZ\n"), screen().right(300).constData()); // the host's echo only
}

// While a dialog holds the reads back the read timer waits the read delay between its
// looks, even when the notification came after a quiet spell.
void TestConnection::dialogHoldsReadsWithoutSpinning()
{
    SessionTestAccess::options(*m_view).m_interval2 = 200;
    QVERIFY(connectSession());
    SessionTimers &timers = SessionTestAccess::timers(*m_view);
    SessionTestAccess::modalBusy(*m_view) = true;
    QSignalSpy fired(&timers, &SessionTimers::timeout);
    m_peer->write("held\r\n");
    m_peer->flush();
    QTRY_VERIFY(!fired.isEmpty());
    QTest::qWait(100);
    QCOMPARE(timers.interval(Connection::kReadTimer), 200);
    QVERIFY(fired.size() <= 2);
    QVERIFY(!screen().contains("held"));
    SessionTestAccess::modalBusy(*m_view) = false;
    QTRY_VERIFY(screen().contains("held\n"));
}

QTEST_GUILESS_MAIN(TestConnection)
#include "test_connection.moc"
