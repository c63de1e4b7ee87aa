#include "Connection.h"

#include "platform/Options.h"
#include "display/OutputPipeline.h"
#include "platform/HostSpec.h"
#include "platform/Profile.h"
#include "platform/SessionTimers.h"
#include "platform/Trace.h"
#include "platform/UserPort.h"
#include "session/TlsPolicy.h"

#include <QHostInfo>
#include <QPointer>
#include <QSslCipher>
#include <QSslSocket>

#include <netdb.h>
#include <unistd.h>

#include <utility>

namespace tolvek {

namespace {
constexpr const char *kDefaultHost = "127.0.0.1";
constexpr int kMaxReadsPerTimer = 1024; // then let the event loop paint before reading on
constexpr qint64 kSocketBuffer = 256 * 1024;
// A pass that read this much found the host ahead of the session.
constexpr qint64 kCatchUpBytes = 16 * 1024;
} // namespace

const int Connection::kServiceNotFound = NO_DATA;

Connection::Connection(Port &port, NetDiagnostics::Port &diagPort, SessionTimers &timers, const Options &options,
                       const QByteArray &nextHost, const QByteArray &maskPassword, const QByteArray &maskOldPassword)
    : m_diag(*this, diagPort), m_port(port), m_timers(timers), m_options(options), m_nextHost(nextHost),
      m_maskPassword(maskPassword), m_maskOldPassword(maskOldPassword)
{
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        if (!m_connecting)
            return;
        // Connected but never encrypted: the host does not speak TLS there, or stalls.
        if (m_tls && m_sock && m_sock->state() == QAbstractSocket::ConnectedState)
            m_refusal = TlsPolicy::refusalText(m_tlsName, "no TLS handshake within the connect time-out",
                                               m_sock->peerCertificate());
        connectAnswered(false);
    });
}

void Connection::text(QByteArrayView text)
{
    m_port.showText(text);
    if (!m_traceLater.isEmpty() && m_port.outputLineEmpty())
        showTrace();
}

void Connection::command(const QByteArray &command)
{
    if (!m_options.m_trace)
        return;
    // On a line of its own: a trace inside a host line would cut it in two.
    m_traceLater += "{" + command + "}\r\n";
    if (m_port.outputLineEmpty())
        showTrace();
}

Connection::~Connection()
{
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    delete m_sock;
}

bool Connection::isConnected() const
{
    // A TLS host counts as connected only once it passed its checks.
    return m_sock && m_sock->state() == QAbstractSocket::ConnectedState && (!m_tls || isEncrypted());
}

bool Connection::isEncrypted() const { return m_tls && m_sock && m_sock->isEncrypted() && !m_connecting; }

QByteArray Connection::securityDetail() const
{
    return isEncrypted() ? TlsPolicy::protocolName(m_sock->sessionProtocol()) : QByteArray();
}

namespace {
// "tls:rest" gives rest and true; anything else is a plain host as written.
bool takeTlsPrefix(QByteArray &spec)
{
    const QByteArray t = spec.trimmed();
    if (t.left(4).toLower() != "tls:")
        return false;
    spec = t.mid(4);
    return true;
}
} // namespace

void Connection::close()
{
    m_attempt += 1;
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    m_lookingUp = false;
    m_connecting = false;
    m_connectTimer.stop();
    if (m_sock) {
        m_sock->disconnect(this);
        m_sock->abort();
        m_sock->deleteLater();
        m_sock = nullptr;
        m_port.securityChanged(false, QByteArray());
    }
    m_closePending = false;
}

void Connection::SplitHostPort(const QByteArray &spec, QByteArray &host, int &port)
{
    host = spec.trimmed();
    const int colon = host.lastIndexOf(':');
    // One colon only: an IPv6 literal keeps its colons.
    if (colon > 0 && host.indexOf(':') == colon) {
        bool ok = false;
        const int p = host.mid(colon + 1).toInt(&ok);
        if (ok && p > 0 && p < 65536) {
            port = p;
            host.truncate(colon);
        }
    }
}

int Connection::ReportNetEvent(const QByteArray &message, const QByteArray &title)
{
    m_port.showText(title + ":" + message + "\n\r");
    return 1;
}

