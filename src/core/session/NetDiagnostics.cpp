#include "NetDiagnostics.h"

#include "platform/PeerOwner.h"
#include "platform/Profile.h"
#include "session/Connection.h"

#include <QFutureWatcher>
#include <QHostInfo>
#include <QPointer>
#include <QPromise>
#include <QSocketNotifier>
#include <QThreadPool>

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace tolvek {

namespace {
QByteArray errorText(int err) { return QByteArray::number(err) + " is the error"; }

constexpr quint16 kFirstUnprivilegedPort = 1024;
const QByteArray kOtherPort = "enter 0 (the system chooses a free port, shown in the \"Listening on\" line)";
} // namespace

QByteArray NetDiagnostics::BindFailureText(int error, quint16 port)
{
    QByteArray text = errorText(error);
    if ((error == EACCES || error == EPERM) && port != 0 && port < kFirstUnprivilegedPort)
        text += ". Port " + QByteArray::number(port) + " is below 1024, which only root may listen on: " + kOtherPort
                + " or a port above 1023.";
    else if (error == EADDRINUSE)
        text += ". Port " + QByteArray::number(port) + " is in use by another program: " + kOtherPort
                + " or another port.";
    return text;
}

NetDiagnostics::NetDiagnostics(Connection &conn, Port &port) : m_conn(conn), m_port(port) {}

NetDiagnostics::~NetDiagnostics() { close(); }

void NetDiagnostics::close()
{
    if (m_notifier) {
        // Off before the descriptor goes: a notifier must never watch a closed one.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void NetDiagnostics::BindAddress(const BindAddressDone &done)
{
    const QByteArray setting = Profile::getString("tolvek.ini", "Options", "ListenAddress", "").trimmed();
    // Only this machine may connect unless the site chose otherwise: a listening
    // session answers as a host to whoever connects.
    if (setting.isEmpty()) {
        done(true, QHostAddress(QHostAddress::LocalHost));
        return;
    }
    QHostAddress literal;
    if (literal.setAddress(QString::fromLatin1(setting))) {
        done(literal.protocol() == QAbstractSocket::IPv4Protocol, literal);
        return;
    }
    // The resolver may take seconds; the answer is dropped with the session (the context)
    // or when the listening socket has gone meanwhile.
    const int fd = m_fd;
    QHostInfo::lookupHost(QString::fromLatin1(setting), this, [this, fd, done](const QHostInfo &info) {
        if (m_fd < 0 || m_fd != fd)
            return;
        for (const QHostAddress &a : info.addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                done(true, a);
                return;
            }
        done(false, QHostAddress());
    });
}

void NetDiagnostics::startListening(Mode mode)
{
    // The new socket replaces the session's connection.
    m_conn.close();
    close();
    m_mode = mode;
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        m_conn.ReportNetEvent("socket() failed", "Error");
        return;
    }
    // The rest follows the TCP Port dialog, which does not wait.
    m_conn.AskListenAddress([this, mode](bool filled, const Connection::Address &addr) {
        if (!filled) {
            close();
            return;
        }
        m_port.setTitle(mode == Mode::Async ? kAsyncWaitingTitle : kWaitingTitle);
        const quint16 port = addr.port;
        BindAddress(
                [this, mode, port](bool usable, const QHostAddress &bindTo) { listenOn(mode, port, usable, bindTo); });
    });
}

bool NetDiagnostics::listenOn(Mode mode, quint16 port, bool usable, const QHostAddress &bindTo)
{
    if (!usable) {
        m_conn.ReportNetEvent(errorText(EADDRNOTAVAIL), "bind(m_sock) failed");
        close();
        return false;
    }
    // A port left in TIME_WAIT by the last test connection can be listened on again.
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(bindTo.toIPv4Address());
    if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
        m_conn.ReportNetEvent(BindFailureText(errno, port), "bind(m_sock) failed");
        close();
        return false;
    }
    if (::listen(m_fd, kBacklog) != 0) {
        m_conn.ReportNetEvent(errorText(errno), "listen(m_sock) failed");
        close();
        return false;
    }
    // Port 0 lets the system choose: the peer needs to know which.
    m_conn.ReportNetEvent("Listening on " + localAddress().toString().toLatin1() + " port "
                                  + QByteArray::number(localPort()),
                          "listen()");
    if (mode == Mode::NoAccept)
        return true;
    m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &NetDiagnostics::onAcceptReady);
    if (!m_notifier->isValid()) {
        m_conn.ReportNetEvent("-1 (0xffffffff)", "Error on WSAAsyncSelect()");
        m_port.setTitle(kCancelFailedTitle);
        close();
        return false;
    }
    return true;
}

