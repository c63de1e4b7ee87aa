/*
 * Resolves a program to a path, checks that it can be run, and starts it detached through
 * QProcess, turning each failure into one of the Result codes. instance() hands out one
 * process-wide launcher: the one given to install() when set, else the built-in one.
 */
#include "ProgramLauncher.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace tolvek {

namespace {
ProgramLauncher g_real;
ProgramLauncher *g_launcher = nullptr;
} // namespace

ProgramLauncher *ProgramLauncher::instance() { return g_launcher ? g_launcher : &g_real; }
void ProgramLauncher::install(ProgramLauncher *launcher) { g_launcher = launcher; }

int ProgramLauncher::start(const QString &program, const QStringList &args, const QString &workDir)
{
    QString path = program;
    // A name without a slash is looked up on PATH. A name with a slash is checked as given, the
    // folder before the file, so a missing folder reports PathNotFound rather than FileNotFound.
    if (!program.contains(QLatin1Char('/'))) {
        path = QStandardPaths::findExecutable(program);
        if (path.isEmpty())
            return FileNotFound;
    } else {
        QFileInfo fi(program);
        if (!fi.absoluteDir().exists())
            return PathNotFound;
        if (!fi.exists())
            return FileNotFound;
        if (fi.isDir() || !fi.isExecutable())
            return BadFormat;
    }
    qint64 pid = 0;
    // Any failure of startDetached reports OutOfResources, whatever the cause. Success answers
    // Started (33), above the 32 that callers test.
    if (!QProcess::startDetached(path, args, workDir, &pid))
        return OutOfResources;
    return Started;
}

QString ProgramLauncher::failureText(const QString &program, int result)
{
    switch (result) {
    case OutOfResources: return program + QStringLiteral(":The system is out of memory or resources.");
    case BadFormat:
        return program + QStringLiteral(":The .EXE file is invalid (non-Win32 .EXE or error in .EXE image).");
    case FileNotFound: return program + QStringLiteral(":The specified file was not found.");
    case PathNotFound: return program + QStringLiteral(":The specified path was not found.");
    // Started, and any code not listed, gives an empty text.
    default: return QString();
    }
}

} // namespace tolvek
