/*
 * Maps each event kind to the fixed lower-case name that the syslog sink uses as its MSGID and
 * kind parameter; a value outside the listed kinds falls back to "line".
 */
#include "alerts/ConsoleEvent.h"

namespace tolvek {

const char *ConsoleEvent::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Line: return "line";
    case Kind::Question: return "question";
    case Kind::Warning: return "warning";
    case Kind::RunStart: return "run-start";
    case Kind::RunEnd: return "run-end";
    case Kind::RunAbort: return "run-abort";
    case Kind::ConnectionLost: return "connection-lost";
    case Kind::ConnectionRestored: return "connection-restored";
    case Kind::JobEnd: return "job-end";
    }
    return "line";
}

} // namespace tolvek