bool Connection::createSocket()
{
    close();
    m_diag.close(); // the new connection replaces a listening socket
    m_telnet.reset();
    m_traceLater.clear();
    m_lost = false;
    m_sinceRead.invalidate();
    m_refusal.clear();
    m_certificateRefused = false;
    m_sock = new QSslSocket(this);
    // A host faster than the session is held back by TCP instead of filling memory.
    m_sock->setReadBufferSize(kSocketBuffer);
    connect(m_sock, &QTcpSocket::readyRead, this, [this] { OnSocketNotify(DataToRead); });
    connect(m_sock, &QTcpSocket::disconnected, this, [this] { OnSocketNotify(Closed); });
    return true;
}

void Connection::ConnectToHost(QByteArray spec)
{
    if (spec.isEmpty())
        spec = m_nextHost;
    if (spec.isEmpty())
        spec = HostSpec::savedHost("m_strHostTCP", kDefaultHost);
    QByteArray host;
    QByteArray plain = spec;
    m_tls = takeTlsPrefix(plain);
    int port = m_tls ? HostSpec::kTelnetsPort : kTelnetPort;
    if (m_tls) {
        QByteArray why;
        const std::optional<HostSpec> parsed = HostSpec::parse(spec, &why);
        if (!parsed) {
            ReportNetEvent(why, "Error");
            return;
        }
        host = parsed->host;
        port = parsed->port;
    } else {
        SplitHostPort(spec, host, port);
    }
    m_tlsName = m_tls ? host : QByteArray();
    m_host = spec;
    m_port.connectingTo(spec);
    m_port.showText("Connect  " + spec + " port " + QByteArray::number(port) + "   a\n\r");
    connectTo(host, port);
}

bool Connection::connectTo(const QByteArray &host, int port)
{
    if (!createSocket()) {
        ReportNetEvent("socket() failed", "Error");
        return false;
    }
    FillAddress(true, host, port, [this](bool filled, const Address &addr) {
        if (!filled) {
            close();
            m_port.connectFinished(false, false, QByteArray());
            return;
        }
        m_addrLast = addr;
        ConnectToAddress();
    });
    return true;
}

void Connection::ConnectCommand(const QByteArray &hostSpec, int port)
{
    QByteArray host;
    QByteArray plain = hostSpec;
    m_tls = takeTlsPrefix(plain);
    SplitHostPort(plain, host, port);
    m_tlsName = m_tls ? host : QByteArray();
    m_port.showText("Connect2  " + hostSpec + " port " + QByteArray::number(port) + "      c\n\r");
    m_host = hostSpec;
    connectTo(host, port);
}

void Connection::Reconnect()
{
    m_port.showText("Reonnecting\n");
    if (!createSocket()) {
        ReportNetEvent("socket() failed", "Error");
        return;
    }
    ConnectToAddress();
}

void Connection::FillAddress(bool isClient, const QByteArray &host, int port, const AddressDone &done)
{
    Address addr;
    if (!isClient) {
        addr.address = QHostAddress::AnyIPv4;
        choosePort(addr, QHostInfo::localHostName().toLatin1(), port, done);
        return;
    }
    // A dotted address needs no resolver.
    QHostAddress literal;
    if (literal.setAddress(QString::fromLatin1(host)) && literal.protocol() == QAbstractSocket::IPv4Protocol) {
        addr.address = literal;
        choosePort(addr, host, port, done);
        return;
    }
    // The resolver may take seconds: its answer comes back through the event loop, and
    // not at all once the connection is gone (it is the context) or a new connect began.
    const quint64 attempt = m_attempt;
    m_lookingUp = true;
    m_lookupId = QHostInfo::lookupHost(
            QString::fromLatin1(host), this, [this, attempt, host, port, done](const QHostInfo &info) {
                if (attempt != m_attempt)
                    return;
                m_lookingUp = false;
                m_lookupId = -1;
                Address found;
                for (const QHostAddress &a : info.addresses())
                    if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                        found.address = a;
                        break;
                    }
                if (found.address.isNull()) {
                    const int err =
                            info.error() == QHostInfo::NoError ? int(QHostInfo::HostNotFound) : int(info.error());
                    ReportNetEvent(QByteArray::number(err) + " is the error. Try PING'ing above address " + host + ".",
                                   "gethostbyname() failed.");
                    done(false, found);
                    return;
                }
                choosePort(found, host, port, done);
            });
}

