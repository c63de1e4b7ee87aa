#pragma once
// Program version, the "new version" check at start-up and the release notes.
#include <QByteArray>
#include <QString>

#include <functional>

namespace tolvek {

// Four dot-separated components from the build ("0.0.0.0" when unknown).
QByteArray GetProgramVersion();

// '<', '=', '>' or '~' for current against stored. Components are compared as
// text (so "10" sorts before "9"), as the stored records always have been.
char CompareVersions(const QByteArray &stored, const QByteArray &current);

// The folder of the running program, with its trailing separator.
QString ProgramDirectory();

// Start-up version check against "TolvekVersion"/"strVersion" in ravelin.ini.
// Records a newer version; offers the release notes when one of the first three
// components rose. Returns the comparison result.
char CheckVersion();
char CheckVersion(const QByteArray &current, const QString &programDir);

// Shows "TOLVEKReleaseNotes.txt" from the program folder (or programDir).
void ShowReleaseNotes();
void ShowReleaseNotes(const QString &programDir);

// Who shows the release notes text (lines ended by "\r\n"). The GUI installs
// its dialog; an empty viewer restores the default, a plain message.
using ReleaseNotesViewer = std::function<void(const QByteArray &text)>;
void SetReleaseNotesViewer(ReleaseNotesViewer viewer);

} // namespace tolvek
