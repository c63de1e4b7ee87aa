#pragma once
// A session's capture files. The session's capture file is named when the window
// opens and appended with the lines closed since its last write: every two minutes
// while output arrives, sooner once a few megabytes wait, when the session closes
// and on the Dump buffer command. Lines the scrollback trims before they are written
// are kept aside for the next write, so a bounded scrollback loses nothing; at local
// midnight the capture goes on in a file of the new date. The two-minute
// write keeps the session's thread to what only it can do, copying the text into
// memory made ready beforehand: fresh memory, the write and the flush to disk cost
// tens of milliseconds for a large scrollback, and in the session's thread they held
// up every session's output. So a worker thread makes the room, the session copies
// the text in, and a worker writes the file. Once per run,
// old capture files move into the "backup" sub-folder of the capture folder.
// Marked captures: the host marks a stretch of console output with start and end
// markers; the stretch goes to a file of its own, written again with its last line
// when its run ends.
#include "platform/Clock.h"

#include "capture/CaptureWriter.h"
#include "display/LineStore.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

class QObject;

namespace tolvek {

class Options;
class StartRequest;
class LineStore;
class OutputPipeline;

class CaptureFiles {
public:
    CaptureFiles(LineStore &lines, const OutputPipeline &output, const Options &options, const StartRequest &start);
    ~CaptureFiles();
    CaptureFiles(const CaptureFiles &) = delete;
    CaptureFiles &operator=(const CaptureFiles &) = delete;
    class Port {
    public:
        virtual ~Port() = default;
        // A report for the user, shown in the session once the current output is processed.
        virtual void tellUser(const QByteArray &text) = 0;
    };
    // Without a port reports go unseen.
    void setPort(Port *port) { m_port = port; }

    static constexpr int kFirstLine = 5;    // the buffer's first lines are never written
    static constexpr int kMinLastLine = 11; // fewer lines: nothing worth writing yet
    static constexpr qint64 kIntervalSecs = 120;
    static constexpr qint64 kWriteAtBytes = 4 << 20;     // this much new text is written without waiting
    static constexpr qint64 kMaxPendingBytes = 64 << 20; // trimmed text kept for a failing write

    // Runs for every piece of output (from the line prefix): when nothing is due it
    // costs a few comparisons.
    void AutoWriteCapture()
    {
        if (!s_bHousekeepingDone)
            firstOutputOfRun();
        if (!m_conmonCapture)
            return;
        const qint64 now = Clock::now();
        if (now - m_conmonStart < kIntervalSecs && now < m_nextMidnight
            && m_lines.closedBytes() - m_closedBytesTaken < kWriteAtBytes)
            return;
        autoWrite();
    }

    // Waits for a two-minute write still at work and reports how it went (a failure
    // in the session, success in "tolvek.ini"). Runs by itself when the write ends;
    // every other write of a capture waits here first, so writes keep their order.
    void FinishAutoWrite();

    // Removes the capture temporaries killed writes left in the capture folder, then
    // moves "*CONMON*.tx*" files older than m_removeDays whole days into "backup";
    // 0 days means never. A failed move is shown in the session. Without a capture
    // folder setting it does nothing.
    void HousekeepCaptureFiles();

    // The view's initial update: a session started with a start argument gets its
    // capture file name ("CONMON " + local date and time + ".txt").
    void NameCaptureFile();
    // @CONMON has started: capture when "Autosave Captured Output" is on, the two
    // minutes counting from now.
    void OnConmonStarted();
    // The session closes: a capturing session writes its file a last time.
    void OnSessionClose();
    // Command 32789 "Dump buffer to notepad": writes the capture file whether or not
    // the session captures, then opens it in the text viewer. True when both worked.
    // A session without a capture file name says so and writes nothing.
    bool OnDumpBuffer();

    // The capture file's path (empty when the name is empty or refused).
    QString captureFilePath() const;

