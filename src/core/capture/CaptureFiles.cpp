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
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tolvek {

namespace {

// A capture write is background work: on a busy machine it yields to the threads
// that read and show output. (On Linux the nice value belongs to the thread.)
void runInBackground() { ::setpriority(PRIO_PROCESS, 0, 10); }

} // namespace

bool CaptureFiles::s_bHousekeepingDone = false;

CaptureFiles::CaptureFiles(LineStore &lines, const OutputPipeline &output, const Options &options,
                           const StartRequest &start)
    : m_lines(lines), m_output(output), m_options(options), m_start(start), m_autoDone(std::make_unique<QObject>())
{
    m_lines.setTrimWatcher([this](int n) { onTrim(n); });
}

CaptureFiles::~CaptureFiles()
{
    m_lines.setTrimWatcher(nullptr);
    if (m_autoWorker.joinable())
        m_autoWorker.join();
}

void CaptureFiles::onTrim(int n)
{
    // Lines about to leave the scrollback that no write has taken yet are kept aside,
    // so the capture still gets them; a session that does not capture needs none.
    const qint64 first = m_lines.firstIndex();
    const qint64 end = first + n;
    if (m_takenThrough >= end)
        return;
    if (!m_conmonCapture) {
        m_takenThrough = end;
        return;
    }
    const int from = int(std::max<qint64>(m_takenThrough - first, 0));
    QByteArray text;
    for (int i = from; i < n; ++i)
        text.append(m_lines.view(i)).append("\r\n", 2);
    m_takenThrough = end;
    keepAside(text);
}

void CaptureFiles::keepAside(const QByteArray &text)
{
    if (m_keptAside.size() + text.size() > kMaxPendingBytes) {
        // Writes have failed for long: memory is not given up for them.
        const qint64 lost = text.count('\n');
        if (m_lostLines == 0)
            tellUser("Capture " + m_captureFile + ": the file cannot be written; console lines are being lost");
        m_lostLines += lost;
        trace("capture: " + QByteArray::number(m_lostLines) + " lines lost\n");
        return;
    }
    m_keptAside.append(text);
}

QByteArray CaptureFiles::takeNewText()
{
    const qint64 first = m_lines.firstIndex();
    const int from = int(std::max<qint64>(m_takenThrough - first, 0));
    const int end = lastLine();
    QByteArray text = std::exchange(m_keptAside, QByteArray());
    if (from < end) {
        text.reserve(text.size() + CaptureTextSize(m_lines, from, end));
        for (int i = from; i < end; ++i)
            text.append(m_lines.view(i)).append("\r\n", 2);
        m_takenThrough = first + end;
    }
    m_closedBytesTaken = m_lines.closedBytes();
    return text;
}

bool CaptureFiles::appendNow(const QString &folder, const QByteArray &name, CaptureWriteResult *result)
{
    FinishAutoWrite();
    const QByteArray text = takeNewText();
    *result = AppendCaptureText(folder, name, text);
    if (!result->ok())
        keepAside(text + std::exchange(m_keptAside, QByteArray()));
    return result->ok();
}

qint64 CaptureFiles::nextMidnight(qint64 now)
{
    const QByteArray d = Clock::format(now, "%Y %m %d");
    const QList<QByteArray> f = d.split(' ');
    const qint64 today = Clock::makeLocal(f.value(0).toInt(), f.value(1).toInt(), f.value(2).toInt(), 0, 0, 0);
    // Noon plus a day lands in tomorrow whatever the clock change; its midnight is wanted.
    const QByteArray t = Clock::format(today + 36 * 3600, "%Y %m %d");
    const QList<QByteArray> g = t.split(' ');
    const qint64 next = Clock::makeLocal(g.value(0).toInt(), g.value(1).toInt(), g.value(2).toInt(), 0, 0, 0);
    return next > now ? next : now + 86400;
}

void CaptureFiles::rollAtMidnight(qint64 now)
{
    m_nextMidnight = nextMidnight(now);
    // A dated capture goes on in a file of the new date; the host prefix stays.
    static const QRegularExpression dated(QStringLiteral("CONMON \\d{8} \\d{6}"));
    QString file = QString::fromLatin1(m_captureFile);
    const QRegularExpressionMatch m = dated.match(file);
    if (!m.hasMatch())
        return;
    file.replace(m.capturedStart(), m.capturedLength(),
                 QStringLiteral("CONMON ") + QString::fromLatin1(Clock::format(now, "%Y%m%d %H%M%S")));
    m_captureFile = file.toLatin1();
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
    const qint64 now = Clock::now();
    m_conmonStart = now;
    FinishAutoWrite();
    m_closedBytesTaken = m_lines.closedBytes(); // not due again before the text is taken
    m_autoFolder = m_options.captureDirPath();
    m_autoName = captureName();
    m_autoFile = m_options.m_captureDir + m_autoName;
    // This write ends the day's file; the next goes to the new date's.
    if (now >= m_nextMidnight)
        rollAtMidnight(now);
    // Without an event loop to hear from a worker, the write stays in this thread.
    if (!QCoreApplication::instance()) {
        CaptureWriteResult r;
        appendNow(m_autoFolder, m_autoName, &r);
        reportAutoWrite(r, m_autoFile);
        return;
    }
    // Room for the new text as it stands, and for what may arrive before it is copied.
    const qint64 first = m_lines.firstIndex();
    const qsizetype size =
            m_keptAside.size() + CaptureTextSize(m_lines, int(std::max<qint64>(m_takenThrough - first, 0)), lastLine());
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
    // Kept-aside lines first: they are the older ones.
    const qint64 first = m_lines.firstIndex();
    const int from = int(std::max<qint64>(m_takenThrough - first, 0));
    const int end = std::max(from, lastLine());
    qsizetype used = 0;
    if (m_keptAside.size() <= qsizetype(m_autoRoom.size())) {
        if (!m_keptAside.isEmpty())
            std::memcpy(m_autoRoom.data(), m_keptAside.constData(), size_t(m_keptAside.size()));
        used = m_keptAside.size();
    } else {
        m_autoOverflow = m_keptAside;
    }
    m_keptAside = QByteArray();
    if (m_autoOverflow.isEmpty())
        used += CopyCaptureText(m_lines, from, end, m_autoRoom.data() + used, qsizetype(m_autoRoom.size()) - used,
                                m_autoOverflow);
    else
        for (int i = from; i < end; ++i)
            m_autoOverflow.append(m_lines.view(i)).append("\r\n", 2);
    m_autoUsed = used;
    m_takenThrough = first + end;
    m_closedBytesTaken = m_lines.closedBytes();
    QObject *done = m_autoDone.get();
    m_autoStep = AutoStep::Writing;
    m_autoWorker = std::thread([this, done, generation] {
        runInBackground();
        m_autoResult = AppendCaptureText(m_autoFolder, m_autoName, QByteArrayView(m_autoRoom.data(), m_autoUsed),
                                         m_autoOverflow);
        if (!m_autoResult.ok())
            m_autoFailedText = QByteArray(m_autoRoom.data(), m_autoUsed) + m_autoOverflow;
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
    if (!m_autoFailedText.isEmpty()) // tried again with the next write
        keepAside(std::exchange(m_autoFailedText, QByteArray()) + std::exchange(m_keptAside, QByteArray()));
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
    QString why;
    if (!Paths::privateFolder(backup, &why)) {
        const QFileInfo bi(backup);
        // Through a link, old captures would leave the folder for wherever it points.
        if (bi.isSymLink() || bi.isDir()) {
            const QByteArray msg = "Old captures stay in the capture folder: " + why.toLocal8Bit();
            trace(msg + "\n");
            tellUser(msg);
            return;
        }
    }
    const int backupFd = ::open(QFile::encodeName(backup).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int backupErr = errno;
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
        // The rename replaces a same-named file in the backup folder in the same step;
        // relative to the folder opened above, so a link swapped in meanwhile is not followed.
        const int moved = backupFd < 0 ? -1
                                       : ::renameat(AT_FDCWD, QFile::encodeName(from).constData(), backupFd,
                                                    QFile::encodeName(name).constData());
        if (moved != 0) {
            const QByteArray msg = "Error " + QByteArray::number(backupFd < 0 ? backupErr : errno) + " on move file "
                    + from.toLatin1() + " " + to.toLatin1();
            trace(msg + "\n");
            tellUser(msg);
        }
    }
    if (backupFd >= 0)
        ::close(backupFd);
}

void CaptureFiles::NameCaptureFile()
{
    if (m_start.m_startArg.isEmpty())
        return;
    m_captureFile = "CONMON " + Clock::format(Clock::now(), "%Y%m%d %H%M%S") + ".txt";
}

void CaptureFiles::OnConmonStarted()
{
    // Started again after a reconnect: the day's file goes on and still rolls at midnight.
    const bool again = m_conmonCapture;
    m_conmonCapture = m_options.m_captureSave2 != 0;
    m_conmonStart = Clock::now();
    if (!again)
        m_nextMidnight = nextMidnight(m_conmonStart);
}

void CaptureFiles::OnSessionClose()
{
    FinishAutoWrite();
    if (!m_conmonCapture || lastLine() <= kFirstLine)
        return;
    CaptureWriteResult r;
    appendNow(m_options.captureDirPath(), captureName(), &r);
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
    // What is new goes on the end: the file keeps lines the scrollback no longer has.
    CaptureWriteResult r;
    if (!appendNow(m_options.captureDirPath(), captureName(), &r)) {
        trace(r.message + "\n");
        tellUser(r.message);
        return false;
    }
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

QByteArray CaptureFiles::hostCaptureBase(const QByteArray &name)
{
    QByteArray base = name;
    const qsizetype slash = std::max(base.lastIndexOf('/'), base.lastIndexOf('\\'));
    base = base.mid(slash + 1);
    // The extension is never the host's to pick: the viewer opens what it names.
    const qsizetype dot = base.lastIndexOf('.');
    if (dot >= 0)
        base.truncate(dot);
    for (char &c : base)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
              || c == '-'))
            c = '_';
    while (base.startsWith('.'))
        base.remove(0, 1);
    base.truncate(100);
    return base.isEmpty() ? QByteArray("capture") : base;
}

QString CaptureFiles::hostCapturePath(const QByteArray &name) const
{
    return m_hostClaims.value(hostCaptureBase(name));
}

bool CaptureFiles::claimHostCapture(const QByteArray &base, QString *path)
{
    const QString folder = m_options.captureDirPath() + QStringLiteral("/named");
    QString why;
    if (!Paths::privateFolder(folder, &why)) {
        tellUser("Capture " + base + ".txt not written: " + why.toLocal8Bit());
        return false;
    }
    // Created here and now, so no file found in the folder is ever replaced.
    for (int n = 1; n <= 999; ++n) {
        const QByteArray file = base + (n == 1 ? QByteArray() : "-" + QByteArray::number(n)) + ".txt";
        const QString candidate = folder + QLatin1Char('/') + QString::fromLatin1(file);
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            ::close(fd);
            *path = candidate;
            return true;
        }
        if (errno != EEXIST) {
            tellUser(candidate.toLocal8Bit() + " open error code " + QByteArray::number(errno));
            return false;
        }
    }
    tellUser("Capture " + base + ".txt not written: 999 files of that name in " + folder.toLocal8Bit());
    return false;
}

bool CaptureFiles::WriteHostCapture(const QByteArray &name, int first, int end, bool filterQedit)
{
    if (m_options.captureDirPath().isEmpty() || name.isEmpty())
        return WriteCaptureFile(name, first, end, filterQedit);
    FinishAutoWrite();
    const QByteArray base = hostCaptureBase(name);
    QString path = m_hostClaims.value(base);
    if (path.isEmpty()) {
        if (!claimHostCapture(base, &path))
            return false;
        m_hostClaims.insert(base, path);
    }
    const QFileInfo fi(path);
    const CaptureWriteResult r = WriteCaptureLines(m_lines, fi.path(), QFile::encodeName(fi.fileName()), first, end,
                                                   filterQedit && m_options.m_filterOn);
    if (!r.message.isEmpty()) {
        trace(r.message + "\n");
        tellUser(r.message);
    }
    return r.ok();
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
    const QString claimed = hostCapturePath(name);
    if (m_options.m_notepad) {
        QByteArray failure;
        // Only a file this session wrote for the name is opened. A viewer that can't
        // start is said in the session: a dialog would stop the console here.
        if (!claimed.isEmpty() && !OpenInTextViewer(claimed, &failure))
            tellUser(failure + "\r\n");
    }
    if (!claimed.isEmpty())
        trace(traceHead + m_options.m_captureDir + "\\named\\" + QFile::encodeName(QFileInfo(claimed).fileName())
              + "\r\n");
    else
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
