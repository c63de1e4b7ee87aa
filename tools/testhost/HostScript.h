#pragma once
// What a test host says and expects: one plain value, copied into every session at connect time.
#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <functional>

namespace tolvek::testhost {

class HostSession;

// One line of console output (CONMON stream or history replay).
struct ConsoleEntry {
    enum Kind { Text, Clock };
    Kind kind = Text;
    QByteArray text;  // without line end; unused for Clock
    int delayMs = -1; // pause before the line; -1 = the script's conmonPaceMs
    QDateTime time;   // when the line was logged: filters the INTERVAL replay; invalid = always replayed

    static ConsoleEntry line(const QByteArray &text, int delayMs = -1, const QDateTime &time = {});
    // "DATE: YYYY-MM-DD TIME: HH:MM:SS" from the host clock when sent (or from `time` in a replay).
    static ConsoleEntry clockLine(int delayMs = -1, const QDateTime &time = {});
};

// A canned answer: statements starting with `prefix` (letter case ignored) get `lines`.
struct StatementReply {
    QByteArray prefix;
    QByteArrayList lines; // each sent with CR LF
    bool prompt = true;   // send the prompt afterwards
};

// Returns true when it took the statement (it then sends whatever it wants, prompt included).
using StatementHandler = std::function<bool(HostSession &session, const QByteArray &statement)>;

// One console message in the QEDIT CONSOL listing.
struct QeditMessage {
    int number = 0;  // message number, listed as five digits
    QByteArray word; // identifier word; a trapped message's word carries the trap text
    QByteArray text; // the rest of the message
};

// The texts a host prints that the terminal treats as an abnormal end of a prompt wait.
enum class AbnormalPrompt { Kxr, AutoRecovery, RsEscape, Redirected };

struct HostScript {
    // Connection. The negotiation goes out alone; the banner waits for the client's answer
    // (or negotiationWaitMs) so the two never share a read on the client side.
    QByteArray negotiation = QByteArray("\xff\xfb\x01", 3); // IAC WILL ECHO
    int negotiationWaitMs = 300;
    QByteArrayList banner = {"TEST HOST 2200 COMMUNICATIONS", "*TEST HOST OPERATING SYSTEM LEVEL 48R5"};

    // Sign-on. Questions are sent without a line end: the echo of the answer follows on that line.
    QByteArray userIdQuestion = "Enter user-id/password:";
    bool askIdentifier = false;
    QByteArray identifierQuestion = "Enter your identifier:";
    bool askAccount = false;
    QByteArray accountQuestion = "Enter your account index:"; // "Enter your account number" also works
    QByteArray user;                 // empty = any user-id accepted (compared ignoring letter case)
    QByteArray password;             // empty = any password accepted; updated by an accepted change
    bool allowPasswordChange = true; // "user/old/new" sets the password to new
    QByteArray logonRejected = "*ERROR: INVALID USER-ID/PASSWORD";
    QByteArrayList welcome = {"*SESSION OPENED"};
    bool clockOnLogon = true; // the clock line follows the welcome lines
    // Pause between the echo of the logon line and the answer, so the echo (password included)
    // reaches the client as a read of its own and can be masked there.
    int logonReplyDelayMs = 200;

    // Statements.
    QByteArray prompt = ">";                        // sent without line end when ready for the next statement
    bool echo = true;                               // echo typed bytes; CR (or a lone LF) echoes as CR LF
    int replyDelayMs = 0;                           // pause before answering an ordinary statement
    QList<StatementHandler> handlers;               // tried first, in order
    QList<StatementReply> replies;                  // tried after the built-in statements, first match wins
    QByteArrayList unknownReply;                    // lines for a statement nothing else took (then the prompt)
    QByteArrayList freemReply = {"FREEM COMPLETE"}; // "@$*$.FREEM"
    // "@FIN" signs off: these lines and the prompt; the next non-empty line is a logon again
    // (an empty line only gets the prompt).
    QByteArrayList finReply = {"RUN FINISHED", "*TERMINAL INACTIVE*"};

