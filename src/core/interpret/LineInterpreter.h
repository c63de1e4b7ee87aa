#pragma once
// The session's reaction to host output. After every append to the open buffer
// line, and once more when a line end closes it, the output pipeline runs
// InterpretLine. It recognises what the host said (the prompt and other ends of a
// wait, sign-on questions, the time-out warning, the host clock, capture markers,
// run errors, QEDIT hand-over values) and tells its listener, which moves the
// automation and the captures on. It never sends to the host itself, and it
// writes no files but the QEDIT hand-over.
#include "display/PatternList.h"
#include "interpret/LineScanner.h"

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <memory>
#include <vector>

namespace tolvek {

class AutoReplies;
class Options;
class QeditTrap;
class StartRequest;
class HandOver;
class LineStore;
class OutputPipeline;

class LineInterpreter {
public:
    enum class Question { UserId, Identifier, Account };

    // What the interpreter needs to know of its session.
    class Context {
    public:
        virtual ~Context() = default;
        virtual int SessionState() const = 0;
        // The text a waiting send waits for (">": the prompt); null when none waits.
        virtual const QByteArray *AwaitedText() const = 0;
        // The line came from the host (a read is being processed).
        virtual bool FromHost() const = 0;
        virtual bool CaptureOpen() const = 0;    // a marked capture has started
        virtual bool CapturePending() const = 0; // a named capture waits for its run's end
    };
    // What it tells its session.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void WaitEnded(bool abnormal) = 0;
        virtual void TimeoutWarning() = 0;
        virtual void Prompt() = 0; // the prompt while logging on or starting CONMON
        virtual void SignOnQuestion(Question q) = 0;
        virtual void RunIdCollected() = 0; // a new run id of the handed-over PRD
        virtual void HostClock(qint64 hostTime) = 0;
        virtual void CaptureStartMarker() = 0;
        // The end marker: the capture `name`; `named` when it is also the run's capture.
        virtual void CaptureEndMarker(const QByteArray &name, bool named) = 0;
        virtual void CaptureRunEnded() = 0; // the run of a named capture has ended
        virtual void TellUser(const QByteArray &text) = 0;
        // The open dialogs' feeds: whether the job summary and the All Messages dialog
        // follow, asked for each closed line (nothing is copied when neither does); then
        // each line once, complete, as it stands in the buffer, All Messages only those
        // that pass m_allMsgFilter. Valid only during the call: copy what you keep.
        virtual bool summaryOpen() const = 0;
        virtual bool messagesOpen() const = 0;
        virtual void summaryLine(const QByteArray &line) = 0;
        virtual void messageLine(const QByteArray &line) = 0;
    };

    LineInterpreter(const LineStore &lines, const OutputPipeline &output, const Options &options,
                    const StartRequest &start, HandOver &handOver, AutoReplies &replies, QeditTrap &qedit,
                    Context &context, Listener &listener);

    void InterpretLine();
    // The open line was edited other than by appending (a filtered slot reused, a
    // backspace, a replayed line's stamp dropped, the buffer trimmed): the next
    // call looks at the whole line again.
    void LineRewritten();
    // The open line was cut short to `newSize` (a backspace): what was seen of the
    // rest stays known, so the next call looks only at what follows the cut.
    void LineTruncated(qsizetype newSize);
    // A line was closed (filtered lines never are): the dialogs' feeds get it. Fed
    // whole and once, a line costs what arrived, and a half-received line never
    // becomes a run of its own.
    void LineClosed(QByteArrayView line);

    // What the All Messages dialog follows.
    PatternList m_allMsgFilter;

    // Host clock line: "DATE: YYYY-MM-DD" and "TIME: HH:MM:SS" with the values six
    // characters after each label. Two-digit years above 50 are 19xx. False (and t
    // untouched) when the fields do not form a valid local time.
    static bool ParseHostClock(QByteArrayView line, qsizetype datePos, qsizetype timePos, qint64 &t);

