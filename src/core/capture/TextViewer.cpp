#include "TextViewer.h"

#include "platform/Options.h"
#include "platform/Profile.h"
#include "platform/ProgramLauncher.h"
#include "platform/Trace.h"
#include "platform/UserPort.h"

#include <QFile>
#include <QFileInfo>

namespace tolvek {

QStringList TextViewerPrograms()
{
    const QByteArray configured =
            Profile::getString(Options::kTolvekIni, "Options", "TextViewer", QByteArray()).trimmed();
    if (!configured.isEmpty())
        return {QString::fromLocal8Bit(configured)};
    return {QStringLiteral("xdg-open"), QStringLiteral("gnome-text-editor"), QStringLiteral("gedit"),
            QStringLiteral("kate"),     QStringLiteral("mousepad"),          QStringLiteral("xed")};
}

bool OpenInTextViewer(const QString &path, QByteArray *failureText)
{
    // Absolute, so the argument can never read as an option of the viewer.
    const QString file = QFileInfo(path).absoluteFilePath();
    const QStringList programs = TextViewerPrograms();
    // Reported when nothing starts: a program that is there but failed, else the
    // first choice as not found.
    QString failedProgram = programs.first();
    int failure = ProgramLauncher::FileNotFound;
    for (const QString &program : programs) {
        const int result = ProgramLauncher::instance()->start(program, {file});
        trace("text viewer " + program.toLocal8Bit() + " " + QFile::encodeName(file) + ": " + QByteArray::number(result)
              + "\n");
        if (result >= 32)
            return true;
        if (result != ProgramLauncher::FileNotFound) {
            failedProgram = program;
            failure = result;
            break; // installed but failed: another program would not fare better
        }
    }
    const QString text = ProgramLauncher::failureText(failedProgram, failure);
    if (failureText)
        *failureText = text.toLocal8Bit();
    else
        UserPort::instance()->messageBox(text, MbOk, IconError);
    return false;
}

} // namespace tolvek
