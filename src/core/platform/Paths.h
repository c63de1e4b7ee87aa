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
    // Resolves the name of one file inside `folder` (names from the host or from
    // settings): one leading "\" or "/" means "in the folder", and what follows must
    // be a single plain file name. Returns an empty string for anything that could
    // reach elsewhere: a further separator ("/etc/passwd", "\\server\x",
    // "\sub\..\x"), "." or "..", a drive letter ("c:\x", "c:x"), a NUL byte, or
    // nothing left after the separator.
    static QString insideFolder(const QString &folder, const QByteArray &name);
    // Makes `dir` a folder only its owner can enter: created 0700 (parents as
    // ordinary folders), or an existing one of ours tightened to 0700. False, with
    // the reason in `why`, when it is not a real folder (a symlink, a file) or
    // another user owns it: nothing private may be put there.
    static bool privateFolder(const QString &dir, QString *why = nullptr);
};

} // namespace tolvek