void Connection::choosePort(Address addr, const QByteArray &scratch, int port, const AddressDone &done)
{
    if (port != 999) {
        addr.port = quint16(port);
        done(true, addr);
        return;
    }
    const quint64 attempt = m_attempt;
    PromptTcpPort(kTcpPortPreset, [this, attempt, addr, scratch, done](bool entered, int chosen) {
        if (attempt != m_attempt)
            return;
        Address filled = addr;
        const bool ok = TakeTcpPort(filled, scratch, entered, chosen);
        done(ok, filled);
    });
}

bool Connection::TakeTcpPort(Address &addr, const QByteArray &scratch, bool entered, int chosen)
{
    int port = chosen;
    if (!entered) {
        const servent *se = getservbyname(scratch.constData(), "tcp");
        if (!se) {
            // The lookup sets no error number of its own: report the resolver's
            // "valid name, no entry of the requested type".
            ReportNetEvent(QByteArray::number(kServiceNotFound)
                                   + " is the error. Make sure this is a valid TCP service.",
                           "getservbyname(m_sock) failed");
            return false;
        }
        port = ntohs(quint16(se->s_port));
    }
    addr.port = quint16(port);
    return true;
}

void Connection::AskListenAddress(const ListenAddressDone &done)
{
    PromptTcpPort(kTcpPortPreset, [this, done](bool entered, int port) {
        Address addr;
        addr.address = QHostAddress::AnyIPv4;
        const bool filled = TakeTcpPort(addr, QHostInfo::localHostName().toLatin1(), entered, port);
        done(filled, addr);
    });
}

void Connection::PromptTcpPort(int preset, const TcpPortAnswer &answer)
{
    // The question may outlast the session.
    const QPointer<Connection> alive(this);
    UserPort::instance()->askTcpPort(preset, this, [alive, answer](bool entered, int port) {
        if (alive)
            answer(entered, port);
    });
}

QString Connection::ValidateTcpPort(const QString &text, int *port) { return UserPort::validateTcpPort(text, port); }

void Connection::ConnectToAddress()
{
    if (!m_sock)
        createSocket();
    // Answered through the event loop: the socket's signals or the time-out, whichever
    // comes first; answers of a socket dropped meanwhile are ignored.
    const quint64 attempt = m_attempt;
    connect(m_sock, &QAbstractSocket::errorOccurred, this, [this, attempt](QAbstractSocket::SocketError error) {
        if (attempt != m_attempt || !m_connecting)
            return;
        if (m_tls && m_refusal.isEmpty() && error != QAbstractSocket::ConnectionRefusedError
            && error != QAbstractSocket::HostNotFoundError && error != QAbstractSocket::NetworkError)
            m_refusal = TlsPolicy::refusalText(m_tlsName, "handshake failed (" + m_sock->errorString().toUtf8() + ")",
                                               m_sock->peerCertificate());
        connectAnswered(false);
    });
    m_connecting = true;
    // The time-out covers the handshake too: success is only told once the host passed its checks.
    m_connectTimer.start(m_connectTimeoutMs);
    if (!m_tls) {
        connect(m_sock, &QAbstractSocket::connected, this, [this, attempt] {
            if (attempt == m_attempt && m_connecting)
                connectAnswered(true);
        });
        m_sock->connectToHost(m_addrLast.address, m_addrLast.port);
        return;
    }
    if (!QSslSocket::supportsSsl()) {
        m_refusal =
                TlsPolicy::refusalText(m_tlsName, "this system cannot do TLS (no OpenSSL backend)", QSslCertificate());
        connectAnswered(false);
        return;
    }
    QByteArray warning;
    m_sock->setSslConfiguration(TlsPolicy::forHost(m_options, &warning));
    if (!warning.isEmpty())
        ReportNetEvent(warning, "Warning");
    connect(m_sock, &QSslSocket::sslErrors, this, [this, attempt](const QList<QSslError> &errors) {
        if (attempt != m_attempt || !m_connecting)
            return;
        // Never ignored: a host that fails a check is refused, and nothing falls back to plain.
        const QSslCertificate cert = errors.isEmpty() || errors.first().certificate().isNull()
                ? m_sock->peerCertificate()
                : errors.first().certificate();
        tlsRefused(TlsPolicy::reasonFor(errors, m_tlsName), cert);
    });
    connect(m_sock, &QSslSocket::encrypted, this, [this, attempt] {
        if (attempt == m_attempt && m_connecting)
            tlsEncrypted();
    });
    // The address is what is dialled; the name is what the certificate must show (and the SNI).
    m_sock->connectToHostEncrypted(m_addrLast.address.toString(), m_addrLast.port, QString::fromLatin1(m_tlsName));
}

