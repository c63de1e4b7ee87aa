#pragma once
// Debian's telnetd as a real host, started per connection by tolvek-tcpexec the way
// inetd starts it. telnetd runs a small scripted host as its login program on a pty;
// the script records every line it reads.
#include <QByteArrayList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace tolvek::test {

// Ends a server process (terminate, then kill) and forgets it.
void stopProcess(std::unique_ptr<QProcess> &process);

class TelnetdPeer {
public:
    static QString telnetd() { return QStringLiteral("/usr/sbin/telnetd"); }
    // Why the peer cannot run here (for a skip); empty when it can.
    static QString missing();

    TelnetdPeer() = default;
    TelnetdPeer(const TelnetdPeer &) = delete;
    ~TelnetdPeer() { stop(); }

    // Starts listening on loopback; the port, or 0 with the reason in `why`.
    quint16 start(QString *why);
    // Ends tolvek-tcpexec (which passes SIGTERM on to its telnetd processes), then makes
    // sure the login script is gone too: it lives in a session of its own on telnetd's pty.
    void stop();
    bool running() const { return m_server && m_server->state() == QProcess::Running; }

    // What the login script read, as it came and line by line.
    QByteArray recorded() const;
    QByteArrayList recordedLines() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_server;
};

} // namespace tolvek::test
