#pragma once
// A session's capture file: named when the window opens, rewritten from the buffer
// at most every two minutes while output arrives, once more when the session
// closes, and on the Dump buffer command. Once per run, old capture files move into
// the "backup" sub-folder of the capture folder.
#include "platform/Clock.h"

#include <QByteArray>
#include <QString>

namespace tolvek {

class CTolvekView;

class CaptureFiles {
public:
    explicit CaptureFiles(CTolvekView &view) : v(view) {}

    static constexpr int kFirstLine = 5;        // the buffer's first lines are never written
    static constexpr int kMinLastLine = 11;     // fewer lines: nothing worth writing yet
    static constexpr qint64 kIntervalSecs = 120;

    // Runs for every piece of output (from the line prefix): when nothing is due it
    // costs two flag tests and one time comparison.
    void AutoWriteCapture()
    {
        if (!s_bHousekeepingDone)
            firstOutputOfRun();
        if (!m_bConmonCapture || Clock::now() - m_tConmonStart < kIntervalSecs)
            return;
        autoWrite();
    }

    // Moves "*CONMON*.tx*" files older than m_iRemoveDays whole days into "backup";
    // 0 days means never. A failed move is shown in the session.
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
    bool OnDumpBuffer();

    // The capture file's path (empty when the name is empty or refused).
    QString captureFilePath() const;

    bool m_bConmonCapture = false;
    qint64 m_tConmonStart = 0; // @CONMON start, then the last automatic write

    // Housekeeping runs once per program run, at the first output of any session.
    static bool s_bHousekeepingDone;

private:
    void firstOutputOfRun();
    void autoWrite();
    QByteArray captureName() const;
    int lastLine() const;

    CTolvekView &v;
};

} // namespace tolvek
