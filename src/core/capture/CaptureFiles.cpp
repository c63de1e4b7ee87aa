#include "CaptureFiles.h"

#include "platform/Options.h"
#include "state/StartRequest.h"
#include "capture/CaptureWriter.h"
#include "capture/TextViewer.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Trace.h"
#include "platform/UserPort.h"
#include "display/LineStore.h"
#include "display/OutputPipeline.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

#include <sys/resource.h>

namespace tolvek {

namespace {

// A capture write is background work: on a busy machine it yields to the threads
// that read and show output. (On Linux the nice value belongs to the thread.)
void runInBackground() { ::setpriority(PRIO_PROCESS, 0, 10); }

} // namespace

bool CaptureFiles::s_bHousekeepingDone = false;

CaptureFiles::CaptureFiles(const LineStore &lines, const OutputPipeline &output, const Options &options,
                           const StartRequest &start)
    : m_lines(lines), m_output(output), m_options(options), m_start(start), m_autoDone(std::make_unique<QObject>())
{}

CaptureFiles::~CaptureFiles()
{
    if (m_autoWorker.joinable())
        m_autoWorker.join();
}

void CaptureFiles::tellUser(const QByteArray &text)
{
    if (m_port)
        m_port->tellUser(text);
}

QByteArray CaptureFiles::captureName() const { return "\\" + m_captureFile; }

int CaptureFiles::lastLine() const { return m_output.m_lastLine; }

QString CaptureFiles::captureFilePath() const
{
    if (m_captureFile.isEmpty())
        return QString();
    return Paths::insideFolder(m_options.captureDirPath(), captureName());
}

void CaptureFiles::firstOutputOfRun()
{
    s_bHousekeepingDone = true; // set first: housekeeping must not run again from within itself
    HousekeepCaptureFiles();
}

void CaptureFiles::autoWrite()
{
    if (lastLine() < kMinLastLine)
        return;
    // Due again in two minutes whatever happens, so a failing write is not retried
    // (and reported) for every piece of output.
    m_conmonStart = Clock::now();
    FinishAutoWrite();
    m_autoFolder = m_options.captureDirPath();
    m_autoName = captureName();
    m_autoFile = m_options.m_captureDir + m_autoName;
    // Without an event loop to hear from a worker, the write stays in this thread.
    if (!QCoreApplication::instance()) {
        reportAutoWrite(WriteCaptureLines(m_lines, m_autoFolder, m_autoName, kFirstLine, lastLine(), false),
                        m_autoFile);
        return;
    }
    // Room for the text as it stands, and for what may arrive before it is copied.
    const qsizetype size = CaptureTextSize(m_lines, kFirstLine, lastLine());
    const qsizetype room = size + size / 8 + (64 << 10);
    const unsigned generation = ++m_autoGeneration;
    QObject *done = m_autoDone.get();
    m_autoStep = AutoStep::MakingRoom;
    m_autoWorker = std::thread([this, done, room, generation] {
        runInBackground();
        m_autoRoom.assign(size_t(room), '\0'); // touched here, so the copy finds it in memory
        QMetaObject::invokeMethod(
                done, [this, generation] { copyAutoWrite(generation); }, Qt::QueuedConnection);
    });
}

void CaptureFiles::copyAutoWrite(unsigned generation)
{
    if (generation != m_autoGeneration || m_autoStep != AutoStep::MakingRoom)
        return;
    m_autoWorker.join();
    m_autoOverflow.clear();
    m_autoUsed = CopyCaptureText(m_lines, kFirstLine, lastLine(), m_autoRoom.data(), qsizetype(m_autoRoom.size()),
                                 m_autoOverflow);
    QObject *done = m_autoDone.get();
    m_autoStep = AutoStep::Writing;
    m_autoWorker = std::thread([this, done, generation] {
        runInBackground();
        m_autoResult = WriteCaptureText(m_autoFolder, m_autoName, QByteArrayView(m_autoRoom.data(), m_autoUsed),
                                        m_autoOverflow);
        std::vector<char>().swap(m_autoRoom); // given back here too, not in the session's thread
        m_autoOverflow = QByteArray();
        QMetaObject::invokeMethod(
                done,
                [this, generation] {
                    if (generation == m_autoGeneration)
                        FinishAutoWrite();
                },
                Qt::QueuedConnection);
    });
}

void CaptureFiles::FinishAutoWrite()
{
    if (m_autoStep == AutoStep::Idle)
        return;
    if (m_autoStep == AutoStep::MakingRoom)
        copyAutoWrite(m_autoGeneration);
    m_autoWorker.join();
    m_autoStep = AutoStep::Idle;
    reportAutoWrite(m_autoResult, m_autoFile);
}

void CaptureFiles::reportAutoWrite(const CaptureWriteResult &r, const QByteArray &file)
{
    if (!r.message.isEmpty()) {
        trace(r.message + "\n");
        tellUser(r.message);
    }
    if (r.ok())
        Profile::writeString("tolvek.ini", "Autowrite", "file", file);
}

void CaptureFiles::HousekeepCaptureFiles()
{
    const QString dir = m_options.captureDirPath();
    // No capture folder set: the working folder is no capture folder to tidy.
    if (dir.isEmpty())
        return;
    RemoveStaleCaptureTemporaries(dir);
    const int days = m_options.m_removeDays;
    if (days == 0)
        return;
    const QString backup = dir + QStringLiteral("/backup");
    QDir().mkpath(backup);
    const qint64 now = Clock::now();
    // The pattern matches without regard to case, the name must hold CONMON exactly.
    const QFileInfoList entries =
            QDir(dir).entryInfoList({QStringLiteral("*CONMON*.tx*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &fi : entries) {
        const QString name = fi.fileName();
        if (!name.contains(QLatin1String("CONMON")) || IsCaptureTemporary(name))
            continue; // a temporary left now is a write at work
        const QDateTime written = fi.lastModified();
        const qint64 t = written.date().year() < 1900 ? 0 : written.toSecsSinceEpoch();
        const qint64 age = (now - t) / 86400;
        if (age <= days)
            continue;
        const QString from = fi.filePath();
        const QString to = backup + QLatin1Char('/') + name;
        // rename() replaces a same-named file in the backup folder in the same step.
        if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
            const QByteArray msg =
                    "Error " + QByteArray::number(errno) + " on move file " + from.toLatin1() + " " + to.toLatin1();
            trace(msg + "\n");
            tellUser(msg);
        }
    }
}

void CaptureFiles::NameCaptureFile()
{
    if (m_start.m_startArg.isEmpty())
        return;
    m_captureFile = "CONMON " + Clock::format(Clock::now(), "%Y%m%d %H%M%S") + ".txt";
}

void CaptureFiles::OnConmonStarted()
{
    m_conmonCapture = m_options.m_captureSave2 != 0;
    m_conmonStart = Clock::now();
}

void CaptureFiles::OnSessionClose()
{
    FinishAutoWrite();
    if (!m_conmonCapture || lastLine() <= kFirstLine)
        return;
    const CaptureWriteResult r =
            WriteCaptureLines(m_lines, m_options.captureDirPath(), captureName(), kFirstLine, lastLine(), false);
    if (r.message.isEmpty())
        return;
    trace(r.message + "\n");
    // The session's own window is going: the user hears of it in a message box.
    if (QCoreApplication::instance())
        UserPort::instance()->messageBox(QString::fromLatin1(r.message), MbOk, IconError);
}

bool CaptureFiles::OnDumpBuffer()
{
    if (m_captureFile.isEmpty()) {
        tellUser("Dump buffer: this session has no capture file name");
        return false;
    }
    if (!WriteCaptureFile(captureName(), kFirstLine, lastLine(), false))
        return false;
    return OpenInTextViewer(captureFilePath());
}

bool CaptureFiles::WriteCaptureFile(const QByteArray &name, int first, int end, bool filterQedit)
{
    FinishAutoWrite();
    const CaptureWriteResult r = WriteCaptureLines(m_lines, m_options.captureDirPath(), name, first, end,
                                                   filterQedit && m_options.m_filterOn);
    if (!r.message.isEmpty()) {
        trace(r.message + "\n");
        tellUser(r.message);
    }
    return r.ok();
}

bool CaptureFiles::WriteHostCapture(const QByteArray &name, int first, int end, bool filterQedit)
{
    return WriteCaptureFile(name, first, end, filterQedit);
}

// ---- marked captures

void CaptureFiles::OnStartMarker() { m_captureOpen = true; }

int CaptureFiles::findStartLine(const QByteArray &name) const
{
    const QByteArray marker = "!S%" + name;
    for (int i = std::min(m_output.m_lastLine, m_lines.size()) - 1; i >= 0; --i)
        if (m_lines.view(i).contains(marker))
            return i;
    return 0;
}

void CaptureFiles::ShowCapture(const QByteArray &name, const char *traceHead)
{
    if (m_options.m_notepad) {
        const QString path = Paths::insideFolder(m_options.captureDirPath(), name);
        QByteArray failure;
        // A name that would leave the capture folder opens nothing. A viewer that
        // can't start is said in the session: a dialog would stop the console here.
        if (!path.isEmpty() && !OpenInTextViewer(path, &failure))
            tellUser(failure + "\r\n");
    }
    trace(traceHead + m_options.m_captureDir + name + "\r\n");
}

void CaptureFiles::OnEndMarker(const QByteArray &name, bool named)
{
    m_captureOpen = false;
    if (named) {
        m_captureName = name;
        m_capturePending = name;
    }
    WriteHostCapture(name, findStartLine(name), m_output.m_lastLine, false);
    ShowCapture(name, "1-notepad.exe ");
}

void CaptureFiles::OnRunEnded()
{
    m_captureOpen = false;
    m_capturePending.clear();
    const QByteArray name = m_captureName;
    WriteHostCapture(name, findStartLine(name), m_output.m_lastLine + 1, false);
    ShowCapture(name, "2-notepad.exe ");
}

} // namespace tolvek
