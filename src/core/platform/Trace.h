#pragma once
// Debug traces: a logging category that is off unless QT_LOGGING_RULES enables
// "tolvek.trace.debug=true". Never pass a password here.
#include <QByteArray>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcTolvekTrace)

namespace tolvek {
void trace(const QByteArray &text);
bool traceEnabled();
} // namespace tolvek
