#pragma once
// The session's reaction to host output. After every append to the open buffer
// line, and once more when a line end closes it, the output pipeline runs
// InterpretLine: it releases a waiting send, moves the logon state on and arms the
// step timer, collects host error lines, reads the host clock, captures marked
// output, hands QEDIT values over and pokes the sibling editor. It never sends to
// the host itself: the timer steps of the automation do that.
#include "display/PatternList.h"
#include "interpret/LineScanner.h"

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <vector>

namespace tolvek {

class CTolvekApp;
class CTolvekView;


class LineInterpreter {
public:
    explicit LineInterpreter(CTolvekView &view);

    void InterpretLine();
    // The open line was edited other than by appending (a filtered slot reused, a
    // backspace, a replayed line's stamp dropped, the buffer trimmed): the next
    // call looks at the whole line again.
    void LineRewritten();

    // Feeds of the open dialogs: set while the job summary (m_pSummary) or the All
    // Messages dialog (m_pAllMsg) is open, null otherwise. They get every newly
    // interpreted line; All Messages only those that pass m_allMsgFilter. The
    // reference is valid only during the call: copy what you keep.
    std::function<void(const QByteArray &line)> m_summaryFeed;
    std::function<void(const QByteArray &line)> m_allMsgFeed;
    PatternList m_allMsgFilter;

    // Host clock line: "DATE: YYYY-MM-DD" and "TIME: HH:MM:SS" with the values six
    // characters after each label. Two-digit years above 50 are 19xx. False (and t
    // untouched) when the fields do not form a valid local time.
    static bool ParseHostClock(QByteArrayView line, qsizetype datePos, qsizetype timePos, qint64 &t);

    // Lines that have been interpreted: the last text (cut at its first line end).
    const QByteArray &lastLine() const { return m_strLastLine; }
    bool isInterpreting() const { return m_bInterpreting; }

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
    bool ReplyRegistration(const QByteArray &line);
    bool QeditControlMessage(const QByteArray &line);
    bool ReplyAnswer(const QByteArray &line);

    void interpret(qsizetype cut);
    bool sameAsLast(QByteArrayView text) const;
    void keepAsLast(QByteArrayView text);
    bool runErrorsContain(int which, const char *text);
    void appendRunError(const QByteArray &line);
    void setRunErrorsToLine();
    void readHostClock();
    void qeditHandOver();
    void collectRunId();
    void endMarkerCapture();
    void repeatCapture();
    void pokeSiblingEditor();
    int findStartLine(const QByteArray &name) const;
    void showCapture(const QByteArray &name, const char *traceHead);
    void armStep();
    // First `c` at or after `from` in the last line, remembered while the line grows.
    qsizetype firstCharFrom(int slot, char c, qsizetype from);

    CTolvekView &v;
    CTolvekApp *m_handOver;
    LineScanner m_scan;
    std::vector<QByteArray> m_sources; // what the changeable texts were made from
    // Interpreted text and where it came from (so a growing line is copied by its new bytes only).
    QByteArray m_strLastLine;
    int m_lastIndex = -1;
    quint64 m_lastGeneration = 0;
    qsizetype m_lastGrownFrom = -1; // old length when the last copy only grew; -1 otherwise
    bool m_bInterpreting = false;

    // The watched texts in the line of the call in progress (bit per id), and the
    // positions the rows use, taken before any reaction can change the buffer.
    quint64 m_present = 0;
    std::vector<qsizetype> m_hits;

    // m_strRunErrors as this object last left it, to keep the repeated "IO ERROR"
    // copy and the "already collected" tests proportional to what changed.
    // The line the "IO ERROR" copy came from (buffer index and scanner generation).
    int m_runErrorsIndex = -1;
    quint64 m_runErrorsGeneration = 0;
    const char *m_runErrorsData = nullptr;
    qsizetype m_runErrorsSize = -1;
    bool m_runErrorsIsLine = false;
    struct Known {
        const char *data = nullptr;
        qsizetype size = -1;
        bool found = false;
    } m_runErrorsKnown[3];

    struct CharMemo {
        int index = -1;
        quint64 generation = 0;
        char c = 0;
        qsizetype from = -1, scanned = -1, found = -1;
    } m_memo[3];
};

} // namespace tolvek
