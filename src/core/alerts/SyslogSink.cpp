/*
 * Sends console events to a syslog collector as RFC 5424 messages with octet-counted framing, over
 * TCP or TLS. post formats and queues each event. pump moves queued messages into the socket and
 * keeps them in an in-flight list until the kernel's send queue shows that the peer took them, so
 * linkDown can put unacknowledged ones back at the front of the queue. The queue is bounded by
 * message count and bytes: the oldest messages are dropped, and their count is later reported in
 * one "dropped" message. A lost link reconnects with a doubling backoff.
 */
#include "alerts/SyslogSink.h"

#include "platform/Options.h"

#include <QCoreApplication>
#include <QHash>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include <cstdio>
#include <limits>
#include <QSysInfo>

#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace tolvek {

namespace {
constexpr int kFacilityLocal0 = 16;
constexpr int kWarning = 4, kNotice = 5, kInfo = 6;
constexpr int kMaxBackoffMs = 60000;
// Enough to keep the socket busy; the rest waits in the queue, where it can be dropped.
constexpr qint64 kSocketBacklog = 256 * 1024;
// Delay between the first posted line and pump, so lines posted within it share one write.
constexpr int kFlushMs = 50;

// Latin-1 host text as UTF-8 (ASCII, the usual case, as it is).
void appendUtf8(QByteArray &out, const QByteArray &latin1, bool escape)
{
    // Bytes below 0x80 pass unchanged; any other byte becomes two UTF-8 bytes, for example Latin-1
    // 0xE9 becomes 0xC3 0xA9. With escape set, a backslash goes before each of the three
    // characters that a structured-data value must escape.
    for (char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            if (escape && (c == '"' || c == '\\' || c == ']'))
                out += '\\';
            out += ch;
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
}
} // namespace

bool SyslogSink::settingsFrom(const Options &options, Settings &settings)
{
    // An empty collector option means forwarding is off: the caller gets false and the settings
    // are left untouched.
    const QString spec = QString::fromUtf8(options.m_syslogCollector.trimmed());
    if (spec.isEmpty())
        return false;
    settings = Settings();
    settings.tls = options.m_syslogTls;
    settings.caFile = QString::fromUtf8(options.m_syslogCaFile.trimmed());
    settings.allLines = options.m_syslogLines.trimmed().toLower() == "all";
    QString host = spec;
    // Default ports are the syslog ones: 6514 for TLS and 514 for plain TCP.
    int port = settings.tls ? 6514 : 514;
    const int colon = spec.lastIndexOf(QLatin1Char(':'));
    // "[::1]:514", "host:514"; a bare IPv6 address has more than one colon and no brackets.
    if (colon > 0 && (spec.startsWith(QLatin1Char('[')) || spec.indexOf(QLatin1Char(':')) == colon)) {
        bool ok = false;
        port = spec.mid(colon + 1).toInt(&ok);
        // A port part that is not a number from 1 to 65535 rejects the whole setting rather than
        // falling back to the default port.
        if (!ok || port <= 0 || port > 65535)
            return false;
        host = spec.left(colon);
    }
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty())
        return false;
    settings.host = host;
    settings.port = quint16(port);
    return true;
}

SyslogSink *SyslogSink::shared(const Options &options)
{
    Settings s;
    if (!settingsFrom(options, s))
        return nullptr;
    // One sink exists per distinct host, port, TLS flag, CA file and line choice, so sessions with
    // the same settings share one connection. QPointer lets a deleted sink be made anew on the
    // next call; the application object owns each sink.
    static QHash<QString, QPointer<SyslogSink>> sinks;
    const QString key = s.host + QLatin1Char(':') + QString::number(s.port) + QLatin1Char('|')
            + QString::number(int(s.tls)) + QLatin1Char('|') + s.caFile + QLatin1Char('|')
            + QString::number(int(s.allLines));
    QPointer<SyslogSink> &sink = sinks[key];
    if (!sink)
        sink = new SyslogSink(s, QCoreApplication::instance());
    return sink;
}

SyslogSink::SyslogSink(const Settings &settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_origin(thisMachine())
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &SyslogSink::connectNow);
    m_flush.setSingleShot(true);
    m_flush.setInterval(kFlushMs);
    connect(&m_flush, &QTimer::timeout, this, &SyslogSink::pump);
    // Connecting starts at once; events posted before the link is up only queue.
    connectNow();
}

