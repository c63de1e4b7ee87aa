/*
 * Lets a window find another by title and send it one line. Each titled BusWindow is entered in a
 * process-local table and, when the bus folder passes the privacy check, listens on a Unix socket
 * named from the SHA-1 of its title. deliver() first looks in the local table; otherwise it
 * connects to that socket, writes the line and waits for an "ok" reply, each step bounded through
 * the SocketWait awaiter. A receiving window answers "ok" to each line, then handles the line in a
 * queued call, turning "command N" and "title T" into signals.
 */
#include "WindowBus.h"

#include "platform/Trace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <coroutine>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tolvek {

namespace {
WindowBus g_localBus;
WindowBus *g_bus = nullptr;
// Each of deliver()'s three waits (connect, write, reply) gets its own 2000 ms limit.
constexpr int kWaitMs = 2000;

// Suspends a delivery until `settled` holds, checked whenever the socket signals,
// or until the time-out; resumes with false on the time-out.
class SocketWait {
public:
    SocketWait(QLocalSocket *socket, std::function<bool()> settled, int timeoutMs)
        : m_socket(socket), m_settled(std::move(settled)), m_timeoutMs(timeoutMs)
    {}
    // When `settled` already holds, the delivery goes on without suspending, and no timer or
    // connection is made.
    bool await_ready() const { return m_settled(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // `watch` owns the timer and is the context of every connection, so deleting it drops them
        // all. The deletion is deferred because finish runs inside one of those slots.
        auto *watch = new QObject;
        auto *timer = new QTimer(watch);
        QLocalSocket *socket = m_socket;
        bool *timedOut = &m_timedOut;
        // The lambdas keep a pointer to m_timedOut. The awaiter lives in the suspended coroutine's
        // frame until the resume, so the pointer stays valid for as long as the wait can fire.
        const std::function<bool()> settled = m_settled;
        // Everything is cut off before the delivery resumes: nothing calls back into a
        // finished wait.
        const auto finish = [watch, timer, socket, handle] {
            QObject::disconnect(socket, nullptr, watch, nullptr);
            timer->stop();
            watch->deleteLater();
            handle.resume();
        };
        const auto check = [settled, finish] {
            if (settled())
                finish();
        };
        // Any of these signals runs the check again. A check that finds the wait unsettled does
        // nothing, so the wait ends at the first signal after which settled() holds.
        QObject::connect(socket, &QLocalSocket::connected, watch, check);
        QObject::connect(socket, &QLocalSocket::disconnected, watch, check);
        QObject::connect(socket, &QLocalSocket::errorOccurred, watch, check);
        QObject::connect(socket, &QLocalSocket::stateChanged, watch, check);
        QObject::connect(socket, &QLocalSocket::readyRead, watch, check);
        QObject::connect(socket, &QLocalSocket::bytesWritten, watch, check);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, watch, [timedOut, finish] {
            *timedOut = true;
            finish();
        });
        timer->start(m_timeoutMs);
    }
    bool await_resume() const { return !m_timedOut; }

private:
    QLocalSocket *m_socket;
    std::function<bool()> m_settled;
    int m_timeoutMs;
    bool m_timedOut = false;
};

// A socket file left by a program that died refuses a connect at once; a live
// window's accepts it (or has a full queue). Asked without waiting.
bool answersOn(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un sa{};
    // sun_path must hold the name plus its terminating zero. A name as long as the field or longer
    // is therefore reported as not answering.
    if (name.size() >= qsizetype(sizeof sa.sun_path))
        return false;
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    // A non-blocking connect returns at once. Success, EINPROGRESS or EAGAIN (a full queue) mean a
    // listener exists; ECONNREFUSED from an abandoned socket file, or any other error, reads as
    // dead.
    const bool live = rc == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return live;
}
} // namespace

WindowBus *WindowBus::instance() { return g_bus ? g_bus : &g_localBus; }
void WindowBus::install(WindowBus *bus) { g_bus = bus; }

QHash<QString, BusWindow *> &WindowBus::localWindows()
{
    static QHash<QString, BusWindow *> windows;
    return windows;
}

QString WindowBus::busDir()
{
    QString base = qEnvironmentVariable("TOLVEK_BUS_DIR");
    if (base.isEmpty()) {
        QString rt = qEnvironmentVariable("XDG_RUNTIME_DIR");
        // Example: with neither variable set, uid 1000 gets /tmp/tolvek-bus-1000.
        base = rt.isEmpty() ? QStringLiteral("/tmp/tolvek-bus-%1").arg(getuid()) : rt + QStringLiteral("/tolvek-bus");
    }
    return base;
}

bool WindowBus::busDirIsPrivate(QString *why)
{
    const QString dir = busDir();
    const QByteArray native = QFile::encodeName(dir);
    // Only the last part is made here: the parents are the system's (/tmp, the runtime folder).
    if (::mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST) {
        if (why)
            *why = QStringLiteral("cannot create %1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // lstat: a symlink in the shared temporary folder may point at another user's folder.
    struct stat st = {};
    // At most two passes. The first may find the folder open to group or others and chmod it to
    // 0700; the second reads it again and succeeds only if those bits are now clear. chmod's own
    // result is not checked, because the second lstat decides.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            if (why)
                *why = QStringLiteral("%1 is not a folder (or a symlink)").arg(dir);
            return false;
        }
        if (st.st_uid != geteuid()) {
            if (why)
                *why = QStringLiteral("%1 belongs to another user (uid %2)").arg(dir).arg(st.st_uid);
            return false;
        }
        if ((st.st_mode & 077) == 0)
            return true;
        // Ours but open to others (made by an older version or by hand): close it once.
        ::chmod(native.constData(), S_IRWXU);
    }
    if (why)
        *why = QStringLiteral("%1 stays open to other users").arg(dir);
    return false;
}

