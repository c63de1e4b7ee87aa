// The Debug menu's network tools over real loopback TCP: a session that listens
// instead of connecting out, accepts a peer (another session or a raw socket), reads
// and sends through the normal connection path and, after a blocking listen, plays
// a simple host; cancelling the asynchronous listen; the bind address and its
// setting; failure reports; host name lookups. Timers run at a fraction of their
// product intervals.
#include "TestSupport.h"
#include "app/Application.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QScopeGuard>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tolvek;

namespace {

// Upper bound for each wait; the QTRY checks return as soon as their condition holds, so it only
// matters when something hangs.
constexpr int kWait = 20000; // safety net only
// Factor applied to product timer intervals through TOLVEK_TIMER_SCALE; the step timer's 1500 ms
// becomes qRound(1500 * 0.01) = 15 ms.
constexpr double kScale = 0.01;

// Passed through data columns as int and mapped by listen() onto the three NetDiagnostics entry
// points.
enum ListenMode { Blocking, NoAccept, Async };

// Every line, the open one included, is followed by "\n", so searches can span lines and the
// prompt pattern below can anchor on line ends.
QByteArray screen(const Session &v)
{
    QByteArray out;
    for (int i = 0; i <= v.lastLine(); ++i)
        out += v.lines().at(i) + "\n";
    return out;
}

void listen(Session &v, int mode)
{
    NetDiagnostics &d = SessionTestAccess::conn(v).m_diag;
    if (mode == Blocking)
        d.ListenBlocking();
    else if (mode == NoAccept)
        d.ListenWithoutAccepting();
    else
        d.AsyncListen();
}

using test::bytes;
using test::RecordingFrontend;

} // namespace

class TestNetDiag : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void twoSessionsTestEachOther();
    void listenModes_data();
    void listenModes();
    void cancelledAsyncListenAcceptsNothing();
    void peersOfOtherUsersAreRefused_data();
    void peersOfOtherUsersAreRefused();
    void bindAddress_data();
    void bindAddress();
    void failures_data();
    void failures();
    void checkHostName_data();
    void checkHostName();
    void portDialogRange_data();
    void portDialogRange();
    void presetLetsTheSystemChoose();
    void bindFailureText_data();
    void bindFailureText();
    void refusedBindSaysWhy_data();
    void refusedBindSaysWhy();

private:
    Session *newView();
    // m_settings gives each test its own settings store; views and frontends are kept in parallel
    // vectors, so m_frontends[i] watches the i-th view made by newView.
    std::unique_ptr<test::TempSettings> m_settings;
    std::unique_ptr<Application> m_app;
    std::vector<std::unique_ptr<Session>> m_views;
    std::vector<std::unique_ptr<RecordingFrontend>> m_frontends;
    RecordingUserPort m_port;
};

// Set once before any test makes a session, so every timer in every test runs at kScale of its
// interval.
void TestNetDiag::initTestCase() { qputenv("TOLVEK_TIMER_SCALE", QByteArray::number(kScale)); }

void TestNetDiag::init()
{
    // The previous store is destroyed before the new one is made, so two temporary stores never
    // exist at once.
    m_settings.reset();
    m_settings = std::make_unique<test::TempSettings>();
    Profile::writeInt("TOLVEK.INI", "Options", "m_iInterval2", 1);
    m_app = std::make_unique<Application>();
    // A fresh port drops the prompts recorded by the previous test, which twoSessionsTestEachOther
    // counts.
    m_port = RecordingUserPort();
    // The TCP Port dialog: 0 lets the system choose a free port.
    m_port.promptAnswers = {QStringLiteral("0")};
    UserPort::install(&m_port);
}

void TestNetDiag::cleanup()
{
    // Views go first, then their frontends, then the application, so no session outlives an object
    // it points to.
    m_views.clear();
    m_frontends.clear();
    m_app.reset();
    UserPort::install(nullptr);
}

Session *TestNetDiag::newView()
{
    m_views.push_back(std::make_unique<Session>(*m_app));
    m_frontends.push_back(std::make_unique<RecordingFrontend>());
    Session *v = m_views.back().get();
    v->setFrontend(m_frontends.back().get());
    m_frontends.back()->watch(*v);
    SessionTestAccess::options(*v).m_filterOn = 0;
    v->OnInitialUpdate();
    return v;
}

