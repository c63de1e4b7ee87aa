#pragma once
// Turns what a session sees into console events: every closed console line of a
// CONMON session, the questions, warnings and run starts and ends among them, the
// connection's losses and returns, and the ends of batch jobs. Builds nothing while
// no one listens to the session's consoleEvent signal.
#include "alerts/ConsoleEvent.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QMetaObject>

namespace tolvek {

class Options;
class Session;
class SyslogSink;

class ConsoleEventTap {
public:
    explicit ConsoleEventTap(Session &session);
    ConsoleEventTap(const ConsoleEventTap &) = delete;
    ConsoleEventTap &operator=(const ConsoleEventTap &) = delete;

    // A closed buffer line (marker and stamp included); `textStart` is where the
    // pipeline put the host's text (0: a replayed line that brings its own time).
    void lineClosed(QByteArrayView line, int textStart);
    void connectionLost();
    void connectionRestored();
    void jobEnded(const QByteArray &errors);
    // The log collector of the options gets this session's events (none when off).
    void applyOptions(const Options &options);

    // The console message text of a closed line, and the host's own time stamp when
    // the line brought one (a replayed line).
    static QByteArray hostText(QByteArrayView line, int textStart, QByteArray *hostTime);

private:
    bool listening() const;
    ConsoleEvent event(ConsoleEvent::Kind kind) const;
    void send(const ConsoleEvent &e);

    Session &m_session;
    QByteArray m_title;
    SyslogSink *m_sink = nullptr;
    QMetaObject::Connection m_sinkLink;
    mutable qint64 m_offsetSecond = -1;
    mutable int m_offset = 0;
};

} // namespace tolvek