    // Lines that have been interpreted: the last text (cut at its first line end).
    const QByteArray &lastLine() const { return m_lastLineText; }
    bool isInterpreting() const { return m_interpreting; }
    // Work done so far: bytes of host lines searched and copied (tests bound them).
    quint64 scannedBytes() const { return m_scan.scannedBytes(); }
    quint64 copiedBytes() const { return m_copied; }
    // Bytes of whole lines handed to the registration, QEDIT and reply checks.
    quint64 wholeLineBytes() const;

    // Host error lines for the batch run report (read and cleared by the batch work).
    QByteArray m_runErrors;

    // A text to watch in the open line for later checks; returns its id for
    // contains()/first() during those checks (fixed texts only, added up front;
    // first() is valid until a reaction changes the buffer).
    int watch(const QByteArray &text) { return m_scan.add(text); }
    bool contains(int id) const;
    qsizetype first(int id) const;

private:
    // The last checks of a line: the QEDIT console trap and the automatic replies.
    // Each returns true when its condition held (the call stops there).
    bool QeditConsoleMessage(const QByteArray &line);
    bool ReplyRegistration(const QByteArray &line, bool forUser);
    bool QeditControlMessage(const QByteArray &line);

    void interpret(qsizetype cut);
    // The time-out warning stands where the host itself writes it.
    bool hostSaysTimeout(const QByteArray &line) const;
    bool sameAsLast(QByteArrayView text) const;
    void keepAsLast(QByteArrayView text);
    bool runErrorsContain(int which, const char *text);
    void appendRunError(const QByteArray &line);
    void setRunErrorsToLine();
    void readHostClock();
    void qeditHandOver();
    void collectRunId(qsizetype textStart);
    void endMarkerCapture(bool lineClosed = false);
    void pokeSiblingEditor();
    // First `c` at or after `from` in the last line, remembered while the line grows.
    qsizetype firstCharFrom(int slot, char c, qsizetype from);

    const LineStore &m_lines;
    const OutputPipeline &m_output;
    const Options &m_options;
    const StartRequest &m_start;
    AutoReplies &m_replies;
    QeditTrap &m_qedit;
    Context &m_ctx;
    Listener &m_listener;
    HandOver &m_handOver;
    LineScanner m_scan;
    std::vector<QByteArray> m_sources; // what the changeable texts were made from
    // Interpreted text and where it came from (so a growing line is copied by its new bytes only).
    QByteArray m_lastLineText;
    int m_lastIndex = -1;
    quint64 m_lastGeneration = 0;
    bool m_interpreting = false;
    quint64 m_copied = 0;
    quint64 m_wholeLine = 0;
    // The open line is a console message for the QEDIT trap: it acts when the line closes.
    bool m_qeditLinePending = false;
    // The open line holds an end marker whose name has not ended yet: it acts when the line closes.
    bool m_endMarkerPending = false;
    // A registration or QEDIT control statement in a line too long to reread on each
    // append (console lines are at most a few hundred bytes).
    bool m_registrationPending = false;
    bool m_qeditControlPending = false;
    static constexpr qsizetype kControlLineBound = 512;
    // Expires with the interpreter: a window-bus answer arriving later finds it gone.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);

    // The watched texts in the line of the call in progress (bit per id), and the
    // positions the rows use, taken before any reaction can change the buffer.
    quint64 m_present = 0;
    std::vector<qsizetype> m_hits;

    // m_runErrors as this object last left it, to keep the repeated "IO ERROR"
    // copy and the "already collected" tests proportional to what changed.
    // The line the "IO ERROR" copy came from (buffer index and scanner generation).
    int m_runErrorsIndex = -1;
    quint64 m_runErrorsGeneration = 0;
    const char *m_runErrorsData = nullptr;
    qsizetype m_runErrorsSize = -1;
    bool m_runErrorsIsLine = false;
    // How much of m_runErrors, as a copy of the line, is still the line's text.
    qsizetype m_runErrorsKept = -1;
    struct Known {
        const char *data = nullptr;
        qsizetype size = -1;
        bool found = false;
    } m_runErrorsKnown[3];

    // How much of m_lastLineText the replies' last search saw unchanged (head aside).
    qsizetype m_replyKept = 0;

    struct CharMemo {
        int index = -1;
        quint64 generation = 0;
        char c = 0;
        qsizetype from = -1, scanned = -1, found = -1;
    } m_memo[3];
};

} // namespace tolvek