// Two sessions: one listens, the other connects to it and sees the host play.
void TestNetDiag::twoSessionsTestEachOther()
{
    Session *host = newView();
    Session *user = newView();
    // The blocking listen asks one TCP Port question, answered "0" by init, so the system picks
    // the port read back below.
    SessionTestAccess::conn(*host).m_diag.ListenBlocking();
    QCOMPARE(m_port.prompts.size(), 1);
    QCOMPARE(m_frontends[0]->titles, QByteArrayList{"Waiting for connection.."});
    const quint16 port = SessionTestAccess::conn(*host).m_diag.localPort();
    QVERIFY(port != 0);
    QVERIFY(screen(*host).contains("listen():Listening on 127.0.0.1 port " + QByteArray::number(port)));

    SessionTestAccess::conn(*user).ConnectCommand("127.0.0.1", port);
    QTRY_VERIFY(SessionTestAccess::conn(*user).isConnected());
    // The listener names the peer by the connecting session's local port, known only once it has
    // connected.
    const QByteArray report = "accept():Accepted a connection! Peer 127.0.0.1 port "
            + QByteArray::number(SessionTestAccess::conn(*user).m_sock->localPort());
    QTRY_VERIFY_WITH_TIMEOUT(screen(*host).contains(report), kWait);
    QVERIFY(SessionTestAccess::conn(*host).isConnected());
    QVERIFY(!SessionTestAccess::conn(*host).m_diag.isListening());
    // After accepting, a blocking listener plays the host: automation starts at TestHostUserId and
    // the step timer runs at 1500 ms scaled to 15.
    QCOMPARE(SessionTestAccess::automation(*host).state(), AutoState::TestHostUserId);
    QCOMPARE(SessionTestAccess::timers(*host).interval(Session::StepTimer), qRound(1500 * kScale));

    // Waiting for the second dummy message lets the checks below see the user-id prompt, the ">"
    // prompt and the first message, in that order.
    QTRY_VERIFY_WITH_TIMEOUT(screen(*user).contains("1 DUMMY MESSAGE 2 DUMMY MESSAGE EVERY 1 MSECS"), kWait);
    const QString seen = QString::fromLatin1(screen(*user));
    const qsizetype userId = seen.indexOf(QStringLiteral("user-id"));
    // ">" alone on its line, after the line's marker and time stamp.
    const qsizetype prompt = seen.indexOf(QRegularExpression(QStringLiteral("\n.(\\d\\d:\\d\\d:\\d\\d )?>\n")));
    QVERIFY2(userId >= 0 && prompt > userId, qPrintable(seen.right(400)));
    QVERIFY(seen.indexOf(QStringLiteral("1 DUMMY MESSAGE 1 DUMMY MESSAGE EVERY 1 MSECS")) > prompt);
    QVERIFY(screen(*host).contains("Sending user-id"));

    // What is typed in the connecting session reaches the listening one.
    user->TypeText("HELLO LISTENER\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(screen(*host).contains("HELLO LISTENER"), kWait);
}

void TestNetDiag::listenModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<bool>("accepts");
    QTest::addColumn<bool>("hostPlay");
    QTest::newRow("blocking") << int(Blocking) << QByteArray("Waiting for connection..") << true << true;
    QTest::newRow("asynchronous") << int(Async) << QByteArray("Waiting for connection.. (Async)") << true << false;
    QTest::newRow("with threads: listens only")
            << int(NoAccept) << QByteArray("Waiting for connection..") << false << false;
}

