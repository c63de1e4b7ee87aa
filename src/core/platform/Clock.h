#pragma once
// The clock seam: seconds since the epoch, local time for formatting. Tests set it.
#include <QByteArray>
#include <QtGlobal>

namespace tolvek {

class Clock {
public:
    static qint64 now();   // seconds since the epoch
    static qint64 nowMs(); // milliseconds since the epoch
    // Tests: freeze the clock at t (seconds); advance moves it on.
    static void setFixed(qint64 t);
    static void advance(qint64 seconds);
    static void useSystem();
    static bool isFixed();
    // strftime on local time.
    static QByteArray format(qint64 t, const char *fmt);
    // Local broken-down time -> epoch seconds; -1 when the fields are not a valid time.
    static qint64 makeLocal(int year, int month, int day, int hour, int minute, int second);
};

} // namespace tolvek