void Connection::tlsRefused(const QByteArray &reason, const QSslCertificate &cert)
{
    m_refusal = TlsPolicy::refusalText(m_tlsName, reason, cert);
    m_certificateRefused = true;
    connectAnswered(false);
}

void Connection::tlsEncrypted()
{
    const QSslCertificate cert = m_sock->peerCertificate();
    const QByteArray pin = TlsPolicy::pinFor(m_tlsName);
    if (!pin.isEmpty() && TlsPolicy::keyPin(cert) != pin) {
        tlsRefused("key pin mismatch: the certificate's key is not the pinned sha256//" + pin.toBase64(), cert);
        return;
    }
    connectAnswered(true);
}

void Connection::connectAnswered(bool connected)
{
    m_connecting = false;
    m_connectTimer.stop();
    if (!connected) {
        const QByteArray refusal = std::exchange(m_refusal, QByteArray());
        const bool refused = std::exchange(m_certificateRefused, false);
        close();
        const QByteArray reason = refusal.isEmpty() ? QByteArray("connect() failed") : refusal;
        ReportNetEvent(reason, "Error");
        m_port.connectFinished(false, refused, reason);
        return;
    }
    if (m_tls) {
        const QByteArray protocol = TlsPolicy::protocolName(m_sock->sessionProtocol());
        ReportNetEvent("connect() worked! Encrypted with " + protocol + " (" + m_sock->sessionCipher().name().toLatin1()
                               + ") for " + m_tlsName,
                       "Success!");
        m_port.securityChanged(true, protocol);
    } else {
        ReportNetEvent("connect() worked!", "Success!");
        m_port.securityChanged(false, QByteArray());
    }
    m_netStatus = 0;
    m_port.connectFinished(true, false, QByteArray());
    if (std::exchange(m_lostBefore, false))
        m_port.connectionRestored();
    // Data that arrived with the connection is read through the same timer path.
    if (m_sock && m_sock->bytesAvailable() > 0)
        OnSocketNotify(DataToRead);
}

void Connection::AdoptSocket(int fd)
{
    m_tls = false;
    createSocket();
    if (!m_sock->setSocketDescriptor(qintptr(fd))) {
        const int err = int(m_sock->error());
        ReportNetEvent(QByteArray::number(err) + " (0x" + QByteArray::number(unsigned(err), 16) + ")",
                       "Error on WSAAsyncSelect()");
        ::close(fd);
        close();
        return;
    }
    m_netStatus = 0;
    if (m_sock->bytesAvailable() > 0)
        OnSocketNotify(DataToRead);
}

void Connection::OnSocketNotify(int event)
{
    m_notifyEvent = event;
    if (event == Closed)
        m_closePending = true;
    trace("OnWSARead - set timer\n");
    // The delay gathers notifications into one read; it must never postpone the read
    // further, or a host that never pauses would never be read. While the session
    // is catching up with a burst there is nothing to gather: read at once. Nor is
    // there after a quiet spell (an echo of a keystroke): waiting would only add lag.
    if (m_timers.isActive(kReadTimer))
        return;
    const bool quiet = !m_sinceRead.isValid() || m_sinceRead.elapsed() >= scaledReadDelayMs();
    m_readTimerOn =
            m_catchingUp || quiet ? m_timers.setImmediate(kReadTimer) : m_timers.set(kReadTimer, m_options.m_interval2);
}

