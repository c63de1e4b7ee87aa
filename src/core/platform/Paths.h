#pragma once
// Windows-style paths from defaults and settings, mapped onto this machine:
// a backslash is a separator and a drive-letter path ("c:\temp") lands in the
// per-user data folder ($TOLVEK_DATA_DIR, else $XDG_DATA_HOME/tolvek, else
// ~/.local/share/tolvek), so "c:\temp" is <data>/temp.
#include <QByteArray>
#include <QString>

namespace tolvek {

class Paths {
public:
    static QString dataDir();
    static QString fromWindows(const QByteArray &path);
    // The folder the program runs from, with a trailing separator.
    static QString programDirectory();
    // Resolves a file name that names something inside `folder`: a leading "\" or "/"
    // means "in the folder". Returns an empty string when the name would leave the
    // folder (an absolute path elsewhere, "..", a drive letter).
    static QString insideFolder(const QString &folder, const QByteArray &name);
};

} // namespace tolvek