    // Host clock: invalid = system time. Otherwise starts at `clock` when the host is created
    // and advances with real time when clockRuns, or stands still.
    QDateTime clock;
    bool clockRuns = true;

    // "@SLUT,L" / "INTERVAL from,to" / "@EOF" replays these, filtered by the interval.
    QList<ConsoleEntry> history;

    // "@CONMON": header lines at once, then the paced entries (looped when conmonRepeat).
    QByteArrayList conmonHeader = {"CONMON - CONSOLE MONITOR ACTIVE"};
    QList<ConsoleEntry> conmon;
    int conmonPaceMs = 0;
    bool conmonRepeat = false;

    // QEDIT: "@QEDIT CONSOL" (also while CONMON runs) lists these messages (console::qeditLine),
    // then "QEDIT terminated" ("No Files" when there are none) and the prompt, all in one write.
    // The session then stays in QEDIT: every line typed is recorded and answered with the prompt,
    // "@QEDIT CONSOL" lists again, "EXIT" leaves. Off: "@QEDIT" is an ordinary statement.
    bool qeditConsol = true;
    QList<QeditMessage> qeditMessages;
    // A listing in two reads: its first write ends right after the first occurrence of
    // this text (half a listing line), the rest follows qeditSplitPauseMs later and
    // nothing else (echo, prompts) is written meanwhile. Empty: one write.
    QByteArray qeditSplitAfter;
    int qeditSplitPauseMs = 100;

    // A LF directly followed by a CR ends one line, not two ("@ADD X\n\r" is one statement).
    bool lfCrIsOneLineEnd = false;

    // Runs that stop on a recovery question or whose output is redirected: a statement that
    // starts with `prefix` (letter case ignored) and the count - 1 lines after it are answered
    // with the abnormal text instead of the prompt.
    struct AbnormalReply {
        QByteArray prefix;
        AbnormalPrompt kind = AbnormalPrompt::Redirected;
        int count = 1;
    };
    QList<AbnormalReply> abnormalReplies;

    // Print queues by name. "@QEDIT " + name lists "QUEUE " + name and the prompt; then "+1"
    // shows the next queuePageLines entries ("END OF QUEUE" when none are left). Any other line
    // leaves the listing and is an ordinary statement. "@@CONS SQ TIP$ " + text + " QTO " + queue
    // moves every entry holding text to that queue.
    QMap<QByteArray, QByteArrayList> printQueues;
    int queuePageLines = 5;

    // The print retrieval program: the statement printRetrieval starts it; it asks the first
    // question and then one more for every answer (the last again once they run out), each
    // followed by the prompt. "@CONMON" ends it: "RAXION FIN" and the prompt.
    QByteArray printRetrieval = "@ADD REL*REL.GET/PRINT";
    QByteArrayList printRetrievalQuestions = {"RAXION PRINT RETRIEVAL - LISTING?",
                                              "LIBRARY?",
                                              "LISTING KIND (1 COMPILE, 2 MAP)?",
                                              "ITEM?",
                                              "DESTINATION?",
                                              "COPIES?",
                                              "ENTER @CONMON TO RETRIEVE"};

    // "*TIMEOUT WARNING*" after this many ms without input once logged on (0 = never).
    int timeoutWarningAfterMs = 0;
    QByteArray timeoutWarning = "*TIMEOUT WARNING* SESSION WILL BE TERMINATED IN 2 MINUTES";

    // Benchmarks: bytes of console stream sent right after connect (no sign-on), then close if asked.
    qint64 burstOnConnect = 0;
    bool closeAfterBurst = false;