    // Lines first to end - 1 into `name` in the capture folder, QEDIT noise left out
    // when filterQedit and "Filter Output" are both on. A refusal or failure is told
    // to the user. True when the file was written.
    bool WriteCaptureFile(const QByteArray &name, int first, int end, bool filterQedit);
    // A capture named by host text (a marked capture, QEDIT's file): it goes to the
    // "named" sub-folder of the capture folder as <plain name>.txt, a file this
    // session created for that name; a file found there already is never replaced
    // (the name gets a counter instead).
    bool WriteHostCapture(const QByteArray &name, int first, int end, bool filterQedit);
    // Where a host's name writes in this session (empty before its first write).
    QString hostCapturePath(const QByteArray &name) const;
    // The plain file name a host's name stands for, without ".txt".
    static QByteArray hostCaptureBase(const QByteArray &name);

    // A capture just written: opened in the text viewer when "Notepad" is on (a
    // failure is told in the session), and traced with `traceHead` and its path.
    void ShowCapture(const QByteArray &name, const char *traceHead);

    // Marked captures, as the interpreter recognises the markers.
    void OnStartMarker();
    // The end marker: the stretch since the start marker of `name` goes to the file
    // `name`; a `named` capture is written again when its run ends.
    void OnEndMarker(const QByteArray &name, bool named);
    void OnRunEnded();
    bool m_captureOpen = false;
    QByteArray m_captureName;
    QByteArray m_capturePending;

    // The session's capture file name (inside the capture folder).
    QByteArray m_captureFile;

    bool m_conmonCapture = false;
    qint64 m_conmonStart = 0; // @CONMON start, then the last automatic write

    // Housekeeping runs once per program run, at the first output of any session.
    static bool s_bHousekeepingDone;

private:
    void firstOutputOfRun();
    void autoWrite();
    void copyAutoWrite(unsigned generation);
    void onTrim(int n);
    // The lines closed since the last write (and those kept aside), taken for a write.
    QByteArray takeNewText();
    void keepAside(const QByteArray &text);
    bool appendNow(const QString &folder, const QByteArray &name, CaptureWriteResult *result);
    void rollAtMidnight(qint64 now);
    static qint64 nextMidnight(qint64 now);
    bool claimHostCapture(const QByteArray &base, QString *path);
    void reportAutoWrite(const CaptureWriteResult &r, const QByteArray &file);
    QByteArray captureName() const;
    int lastLine() const;
    void tellUser(const QByteArray &text);
    int findStartLine(const QByteArray &name) const;
    LineStore &m_lines;
    const OutputPipeline &m_output;
    const Options &m_options;
    const StartRequest &m_start;
    Port *m_port = nullptr;

    // Appending: lines before m_takenThrough (counted from the session's first line)
    // are on disk, in a write at work or in m_keptAside.
    qint64 m_takenThrough = kFirstLine;
    qint64 m_closedBytesTaken = 0;
    QByteArray m_keptAside;
    qint64 m_lostLines = 0;
    qint64 m_nextMidnight = std::numeric_limits<qint64>::max();
    // Host-named captures: plain name -> the file this session claimed for it.
    QHash<QByteArray, QString> m_hostClaims;

    // The two-minute write at work: a worker makes the room, the text is copied in
    // (in the session's thread), a worker writes it. Announcements of its steps go to
    // m_autoDone in the session's thread; one from an earlier write, or left when the
    // session is gone, is ignored.
    enum class AutoStep { Idle, MakingRoom, Writing };
    AutoStep m_autoStep = AutoStep::Idle;
    unsigned m_autoGeneration = 0;
    std::thread m_autoWorker;
    std::vector<char> m_autoRoom;
    qsizetype m_autoUsed = 0;
    QByteArray m_autoOverflow;
    QByteArray m_autoFailedText; // a failed write's text, to try again
    QString m_autoFolder;
    QByteArray m_autoName;
    QByteArray m_autoFile;
    CaptureWriteResult m_autoResult;
    std::unique_ptr<QObject> m_autoDone;
};

} // namespace tolvek
