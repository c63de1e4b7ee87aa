#include "CaptureFiles.h"

#include "app/CTolvekApp.h"
#include "capture/CaptureWriter.h"
#include "capture/TextViewer.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Trace.h"
#include "platform/UserPort.h"
#include "session/CTolvekView.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

namespace tolvek {

bool CaptureFiles::s_bHousekeepingDone = false;

QByteArray CaptureFiles::captureName() const { return "\\" + v.m_strCaptureFile; }

int CaptureFiles::lastLine() const { return v.m_output.m_iLastLine; }

QString CaptureFiles::captureFilePath() const
{
    if (v.m_strCaptureFile.isEmpty())
        return QString();
    return Paths::insideFolder(v.m_options.captureDirPath(), captureName());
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
    m_tConmonStart = Clock::now();
    // Inside the output pipeline: the report waits until the pipeline is done.
    const CaptureWriteResult r =
        WriteCaptureLines(v.m_doc.m_lines, v.m_options.captureDirPath(), captureName(), kFirstLine, lastLine(), false);
    if (!r.message.isEmpty()) {
        trace(r.message + "\n");
        ShowTextLater(v, r.message);
    }
    if (r.ok())
        Profile::writeString("tolvek.ini", "Autowrite", "file", v.m_options.CaptureDir + "\\" + v.m_strCaptureFile);
}

void CaptureFiles::HousekeepCaptureFiles()
{
    const int days = v.m_options.m_iRemoveDays;
    if (days == 0)
        return;
    const QString dir = v.m_options.captureDirPath();
    const QString backup = dir + QStringLiteral("/backup");
    QDir().mkpath(backup);
    const qint64 now = Clock::now();
    // The pattern matches without regard to case, the name must hold CONMON exactly.
    const QFileInfoList entries =
        QDir(dir).entryInfoList({QStringLiteral("*CONMON*.tx*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &fi : entries) {
        const QString name = fi.fileName();
        if (!name.contains(QLatin1String("CONMON")))
            continue;
        const QDateTime written = fi.lastModified();
        const qint64 t = written.date().year() < 1900 ? 0 : written.toSecsSinceEpoch();
        const qint64 age = (now - t) / 86400;
        if (age <= days)
            continue;
        const QString from = fi.filePath();
        const QString to = backup + QLatin1Char('/') + name;
        // rename() replaces a same-named file in the backup folder in the same step.
        if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
            const QByteArray msg = "Error " + QByteArray::number(errno) + " on move file " + from.toLatin1() + " "
                                   + to.toLatin1();
            trace(msg + "\n");
            ShowTextLater(v, msg);
        }
    }
}

void CaptureFiles::NameCaptureFile()
{
    if (v.m_app.m_strStartArg.isEmpty())
        return;
    v.m_strCaptureFile = "CONMON " + Clock::format(Clock::now(), "%Y%m%d %H%M%S") + ".txt";
}

void CaptureFiles::OnConmonStarted()
{
    m_bConmonCapture = v.m_options.m_bCaptureSave2 != 0;
    m_tConmonStart = Clock::now();
}

void CaptureFiles::OnSessionClose()
{
    if (!m_bConmonCapture || lastLine() <= kFirstLine)
        return;
    const CaptureWriteResult r =
        WriteCaptureLines(v.m_doc.m_lines, v.m_options.captureDirPath(), captureName(), kFirstLine, lastLine(), false);
    if (r.message.isEmpty())
        return;
    trace(r.message + "\n");
    // The session's own window is going: the user hears of it in a message box.
    if (QCoreApplication::instance())
        UserPort::instance()->messageBox(QString::fromLatin1(r.message), MbOk, IconError);
}

bool CaptureFiles::OnDumpBuffer()
{
    if (!WriteCaptureFile(v, captureName(), kFirstLine, lastLine(), false))
        return false;
    return OpenInTextViewer(captureFilePath());
}

} // namespace tolvek
