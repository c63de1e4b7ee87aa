#pragma once
// Everything shown in a session goes through ShowText: password masking, control
// characters to line ends/backspaces/hex codes, time-stamped lines, filtering,
// highlighting and trimming of the scrollback.
#include "display/EchoMasker.h"

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace tolvek {

class Options;
class LineFilters;
class MaskedPasswords;
class LineStore;
class SelectionModel;

class OutputPipeline {
public:
    // What the pipeline asks of its session.
    class Port {
    public:
        virtual ~Port() = default;
        virtual bool Quitting() const = 0;  // the program quits: drop everything
        virtual bool ModalBusy() const = 0; // the Filter/Highlight dialog is open: no painting
        virtual void OutputChanged(bool linesAdded) = 0;
        // Called before every line prefix is made: the capture's automatic write.
        virtual void BeforeLinePrefix() = 0;
    };
    // Watches the open line: told after every append and at every line end (before
    // the line is closed), and when it was edited other than by appending.
    class LineObserver {
    public:
        virtual ~LineObserver() = default;
        virtual void LineChanged() = 0;
        virtual void LineRewritten() = 0;
        // A backspace cut the open line to `newSize` bytes (its head possibly
        // re-stamped); an observer that keeps nothing of the line treats it as a rewrite.
        virtual void LineTruncated(qsizetype /*newSize*/) { LineRewritten(); }
        // The open line is complete and stays as it is (marker included); called
        // before the next line opens. Must not change the buffer.
        virtual void LineClosed(QByteArrayView /*line*/) {}
    };

    OutputPipeline(LineStore &lines, const Options &options, const LineFilters &filters, const MaskedPasswords &masks,
                   SelectionModel &selection, Port &port);
    void addObserver(LineObserver *o) { m_observers.push_back(o); }
    // Not from inside an observer's call.
    void removeObserver(LineObserver *o) { std::erase(m_observers, o); }

    void ShowText(QByteArrayView text);
    // `text` (no line end) as a closed line of its own, stamped as a new line, put in
    // before the open line: a statement the host does not echo never joins the
    // host's half-received line.
    void InsertClosedLine(QByteArrayView text);
    void SplitOutput(QByteArrayView text);
    void AppendOutput(QByteArrayView piece, int code);
    QByteArray MakeLinePrefix();
    // Re-stamps `line` in place (the marker stays).
    void RefreshLinePrefix(QByteArray &line);
    void UpdateOutputView();

    // The host's clock as read from its output, and the local time then.
    void SetHostTime(qint64 hostTime, qint64 localTime)
    {
        m_hostTime = hostTime;
        m_hostTimeTakenAt = localTime;
        m_hostTimeKnown = true;
    }

    // Marker and time stamp of a stored line: lineTextStart() of LineStore.h.
    static int PrefixLength(QByteArrayView line);

    // Bytes on their way to the host. A logon typed after the sign-on question keeps
    // its password off the screen; returns `data` as a trace may show it.
    QByteArray NoteSent(const QByteArray &data);

    // The password rule shared with the send trace: the text with everything after
    // the first "/" masked when it begins with the mask password (any letter case).
    static QByteArray MaskPassword(const QByteArray &text, const QByteArray &maskPassword,
                                   const QByteArray &oldPassword = QByteArray());

    int m_lastLine = 0;
    int m_curCol = 0;
    QByteArray m_afterCursor;
    bool m_insertMode = false;
    int m_sizedLines = 0;
    bool m_inInterval = false;
    bool m_hostTimeKnown = false;
    qint64 m_hostTime = 0;
    qint64 m_hostTimeTakenAt = 0;

    // Characters of the open line that are its marker and time stamp (not text).
    int lineTextStart() const { return m_lineTextStart; }
    bool openLineEmpty() const;

private:
    void lineEnd();
    void appendText(QByteArrayView piece);
    void openLine(const QByteArray &prefix);
    // The open line was edited other than by appending: the interpreter looks again.
    void lineRewritten();
    void trim(int count);
    void lineChanged();
    LineStore &m_lines;
    const Options &m_options;
    const LineFilters &m_filters;
    const MaskedPasswords &m_masks;
    SelectionModel &m_selection;
    Port &m_port;
    std::vector<LineObserver *> m_observers;
    EchoMasker m_masker;
    QByteArray m_masked;
    int m_lineTextStart = 1;
    // A replayed line brings its own time: its prefix is dropped once, when it starts.
    bool m_lineStripped = false;
    // The open line began with a time stamp. A line that did not (the session's
    // first line) is never re-stamped: that would overwrite its first characters.
    bool m_lineStamped = false;
    QByteArray m_upper; // scratch for the list tests
    qint64 m_prefixSecond = -1;
    QByteArray m_prefixCache;
    bool m_prefixHostForm = false;
    static int s_nesting;
};

} // namespace tolvek
