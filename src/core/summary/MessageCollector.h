#pragma once
// The contents of the All Messages list: console lines with their run times, an
// empty line after each end of a run, and the console question still waiting for
// an answer among them.
#include <QByteArray>

namespace tolvek {

class Session;
class LineStore;
class PatternList;
class RunTime;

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

private:
    RunTime *m_runTime;
    CollectedMessages m_result;
    QByteArray m_pending[10];
};

// Every line of the buffer from index 5 up to, not including, lastLine that matches
// the pattern list.
CollectedMessages CollectMessages(const PatternList &pattern, const LineStore &lines, int lastLine,
                                  RunTime *runTime);
CollectedMessages CollectMessages(const QByteArray &pattern, Session &view);

} // namespace tolvek
