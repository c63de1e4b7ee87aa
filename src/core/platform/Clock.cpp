/*
 * Serves time through one switch: while the clock is fixed, nowMs returns a stored millisecond
 * value, otherwise the system clock. now is derived from nowMs, so seconds and milliseconds always
 * agree.
 */
#include "Clock.h"

#include <QDateTime>

#include <ctime>

namespace tolvek {

namespace {
bool g_fixed = false;
qint64 g_fixedMs = 0;
} // namespace

qint64 Clock::now() { return nowMs() / 1000; }

qint64 Clock::nowMs() { return g_fixed ? g_fixedMs : QDateTime::currentMSecsSinceEpoch(); }

void Clock::setFixed(qint64 t)
{
    g_fixed = true;
    g_fixedMs = t * 1000;
}

// Only moves the stored value. It has no visible effect until the clock is fixed, and setFixed
// overwrites it.
void Clock::advance(qint64 seconds) { g_fixedMs += seconds * 1000; }

void Clock::useSystem() { g_fixed = false; }

bool Clock::isFixed() { return g_fixed; }

QByteArray Clock::format(qint64 t, const char *fmt)
{
    time_t tt = time_t(t);
    struct tm tmv;
    if (!localtime_r(&tt, &tmv))
        return QByteArray();
    char buf[256];
    // strftime returns 0 when the result does not fit in 256 bytes, which yields an empty array.
    size_t n = strftime(buf, sizeof buf, fmt, &tmv);
    return QByteArray(buf, int(n));
}

qint64 Clock::makeLocal(int year, int month, int day, int hour, int minute, int second)
{
    // Seconds up to 61 allow leap seconds. The day is not checked against the month: mktime turns
    // day 31 of a 30-day month into the 1st of the next month.
    if (year < 1970 || year > 3000 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23
        || minute < 0 || minute > 59 || second < 0 || second > 61)
        return -1;
    struct tm tmv {};
    tmv.tm_year = year - 1900;
    tmv.tm_mon = month - 1;
    tmv.tm_mday = day;
    tmv.tm_hour = hour;
    tmv.tm_min = minute;
    tmv.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies.
    tmv.tm_isdst = -1;
    time_t t = mktime(&tmv);
    return t == time_t(-1) ? -1 : qint64(t);
}

} // namespace tolvek
