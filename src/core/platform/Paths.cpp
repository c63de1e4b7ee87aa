/*
 * Maps settings-style paths onto this machine and checks file names and folders before per-user
 * files go into them. fromWindows resolves drive-letter paths against dataDir, insideFolder
 * confines one name to one folder, and privateFolder checks and tightens a folder. No state is
 * kept between calls.
 */
#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvek {

QString Paths::dataDir()
{
    QString d = qEnvironmentVariable("TOLVEK_DATA_DIR");
    if (d.isEmpty()) {
        QString base = qEnvironmentVariable("XDG_DATA_HOME");
        if (base.isEmpty())
            base = QDir::homePath() + QStringLiteral("/.local/share");
        d = base + QStringLiteral("/tolvek");
    }
    return d;
}

QString Paths::fromWindows(const QByteArray &path)
{
    QString p = QString::fromLatin1(path);
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A drive path needs a letter, then a colon, so "c:\temp" is mapped, while "temp" or "/var/x"
    // only gets its separators turned to "/".
    if (p.size() >= 2 && p[1] == QLatin1Char(':') && p[0].isLetter()) {
        QString rest = p.mid(2);
        // Every leading separator goes, so "c:\\x" gives <data>/x without a double slash, and a
        // bare "c:" gives the data folder itself.
        while (rest.startsWith(QLatin1Char('/')))
            rest.remove(0, 1);
        p = dataDir() + (rest.isEmpty() ? QString() : QLatin1Char('/') + rest);
    }
    return p;
}

QString Paths::programDirectory()
{
    // Without an application object the program folder cannot be asked for, so the current
    // directory is used.
    QString d = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return d.endsWith(QLatin1Char('/')) ? d : d + QLatin1Char('/');
}

QString Paths::insideFolder(const QString &folder, const QByteArray &name)
{
    // Refused on the raw bytes, before any conversion.
    if (name.contains('\0'))
        return QString();
    QString n = QString::fromLatin1(name);
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (n.startsWith(QLatin1Char('/')))
        n.remove(0, 1);
    // Only a bare file name is left to stay inside: a second separator would make
    // "/etc/passwd" an absolute path and "\\x" a network path.
    if (n.isEmpty() || n.contains(QLatin1Char('/')) || n == QLatin1String(".") || n == QLatin1String(".."))
        return QString();
    // Catches "c:x", which has no separator but still names a drive.
    if (n.size() >= 2 && n[1] == QLatin1Char(':') && n[0].isLetter())
        return QString();
    QString base = folder;
    // Trailing slashes go, but a lone "/" is kept, so "dir//" gives "dir/name" and "/" gives
    // "/name".
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty()) // no folder: the name alone would land in the root
        return QString();
    return base + QLatin1Char('/') + n;
}

bool Paths::privateFolder(const QString &dir, QString *why)
{
    const auto fail = [&](const QString &reason) {
        if (why)
            *why = QStringLiteral("%1: %2").arg(dir, reason);
        return false;
    };
    if (dir.isEmpty())
        return fail(QStringLiteral("no folder named"));
    const QByteArray native = QFile::encodeName(dir);
    // Parents are created and mkdir retried only after a failure other than "exists". The new
    // folder's mode is still reduced by the umask, which can only remove bits.
    if (mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST) {
        const QString parent = QFileInfo(dir).absolutePath();
        if (parent != dir)
            QDir().mkpath(parent);
        if (mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST)
            return fail(QString::fromLocal8Bit(strerror(errno)));
    }
    struct stat st {};
    // lstat, not stat, so a symlink at the path is reported rather than followed.
    if (lstat(native.constData(), &st) != 0)
        return fail(QString::fromLocal8Bit(strerror(errno)));
    if (S_ISLNK(st.st_mode))
        return fail(QStringLiteral("is a symbolic link"));
    if (!S_ISDIR(st.st_mode))
        return fail(QStringLiteral("is not a folder"));
    if (st.st_uid != geteuid())
        return fail(QStringLiteral("belongs to another user (uid %1)").arg(st.st_uid));
    // Runs only when some group or other bit is set, and clears just those bits; the owner bits
    // stay as found.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) && chmod(native.constData(), st.st_mode & S_IRWXU) != 0)
        return fail(QString::fromLocal8Bit(strerror(errno)));
    return true;
}

} // namespace tolvek
