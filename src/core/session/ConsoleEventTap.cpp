/*
 * Turns a session's closed console lines, connection losses and returns, and batch-job ends into
 * ConsoleEvent values emitted through the session's consoleEvent signal. Each producer first
 * checks listening(), so no event is built while no slot is connected. event() fills in the host,
 * the session title tracked from titleChanged, and a local time whose UTC offset is cached per
 * second. lineClosed sends a Line event, then resends the same event under further kinds for
 * warnings, questions and run starts and ends found at fixed columns. applyOptions links the
 * signal to a shared syslog sink when the options give one, which itself counts as a listener.
 */
#include "session/ConsoleEventTap.h"

#include "alerts/SyslogSink.h"
#include "display/LineStore.h"
#include "platform/Clock.h"
#include "session/Session.h"
#include "summary/MessageCollector.h"

#include <QMetaMethod>

namespace tolvek {

namespace {
// Columns of the console text (after the marker and stamp): run id, run name, event word.
constexpr qsizetype kRunName = 11, kEvent = 18, kMessageNumber = 7;

// Returns the word starting at `from`, cut at the first blank and, when `length` is given, within
// that many bytes; for "ABC DEF" from 0 this gives "ABC", and a start past the end gives an empty
// array.
QByteArray upToBlank(QByteArrayView text, qsizetype from, qsizetype length = -1)
{
    if (from >= text.size())
        return {};
    QByteArrayView v = text.sliced(from);
    if (length >= 0 && v.size() > length)
        v = v.first(length);
    const qsizetype blank = v.indexOf(' ');
    return (blank < 0 ? v : v.first(blank)).toByteArray();
}

// True only when `word` fits entirely inside the text at `col`, so a short line compares false
// instead of slicing out of range.
bool at(QByteArrayView text, qsizetype col, QByteArrayView word)
{
    return text.size() >= col + word.size() && text.sliced(col, word.size()) == word;
}

// A line that names its run: an id in its first six columns, then a blank.
bool namesRun(QByteArrayView t) { return t.size() >= 23 && t[0] != ' ' && t[1] != ' ' && t[6] == ' '; }
} // namespace

ConsoleEventTap::ConsoleEventTap(Session &session) : m_session(session)
{
    // The title is kept here because event() stamps every event with it.
    QObject::connect(&session, &Session::titleChanged, &session, [this](const QByteArray &title) { m_title = title; });
}

bool ConsoleEventTap::listening() const
{
    // Any connected slot counts, including the sink link made in applyOptions.
    static const QMetaMethod signal = QMetaMethod::fromSignal(&Session::consoleEvent);
    return m_session.isSignalConnected(signal);
}

ConsoleEvent ConsoleEventTap::event(ConsoleEvent::Kind kind) const
{
    ConsoleEvent e;
    e.kind = kind;
    e.host = m_session.hostName();
    e.session = m_title;
    // The local offset looked up once a second: a local QDateTime is dear to make per line.
    const qint64 ms = Clock::nowMs();
    const qint64 second = ms / 1000;
    // m_offsetSecond starts at -1, so the first call always computes; ms 5000 and 5999 share
    // second 5, so only the first of them does.
    if (second != m_offsetSecond) {
        m_offsetSecond = second;
        m_offset = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
    }
    e.localTime = QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, m_offset);
    return e;
}

void ConsoleEventTap::send(const ConsoleEvent &e) { Q_EMIT m_session.consoleEvent(e); }

QByteArray ConsoleEventTap::hostText(QByteArrayView line, int textStart, QByteArray *hostTime)
{
    qsizetype start = textStart;
    if (textStart == 0) {
        // A replayed line: the stamp in it is the host's.
        start = lineTextStart(line);
        // Text starting at column 10 leaves room for an 8-byte stamp at columns 1 to 8, which is
        // taken as the host's time.
        if (start == 10 && hostTime)
            *hostTime = line.sliced(1, 8).toByteArray();
    }
    // A start past the end gives empty text rather than an out-of-range slice.
    QByteArrayView t = start < line.size() ? line.sliced(start) : QByteArrayView();
    // The highlight's trailing blanks, and the host's, are not part of the message.
    while (!t.isEmpty() && (t.back() == ' ' || t.back() == '\r' || t.back() == '\n'))
        t.chop(1);
    return t.toByteArray();
}

