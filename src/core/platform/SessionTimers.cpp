/*
 * Keeps one QTimer per id. Each is created on first arming, reused afterwards and owned by this
 * object; its timeout is passed on as timeout(id). Every interval given to set() is multiplied by
 * the scale, which starts from TOLVEK_TIMER_SCALE.
 */
#include "SessionTimers.h"

#include <QTimer>
#include <QtGlobal>

#include <cmath>

namespace tolvek {

SessionTimers::SessionTimers(QObject *parent) : QObject(parent), m_scale(defaultScale()) {}

SessionTimers::~SessionTimers() { killAll(); }

double SessionTimers::defaultScale()
{
    bool ok = false;
    double s = qEnvironmentVariable("TOLVEK_TIMER_SCALE").toDouble(&ok);
    // A value that does not parse, or is zero or below, falls back to 1.0: "0.01" gives 0.01, but
    // "-1" or "fast" give 1.
    return ok && s > 0 ? s : 1.0;
}

bool SessionTimers::set(int id, int ms)
{
    if (ms <= 0)
        ms = kMinimumMs;
    // Example: set(id, 0) at scale 0.01 becomes 10 ms × 0.01 = 0.1, rounded to 0, so the timer
    // fires whenever the loop is free.
    return start(id, std::max(0, int(std::lround(ms * m_scale))));
}

bool SessionTimers::setImmediate(int id) { return start(id, 0); }

bool SessionTimers::start(int id, int scaledMs)
{
    QTimer *t = m_timers.value(id);
    if (!t) {
        t = new QTimer(this);
        t->setTimerType(Qt::PreciseTimer);
        connect(t, &QTimer::timeout, this, [this, id] { Q_EMIT timeout(id); });
        m_timers.insert(id, t);
    }
    t->start(scaledMs);
    return true;
}

void SessionTimers::kill(int id)
{
    if (QTimer *t = m_timers.value(id))
        t->stop();
}

void SessionTimers::killAll()
{
    // Timers are only stopped. They stay in the hash for the next arming and are freed with this
    // object, their parent.
    for (QTimer *t : std::as_const(m_timers))
        t->stop();
}

bool SessionTimers::isActive(int id) const
{
    QTimer *t = m_timers.value(id);
    return t && t->isActive();
}

int SessionTimers::interval(int id) const
{
    QTimer *t = m_timers.value(id);
    return t && t->isActive() ? t->interval() : -1;
}

} // namespace tolvek