void TestNetDiag::listenModes()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, title);
    QFETCH(bool, accepts);
    QFETCH(bool, hostPlay);
    Session *v = newView();
    NetDiagnostics &d = SessionTestAccess::conn(*v).m_diag;
    listen(*v, mode);
    QCOMPARE(m_frontends[0]->titles, QByteArrayList{title});
    QVERIFY(d.isListening());
    QCOMPARE(d.isAccepting(), accepts);
    // With no ListenAddress setting, every mode binds to 127.0.0.1.
    QCOMPARE(d.localAddress(), QHostAddress(QHostAddress::LocalHost));

    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, d.localPort());
    QVERIFY(peer.waitForConnected(kWait));
    if (!accepts) {
        // One pass of the event loop sees every ready socket; the connection stays queued.
        QCoreApplication::processEvents();
        QVERIFY(d.hasQueuedConnection());
        QVERIFY(!screen(*v).contains("accept()"));
        QVERIFY(!SessionTestAccess::conn(*v).isConnected());
        return;
    }
    const QByteArray report =
            "accept():Accepted a connection! Peer 127.0.0.1 port " + QByteArray::number(peer.localPort());
    QTRY_VERIFY_WITH_TIMEOUT(screen(*v).contains(report), kWait);
    QVERIFY(SessionTestAccess::conn(*v).isConnected());
    QCOMPARE(SessionTestAccess::automation(*v).state(), hostPlay ? AutoState::TestHostUserId : AutoState::Idle);
    QCOMPARE(SessionTestAccess::timers(*v).isActive(Session::StepTimer), hostPlay);

    // The peer's bytes go through the telnet layer and the screen; typing reaches the peer.
    QByteArray received;
    // readAll drains the socket, so what was read is kept in received and each check searches
    // everything seen so far.
    const auto receivedContains = [&](const QByteArray &what) {
        received += peer.readAll();
        return received.contains(what);
    };
    // Telnet IAC WILL ECHO from the peer; the session answers IAC DO ECHO (255, 253, 1).
    peer.write(bytes({255, 251, 1}));
    QTRY_VERIFY_WITH_TIMEOUT(receivedContains(bytes({255, 253, 1})), kWait);
    peer.write("GREETINGS FROM THE PEER\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(screen(*v).contains("GREETINGS FROM THE PEER"), kWait);
    v->TypeText("typed");
    QTRY_VERIFY_WITH_TIMEOUT(receivedContains("typed"), kWait);
    // Only the host-playing mode sends the user-id prompt and ">" to the peer; the asynchronous
    // mode stays Idle.
    if (hostPlay)
        QTRY_VERIFY_WITH_TIMEOUT(receivedContains("user-id\n") && receivedContains(">\n"), kWait);
    else
        QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::Idle);

    peer.disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(screen(*v).contains("WSA_READ:Connection lost"), kWait);
}

void TestNetDiag::cancelledAsyncListenAcceptsNothing()
{
    Session *v = newView();
    NetDiagnostics &d = SessionTestAccess::conn(*v).m_diag;
    d.AsyncListen();
    QVERIFY(d.isAccepting());
    // Cancelling keeps the socket bound and listening but stops accepting, so a later peer only
    // queues.
    d.CancelAsyncListen();
    QCOMPARE(m_frontends[0]->titles, (QByteArrayList{"Waiting for connection.. (Async)", "Async Listen cancelled.."}));
    QVERIFY(!d.isAccepting());
    QVERIFY(d.isListening()); // the socket stays open

    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, d.localPort());
    QVERIFY(peer.waitForConnected(kWait));
    QCoreApplication::processEvents();
    QVERIFY(d.hasQueuedConnection());
    QVERIFY(!screen(*v).contains("accept()"));
    QVERIFY(!SessionTestAccess::conn(*v).isConnected());
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::Idle);
    QVERIFY(!SessionTestAccess::timers(*v).isActive(Session::StepTimer));
}

void TestNetDiag::peersOfOtherUsersAreRefused_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("uid"); // -1: this user
    QTest::newRow("this user, blocking") << int(Blocking) << -1;
    QTest::newRow("this user, asynchronous") << int(Async) << -1;
    QTest::newRow("another user, blocking") << int(Blocking) << 65534;
    QTest::newRow("another user, asynchronous") << int(Async) << 65534;
}