QString WindowBus::socketPathFor(const QString &title)
{
    // The hex of a 20-byte SHA-1 is 40 characters, so a title of any length or characters maps to
    // a fixed-length name, busDir()/w-<40 hex digits>.
    const QByteArray h = QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha1).toHex();
    return busDir() + QStringLiteral("/w-") + QString::fromLatin1(h);
}

static bool busDirUsable()
{
    QString why;
    if (WindowBus::busDirIsPrivate(&why))
        return true;
    // The refusal is printed once per process but traced every time.
    static bool told = false;
    if (!told) {
        told = true;
        std::fprintf(stderr, "tolvek: window bus not used: %s\n", qPrintable(why));
    }
    trace("window bus refused: " + why.toLocal8Bit());
    return false;
}

QCoro::Task<bool> WindowBus::deliver(QString title, QByteArray message)
{
    // A window in this process gets the message directly and at once, with no socket and no reply.
    // An empty message from findWindow matches neither prefix in handleMessage.
    if (BusWindow *w = localWindows().value(title)) {
        w->handleMessage(message);
        co_return true;
    }
    if (!busDirUsable())
        co_return false;
    // Deleted later: the socket may be signalling when the delivery ends.
    auto *s = new QLocalSocket;
    const auto drop = qScopeGuard([s] {
        s->disconnect();
        s->abort();
        s->deleteLater();
    });
    s->connectToServer(socketPathFor(title));
    const bool settled = co_await SocketWait(
            s, [s] { return s->state() != QLocalSocket::ConnectingState; }, kWaitMs);
    // A time-out, or a connect that ended in any state but connected, gives false.
    if (!settled || s->state() != QLocalSocket::ConnectedState)
        co_return false;
    // findWindow sends nothing: a completed connect proves that a window listens on that title.
    if (message.isEmpty())
        co_return true;
    // The newline ends the line, because the receiver reads only whole lines.
    s->write(message + '\n');
    s->flush();
    const bool written = co_await SocketWait(
            s, [s] { return s->bytesToWrite() == 0 || s->state() != QLocalSocket::ConnectedState; }, kWaitMs);
    if (!written || s->bytesToWrite() > 0)
        co_return false;
    const bool answered = co_await SocketWait(
            s, [s] { return s->canReadLine() || s->state() != QLocalSocket::ConnectedState; }, kWaitMs);
    if (!answered || !s->canReadLine())
        co_return false;
    // Any reply but "ok", after trimming, gives false.
    co_return s->readLine().trimmed() == "ok";
}

QCoro::Task<bool> WindowBus::findWindow(QString title) { return deliver(std::move(title), QByteArray()); }

QCoro::Task<bool> WindowBus::sendCommand(QString title, int commandId)
{
    return deliver(std::move(title), "command " + QByteArray::number(commandId));
}

QCoro::Task<bool> WindowBus::setWindowText(QString title, QString newTitle)
{
    return deliver(std::move(title), "title " + newTitle.toUtf8());
}

BusWindow::BusWindow(const QString &title, QObject *parent) : QObject(parent)
{
    if (!title.isEmpty())
        setTitle(title);
}

BusWindow::~BusWindow() { unregister(); }

bool BusWindow::isListening() const { return m_server && m_server->isListening(); }

void BusWindow::unregister()
{
    // The entry is removed only when it points at this window, since another BusWindow may hold
    // the same title.
    if (WindowBus::localWindows().value(m_title) == this)
        WindowBus::localWindows().remove(m_title);
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
}

bool BusWindow::setTitle(const QString &title)
{
    unregister();
    m_title = title;
    if (title.isEmpty())
        return false;
    // The first window to take a title keeps the local entry; later ones still try the socket.
    if (!WindowBus::localWindows().contains(title))
        WindowBus::localWindows().insert(title, this);
    // Another user's folder could hand our commands to their program, or theirs to us.
    if (!busDirUsable())
        return false;
    const QString path = WindowBus::socketPathFor(title);
    m_server = new QLocalServer(this);
    // Restricts the socket file to the owning user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // listen fails when a socket file already sits at the path.
    if (!m_server->listen(path)) {
        // A socket left by a program that died: take it over; a live one keeps its title.
        if (answersOn(path))
            return false;
        // The dead socket file is removed and listen is tried once more.
        QLocalServer::removeServer(path);
        if (!m_server->listen(path))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *c = m_server->nextPendingConnection()) {
            // Each client socket is deleted once its peer disconnects.
            connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
            connect(c, &QLocalSocket::readyRead, this, [this, c] {
                while (c->canReadLine()) {
                    const QByteArray line = c->readLine().trimmed();
                    // "ok" goes out before the line is handled. The sender learns only that the
                    // line arrived, not that it was acted on.
                    c->write("ok\n");
                    c->flush();
                    // Handled after this callback returns: a retitle replaces the server.
                    QMetaObject::invokeMethod(
                            this, [this, line] { handleMessage(line); }, Qt::QueuedConnection);
                }
            });
        }
    });
    return true;
}

void BusWindow::handleMessage(const QByteArray &message)
{
    if (message.startsWith("command ")) {
        bool ok = false;
        // "command " is 8 characters, so "command 42" gives 42. Text that is not a number emits
        // nothing.
        int id = message.mid(8).toInt(&ok);
        if (ok)
            Q_EMIT commandReceived(id);
    } else if (message.startsWith("title ")) {
        // "title " is 6 characters; the rest is read as UTF-8, matching how setWindowText encodes
        // it.
        Q_EMIT titleChangeRequested(QString::fromUtf8(message.mid(6)));
    }
}

} // namespace tolvek
