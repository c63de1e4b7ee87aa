#pragma once
// The unattended job a batch session runs once it is logged on: what the sibling
// editor (or the ADD, TQ: and FILE: switches) wrote into ravelin.ini. Add or start
// a host element, run a macro file, build a program or fetch a print, with the
// print routing before and after, optional QEDIT passes, "@FIN" and a fresh logon,
// a local copy of the session output and, at the end, the host errors handed back
// to the editor and its window told.
//
// Every statement goes through the automation's SendStatement. A wait that returns
// 0 (the program quits, the session closed, the connection went) ends the job at
// once. Only a lost connection is still reported ("connection lost" in the report,
// the editor told): after the other two nothing of the session is touched.
#include <QByteArray>
#include <QList>

namespace tolvek {

class CTolvekView;

class BatchJob {
public:
    explicit BatchJob(CTolvekView &view);
    BatchJob(const BatchJob &) = delete;
    BatchJob &operator=(const BatchJob &) = delete;

    // The job of ravelin.ini, read afresh. Does nothing while a job runs in this
    // session (its waits run the event loop, so a second start can come in).
    void Run();
    bool isRunning() const { return m_bRunning; }

    // Looks in the recent output (at most the 40 lines before the current one, none
    // before fromLine) for the queue entry `search` ("first*second*third") and copies
    // its print file into second.third. True when the entry was found.
    bool QtoFetch(const QByteArray &search, int fromLine);
    // Tells the sibling editor's window, or starts the test-queue tool, that the job is done.
    void NotifyFinished();
    // Answers the print retrieval program's questions (a command beginning "@GETPRINT").
    // False when a wait returned 0: the job was stopped there.
    bool GetPrint(const QByteArray &command);

    // The report of a job whose connection was lost, after the host errors seen so far.
    static constexpr const char *kConnectionLost = "connection lost";

    // Items of a comma-separated list, taken from the left (an empty item between two
    // commas stays; an empty list has none).
    static QList<QByteArray> SplitList(QByteArray list);

private:
    struct Settings;
    bool send(const QByteArray &statement);
    bool generalRun(const Settings &s, QByteArray command);
    bool queueRounds(const QByteArray &search, int &fromLine, bool &again);
    // QtoFetch: 1 found and copied, 0 not found, -1 a wait returned 0 (stop).
    int fetchFromQueue(const QByteArray &search, int fromLine);
    bool build(const Settings &s);
    bool qeditPassBefore(const QByteArray &trap);
    bool qeditPassAfter();
    void finalReport();
    void reportConnectionLost();

    CTolvekView &v;
    bool m_bRunning = false;
};

} // namespace tolvek