void TestNetDiag::peersOfOtherUsersAreRefused()
{
    QFETCH(int, mode);
    QFETCH(int, uid);
    // Connecting as another user means switching uid in the child, which only root may do; the
    // this-user rows run anywhere.
    if (uid >= 0 && geteuid() != 0)
        QSKIP("needs root to connect as another user");
    Session *v = newView();
    NetDiagnostics &d = SessionTestAccess::conn(*v).m_diag;
    listen(*v, mode);
    const quint16 port = d.localPort();
    // A separate process, as another program on this machine would be.
    int ready[2];
    // The pipe carries two signals from child to parent: 'c' once connected, 'e' once the
    // listening side has closed the connection.
    QCOMPARE(::pipe(ready), 0);
    const pid_t pid = fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        ::close(ready[0]);
        // The group is changed before the user, since after setuid the child could no longer
        // change it; 65534 is used as both ids. Exit codes 90 to 93 tell which step of the child
        // failed.
        if (uid >= 0 && (::setgid(gid_t(uid)) != 0 || ::setuid(uid_t(uid)) != 0))
            _exit(90);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
            _exit(91);
        const char c = 'c';
        if (::write(ready[1], &c, 1) != 1)
            _exit(92);
        char buf[256];
        // alarm ends the child after 20 seconds if the connection is never closed, so a hung read
        // cannot outlive the test for long.
        alarm(20); // safety net
        while (::read(fd, buf, sizeof buf) > 0) {}
        // The listening side closed the connection.
        const char e = 'e';
        _exit(::write(ready[1], &e, 1) == 1 ? 0 : 93);
    }
    ::close(ready[1]);
    const auto closeReady = qScopeGuard([&ready] { ::close(ready[0]); });
    char c = 0;
    QCOMPARE(::read(ready[0], &c, 1), ssize_t(1));
    // Declared after closeReady, so on any return the child is killed and reaped before the pipe's
    // read end is closed.
    const auto reap = qScopeGuard([pid] {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    });
    if (uid < 0) {
        QTRY_VERIFY_WITH_TIMEOUT(screen(*v).contains("accept():Accepted a connection! Peer 127.0.0.1 port "), kWait);
        QVERIFY(SessionTestAccess::conn(*v).isConnected());
        QVERIFY(!screen(*v).contains("refused"));
        return;
    }
    // A peer of another user is refused and named by its uid while the listener keeps accepting;
    // the 'e' then proves the refused socket was closed, and a connection from this process is
    // still accepted afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(screen(*v).contains("accept():refused a connection from local user "), kWait);
    QVERIFY2(screen(*v).contains("(uid 65534)"), screen(*v).constData());
    QVERIFY(!screen(*v).contains("Accepted a connection"));
    QVERIFY(!SessionTestAccess::conn(*v).isConnected());
    // Still waiting for a connection of this user.
    QVERIFY(d.isListening());
    QVERIFY(d.isAccepting());
    // Its connection was closed.
    pollfd closed{ready[0], POLLIN, 0};
    QCOMPARE(::poll(&closed, 1, kWait), 1);
    QCOMPARE(::read(ready[0], &c, 1), ssize_t(1));
    QCOMPARE(c, 'e');
    QTcpSocket mine;
    mine.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(mine.waitForConnected(kWait));
    QTRY_VERIFY_WITH_TIMEOUT(screen(*v).contains("accept():Accepted a connection! Peer 127.0.0.1 port "
                                                 + QByteArray::number(mine.localPort())),
                             kWait);
}

void TestNetDiag::bindAddress_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<QHostAddress>("bound");
    QTest::newRow("no setting: loopback only") << QByteArray() << QHostAddress(QHostAddress::LocalHost);
    QTest::newRow("another loopback address") << QByteArray("127.0.0.2") << QHostAddress("127.0.0.2");
    QTest::newRow("a name") << QByteArray("localhost") << QHostAddress(QHostAddress::LocalHost);
    QTest::newRow("every interface, by choice") << QByteArray("0.0.0.0") << QHostAddress(QHostAddress::AnyIPv4);
}

void TestNetDiag::bindAddress()
{
    QFETCH(QByteArray, setting);
    QFETCH(QHostAddress, bound);
    if (!setting.isEmpty())
        Profile::writeString("TOLVEK.INI", "Options", "ListenAddress", setting);
    Session *v = newView();
    SessionTestAccess::conn(*v).m_diag.ListenWithoutAccepting();
    // A name is looked up without waiting.
    QTRY_VERIFY2(screen(*v).contains("Listening on"), screen(*v).right(300).constData());
    QVERIFY2(SessionTestAccess::conn(*v).m_diag.isListening(), screen(*v).right(300).constData());
    QCOMPARE(SessionTestAccess::conn(*v).m_diag.localAddress(), bound);
}

void TestNetDiag::failures_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QByteArray>("report");
    // Both an address not on this machine and a name that never resolves end in the same bind
    // failure text with EADDRNOTAVAIL.
    const QByteArray notHere = "bind(m_sock) failed:" + QByteArray::number(EADDRNOTAVAIL) + " is the error";
    QTest::newRow("address not on this machine")
            << int(Blocking) << QByteArray("192.0.2.1") << QStringList{"0"} << notHere;
    QTest::newRow("unresolvable address, async")
            << int(Async) << QByteArray("no-such-host.invalid") << QStringList{"0"} << notHere;
    // A null answer is what the cancelled dialog returns, reported as a getservbyname failure with
    // kServiceNotFound.
    QTest::newRow("TCP Port dialog cancelled")
            << int(NoAccept) << QByteArray() << QStringList{QString()}
            << "getservbyname(m_sock) failed:" + QByteArray::number(Connection::kServiceNotFound)
                    + " is the error. Make sure this is a valid TCP service.";
}

