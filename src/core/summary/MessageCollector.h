#pragma once
// The contents of the All Messages list: console lines with their run times, an
// empty line after each end of a run, and the console question still waiting for
// an answer among them.
#include <QByteArray>
#include <QByteArrayView>

#include <functional>

class QObject;

namespace tolvek {

class Application;
class LineStore;
class PatternList;
class RunTime;

// What the message lists read of a session: its lines and their run times, the host,
// new lines as they come, and the way to the command session for a reply.
class LineSource {
public:
    virtual ~LineSource() = default;
    virtual const LineStore &storedLines() const = 0;
    // The index of the open line.
    virtual int lastLine() const = 0;
    virtual RunTime &runTime() = 0;
    virtual QByteArray hostName() const = 0;
    // Replies to console questions are allowed.
    virtual bool autoReply() const = 0;
    // Every new line matching `filter` goes to `onLine` (valid only during the call);
    // a null `onLine` stops.
    virtual void followLines(const QByteArray &filter, std::function<void(const QByteArray &line)> onLine) = 0;
    // The command session (there is one) sends its queued statements.
    virtual void startCommandSessionBatch() = 0;
    virtual Application &app() const = 0;
    // Destroyed with the session.
    virtual QObject *lifetime() = 0;
};

struct CollectedMessages {
    QByteArray text;     // lines, each ended by "\r\n"
    QByteArray question; // the question line to answer; empty when none
    QByteArray number;   // its message number (one digit); empty when none
};

class MessageCollector {
public:
    // runTime may be null: lines are listed as they are.
    explicit MessageCollector(RunTime *runTime);

    // A listed line (annotated, then an empty line after "FIN" or "END OF PROCESS").
    // Returns the line as listed.
    QByteArray AddLine(const QByteArray &line);
    // A session line: listed, and looked at for questions and their answers.
    void AddSessionLine(const QByteArray &line);
    CollectedMessages Finish();
    // A console question: the line, its message number `col` columns in, holds " FORMAT ".
    static bool isQuestion(QByteArrayView line, qsizetype col)
    {
        return line.size() > col + 5 && line.contains(" FORMAT ");
    }

private:
    RunTime *m_runTime;
    CollectedMessages m_result;
    QByteArray m_pending[10];
};

// Every line of the buffer from index 5 up to, not including, lastLine that matches
// the pattern list.
CollectedMessages CollectMessages(const PatternList &pattern, const LineStore &lines, int lastLine, RunTime *runTime);
CollectedMessages CollectMessages(const QByteArray &pattern, LineSource &source);

} // namespace tolvek
