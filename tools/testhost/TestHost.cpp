/*
 * Runs a test server that accepts client connections and drives each one with a HostSession, built
 * from the host's current script and a shared clock callback. Sessions are kept in accept order,
 * so a connection's number is also its position in m_sessions and m_burstDone. Each session's
 * signals are re-emitted with that number and always followed by activity(), which the wait
 * methods use to wake up. Methods that take a connection number treat a negative value as "every
 * session" (records and waits) or "every open session" (sending), except session(), waitForClosed
 * and the other single-session waits, which take it to mean the newest. With listenTls, accepted
 * sockets are wrapped in TLS before being queued, and handshake errors are counted.
 */
#include "TestHost.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <optional>

namespace tolvek::testhost {

namespace {
// Wraps each accepted socket in TLS when a configuration is set.
class Server : public QTcpServer {
public:
    using QTcpServer::QTcpServer;
    std::optional<QSslConfiguration> tls;
    std::function<void()> handshakeFailed;

protected:
    // Without a TLS configuration the base class builds a plain QTcpSocket. With one, the
    // QSslSocket is owned by the server, and it is queued straight away while its handshake is
    // still running.
    void incomingConnection(qintptr descriptor) override
    {
        if (!tls) {
            QTcpServer::incomingConnection(descriptor);
            return;
        }
        auto *socket = new QSslSocket(this);
        // A descriptor that cannot be adopted leaves nothing to queue, so the socket is discarded
        // and the connection is dropped.
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setSslConfiguration(*tls);
        connect(socket, &QSslSocket::errorOccurred, this, [this, socket] {
            // Only errors raised before encryption has been established count as handshake
            // failures; errors on an encrypted socket are left to the session.
            if (!socket->isEncrypted() && handshakeFailed)
                handshakeFailed();
        });
        socket->startServerEncryption();
        addPendingConnection(socket);
    }
};
} // namespace

// The members are initialised in the order they are declared, so m_clock starts from the script's
// clock settings.
TestHost::TestHost(const HostScript &script, QObject *parent)
    : QObject(parent), m_server(new Server(this)), m_script(script), m_clock(script.clock, script.clockRuns)
{
    // The cast is valid because this constructor always creates m_server as a Server.
    static_cast<Server *>(m_server)->handshakeFailed = [this] {
        m_tlsFailures += 1;
        emit activity();
    };
    connect(m_server, &QTcpServer::newConnection, this, &TestHost::onNewConnection);
}

TestHost::~TestHost() { close(); }

bool TestHost::listen(const QHostAddress &address, quint16 port) { return m_server->listen(address, port); }

bool TestHost::listenTls(const QSslConfiguration &config, const QHostAddress &address, quint16 port)
{
    // The configuration must be set before listening, because incomingConnection reads it for
    // every socket it accepts.
    static_cast<Server *>(m_server)->tls = config;
    return m_server->listen(address, port);
}

void TestHost::close()
{
    m_server->close();
    // QPointer yields null for sessions that have already been deleted, so these are skipped.
    for (const QPointer<HostSession> &s : std::as_const(m_sessions))
        if (s)
            s->close();
}

bool TestHost::isListening() const { return m_server->isListening(); }
QHostAddress TestHost::serverAddress() const { return m_server->serverAddress(); }
quint16 TestHost::serverPort() const { return m_server->serverPort(); }
QString TestHost::errorString() const { return m_server->errorString(); }

void TestHost::setScript(const HostScript &script)
{
    m_script = script;
    // The shared clock is reset as well, so that hostTime() and every running session follow the
    // new script's clock.
    m_clock.set(script.clock, script.clockRuns);
}

void TestHost::setClock(const QDateTime &time, bool runs)
{
    m_script.clock = time;
    m_script.clockRuns = runs;
    m_clock.set(time, runs);
}

void TestHost::onNewConnection()
{
    // Drains every pending socket, because one newConnection signal can stand for several accepted
    // connections.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // The index is taken before both lists are appended, so m_burstDone[index] below always
        // refers to this session's own slot.
        const int index = int(m_sessions.size());
        auto *s = new HostSession(
                index, socket, m_script, [this] { return m_clock.now(); }, this);
        m_sessions.append(s);
        m_burstDone.append(false);
        connect(s, &HostSession::dataReceived, this, [this, index](const QByteArray &b) {
            emit dataReceived(index, b);
            emit activity();
        });
        connect(s, &HostSession::statementReceived, this, [this, index](const QByteArray &b) {
            emit statementReceived(index, b);
            emit activity();
        });
        connect(s, &HostSession::loggedOn, this, [this, index](const QByteArray &u) {
            emit loggedOn(index, u);
            emit activity();
        });
        // Stores a password the client has changed, so that sessions accepted later expect the new
        // password.
        connect(s, &HostSession::passwordChanged, this, [this](const QByteArray &p) { m_script.password = p; });
        connect(s, &HostSession::conmonStarted, this, [this, index] {
            emit conmonStarted(index);
            emit activity();
        });
        connect(s, &HostSession::burstFinished, this, [this, index] {
            m_burstDone[index] = true;
            emit burstFinished(index);
            emit activity();
        });
        connect(s, &HostSession::streamFinished, this, &TestHost::activity);
        connect(s, &HostSession::closed, this, [this, index] {
            emit connectionClosed(index);
            emit activity();
        });
        // Announced before start(), so listeners know the connection number before the session
        // produces any output.
        emit connectionAccepted(index);
        emit activity();
        s->start();
    }
}