void TestNetDiag::failures()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, setting);
    QFETCH(QStringList, answers);
    QFETCH(QByteArray, report);
    if (!setting.isEmpty())
        Profile::writeString("TOLVEK.INI", "Options", "ListenAddress", setting);
    // The answers are set before the session is made, so the listen below takes them as its TCP
    // Port answer.
    m_port.promptAnswers = answers;
    Session *v = newView();
    listen(*v, mode);
    QTRY_VERIFY2_WITH_TIMEOUT(screen(*v).contains(report), screen(*v).right(300).constData(), 30000);
    QVERIFY(!SessionTestAccess::conn(*v).m_diag.isListening());
    QVERIFY(!SessionTestAccess::conn(*v).m_diag.isAccepting());
    QVERIFY(!screen(*v).contains("Listening on"));
}

void TestNetDiag::checkHostName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("resolves");
    QTest::addColumn<QByteArray>("officialName");
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("localhost") << QByteArray("localhost") << true << QByteArray("localhost") << QByteArray("127.0.0.1");
    QTest::newRow("dotted address") << QByteArray("127.0.0.3") << true << QByteArray("127.0.0.3")
                                    << QByteArray("127.0.0.3");
    QTest::newRow("unresolvable") << QByteArray("no-such-host.invalid") << false << QByteArray() << QByteArray();
}

void TestNetDiag::checkHostName()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, resolves);
    QFETCH(QByteArray, officialName);
    QFETCH(QByteArray, address);
    Session *v = newView();
    QList<HostEntry> shown;
    // Each successful lookup is delivered once through hostEntryFound; a failed one emits nothing
    // and writes an error line instead.
    connect(v, &Session::hostEntryFound, this, [&](const HostEntry &e) { shown.append(e); });
    SessionTestAccess::conn(*v).m_diag.CheckHostName(name);
    // lookupPending turning false marks the end of the lookup, in both outcomes.
    QTRY_VERIFY_WITH_TIMEOUT(!SessionTestAccess::conn(*v).m_diag.lookupPending(), kWait);
    QCOMPARE(screen(*v).contains("Error:gethostbyname() failed"), !resolves);
    QCOMPARE(shown.size(), resolves ? 1 : 0);
    if (resolves) {
        QCOMPARE(shown[0].officialName, officialName);
        // Only containment is checked, since the entry holds a list of addresses.
        QVERIFY(shown[0].addresses.contains(address));
    }
}

// The dialog keeps its range message, for the whole range of TCP ports.
void TestNetDiag::portDialogRange_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("port"); // -1: refused
    QTest::newRow("0: the system chooses") << "0" << 0;
    QTest::newRow("above 999") << "1000" << 1000;
    QTest::newRow("above 1023") << "8023" << 8023;
    QTest::newRow("highest port") << "65535" << 65535;
    QTest::newRow("past the highest") << "65536" << -1;
    QTest::newRow("negative") << "-1" << -1;
}

void TestNetDiag::portDialogRange()
{
    QFETCH(QString, entry);
    QFETCH(int, port);
    int got = -1;
    // ValidateTcpPort returns an empty string and writes the port when the entry is accepted, and
    // the range message otherwise; got starts at -1 so an unwritten port fails the comparison.
    const QString refused = Connection::ValidateTcpPort(entry, &got);
    if (port < 0) {
        QCOMPARE(refused, QStringLiteral("Please enter an integer between 0 and 65535."));
        return;
    }
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    QCOMPARE(got, port);
}

