#pragma once
// A stand-in mainframe on a loopback address: accepts any number of connections, each driven by
// its own HostSession from a copy of the host's script, and records what the clients sent.
#include "HostScript.h"
#include "HostSession.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <functional>

class QTcpServer;

namespace tolvek::testhost {

class TestHost : public QObject {
    Q_OBJECT
public:
    explicit TestHost(const HostScript &script = HostScript(), QObject *parent = nullptr);
    ~TestHost() override;

    // port 0 = any free port. Several hosts may listen on 127.0.0.2, 127.0.0.3, ...
    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    // The same inside TLS: each connection starts the server side of the handshake with
    // `config` (certificate and key), and the script runs once it is encrypted.
    bool listenTls(const QSslConfiguration &config, const QHostAddress &address = QHostAddress::LocalHost,
                   quint16 port = 0);
    // Handshakes that failed (the client refused the certificate, or spoke plain text).
    int tlsFailures() const { return m_tlsFailures; }
    void close(); // stops listening and drops every connection
    bool isListening() const;
    QHostAddress serverAddress() const;
    quint16 serverPort() const;
    QString errorString() const;

    // The script for connections accepted from now on. An accepted password change updates it.
    const HostScript &script() const { return m_script; }
    HostScript &script() { return m_script; }
    void setScript(const HostScript &script);
    // Host clock shared by all sessions (invalid = system time).
    void setClock(const QDateTime &time, bool runs = false);
    QDateTime hostTime() const { return m_clock.now(); }

    // Connections are numbered 0, 1, ... in the order accepted; closed ones keep their records.
    int connectionCount() const { return int(m_sessions.size()); }
    int openConnectionCount() const;
    HostSession *session(int connection) const; // -1 = the newest; null if none
    HostSession *lastSession() const { return session(-1); }

    // Records. connection -1: all connections (received: concatenated in connection order).
    QByteArray received(int connection = -1) const;
    QByteArrayList statements(int connection = -1) const;
    QByteArrayList qeditLines(int connection = -1) const; // lines typed in QEDIT

    // Sending to one connection, or to every open one with -1.
    void sendToAll(const QByteArray &bytes) { send(bytes, -1); }
    void send(const QByteArray &bytes, int connection = -1);
    void sendLine(const QByteArray &line, int connection = -1);
    void sendPrompt(int connection = -1);
    void sendClockLine(int connection = -1);
    void sendTimeoutWarning(int connection = -1);
    void sendAbnormal(AbnormalPrompt kind, int connection = -1);
    void startConmon(int connection = -1);
    void stopConmon(int connection = -1);
    void sendBurst(qint64 bytes, int connection = -1);
    void startStream(int connection = -1);
    void disconnectClients(int connection = -1);

    // Waits for tests: spin the event loop until the condition holds or the time is up.
    // connection -1: any single connection satisfies it. `from` skips earlier bytes/statements.
    bool waitForReceived(const QByteArray &needle, int timeoutMs = 5000, int connection = -1, qsizetype from = 0);
    bool waitForStatement(const QByteArray &prefix, int timeoutMs = 5000, int connection = -1, qsizetype from = 0);
    bool waitForConnections(int count, int timeoutMs = 5000);
    bool waitForLogon(int timeoutMs = 5000, int connection = -1);
    bool waitForClosed(int connection = -1, int timeoutMs = 5000);
    bool waitForBurstFinished(int connection = -1, int timeoutMs = 60000);
    bool waitForStreamFinished(int connection = -1, int timeoutMs = 60000);
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs);

signals:
    void connectionAccepted(int connection);
    void dataReceived(int connection, const QByteArray &bytes);
    void statementReceived(int connection, const QByteArray &statement);
    void loggedOn(int connection, const QByteArray &user);
    void conmonStarted(int connection);
    void burstFinished(int connection);
    void connectionClosed(int connection);
    void activity(); // any of the above; wakes the waits

private:
    void onNewConnection();
    QList<HostSession *> targets(int connection) const;

    QTcpServer *m_server;
    HostScript m_script;
    HostClock m_clock;
    QList<QPointer<HostSession>> m_sessions;
    QList<bool> m_burstDone;
    int m_tlsFailures = 0;
};

} // namespace tolvek::testhost
