#pragma once
// What a session tells the alerts about: a console line or an event the operator
// (or the site's log collector) wants to hear of.
#include <QByteArray>
#include <QDateTime>

namespace tolvek {

struct ConsoleEvent {
    enum class Kind {
        Line,               // any closed console line (the collector's "all")
        Question,           // a console question waits for an answer
        Warning,            // a line of the warning highlight list
        RunStart,           // a run started
        RunEnd,             // a run ended normally
        RunAbort,           // a run ended abnormally
        ConnectionLost,     // the host closed the connection, or it broke
        ConnectionRestored, // connected again after a loss
        JobEnd,             // a batch job ended (text holds its error, if any)
    };
    Kind kind = Kind::Line;
    QByteArray host;    // the host as connected
    QByteArray session; // the session's title
    QByteArray runId;   // where the line names them, else empty
    QByteArray runName;
    QByteArray messageNumber; // a question's number, else empty
    QByteArray hostTime;      // the host's time stamp in the line, else empty
    QDateTime localTime;
    QByteArray text;    // the line as the host sent it, without our time stamp
    bool error = false; // JobEnd: the job failed

    // Stable lower-case name of a kind ("question", "run-end", ...).
    static const char *kindName(Kind kind);
};

} // namespace tolvek