// The dialog opens on 0, and what the system chose is named in the report.
void TestNetDiag::presetLetsTheSystemChoose()
{
    Session *v = newView();
    // A port whose TCP Port dialog answers OK on the preset.
    struct PortDialog : RecordingUserPort {
        QList<int> shown;
        void askTcpPort(int preset, QObject *, PortAnswered answered) override
        {
            shown << preset;
            // Confirming with the value the dialog opened on makes the listen run on whatever
            // preset NetDiagnostics offers.
            answered(true, preset);
        }
    } dialog;
    UserPort::install(&dialog);
    // The dialog is local to this test, so the guard puts m_port back on every return and nothing
    // points at it afterwards.
    const auto restore = qScopeGuard([this] { UserPort::install(&m_port); });
    const QList<int> &shown = dialog.shown;
    SessionTestAccess::conn(*v).m_diag.ListenWithoutAccepting();
    // The preset offered is 0, and the port then chosen by the system is nonzero and named in the
    // report.
    QCOMPARE(shown, QList<int>{0});
    const quint16 port = SessionTestAccess::conn(*v).m_diag.localPort();
    QVERIFY(port != 0);
    QVERIFY(screen(*v).contains("listen():Listening on 127.0.0.1 port " + QByteArray::number(port)));
}

// Rows give errno, port and the full text: EACCES or EPERM below 1024 adds the root-only cause,
// the same error at 1024 gets the bare text, EADDRINUSE names the other program at any port,
// EADDRNOTAVAIL gets no cause. Both causes end with the advice to enter 0.
void TestNetDiag::bindFailureText_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("text");
    const QByteArray choose = "enter 0 (the system chooses a free port, shown in the \"Listening on\" line)";
    QTest::newRow("access denied below 1024") << int(EACCES) << 80
                                              << QByteArray::number(EACCES)
                    + " is the error. Port 80 is below 1024, which only root may listen on: " + choose
                    + " or a port above 1023.";
    QTest::newRow("not permitted at 1023") << int(EPERM) << 1023
                                           << QByteArray::number(EPERM)
                    + " is the error. Port 1023 is below 1024, which only root may listen on: " + choose
                    + " or a port above 1023.";
    QTest::newRow("access denied at 1024: no privilege cause")
            << int(EACCES) << 1024 << QByteArray::number(EACCES) + " is the error";
    QTest::newRow("in use below 1024: not a privilege matter") << int(EADDRINUSE) << 23
                                                               << QByteArray::number(EADDRINUSE)
                    + " is the error. Port 23 is in use by another program: " + choose + " or another port.";
    QTest::newRow("address not here") << int(EADDRNOTAVAIL) << 80
                                      << QByteArray::number(EADDRNOTAVAIL) + " is the error";
}

void TestNetDiag::bindFailureText()
{
    QFETCH(int, error);
    QFETCH(int, port);
    QFETCH(QByteArray, text);
    QCOMPARE(NetDiagnostics::BindFailureText(error, quint16(port)), text);
}

// A real refused bind through the listen command: a port taken by another listener
// and, for a user without root rights, a port below 1024.
void TestNetDiag::refusedBindSaysWhy_data()
{
    QTest::addColumn<bool>("privileged");
    QTest::addColumn<QByteArray>("cause");
    QTest::newRow("port in use") << false << QByteArray("is in use by another program");
    QTest::newRow("below 1024 without root") << true << QByteArray("is below 1024, which only root may listen on");
}

void TestNetDiag::refusedBindSaysWhy()
{
    QFETCH(bool, privileged);
    QFETCH(QByteArray, cause);
    // taken stays alive to the end of the test, holding the port the in-use row asks for; the
    // privileged row keeps port 1.
    QTcpServer taken;
    quint16 port = 1;
    if (privileged) {
        if (::geteuid() == 0)
            QSKIP("root may listen below 1024 (the text is covered by bindFailureText)");
    } else {
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        port = taken.serverPort();
    }
    // The TCP Port dialog answers with the chosen port instead of 0.
    m_port.promptAnswers = {QString::number(port)};
    Session *v = newView();
    SessionTestAccess::conn(*v).m_diag.ListenBlocking();
    const QByteArray expected = "bind(m_sock) failed:" + QByteArray::number(privileged ? EACCES : EADDRINUSE)
            + " is the error. Port " + QByteArray::number(port) + " " + cause;
    // The blocking listen writes its failure before returning, so the text is checked without
    // waiting.
    QVERIFY2(screen(*v).contains(expected), screen(*v).right(400).constData());
    QVERIFY(screen(*v).contains("enter 0 (the system chooses a free port"));
    QVERIFY(!SessionTestAccess::conn(*v).m_diag.isListening());
    QVERIFY(!screen(*v).contains("listen():Listening on"));
}

QTEST_GUILESS_MAIN(TestNetDiag)
#include "test_netdiag.moc"
