#pragma once
// The known versions of the capture the crash test's writer rewrites: both the
// writer and the test build them from here, so the test can tell a whole version.
#include <QByteArray>

namespace capturecrash {

inline int lineCount(qint64 version, int base) { return base + int(version % 5) * 997; }

inline QByteArray line(qint64 version, int i)
{
    if (i == 0)
        return "VERSION " + QByteArray::number(version);
    return "~12:00:00 V" + QByteArray::number(version) + " L" + QByteArray::number(i)
            + " console text filling the rest of an eighty column line";
}

} // namespace capturecrash