int TestHost::openConnectionCount() const
{
    int n = 0;
    for (const QPointer<HostSession> &s : m_sessions)
        n += s && s->isOpen();
    return n;
}

HostSession *TestHost::session(int connection) const
{
    // Any negative number means the newest session; for example, with three sessions, -1 becomes
    // 2, and with none it becomes -1 and yields null.
    if (connection < 0)
        connection = int(m_sessions.size()) - 1;
    if (connection < 0 || connection >= m_sessions.size())
        return nullptr;
    return m_sessions.at(connection);
}

QList<HostSession *> TestHost::targets(int connection) const
{
    QList<HostSession *> out;
    // A single non-negative number selects that session even if it is closed, whereas a negative
    // number selects only the sessions that are still open.
    if (connection >= 0) {
        if (HostSession *s = session(connection))
            out.append(s);
        return out;
    }
    for (const QPointer<HostSession> &s : m_sessions)
        if (s && s->isOpen())
            out.append(s);
    return out;
}

QByteArray TestHost::received(int connection) const
{
    if (connection >= 0) {
        HostSession *s = session(connection);
        return s ? s->received() : QByteArray();
    }
    QByteArray all;
    for (const QPointer<HostSession> &s : m_sessions)
        if (s)
            all += s->received();
    return all;
}

QByteArrayList TestHost::statements(int connection) const
{
    if (connection >= 0) {
        HostSession *s = session(connection);
        return s ? s->statements() : QByteArrayList();
    }
    QByteArrayList all;
    for (const QPointer<HostSession> &s : m_sessions)
        if (s)
            all += s->statements();
    return all;
}

QByteArrayList TestHost::qeditLines(int connection) const
{
    if (connection >= 0) {
        HostSession *s = session(connection);
        return s ? s->qeditLines() : QByteArrayList();
    }
    QByteArrayList all;
    for (const QPointer<HostSession> &s : m_sessions)
        if (s)
            all += s->qeditLines();
    return all;
}

void TestHost::send(const QByteArray &bytes, int connection)
{
    for (HostSession *s : targets(connection))
        s->sendRaw(bytes);
}

void TestHost::sendLine(const QByteArray &line, int connection)
{
    for (HostSession *s : targets(connection))
        s->sendLine(line);
}

void TestHost::sendPrompt(int connection)
{
    for (HostSession *s : targets(connection))
        s->sendPrompt();
}

void TestHost::sendClockLine(int connection)
{
    for (HostSession *s : targets(connection))
        s->sendClockLine();
}

void TestHost::sendTimeoutWarning(int connection)
{
    for (HostSession *s : targets(connection))
        s->sendTimeoutWarning();
}

void TestHost::sendAbnormal(AbnormalPrompt kind, int connection)
{
    for (HostSession *s : targets(connection))
        s->sendAbnormal(kind);
}

void TestHost::startConmon(int connection)
{
    for (HostSession *s : targets(connection))
        s->startConmon();
}

void TestHost::stopConmon(int connection)
{
    for (HostSession *s : targets(connection))
        s->stopConmon();
}

