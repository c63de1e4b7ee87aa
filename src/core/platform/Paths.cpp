#include "Paths.h"

#include <QCoreApplication>
#include <QDir>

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
    if (p.size() >= 2 && p[1] == QLatin1Char(':') && p[0].isLetter()) {
        QString rest = p.mid(2);
        while (rest.startsWith(QLatin1Char('/')))
            rest.remove(0, 1);
        p = dataDir() + (rest.isEmpty() ? QString() : QLatin1Char('/') + rest);
    }
    return p;
}

QString Paths::programDirectory()
{
    QString d = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return d.endsWith(QLatin1Char('/')) ? d : d + QLatin1Char('/');
}

QString Paths::insideFolder(const QString &folder, const QByteArray &name)
{
    QString n = QString::fromLatin1(name);
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (n.size() >= 2 && n[1] == QLatin1Char(':'))
        return QString();
    while (n.startsWith(QLatin1Char('/')))
        n.remove(0, 1);
    if (n.isEmpty())
        return QString();
    const QStringList parts = n.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        if (part == QLatin1String(".."))
            return QString();
    QString base = folder;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

} // namespace tolvek
