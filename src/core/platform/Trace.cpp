/*
 * Sends trace lines to tolvek.trace, whose default level of info keeps debug traces off.
 */
#include "Trace.h"

Q_LOGGING_CATEGORY(lcTolvekTrace, "tolvek.trace", QtInfoMsg)

namespace tolvek {

void trace(const QByteArray &text)
{
    // Checked first so that no Latin-1 conversion happens while tracing is off.
    if (lcTolvekTrace().isDebugEnabled())
        qCDebug(lcTolvekTrace).noquote() << QString::fromLatin1(text);
}

bool traceEnabled() { return lcTolvekTrace().isDebugEnabled(); }

} // namespace tolvek
