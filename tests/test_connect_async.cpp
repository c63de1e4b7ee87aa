// Connecting without waiting in the event thread: a host that does not answer the
// connect freezes no other session, and a session closed while it connects, looks a
// name up or asks for the port is not touched again.
#include "TestHost.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QElapsedTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tolvek;
using namespace tolvek::testhost;

namespace {

// A loopback listener whose accept queue is full: the kernel drops further SYNs, so a
// connect to it neither succeeds nor fails until the client gives up.
class SilentListener {
public:
    SilentListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&sa), len) != 0 || ::listen(m_fd, 0) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
            return;
        m_port = ntohs(sa.sin_port);
        for (int i = 0; i < 3; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(c, reinterpret_cast<sockaddr *>(&sa), len);
            m_fillers.append(c);
        }
        QTest::qWait(100); // the fillers' handshakes complete and fill the queue
    }
    ~SilentListener()
    {
        for (int c : std::as_const(m_fillers))
            ::close(c);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    QList<int> m_fillers;
};

QByteArray screen(const Session &v)
{
    QByteArray all;
    for (int i = 0; i < v.lines().size(); ++i)
        all += v.lines().at(i) + "\n";
    return all;
}

std::unique_ptr<Session> newSession(Application &app, const QByteArray &host)
{
    app.m_nextHost = host;
    auto v = std::make_unique<Session>(app);
    SessionTestAccess::options(*v).m_interval2 = 1;
    v->OnInitialUpdate();
    return v;
}

} // namespace

class TestConnectAsync : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void silentHostFreezesNoOtherSession();
    void connectAnswerKeepsOrder();
    void closedWhileConnecting_data();
    void closedWhileConnecting();
};

void TestConnectAsync::silentHostFreezesNoOtherSession()
{
    test::TempSettings settings;
    SilentListener silent;
    QVERIFY(silent.port() != 0);
    HostScript script = HostScript::standard();
    script.banner = {"OUTPUT OF THE SECOND SESSION"};
    TestHost host(script);
    QVERIFY(host.listen(QHostAddress::LocalHost));

    Application app;
    const QByteArray silentSpec = "127.0.0.1:" + QByteArray::number(silent.port());
    auto waiting = newSession(app, silentSpec);
    const int timeoutMs = 2000;
    SessionTestAccess::conn(*waiting).m_connectTimeoutMs = timeoutMs;
    QElapsedTimer elapsed;
    elapsed.start();
    SessionTestAccess::conn(*waiting).ConnectToHost();
    // ConnectToHost returned at once: nothing is answered yet.
    QVERIFY(elapsed.elapsed() < timeoutMs);
    QVERIFY(SessionTestAccess::conn(*waiting).isConnecting());
    QVERIFY(!screen(*waiting).contains("connect() failed"));

    auto other = newSession(app, "127.0.0.1:" + QByteArray::number(host.serverPort()));
    SessionTestAccess::conn(*other).ConnectToHost();
    QTRY_VERIFY(screen(*other).contains("OUTPUT OF THE SECOND SESSION"));
    QVERIFY(screen(*other).contains("Success!:connect() worked!"));
    // The second session was served while the first still waited for its host.
    QVERIFY(SessionTestAccess::conn(*waiting).isConnecting());
    QVERIFY(!screen(*waiting).contains("connect() failed"));

    // Then the first one gives up after its time-out, reporting as a failed connect does.
    QTRY_VERIFY_WITH_TIMEOUT(screen(*waiting).contains("Error:connect() failed"), timeoutMs + 5000);
    QVERIFY(elapsed.elapsed() >= timeoutMs - 100);
    const QByteArray shown = screen(*waiting);
    const QByteArray connectLine = "Connect  " + silentSpec + " port " + QByteArray::number(silent.port()) + "   a";
    QVERIFY2(shown.contains(connectLine), shown.right(300).constData());
    QVERIFY(shown.indexOf(connectLine) < shown.indexOf("Error:connect() failed"));
    QCOMPARE(shown.count("Error:connect() failed"), 1);
    QVERIFY(!shown.contains("Success!"));
    QVERIFY(!SessionTestAccess::conn(*waiting).isConnecting());
    QVERIFY(!SessionTestAccess::conn(*waiting).isConnected());
    // The second session goes on.
    host.sendLine("STILL HERE");
    QTRY_VERIFY(screen(*other).contains("STILL HERE"));
}

void TestConnectAsync::connectAnswerKeepsOrder()
{
    // The host speaks first: its greeting follows the connect report, never precedes it.
    test::TempSettings settings;
    HostScript script = HostScript::standard();
    script.banner = {"FIRST WORDS OF THE HOST"};
    TestHost host(script);
    QVERIFY(host.listen(QHostAddress::LocalHost));
    Application app;
    auto v = newSession(app, "localhost:" + QByteArray::number(host.serverPort()));
    SessionTestAccess::conn(*v).ConnectToHost();
    QVERIFY(!SessionTestAccess::conn(*v).isConnected());
    QTRY_VERIFY(screen(*v).contains("FIRST WORDS OF THE HOST"));
    const QByteArray shown = screen(*v);
    QCOMPARE(shown.count("Success!:connect() worked!"), 1);
    QVERIFY(shown.indexOf("Connect  localhost:") < shown.indexOf("Success!:connect() worked!"));
    QVERIFY(shown.indexOf("Success!:connect() worked!") < shown.indexOf("FIRST WORDS OF THE HOST"));
}

void TestConnectAsync::closedWhileConnecting_data()
{
    QTest::addColumn<QByteArray>("how"); // silent host, name lookup, port question
    QTest::newRow("connect not answered") << QByteArray("silent");
    QTest::newRow("name being looked up") << QByteArray("lookup");
    QTest::newRow("port being asked") << QByteArray("port");
    QTest::newRow("port being asked again") << QByteArray("port again");
}

void TestConnectAsync::closedWhileConnecting()
{
    QFETCH(QByteArray, how);
    test::TempSettings settings;
    SilentListener silent;
    RecordingUserPort user;
    user.holdAnswers = true;
    user.promptAnswers = {QStringLiteral("70000"), QStringLiteral("23")};
    UserPort::install(&user);
    Application app;
    QByteArray spec = "127.0.0.1:" + QByteArray::number(silent.port());
    if (how == "lookup")
        spec = "localhost:" + QByteArray::number(silent.port());
    auto v = newSession(app, spec);
    SessionTestAccess::conn(*v).m_connectTimeoutMs = 200;
    if (how.startsWith("port"))
        SessionTestAccess::conn(*v).ConnectCommand("127.0.0.1", 999);
    else
        SessionTestAccess::conn(*v).ConnectToHost();
    if (how == "port again") {
        QVERIFY(user.answerNext()); // 70000: refused, told in a box
        QVERIFY(user.answerNext()); // the box: the question opens again
    }
    if (how.startsWith("port"))
        QCOMPARE(user.pending.size(), 1);
    else
        QVERIFY(SessionTestAccess::conn(*v).isConnecting());
    v.reset();
    // Whatever answers now finds the session gone (the sanitizer build sees any access).
    while (user.answerNext()) {}
    QTest::qWait(600);
    UserPort::install(nullptr);
    QVERIFY(user.messages.size() <= 1);
}

QTEST_GUILESS_MAIN(TestConnectAsync)
#include "test_connect_async.moc"
