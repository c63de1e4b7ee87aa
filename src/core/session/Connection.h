#pragma once
// A session's TCP connection to the host: connect, deferred reads of at most 1000
// bytes, the telnet ECHO answers, and the one routine that sends bytes.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>

class QTcpSocket;

namespace tolvek {

class CTolvekView;

class Connection : public QObject {
    Q_OBJECT
public:
    enum Event { DataToRead = 1, Closed = 32 };
    static constexpr int kReadSize = 1000;
    static constexpr quint16 kTelnetPort = 23;

    explicit Connection(CTolvekView &view);
    ~Connection() override;

    struct Address {
        QHostAddress address;
        quint16 port = 0;
    };

    void ConnectToHost();
    // The Connect command after its dialog: host and port as entered.
    void ConnectCommand(const QByteArray &host, int port);
    void Reconnect();
    bool FillAddress(Address &addr, bool isClient, const QByteArray &host, int port);
    void ConnectToAddress();
    void OnSocketNotify(int event);
    void ReceiveFromHost();
    void OnReadTimer();
    int SendToHost(const QByteArray &data);
    int ReportNetEvent(const QByteArray &message, const QByteArray &title);
    bool isConnected() const;
    void close();

    // "name:port" connects to that port; a plain name keeps `port`.
    static void SplitHostPort(const QByteArray &spec, QByteArray &host, int &port);

    QTcpSocket *m_sock = nullptr;
    QByteArray m_strHost;
    Address m_addrLast;
    int m_lNotifyEvent = 0;
    bool m_bTimer3 = false;
    int m_iReceiveDepth = 0;
    int m_iIgnoredReads = 0;
    qint64 m_iNetStatus = 0;
    int m_iConnectTimeoutMs = 15000;

private:
    bool createSocket();
    // Socket, address and connect: the shared tail of the connect commands.
    bool connectTo(const QByteArray &host, int port);
    CTolvekView &v;
    bool m_closePending = false;
};

} // namespace tolvek
