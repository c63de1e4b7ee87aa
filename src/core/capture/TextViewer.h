#pragma once
// Showing a file in a text editor. The program is started with the path as its one
// argument, never through a shell, so a file name that came from the host cannot
// run anything.
#include <QString>
#include <QStringList>

namespace tolvek {

// The programs tried in order: the "TextViewer" key of section "Options" in
// TOLVEK.INI when set (a program name or path, taken whole), otherwise the
// desktop's default opener and then a few common editors.
QStringList TextViewerPrograms();

// Opens `path` in the first of those programs that can be started; a program that
// is not installed passes on to the next. When none starts, the failure goes to
// `failureText` when given (the caller reports it), else to a message box.
// True when one was started.
bool OpenInTextViewer(const QString &path, QByteArray *failureText = nullptr);

} // namespace tolvek
