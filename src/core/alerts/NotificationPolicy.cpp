/*
 * Turns console events into desktop notices. Questions, lost connections and ended batch jobs each
 * give one notice at once. Warnings of a CONMON session are counted per source and given as one
 * notice once the group's first warning is kWarningWindowMs old. A single SessionTimers flush
 * timer drives flushDue, and armFlush keeps that timer set for the oldest pending group. Window
 * activation and forget discard pending groups.
 */
#include "alerts/NotificationPolicy.h"

#include "platform/Clock.h"
#include "platform/Options.h"
#include "platform/SessionTimers.h"

#include <algorithm>

namespace tolvek {

namespace {
QString text(const QByteArray &bytes) { return QString::fromLatin1(bytes).trimmed(); }
QString sessionName(const ConsoleEvent &e) { return e.session.isEmpty() ? text(e.host) : text(e.session); }
} // namespace

NotificationPolicy::NotificationPolicy(QObject *parent) : QObject(parent), m_timers(new SessionTimers(this))
{
    // Only the flush timer's id is acted on; any other id from the timer set is ignored.
    connect(m_timers, &SessionTimers::timeout, this, [this](int id) {
        if (id == kFlushTimer)
            flushDue();
    });
}

NotificationPolicy::~NotificationPolicy() = default;

void NotificationPolicy::handle(quintptr source, const ConsoleEvent &e, const Options &options, bool conmon)
{
    // Nothing is gathered or sent while the window is active, so warnings that arrive then are
    // lost rather than delayed.
    if (m_windowActive || !options.m_notifications)
        return;
    Notice n;
    n.source = source;
    switch (e.kind) {
    case ConsoleEvent::Kind::Question:
        if (!options.m_notifyQuestions)
            return;
        n.kind = Notice::Kind::Question;
        n.summary = QStringLiteral("Console question");
        n.body = e.messageNumber.isEmpty()
                ? QStringLiteral("%1: %2").arg(sessionName(e), text(e.text))
                : QStringLiteral("Question %1 on %2: %3").arg(text(e.messageNumber), sessionName(e), text(e.text));
        break;
    case ConsoleEvent::Kind::Warning: {
        if (!options.m_notifyWarnings || !conmon)
            return;
        // The group's start is the time of its first warning, so later warnings never push the
        // notice back; the session name and latest text follow the newest warning.
        auto it = m_groups.find(source);
        if (it == m_groups.end()) {
            it = m_groups.insert(source, WarningGroup{});
            it->startMs = Clock::nowMs();
        }
        it->count += 1;
        it->session = e.session.isEmpty() ? e.host : e.session;
        it->latest = e.text;
        armFlush();
        return;
    }
    case ConsoleEvent::Kind::ConnectionLost:
        if (!options.m_notifyConnectionLost)
            return;
        n.kind = Notice::Kind::ConnectionLost;
        n.summary = QStringLiteral("Connection lost");
        n.body = e.session.isEmpty() || e.session == e.host
                ? QStringLiteral("The connection to %1 was lost").arg(text(e.host))
                : QStringLiteral("%1: the connection to %2 was lost").arg(text(e.session), text(e.host));
        break;
    case ConsoleEvent::Kind::JobEnd:
        if (!options.m_notifyJobEnd)
            return;
        n.kind = Notice::Kind::JobEnd;
        n.summary = e.error ? QStringLiteral("Batch job failed") : QStringLiteral("Batch job ended");
        n.body = e.text.trimmed().isEmpty() ? sessionName(e)
                                            : QStringLiteral("%1: %2").arg(sessionName(e), text(e.text));
        break;
    // Line, RunStart, RunEnd, RunAbort and ConnectionRestored give no notice.
    default: return;
    }
    Q_EMIT notice(n);
}

void NotificationPolicy::setWindowActive(bool active)
{
    m_windowActive = active;
    if (active) {
        m_groups.clear();
        m_timers->kill(kFlushTimer);
    }
}

void NotificationPolicy::forget(quintptr source)
{
    m_groups.remove(source);
    if (m_groups.isEmpty())
        m_timers->kill(kFlushTimer);
}

void NotificationPolicy::flushDue()
{
    const qint64 now = Clock::nowMs();
    QList<Notice> due;
    for (auto it = m_groups.begin(); it != m_groups.end();) {
        // Example: a group started at 1000 ms is due from 6000 ms; at 5999 ms it stays.
        if (now - it->startMs < kWarningWindowMs) {
            ++it;
            continue;
        }
        Notice n;
        n.kind = Notice::Kind::Warnings;
        n.source = it.key();
        n.summary = it->count == 1 ? QStringLiteral("1 warning on %1").arg(text(it->session))
                                   : QStringLiteral("%1 warnings on %2").arg(it->count).arg(text(it->session));
        n.body = text(it->latest);
        due << n;
        it = m_groups.erase(it);
    }
    // Killing the timer first makes armFlush set a fresh timer for the oldest remaining group,
    // instead of keeping the one that just fired.
    m_timers->kill(kFlushTimer);
    armFlush();
    // Due groups are erased even when the window has become active, so they are never shown later.
    if (m_windowActive)
        return;
    for (const Notice &n : due)
        Q_EMIT notice(n);
}

void NotificationPolicy::armFlush()
{
    if (m_groups.isEmpty()) {
        m_timers->kill(kFlushTimer);
        return;
    }
    // Wakes for the oldest group; a fixed clock in tests simply finds nothing due.
    qint64 oldest = m_groups.cbegin()->startMs;
    for (const WarningGroup &g : m_groups)
        oldest = qMin(oldest, g.startMs);
    // Example: the oldest group started at 1000 and now is 3000, so the wait is 3000 ms. A
    // past-due group gives 0, and the clamp keeps a clock jump from making the wait longer than
    // the window.
    const qint64 wait = std::clamp<qint64>(oldest + kWarningWindowMs - Clock::nowMs(), 0, kWarningWindowMs);
    // A running timer is left alone, so a new group never delays the wake-up already set for an
    // older one.
    if (m_timers->isActive(kFlushTimer))
        return;
    m_timers->set(kFlushTimer, int(wait));
}

} // namespace tolvek
