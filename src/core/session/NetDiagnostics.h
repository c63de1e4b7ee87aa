#pragma once
// The Debug menu's network tools of a session: resolving a host name, and waiting
// for an incoming TCP connection instead of connecting out. An accepted connection
// becomes the session's connection, read and written through the normal path.
// A connection from another local user's program is refused and reported.
//
// Nothing here blocks the event loop: the accept and the name lookup are waited
// for asynchronously, so every window stays responsive meanwhile.
#include <QByteArray>
#include <QByteArrayList>
#include <QHostAddress>
#include <QObject>

#include <functional>

class QSocketNotifier;
struct sockaddr;

namespace tolvek {

class Connection;

// What the resolver knows of a host name.
struct HostEntry {
    QByteArray officialName;
    QByteArrayList aliases;
    QByteArrayList addresses; // dotted IPv4
};

class NetDiagnostics : public QObject {
    Q_OBJECT
public:
    // What the tools need of their session.
    class Port {
    public:
        virtual ~Port() = default;
        // The session's window title: what the listening socket is doing.
        virtual void setTitle(const QByteArray &title) = 0;
        // A peer connected to the listening session that plays a test host.
        virtual void testPeerConnected() = 0;
        // What the resolver found for the name asked in CheckHostName.
        virtual void hostLookedUp(const HostEntry &entry) = 0;
    };

    NetDiagnostics(Connection &conn, Port &port);
    ~NetDiagnostics() override;

    // Listen, accept one connection, then play a simple host towards the peer.
    void ListenBlocking();
    // Listen and accept nothing.
    void ListenWithoutAccepting();
    // Listen and accept one connection; no host play.
    void AsyncListen();
    // No further accept on the listening socket; the socket stays open.
    void CancelAsyncListen();

    // The name as entered in the Host Name dialog: the entry goes to the port,
    // a failure is reported in the session.
    void CheckHostName(const QByteArray &name);
    bool lookupPending() const { return m_lookups > 0; }

    // Blocking gethostbyname-style lookup (IPv4); false when the name does not resolve.
    static bool LookupHost(const QByteArray &name, HostEntry &entry);

    // Where a listening session binds: the loopback address unless the setting
    // ListenAddress (section Options of tolvek.ini) names another. A host name is
    // looked up without waiting; `done` gets false when the setting names nothing
    // usable, and is not called once the listening socket or the session is gone.
    using BindAddressDone = std::function<void(bool usable, const QHostAddress &address)>;
    void BindAddress(const BindAddressDone &done);

    // The report of a refused bind: the error number, then what to enter instead.
    // A port below 1024 needs root rights on Linux, so "access denied" there says so.
    static QByteArray BindFailureText(int error, quint16 port);

    // Drops the listening socket (a new connection replaces it).
    void close();
    bool isListening() const { return m_fd >= 0; }
    // An accept notification is pending.
    bool isAccepting() const;
    QHostAddress localAddress() const;
    quint16 localPort() const;
    // A connection has arrived that nobody accepted.
    bool hasQueuedConnection() const;

    static constexpr const char *kWaitingTitle = "Waiting for connection..";
    static constexpr const char *kAsyncWaitingTitle = "Waiting for connection.. (Async)";
    static constexpr const char *kCancelledTitle = "Async Listen cancelled..";
    static constexpr const char *kCancelFailedTitle = "Async listen cancelled";
    static constexpr const char *kAcceptErrorTitle = "Async Listen call canceled";
    static constexpr int kBacklog = 4;

private:
    enum class Mode { Blocking, NoAccept, Async };
    // Socket and address, then (once the port is given) bind and listen, with their reports.
    void startListening(Mode mode);
    // Bind and listen on the port given; false when the command stops.
    bool listenOn(Mode mode, quint16 port, bool usable, const QHostAddress &bindTo);
    void onAcceptReady();
    // A peer owned by this user, or from another machine; anything else is reported.
    bool peerAllowed(int fd, const sockaddr *peer);

    Connection &m_conn;
    Port &m_port;
    int m_fd = -1;
    Mode m_mode = Mode::Blocking;
    QSocketNotifier *m_notifier = nullptr;
    int m_lookups = 0;
};

} // namespace tolvek