void NetDiagnostics::ListenBlocking() { startListening(Mode::Blocking); }

void NetDiagnostics::ListenWithoutAccepting() { startListening(Mode::NoAccept); }

void NetDiagnostics::AsyncListen() { startListening(Mode::Async); }

void NetDiagnostics::CancelAsyncListen()
{
    if (m_notifier)
        m_notifier->setEnabled(false);
    m_port.setTitle(kCancelledTitle);
}

bool NetDiagnostics::isAccepting() const { return m_notifier && m_notifier->isEnabled(); }

void NetDiagnostics::onAcceptReady()
{
    if (m_fd < 0)
        return;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int s = ::accept4(m_fd, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_CLOEXEC);
    if (s < 0) {
        // The peer gave up before it was accepted: keep waiting for the next one.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
            return;
        m_conn.ReportNetEvent("Error occured!", "accept()");
        m_notifier->setEnabled(false);
        m_port.setTitle(kAcceptErrorTitle);
        return;
    }
    if (!peerAllowed(s, reinterpret_cast<const sockaddr *>(&peer))) {
        ::close(s);
        return; // keeps waiting for a connection of this user
    }
    const Mode mode = m_mode;
    close(); // one connection: the listening socket is not used again
    const QByteArray peerText = QHostAddress(quint32(ntohl(peer.sin_addr.s_addr))).toString().toLatin1();
    m_conn.ReportNetEvent("Accepted a connection! Peer " + peerText + " port "
                                  + QByteArray::number(ntohs(peer.sin_port)),
                          "accept()");
    if (mode == Mode::Blocking) {
        // The session plays a simple host towards the peer.
        m_port.testPeerConnected();
    }
    m_conn.AdoptSocket(s);
}

bool NetDiagnostics::peerAllowed(int fd, const sockaddr *peer)
{
    // What arrives is treated as the host: another user of this machine must not play it.
    const std::optional<uint32_t> uid = PeerOwner::uidOfPeer(fd);
    if (uid && *uid == geteuid())
        return true;
    if (!uid && !PeerOwner::isLoopback(peer))
        return true; // another machine: only reachable when ListenAddress says so
    QByteArray who = "an unknown local user";
    if (uid) {
        const struct passwd *pw = ::getpwuid(*uid);
        who = "local user " + (pw ? QByteArray(pw->pw_name) : QByteArray("?")) + " (uid " + QByteArray::number(*uid)
                + ")";
    }
    m_conn.ReportNetEvent("refused a connection from " + who, "accept()");
    return false;
}

QHostAddress NetDiagnostics::localAddress() const
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return {};
    return QHostAddress(quint32(ntohl(sa.sin_addr.s_addr)));
}

quint16 NetDiagnostics::localPort() const
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

bool NetDiagnostics::hasQueuedConnection() const
{
    if (m_fd < 0)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

bool NetDiagnostics::LookupHost(const QByteArray &name, HostEntry &entry)
{
    hostent he{};
    hostent *found = nullptr;
    int herr = 0;
    std::vector<char> buf(8192);
    int rc;
    while ((rc = ::gethostbyname_r(name.constData(), &he, buf.data(), buf.size(), &found, &herr)) == ERANGE)
        buf.resize(buf.size() * 2);
    if (rc != 0 || !found || found->h_addrtype != AF_INET)
        return false;
    entry = HostEntry();
    entry.officialName = found->h_name;
    for (char **a = found->h_aliases; a && *a; ++a)
        entry.aliases.append(*a);
    for (char **a = found->h_addr_list; a && *a; ++a) {
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, *a, text, sizeof text))
            entry.addresses.append(text);
    }
    return true;
}

void NetDiagnostics::CheckHostName(const QByteArray &name)
{
    // The resolver may take seconds: it runs aside, and the answer comes back here
    // unless the session has closed meanwhile.
    auto promise = std::make_shared<QPromise<HostEntry>>();
    auto *watcher = new QFutureWatcher<HostEntry>(this);
    m_lookups += 1;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        m_lookups -= 1;
        watcher->deleteLater();
        const QFuture<HostEntry> f = watcher->future();
        if (f.resultCount() == 0) {
            m_conn.ReportNetEvent("gethostbyname() failed", "Error");
            return;
        }
        m_port.hostLookedUp(f.result());
    });
    promise->start();
    watcher->setFuture(promise->future());
    QThreadPool::globalInstance()->start([promise, name] {
        HostEntry entry;
        if (LookupHost(name, entry))
            promise->addResult(entry);
        promise->finish();
    });
}

} // namespace tolvek
