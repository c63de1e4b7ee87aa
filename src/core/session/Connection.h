#pragma once
// A session's TCP connection to the host, plain or inside TLS: connect, deferred reads of
// at most 1000 bytes through the telnet layer, and the one routine that sends bytes.
#include "platform/UserPort.h"
#include "session/NetDiagnostics.h"
#include "session/TelnetParser.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QTimer>

#include <functional>

class QSslSocket;

namespace tolvek {

class Options;
class SessionTimers;

class Connection : public QObject, private TelnetParser::Port {
    Q_OBJECT
public:
    enum Event { DataToRead = 1, Closed = 32 };
    static constexpr int kReadSize = 1000;
    static constexpr quint16 kTelnetPort = 23;

    // The session's timer that runs the deferred reads.
    static constexpr int kReadTimer = 3;

    // What the connection needs of its session.
    class Port {
    public:
        virtual ~Port() = default;
        // Text for the screen: host output and the connection's own reports.
        virtual void showText(QByteArrayView text) = 0;
        // The open line holds nothing yet (a trace goes on a line of its own).
        virtual bool outputLineEmpty() const = 0;
        // Bytes about to be sent; returns them as they may be traced (a password masked).
        virtual QByteArray noteSent(const QByteArray &data) = 0;
        // A dialog holds the reads back until it closes.
        virtual bool modalBusy() const = 0;
        // A read has come: the screen paints again.
        virtual void resumePainting() = 0;
        // Connecting to "host" or "host:port" as the operator named it.
        virtual void connectingTo(const QByteArray &hostSpec) = 0;
        // The host closed the connection, or it broke.
        virtual void connectionLost() = 0;
        // A connect was answered: connected, or failed (`certificateRefused`: the host's
        // TLS certificate or key pin failed a check, which trying again will not change).
        virtual void connectFinished(bool connected, bool certificateRefused, const QByteArray &reason)
        {
            Q_UNUSED(connected);
            Q_UNUSED(certificateRefused);
            Q_UNUSED(reason);
        }
        // Connected again after a loss.
        virtual void connectionRestored() {}
        // The connection became encrypted (detail: "TLS 1.3"), or plain, or ended.
        virtual void securityChanged(bool encrypted, const QByteArray &detail)
        {
            Q_UNUSED(encrypted);
            Q_UNUSED(detail);
        }
    };

    // `nextHost` and the password masks are read when they are used: they change.
    Connection(Port &port, NetDiagnostics::Port &diagPort, SessionTimers &timers, const Options &options,
               const QByteArray &nextHost, const QByteArray &maskPassword, const QByteArray &maskOldPassword);
    ~Connection() override;

    struct Address {
        QHostAddress address;
        quint16 port = 0;
    };

    // The connect commands return at once: the name lookup and the connect are
    // answered later through the event loop, so a slow host freezes no other session.
    // `spec` empty: the host the application names next (or the saved one).
    void ConnectToHost(QByteArray spec = QByteArray());
    // The Connect command after its dialog: host and port as entered.
    void ConnectCommand(const QByteArray &host, int port);
    void Reconnect();
    // The address for a host name (looked up without waiting) and port; port 999 asks for
    // the port in the TCP Port dialog. `done` gets the address, or false after the failure
    // is reported; it is not called once the session is gone or a new connect began.
    using AddressDone = std::function<void(bool filled, const Address &addr)>;
    void FillAddress(bool isClient, const QByteArray &host, int port, const AddressDone &done);
    using TcpPortAnswer = std::function<void(bool entered, int port)>;
    // The TCP Port question through the user port, opened on `preset` without waiting:
    // `answer` gets a port of 0 to 65535 or Cancel, and only while the session is open.
    void PromptTcpPort(int preset, const TcpPortAnswer &answer);
    // Empty when text is a port the dialog accepts, otherwise the range message.
    static QString ValidateTcpPort(const QString &text, int *port = nullptr);
    // The listen commands' address: the port is asked without waiting; `done` gets the
    // address, or false after the failure is reported. Not called once the session is gone.
    using ListenAddressDone = std::function<void(bool filled, const Address &addr)>;
    void AskListenAddress(const ListenAddressDone &done);
    static constexpr const char *kTcpPortTitle = UserPort::kTcpPortTitle;
    static constexpr const char *kTcpPortLabel = UserPort::kTcpPortLabel;
    static constexpr int kTcpPortMin = UserPort::kTcpPortMin;
    static constexpr int kTcpPortMax = UserPort::kTcpPortMax;
    // 0: the system chooses a free port (below 1024 needs root rights on Linux).
    static constexpr int kTcpPortPreset = 0;
    // The error number reported when a service name is unknown (NO_DATA of <netdb.h>).
    static const int kServiceNotFound;
    void ConnectToAddress();
    // A connection accepted by a listening session becomes the session's connection.
    void AdoptSocket(int fd);
    void OnSocketNotify(int event);
    void ReceiveFromHost();
    void OnReadTimer();
    int SendToHost(const QByteArray &data);
    int ReportNetEvent(const QByteArray &message, const QByteArray &title);
    bool isConnected() const;
    // A name lookup or a connect has begun and not yet been answered.
    bool isConnecting() const { return m_lookingUp || m_connecting; }
    // The host echoes what is typed (it offered WILL ECHO and was answered DO ECHO).
    bool hostEchoes() const { return m_telnet.hostEchoes(); }
    // The host closed the connection (until the next connect).
    bool wasLost() const { return m_lost; }
    void close();

