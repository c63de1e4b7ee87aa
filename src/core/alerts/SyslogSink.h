#pragma once
// Console events to the site's log collector: RFC 5424 messages over TCP with
// octet-counting framing (RFC 6587), TLS (RFC 5425) when asked for. Writes never
// wait: messages queue in a bounded buffer while the collector is away and go out
// in order when it is back; when the buffer is full the oldest are dropped and
// counted, and the count goes out as a message of its own.
#include "alerts/ConsoleEvent.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>

class QTcpSocket;

namespace tolvek {

class Options;

class SyslogSink : public QObject {
    Q_OBJECT

public:
    struct Settings {
        QString host;
        quint16 port = 0;
        bool tls = false;
        QString caFile;
        bool allLines = false; // every console line, not only the events
        qsizetype maxMessages = 10000;
        qsizetype maxBytes = 4 * 1024 * 1024;
    };
    // What a message says of this machine.
    struct Origin {
        QByteArray hostName;
        qint64 pid = 0;
    };

    // The collector of the options ("host:port"); false when it is empty or no valid address.
    static bool settingsFrom(const Options &options, Settings &settings);
    // The sink for these options, shared by the sessions of this process (one per
    // collector setting); null when no collector is set.
    static SyslogSink *shared(const Options &options);

    explicit SyslogSink(const Settings &settings, QObject *parent = nullptr);
    ~SyslogSink() override;

    const Settings &settings() const { return m_settings; }
    // Queues the event (a console line only with allLines) and sends what it can.
    void post(const ConsoleEvent &event);

    // The message and its frame.
    static QByteArray format(const ConsoleEvent &event, const Origin &origin);
    static QByteArray formatDropped(qint64 count, const QDateTime &when, const Origin &origin);
    static QByteArray frame(const QByteArray &message);
    static QByteArray escapeParam(const QByteArray &value);
    static QByteArray timestamp(const QDateTime &when);
    static int severity(const ConsoleEvent &event);
    static Origin thisMachine();

    // For tests and the status: messages waiting, dropped and not yet reported.
    qsizetype queued() const { return qsizetype(m_queue.size()); }
    qint64 droppedPending() const { return m_dropped; }
    bool linkUp() const { return m_up; }

signals:
    void linkChanged(bool up);

private:
    void enqueue(QByteArray framed);
    void connectNow();
    void linkUpNow();
    void linkDown();
    void pump();
    void noteAcknowledged();

    Settings m_settings;
    Origin m_origin;
    QTcpSocket *m_socket = nullptr; // a QSslSocket with TLS
    QTimer m_retry;
    QTimer m_flush;
    int m_backoffMs = 1000;
    bool m_up = false;
    // Framed messages not yet handed to the socket; the front goes first.
    std::deque<QByteArray> m_queue;
    qsizetype m_queuedBytes = 0;
    qint64 m_dropped = 0;
    // Handed to the socket but not known to have reached the collector: sent again
    // when the link breaks before the collector's machine took them.
    std::deque<QByteArray> m_inFlight;
    qint64 m_inFlightBytes = 0;
};

} // namespace tolvek