SyslogSink::~SyslogSink()
{
    m_retry.stop();
    if (m_socket) {
        // Disconnecting first keeps abort's signals from reaching linkDown while the sink is being
        // destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

SyslogSink::Origin SyslogSink::thisMachine()
{
    Origin o;
    // HOSTNAME is printable ASCII without blanks.
    for (char c : QSysInfo::machineHostName().toUtf8())
        if (c > 32 && c < 127)
            o.hostName += c;
    // RFC 5424 uses "-" for an absent field.
    if (o.hostName.isEmpty())
        o.hostName = "-";
    o.pid = QCoreApplication::applicationPid();
    return o;
}

// Warnings, aborted runs, lost connections and failed jobs are warning; questions and clean job
// ends are notice; every other kind is info.
int SyslogSink::severity(const ConsoleEvent &event)
{
    switch (event.kind) {
    case ConsoleEvent::Kind::Warning:
    case ConsoleEvent::Kind::RunAbort:
    case ConsoleEvent::Kind::ConnectionLost: return kWarning;
    case ConsoleEvent::Kind::JobEnd: return event.error ? kWarning : kNotice;
    case ConsoleEvent::Kind::Question: return kNotice;
    default: return kInfo;
    }
}

QByteArray SyslogSink::escapeParam(const QByteArray &value)
{
    QByteArray out;
    out.reserve(value.size() + 4);
    for (char c : value) {
        if (c == '"' || c == '\\' || c == ']')
            out += '\\';
        out += c;
    }
    return out;
}

QByteArray SyslogSink::timestamp(const QDateTime &when)
{
    // An invalid time, such as an event whose local time was never set, is stamped with the
    // current time.
    const QDateTime t = when.isValid() ? when : QDateTime::currentDateTime();
    // Formatting a local time is dear: the seconds and the offset are made once a second.
    struct Cache {
        qint64 second = std::numeric_limits<qint64>::min();
        int spec = -1;
        int offset = 0;
        QByteArray head, zone;
    };
    static thread_local Cache cache;
    const qint64 ms = t.toMSecsSinceEpoch();
    // Floors toward minus infinity so the milliseconds stay between 0 and 999: ms -1 gives second
    // -1 and milli 999.
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    const int spec = int(t.timeSpec());
    const bool fixedOffset = t.timeSpec() != Qt::LocalTime;
    // The cache is rebuilt when the second or the time spec changes, and for non-local specs also
    // when the offset differs.
    if (second != cache.second || spec != cache.spec || (fixedOffset && t.offsetFromUtc() != cache.offset)) {
        cache.second = second;
        cache.spec = spec;
        cache.offset = t.offsetFromUtc();
        cache.head = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.")).toLatin1();
        const int offset = cache.offset;
        if (offset == 0) {
            cache.zone = "Z";
        } else {
            const int minutes = std::abs(offset) / 60;
            // Example: an offset of 19800 s is 330 minutes, giving "+05:30"; -18000 gives
            // "-05:00".
            cache.zone = QByteArray(1, offset < 0 ? '-' : '+') + QByteArray::number(minutes / 60).rightJustified(2, '0')
                    + ':' + QByteArray::number(minutes % 60).rightJustified(2, '0');
        }
    }
    const int milli = int(ms - second * 1000);
    QByteArray out;
    out.reserve(cache.head.size() + 3 + cache.zone.size());
    out += cache.head;
    out += char('0' + milli / 100);
    out += char('0' + milli / 10 % 10);
    out += char('0' + milli % 10);
    out += cache.zone;
    return out;
}

static void header(QByteArray &out, int severity, const QDateTime &when, const SyslogSink::Origin &origin,
                   const char *msgId)
{
    // The PRI digits are written by hand, which holds only while every priority has exactly three
    // digits.
    static_assert(kFacilityLocal0 * 8 >= 100 && kFacilityLocal0 * 8 + kInfo < 1000); // three digits
    const int pri = kFacilityLocal0 * 8 + severity;
    // Example: warning gives 16*8+4 = 132, so the message starts "<132>1 ", the 1 being the
    // protocol version.
    const char head[] = {'<', char('0' + pri / 100), char('0' + pri / 10 % 10), char('0' + pri % 10), '>', '1', ' '};
    out.append(head, sizeof head);
    out += SyslogSink::timestamp(when);
    out += ' ';
    out += origin.hostName;
    out += " tolvek ";
    char pid[24];
    // snprintf's count excludes the terminating NUL, so the append takes the digits and the
    // trailing space.
    const int n = std::snprintf(pid, sizeof pid, "%lld ", static_cast<long long>(origin.pid));
    out.append(pid, n);
    out += msgId;
    out += ' ';
}

QByteArray SyslogSink::format(const ConsoleEvent &e, const Origin &origin)
{
    QByteArray out;
    out.reserve(160 + e.text.size() + e.session.size());
    header(out, severity(e), e.localTime, origin, ConsoleEvent::kindName(e.kind));
    // This is the one structured-data element. param skips empty values, so absent fields are left
    // out rather than sent as empty strings.
    out += "[tolvek@32473";
    const auto param = [&out](const char *name, const QByteArray &value) {
        if (value.isEmpty())
            return;
        out += ' ';
        out += name;
        out += "=\"";
        appendUtf8(out, value, true);
        out += '"';
    };
    param("host", e.host);
    param("session", e.session);
    param("runId", e.runId);
    param("runName", e.runName);
    param("msgNo", e.messageNumber);
    param("hostTime", e.hostTime);
    param("kind", ConsoleEvent::kindName(e.kind));
    out += ']';
    // The text after the closing bracket is free text, so it is converted to UTF-8 but not
    // escaped.
    if (!e.text.isEmpty()) {
        out += ' ';
        appendUtf8(out, e.text, false);
    }
    return out;
}

QByteArray SyslogSink::formatDropped(qint64 count, const QDateTime &when, const Origin &origin)
{
    QByteArray out;
    header(out, kWarning, when, origin, "dropped");
    return out + "[tolvek@32473 kind=\"dropped\" count=\"" + QByteArray::number(count) + "\"] "
            + QByteArray::number(count) + " console lines dropped while the collector was away";
}

// Octet-counting framing: the decimal length, a space, then the message. For example "abc" goes
// out as "3 abc", so a message may hold any bytes.
QByteArray SyslogSink::frame(const QByteArray &message) { return QByteArray::number(message.size()) + ' ' + message; }

void SyslogSink::post(const ConsoleEvent &event)
{
    // Plain lines are sent only when the collector wants all lines; every other kind always goes.
    if (event.kind == ConsoleEvent::Kind::Line && !m_settings.allLines)
        return;
    enqueue(frame(format(event, m_origin)));
    // Lines go out together a moment later: one write (and one wake-up) for many lines.
    if (m_up && !m_flush.isActive())
        m_flush.start();
}

void SyslogSink::enqueue(QByteArray framed)
{
    m_queuedBytes += framed.size();
    m_queue.push_back(std::move(framed));
    // Once either the count limit or the byte limit is passed, the oldest messages go first; each
    // dropped message is counted for the dropped notice.
    while (!m_queue.empty()
           && (qsizetype(m_queue.size()) > m_settings.maxMessages || m_queuedBytes > m_settings.maxBytes)) {
        m_queuedBytes -= m_queue.front().size();
        m_queue.pop_front();
        ++m_dropped;
    }
}

void SyslogSink::connectNow()
{
    // The old socket is detached before deleteLater, and the lambdas below compare s with
    // m_socket, so late signals from an old socket change nothing.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    m_up = false;
    // Plain TCP never wakes the TLS library (not even when the socket goes).
    QSslSocket *tls = m_settings.tls ? new QSslSocket(this) : nullptr;
    m_socket = tls ? tls : new QTcpSocket(this);
    QTcpSocket *s = m_socket;
    connect(s, &QAbstractSocket::errorOccurred, this, [this, s] {
        if (s == m_socket)
            linkDown();
    });
    connect(s, &QAbstractSocket::disconnected, this, [this, s] {
        if (s == m_socket)
            linkDown();
    });
    connect(s, &QIODevice::bytesWritten, this, [this, s] {
        if (s == m_socket && !m_queue.empty())
            pump();
    });
    // The collector says nothing back; whatever it sends is read and left.
    connect(s, &QIODevice::readyRead, s, [s] { s->readAll(); });
    if (m_settings.tls) {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        if (!m_settings.caFile.isEmpty())
            conf.addCaCertificates(m_settings.caFile);
        // The peer's certificate is always checked, against the default CAs plus the configured
        // file.
        conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
        tls->setSslConfiguration(conf);
        // For TLS the link counts as up only when the handshake ends, not at TCP connect.
        connect(tls, &QSslSocket::encrypted, this, &SyslogSink::linkUpNow);
        tls->connectToHostEncrypted(m_settings.host, m_settings.port);
    } else {
        connect(s, &QAbstractSocket::connected, this, &SyslogSink::linkUpNow);
        s->connectToHost(m_settings.host, m_settings.port);
    }
}

void SyslogSink::linkUpNow()
{
    m_up = true;
    m_backoffMs = 1000;
    emit linkChanged(true);
    pump();
}

void SyslogSink::linkDown()
{
    // errorOccurred and disconnected can both fire for one failure; the running retry timer makes
    // the second call do nothing, so the backoff doubles only once.
    if (m_retry.isActive())
        return;
    // Messages the peer has already taken are removed first, so only the rest are resent.
    noteAcknowledged();
    // What the collector's machine never took goes again, before the rest and in order.
    while (!m_inFlight.empty()) {
        // Taking from the back and pushing to the front keeps the in-flight messages in their
        // original order, ahead of those already queued.
        QByteArray m = std::move(m_inFlight.back());
        m_inFlight.pop_back();
        m_queuedBytes += m.size();
        m_queue.push_front(std::move(m));
    }
    m_inFlightBytes = 0;
    // Re-queued messages count against the limits too, so a long outage may drop the oldest of
    // them.
    while (!m_queue.empty()
           && (qsizetype(m_queue.size()) > m_settings.maxMessages || m_queuedBytes > m_settings.maxBytes)) {
        m_queuedBytes -= m_queue.front().size();
        m_queue.pop_front();
        ++m_dropped;
    }
    const bool wasUp = std::exchange(m_up, false);
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    // The current delay is used, then doubled for next time: 1000, 2000, 4000 ms and so on, up to
    // 60000; linkUpNow resets it to 1000.
    m_retry.start(m_backoffMs);
    m_backoffMs = std::min(m_backoffMs * 2, kMaxBackoffMs);
    // linkChanged(false) is emitted only on a change from up to down, not for each failed attempt.
    if (wasUp)
        emit linkChanged(false);
}

void SyslogSink::noteAcknowledged()
{
    if (m_inFlight.empty() || !m_socket)
        return;
    // SIOCOUTQ gives the bytes in the Linux kernel send queue that the peer has not yet
    // acknowledged; if the descriptor or the ioctl fails, nothing is treated as taken.
    const qintptr fd = m_socket->socketDescriptor();
    int unsent = 0;
    if (fd < 0 || ::ioctl(int(fd), SIOCOUTQ, &unsent) != 0)
        return;
    if (m_settings.tls) {
        // Sizes on the wire are not the messages' own: all or nothing.
        const auto *tls = static_cast<const QSslSocket *>(m_socket);
        if (unsent == 0 && tls->bytesToWrite() == 0 && tls->encryptedBytesToWrite() == 0) {
            m_inFlight.clear();
            m_inFlightBytes = 0;
        }
        return;
    }
    // Bytes handed to the socket, minus those still in the kernel queue and in Qt's buffer, were
    // taken. Example: three 100-byte messages in flight, 120 bytes unsent, none buffered: taken is
    // 180, so the first message is removed and the partly taken second one stays.
    qint64 taken = m_inFlightBytes - unsent - m_socket->bytesToWrite();
    while (!m_inFlight.empty() && m_inFlight.front().size() <= taken) {
        taken -= m_inFlight.front().size();
        m_inFlightBytes -= m_inFlight.front().size();
        m_inFlight.pop_front();
    }
}

void SyslogSink::pump()
{
    // Without a live link, messages wait in the queue until linkUpNow.
    if (!m_up || !m_socket)
        return;
    noteAcknowledged();
    // The dropped count goes out first, as its own message, and is reset to zero, so each drop is
    // reported once.
    if (m_dropped > 0) {
        QByteArray notice = frame(formatDropped(std::exchange(m_dropped, 0), QDateTime::currentDateTime(), m_origin));
        m_socket->write(notice);
        m_inFlightBytes += notice.size();
        m_inFlight.push_back(std::move(notice));
    }
    QByteArray batch;
    // Filling stops once Qt's buffer plus the batch reach 256 KiB; bytesWritten calls pump again
    // for the rest.
    while (!m_queue.empty() && m_socket->bytesToWrite() + batch.size() < kSocketBacklog) {
        QByteArray m = std::move(m_queue.front());
        m_queue.pop_front();
        m_queuedBytes -= m.size();
        batch += m;
        m_inFlightBytes += m.size();
        m_inFlight.push_back(std::move(m));
    }
    if (!batch.isEmpty())
        m_socket->write(batch);
}

} // namespace tolvek