    // "name:port" connects to that port; a plain name keeps `port`.
    static void SplitHostPort(const QByteArray &spec, QByteArray &host, int &port);

    // A QTcpSocket for plain hosts too: TLS starts only when asked for.
    QSslSocket *m_sock = nullptr;
    QByteArray m_host;
    // The host is reached through TLS, verified against m_tlsName (the name, never the address).
    bool m_tls = false;
    QByteArray m_tlsName;
    // The handshake finished and the host passed every check.
    bool isEncrypted() const;
    // "TLS 1.3" while encrypted.
    QByteArray securityDetail() const;
    Address m_addrLast;
    int m_notifyEvent = 0;
    bool m_readTimerOn = false;
    int m_receiveDepth = 0;
    qint64 m_ignoredReads = 0;
    qint64 m_netStatus = 0;
    int m_connectTimeoutMs = 15000;
    // A read pass stops after this much work and goes on at once from the event loop,
    // so the window, other sessions and a signal's clean exit run during a flood.
    qint64 m_readSliceUs = 8000;
    qint64 m_readPasses = 0; // read timer events that read something
    // The Debug menu's tools: name lookup and listening instead of connecting out.
    NetDiagnostics m_diag;

private:
    bool createSocket();
    // Socket, address and connect: the shared tail of the connect commands.
    bool connectTo(const QByteArray &host, int port);
    void choosePort(Address addr, const QByteArray &scratch, int port, const AddressDone &done);
    // The answer to a connect: the socket connected, failed, or the time-out ran out.
    void connectAnswered(bool connected);
    // The handshake is done: check the pin, then report success.
    void tlsEncrypted();
    void tlsRefused(const QByteArray &reason, const QSslCertificate &cert);
    // The port part of an address once the TCP Port question is answered (Cancel
    // looks `scratch` up as a service name).
    bool TakeTcpPort(Address &addr, const QByteArray &scratch, bool entered, int chosen);
    void connectionLost();
    void showTrace();
    // The read delay as the session's timers run it.
    qint64 scaledReadDelayMs() const;
    // The telnet layer's port: text to the session, replies to the host, commands to the trace.
    void text(QByteArrayView text) override;
    void send(const QByteArray &reply) override { SendToHost(reply); }
    void command(const QByteArray &command) override;
    Port &m_port;
    SessionTimers &m_timers;
    const Options &m_options;
    const QByteArray &m_nextHost;
    const QByteArray &m_maskPassword;
    const QByteArray &m_maskOldPassword;
    TelnetParser m_telnet{*this};
    bool m_closePending = false;
    bool m_lost = false;
    bool m_lostBefore = false; // lost since the last connect: the next one is a return
    bool m_catchingUp = false; // the last read pass found a backlog
    // Since the last read pass: a notification after a quiet spell is read at once.
    QElapsedTimer m_sinceRead;
    bool m_connecting = false;
    bool m_lookingUp = false;
    int m_lookupId = -1;
    // Bumped whenever the socket is dropped: late answers of an older connect are ignored.
    quint64 m_attempt = 0;
    QTimer m_connectTimer;
    QByteArray m_traceLater;           // negotiation seen inside a host line, shown after it
    QByteArray m_refusal;              // why a TLS connect was refused, reported instead of a bare failure
    bool m_certificateRefused = false; // the refusal was a failed certificate or pin check
};

} // namespace tolvek
