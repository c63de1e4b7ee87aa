#pragma once
// INI settings with the semantics the program (and the sibling editor) rely on:
// bare file names live in one per-user folder, names/sections/keys ignore case,
// every read has a default and sees the file as it is on disk now, and every
// write replaces the file atomically so it is never left half-written. A write's
// read-modify-write holds an advisory lock (flock on the side file
// ".<name>.lock" next to the file), so writers in other processes lose no keys.
//
// Files are read the way the Windows profile functions read them: the first
// section of a name is the section (a later repeat of it is not looked into) and
// the first of duplicate keys wins. A write changes only the lines it must: lines
// it does not understand, comments, blank lines, repeats and other sections stay
// byte for byte, line ends included.
//
// The settings folder is owner-only (0700) and so is every file written (0600):
// ravelin.ini holds the encrypted password.
#include <QByteArray>
#include <QList>
#include <QString>

namespace tolvek {

class Profile {
public:
    // The per-user settings folder: $TOLVEK_CONFIG_DIR, else $XDG_CONFIG_HOME/tolvek,
    // else ~/.config/tolvek. Created (0700) on first use; a failure is reported once on stderr.
    static QString settingsDir();
    // The settings folder made ready for a write: created if missing, and group and
    // other permissions taken away from an existing one that tolvek owns.
    static QString settingsDirForWriting();
    // Full path for a settings file name. Bare names resolve (lower-cased) in settingsDir();
    // a name with a directory part is used as given.
    static QString pathFor(const QByteArray &fileName);

    // GetPrivateProfileString: at most bufSize-1 bytes of the value; default when absent.
    static QByteArray getString(const QByteArray &file, const QByteArray &section, const QByteArray &key,
                                const QByteArray &def, int bufSize = 3200);
    // GetPrivateProfileInt: leading decimal digits with an optional sign; a value
    // that is not a number reads as 0; a missing key gives the default.
    static int getInt(const QByteArray &file, const QByteArray &section, const QByteArray &key, int def);
    // WritePrivateProfileString: creates file and section as needed, keeps the rest.
    // The value replaces that of the key as read; a new key goes at the end of the
    // (first) section, a new section at the end of the file.
    static bool writeString(const QByteArray &file, const QByteArray &section, const QByteArray &key,
                            const QByteArray &value);
    // Several writes to one file in one atomic rewrite: {section, key, value} each.
    struct Write {
        QByteArray section, key, value;
    };
    static bool writeMany(const QByteArray &file, const QList<Write> &writes);
    static bool writeInt(const QByteArray &file, const QByteArray &section, const QByteArray &key, int value);
    // WritePrivateProfileString with a null value / null key. Every line of the key in
    // its section goes (and every repeat of a section), so it reads as absent afterwards.
    static bool deleteKey(const QByteArray &file, const QByteArray &section, const QByteArray &key);
    static bool deleteSection(const QByteArray &file, const QByteArray &section);
    // Keys of a section in file order, each once (empty when absent).
    static QList<QByteArray> keys(const QByteArray &file, const QByteArray &section);

    // Parses a profile integer the way the profile functions do.
    static int parseInt(const QByteArray &text);
};

} // namespace tolvek
