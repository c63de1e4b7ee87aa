#pragma once
// INI settings with the semantics the program (and the sibling editor) rely on:
// bare file names live in one per-user folder, names/sections/keys ignore case,
// every read has a default and sees the file as it is on disk now, and every
// write replaces the file atomically so it is never left half-written.
#include <QByteArray>
#include <QList>
#include <QString>

namespace tolvek {

class Profile {
public:
    // The per-user settings folder: $TOLVEK_CONFIG_DIR, else $XDG_CONFIG_HOME/tolvek,
    // else ~/.config/tolvek. Created on first use; a failure is reported once on stderr.
    static QString settingsDir();
    // Full path for a settings file name. Bare names resolve (lower-cased) in settingsDir();
    // a name with a directory part is used as given.
    static QString pathFor(const QByteArray &fileName);

    // GetPrivateProfileString: at most bufSize-1 bytes of the value; default when absent.
    static QByteArray getString(const QByteArray &file, const QByteArray &section,
                                const QByteArray &key, const QByteArray &def,
                                int bufSize = 3200);
    // GetPrivateProfileInt: leading decimal digits with an optional sign; a value
    // that is not a number reads as 0; a missing key gives the default.
    static int getInt(const QByteArray &file, const QByteArray &section,
                      const QByteArray &key, int def);
    // WritePrivateProfileString: creates file and section as needed, keeps the rest.
    static bool writeString(const QByteArray &file, const QByteArray &section,
                            const QByteArray &key, const QByteArray &value);
    // Several writes to one file in one atomic rewrite: {section, key, value} each.
    struct Write { QByteArray section, key, value; };
    static bool writeMany(const QByteArray &file, const QList<Write> &writes);
    static bool writeInt(const QByteArray &file, const QByteArray &section,
                         const QByteArray &key, int value);
    // WritePrivateProfileString with a null value / null key.
    static bool deleteKey(const QByteArray &file, const QByteArray &section, const QByteArray &key);
    static bool deleteSection(const QByteArray &file, const QByteArray &section);
    // Keys of a section in file order (empty when absent).
    static QList<QByteArray> keys(const QByteArray &file, const QByteArray &section);

    // Parses a profile integer the way the profile functions do.
    static int parseInt(const QByteArray &text);
};

} // namespace tolvek