qint64 Connection::scaledReadDelayMs() const
{
    const int ms = m_options.m_interval2 > 0 ? m_options.m_interval2 : SessionTimers::kMinimumMs;
    return qRound64(ms * m_timers.scale());
}

void Connection::OnReadTimer()
{
    if (m_port.modalBusy()) {
        // Keeps firing until the dialog closes, at the read delay: an immediate read must not spin.
        if (m_timers.interval(kReadTimer) == 0)
            m_readTimerOn = m_timers.set(kReadTimer, m_options.m_interval2);
        return;
    }
    m_timers.kill(kReadTimer);
    m_readTimerOn = false;
    // A full read means more is waiting: read on at once rather than after another delay,
    // but only for a slice of time; the rest waits for the next pass.
    QElapsedTimer slice;
    slice.start();
    m_readPasses += 1;
    qint64 total = 0;
    for (int n = 0; n < kMaxReadsPerTimer; ++n) {
        ReceiveFromHost();
        total += qMax<qint64>(m_netStatus, 0);
        if (m_netStatus != kReadSize || !m_sock || m_sock->bytesAvailable() == 0 || m_receiveDepth > 0)
            break;
        if (slice.nsecsElapsed() >= m_readSliceUs * 1000)
            break;
    }
    m_catchingUp = total >= kCatchUpBytes;
    m_sinceRead.start();
    if (m_sock && (m_sock->bytesAvailable() > 0 || m_closePending) && !m_timers.isActive(kReadTimer))
        m_readTimerOn = m_timers.setImmediate(kReadTimer);
}

void Connection::ReceiveFromHost()
{
    m_receiveDepth += 1;
    m_port.resumePainting();
    struct Leave {
        int &depth;
        ~Leave() { depth -= 1; }
    } leave{m_receiveDepth};

    if (!m_sock)
        return;
    // Data still buffered is read before a close is reported, so nothing the host sent is lost.
    const bool dataWaiting = m_sock->bytesAvailable() > 0;
    if (!dataWaiting && (m_notifyEvent == Closed || m_closePending)) {
        ReportNetEvent("Connection lost", "WSA_READ");
        close();
        connectionLost();
        return;
    }
    if (m_receiveDepth > 1) {
        // A read started inside the processing of an earlier one (a nested event
        // loop). The outer processing must not be interleaved with new text; the
        // bytes stay in the socket and are read once the outer read has finished.
        m_ignoredReads += 1;
        if (m_ignoredReads == 1)
            trace("Ignored a message\n");
        else if (m_ignoredReads == 10)
            trace("Ignored 10 messages\n");
        else if (m_ignoredReads == 100)
            trace("Ignored 100 messages\n");
        if (!m_timers.isActive(kReadTimer))
            m_readTimerOn = m_timers.set(kReadTimer, m_options.m_interval2);
        return;
    }
    char buf[kReadSize];
    const qint64 n = m_sock->read(buf, kReadSize);
    m_netStatus = n;
    if (n == 0) {
        if (m_sock->state() != QAbstractSocket::ConnectedState) {
            ReportNetEvent("Connection broken", "Error");
            close();
            connectionLost();
        }
        return;
    }
    if (n < 0)
        return;
    m_telnet.receive(QByteArrayView(buf, n));
}

void Connection::showTrace()
{
    const QByteArray text = std::exchange(m_traceLater, QByteArray());
    m_port.showText(text);
}

void Connection::connectionLost()
{
    m_lost = true;
    m_lostBefore = true;
    m_port.connectionLost();
}

int Connection::SendToHost(const QByteArray &data)
{
    // Told even when nothing can be sent: the local echo of a typed password is hidden too.
    const QByteArray traced = m_port.noteSent(data);
    if (traceEnabled())
        trace("send - " + OutputPipeline::MaskPassword(traced, m_maskPassword, m_maskOldPassword) + "\n");
    if (!isConnected())
        return -1;
    const qint64 n = m_sock->write(data);
    m_sock->flush();
    return int(n);
}

} // namespace tolvek