void TestHost::sendBurst(qint64 bytes, int connection)
{
    for (HostSession *s : targets(connection)) {
        // The flag is cleared before the burst begins, so that waitForBurstFinished does not
        // return early because of an earlier burst.
        m_burstDone[s->index()] = false;
        s->sendBurst(bytes);
    }
}

void TestHost::startStream(int connection)
{
    for (HostSession *s : targets(connection))
        s->startStream();
}

void TestHost::disconnectClients(int connection)
{
    for (HostSession *s : targets(connection))
        s->close();
}

// ---- waits

bool TestHost::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    // A negative timeout gives a deadline that never expires; remainingTime() then reports -1,
    // which the clamp below raises to 1 ms.
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // The condition is checked once more after expiry, so a change that arrived during the
        // last wait still counts.
        if (deadline.hasExpired())
            return condition();
        QEventLoop loop;
        // Wake on host activity, and poll now and then for changes made elsewhere (the client).
        connect(this, &TestHost::activity, &loop, &QEventLoop::quit);
        // Each wait lasts at most 20 ms, and at least 1 ms. For example, with 5000 ms left the
        // loop sleeps 20 ms, and with 3 ms left it sleeps 3 ms.
        QTimer::singleShot(int(std::clamp<qint64>(deadline.remainingTime(), 1, 20)), &loop, &QEventLoop::quit);
        // Each pass uses a fresh local loop, so its connection to activity() ends when the loop is
        // destroyed.
        loop.exec();
    }
    return true;
}

bool TestHost::waitForReceived(const QByteArray &needle, int timeoutMs, int connection, qsizetype from)
{
    // Capturing by reference is fine here, because waitUntil only calls the lambda before it
    // returns.
    return waitUntil(
            [&] {
                if (connection >= 0) {
                    HostSession *s = session(connection);
                    // `from` is a byte offset, and it is applied to each session's own received
                    // buffer.
                    return s && s->received().indexOf(needle, from) >= 0;
                }
                for (const QPointer<HostSession> &s : std::as_const(m_sessions))
                    if (s && s->received().indexOf(needle, from) >= 0)
                        return true;
                return false;
            },
            timeoutMs);
}

bool TestHost::waitForStatement(const QByteArray &prefix, int timeoutMs, int connection, qsizetype from)
{
    const auto has = [&](HostSession *s) {
        if (!s)
            return false;
        const QByteArrayList list = s->statements();
        // Here `from` is an index into each session's statement list, so earlier statements are
        // ignored.
        for (qsizetype i = from; i < list.size(); ++i)
            if (list.at(i).startsWith(prefix))
                return true;
        return false;
    };
    return waitUntil(
            [&] {
                if (connection >= 0)
                    return has(session(connection));
                for (const QPointer<HostSession> &s : std::as_const(m_sessions))
                    if (has(s))
                        return true;
                return false;
            },
            timeoutMs);
}

bool TestHost::waitForConnections(int count, int timeoutMs)
{
    // Closed connections keep their records, so they still count towards the total.
    return waitUntil([&] { return connectionCount() >= count; }, timeoutMs);
}

bool TestHost::waitForLogon(int timeoutMs, int connection)
{
    return waitUntil(
            [&] {
                if (connection >= 0) {
                    HostSession *s = session(connection);
                    return s && s->isLoggedOn();
                }
                for (const QPointer<HostSession> &s : std::as_const(m_sessions))
                    if (s && s->isLoggedOn())
                        return true;
                return false;
            },
            timeoutMs);
}

bool TestHost::waitForClosed(int connection, int timeoutMs)
{
    return waitUntil(
            [&] {
                HostSession *s = session(connection);
                return s && s->phase() == HostSession::Phase::Closed;
            },
            timeoutMs);
}

bool TestHost::waitForStreamFinished(int connection, int timeoutMs)
{
    return waitUntil(
            [&] {
                HostSession *s = session(connection);
                return s && s->streamDone();
            },
            timeoutMs);
}

bool TestHost::waitForBurstFinished(int connection, int timeoutMs)
{
    return waitUntil(
            [&] {
                HostSession *s = session(connection);
                // value() returns false for an index outside the list, in which case the wait
                // keeps going.
                return s && m_burstDone.value(s->index());
            },
            timeoutMs);
}

} // namespace tolvek::testhost