void ConsoleEventTap::lineClosed(QByteArrayView line, int textStart)
{
    // Only host lines of a running CONMON session become events.
    if (!m_session.ConmonRunning() || !m_session.FromHost() || !listening())
        return;
    using Kind = ConsoleEvent::Kind;
    ConsoleEvent e = event(Kind::Line);
    e.text = hostText(line, textStart, &e.hostTime);
    // The column rules read the text as stored, trailing blanks included.
    const QByteArrayView t = textStart == 0 ? line.sliced(qMin<qsizetype>(lineTextStart(line), line.size()))
                                            : line.sliced(qMin<qsizetype>(textStart, line.size()));
    // namesRun needs at least 23 bytes, so the run id and the name column exist.
    if (namesRun(t)) {
        e.runId = t.first(6).toByteArray();
        e.runName = upToBlank(t, kRunName);
    }
    send(e);

    // Each further kind reuses `e`, so it carries the same text, time and run fields.
    const auto also = [&](Kind kind) {
        e.kind = kind;
        send(e);
    };
    // A '*' in the marker column marks a warning.
    if (!line.isEmpty() && line[0] == '*')
        also(Kind::Warning);
    if (MessageCollector::isQuestion(t, kMessageNumber)) {
        e.messageNumber = t.sliced(kMessageNumber, 1).toByteArray();
        also(Kind::Question);
        // Cleared so the run events below do not carry the question's number.
        e.messageNumber.clear();
    }
    // At most one run kind per line, tried in this order, so an abort ending wins over a plain
    // FIN.
    if (t.size() >= 26
        && (at(t, kEvent, "ABORT FIN") || at(t, kEvent, "ERROR FIN") || at(t, kEvent, "FAC ERROR FIN"))) {
        e.runName = upToBlank(t, kRunName);
        also(Kind::RunAbort);
    } else if (t.size() >= 22 && at(t, kEvent, "FIN  ")) {
        e.runName = upToBlank(t, kRunName);
        also(Kind::RunEnd);
    } else if (t.contains("END OF PROCESS")) {
        // Here the run name is read from at most 9 bytes.
        e.runName = upToBlank(t, kRunName, 9);
        also(Kind::RunEnd);
    } else if (t.contains("PROCESS STARTED")) {
        e.runName = upToBlank(t, kRunName, 9);
        also(Kind::RunStart);
    } else if (namesRun(t) && at(t, kEvent, "START")) {
        also(Kind::RunStart);
    }
}

void ConsoleEventTap::connectionLost()
{
    if (!listening())
        return;
    ConsoleEvent e = event(ConsoleEvent::Kind::ConnectionLost);
    e.text = "Connection to " + e.host + " lost";
    send(e);
}

void ConsoleEventTap::connectionRestored()
{
    if (!listening())
        return;
    ConsoleEvent e = event(ConsoleEvent::Kind::ConnectionRestored);
    e.text = "Connected to " + e.host + " again";
    send(e);
}

void ConsoleEventTap::jobEnded(const QByteArray &errors)
{
    if (!listening())
        return;
    ConsoleEvent e = event(ConsoleEvent::Kind::JobEnd);
    // An empty error text means the job ended cleanly.
    e.error = !errors.isEmpty();
    e.text = e.error ? "Batch job ended: " + errors : QByteArray("Batch job ended");
    send(e);
}

void ConsoleEventTap::applyOptions(const Options &options)
{
    SyslogSink *sink = SyslogSink::shared(options);
    // Nothing changes when the same sink is already linked, or when there was and still is no
    // sink.
    if (sink == m_sink && (sink == nullptr || m_sinkLink))
        return;
    QObject::disconnect(m_sinkLink);
    m_sink = sink;
    if (sink)
        m_sinkLink = QObject::connect(&m_session, &Session::consoleEvent, sink, &SyslogSink::post);
}

} // namespace tolvek