    // Steady stream: numbered lines (console::streamLine) every streamPaceMs, a host that never
    // pauses. Lines are due on a fixed schedule from the stream's start; a late timer sends every
    // line due since, so the pace holds on average. From connect there is no negotiation or
    // banner and the first line typed is taken as a logon; from logon it follows the prompt.
    // OnConmon: once the client asks for "@CONMON", in place of the console history.
    enum class StreamStart { Never, OnConnect, OnLogon, OnConmon };
    StreamStart streamStart = StreamStart::Never;
    int streamPaceMs = 2;
    // Above 0: lines go out at this many bytes a second instead of one per pace, each
    // padded to streamWidth characters (before CR LF).
    qint64 streamBytesPerSecond = 0;
    int streamWidth = 80;
    int streamDurationMs = 0;  // lines due before this many ms are sent (0 = no time limit)
    int streamCount = 0;       // at most this many lines (0 = no limit; both 0 = endless)
    bool streamStamps = false; // each line carries the monotonic time it was written
    // Sent as is (no line end added) once into the stream: before the first line due at or
    // after streamInjectAtMs from the stream's start, or before line number streamInjectAtLine.
    QByteArray streamInject;
    int streamInjectAtMs = -1;
    int streamInjectAtLine = -1;

    // Ready-made scenarios.
    static HostScript standard(); // the defaults above
    // A host that neither echoes nor offers to, answering the logon after 20 ms: the
    // screen then shows the session's own echo.
    static HostScript nonEchoing();
    // Interactive demo: real clock, a history of the last hour, a console stream forever.
    static HostScript demo(const QByteArray &userPrefix = "USER1", int paceMs = 500);
};

// The host's clock: system time, or a set time that stands still or runs on from when it was set.
class HostClock {
public:
    HostClock() = default;
    HostClock(const QDateTime &base, bool runs) { set(base, runs); }
    void set(const QDateTime &base, bool runs);
    QDateTime now() const;

private:
    QDateTime m_base; // invalid = system time
    bool m_runs = true;
    QElapsedTimer m_elapsed;
};

// Console text laid out in the columns the terminal reads: run id in columns 0-5, the message
// number in column 7, run name from column 11, event word from column 18.
namespace console {
QByteArray runLine(const QByteArray &runId, const QByteArray &name, const QByteArray &event);
QByteArray start(const QByteArray &runId, const QByteArray &name);    // "... START"
QByteArray fin(const QByteArray &runId, const QByteArray &name);      // "... FIN  "
QByteArray abortFin(const QByteArray &runId, const QByteArray &name); // "... ABORT FIN"
QByteArray errorFin(const QByteArray &runId, const QByteArray &name); // "... ERROR FIN"
QByteArray facErrorFin(const QByteArray &runId, const QByteArray &name);
// A question from a run carrying its message number (one digit) in column 7.
QByteArray question(const QByteArray &runId, char messageNumber, const QByteArray &name, const QByteArray &text);
// A message to the user: contains "*MSG" and a blank followed by the user prefix, then `text`
// (where the markers go, e.g. "!S%\\OUT!").
QByteArray userMessage(const QByteArray &runId, const QByteArray &userPrefix, const QByteArray &text);
QByteArray clockLine(const QDateTime &t); // "DATE: YYYY-MM-DD TIME: HH:MM:SS"
// A QEDIT CONSOL listing line: the byte 0x0F, the five-digit message number, the word, the text.
// The terminal shows 0x0F as the four characters "{ f}" and stamps lines with ten characters,
// so the number lands in column 23 of its stored line, where it reads it.
QByteArray qeditLine(const QeditMessage &message);
QByteArray abnormalPrompt(AbnormalPrompt kind);
// A realistic block of console lines (CR LF ends), about `approxBytes` long; used by bursts.
QByteArray sampleBlock(qsizetype approxBytes);
// Line `number` of a steady stream: "STREAM 000042 STEADY CONSOLE OUTPUT", with the writer's
// monotonic time in microseconds ("STREAM 000042 T=123456789 STEADY CONSOLE OUTPUT") when stamped.
QByteArray streamLine(int number, bool stamped = false);
// The number and stamp of a stream line found anywhere in `text` (a terminal's time-stamp prefix
// or text joined in front is fine); -1 when there is none. The stamp needs the whole line.
int streamNumber(QByteArrayView text);
qint64 streamStamp(QByteArrayView text);
// Monotonic microseconds, comparable across threads of a process (the stamps' clock).
qint64 monotonicUs();
} // namespace console

} // namespace tolvek::testhost
