#pragma once
// The unattended job a batch session runs once it is logged on: what the sibling
// editor (or the ADD, TQ: and FILE: switches) wrote into ravelin.ini. Add or start
// a host element, run a macro file, build a program or fetch a print, with the
// print routing before and after, optional QEDIT passes, "@FIN" and a fresh logon,
// a local copy of the session output and, at the end, the host errors handed back
// to the editor and its window told.
//
// The job is a coroutine: every statement goes through the automation's
// SendStatement and the job reads in the order the host sees its statements. A wait
// that ends false (the program quits, the session closed, the connection went) ends
// the job at once. Only a lost connection is still reported ("connection lost" in
// the report, the editor told): after the other two nothing of the session is touched.
#include "input/HostPort.h"

#include <QByteArray>
#include <QList>
#include <QCoro/QCoroTask>

namespace tolvek {

class Application;
class Automation;
class LineStore;
class Options;
class QeditTrap;

class BatchJob {
public:
    // What the job needs of its session besides the host.
    class Port {
    public:
        virtual ~Port() = default;
        virtual const LineStore &storedLines() const = 0;
        // The index of the open line.
        virtual int lastLine() const = 0;
        // The host closed the connection (until the next connect).
        virtual bool connectionWasLost() const = 0;
        // The host errors seen in the session's output; the job adds its own report.
        virtual QByteArray &runErrors() = 0;
        // The job has ended; `errors` holds what went wrong (empty when nothing did).
        virtual void jobEnded(const QByteArray &errors) { Q_UNUSED(errors); }
        // The session's lines first to end (not included) to a file; see the captures.
        virtual bool writeCaptureFile(const QByteArray &name, int first, int end, bool filterQedit) = 0;
        // The same for a capture whose name came from the host (QEDIT's file): such
        // names are kept apart from the program's own captures.
        virtual bool writeHostCapture(const QByteArray &name, int first, int end, bool filterQedit) = 0;
        virtual void showCapture(const QByteArray &name, const char *traceHead) = 0;
    };

    BatchJob(Port &port, HostPort &host, Automation &automation, QeditTrap &qedit, const Options &options,
             Application &app);
    BatchJob(const BatchJob &) = delete;
    BatchJob &operator=(const BatchJob &) = delete;

    // The job of ravelin.ini, read afresh. Does nothing while a job runs in this
    // session (a second start can come in while the job waits for the host).
    QCoro::Task<> Run();
    bool isRunning() const { return m_running; }

    // Looks in the recent output (at most the 40 lines before the current one, none
    // before fromLine) for the queue entry `search` ("first*second*third") and copies
    // its print file into second.third. True when the entry was found.
    QCoro::Task<bool> QtoFetch(QByteArray search, int fromLine);
    // Tells the sibling editor's window, or starts the test-queue tool, that the job is done.
    void NotifyFinished();
    // Answers the print retrieval program's questions (a command beginning "@GETPRINT").
    // False when a wait returned 0: the job was stopped there.
    QCoro::Task<bool> GetPrint(QByteArray command);

    // The report of a job whose connection was lost, after the host errors seen so far.
    static constexpr const char *kConnectionLost = "connection lost";

    // Items of a comma-separated list, taken from the left (an empty item between two
    // commas stays; an empty list has none).
    static QList<QByteArray> SplitList(QByteArray list);

private:
    struct Settings;
    QCoro::Task<bool> send(QByteArray statement);
    QCoro::Task<bool> generalRun(Settings s, QByteArray command);
    QCoro::Task<bool> queueRounds(QByteArray search, int &fromLine, bool &again);
    // QtoFetch: 1 found and copied, 0 not found, -1 a wait returned false (stop).
    QCoro::Task<int> fetchFromQueue(QByteArray search, int fromLine);
    QCoro::Task<bool> build(Settings s);
    QCoro::Task<bool> qeditPassBefore(QByteArray trap);
    QCoro::Task<bool> qeditPassAfter();
    void finalReport();
    void reportConnectionLost();

    Port &m_port;
    HostPort &m_host;
    Automation &m_auto;
    QeditTrap &m_qedit;
    const Options &m_options;
    Application &m_app;
    bool m_running = false;
};

} // namespace tolvek
