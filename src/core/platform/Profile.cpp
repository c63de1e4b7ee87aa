#include "Profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtGlobal>

// Settings are 8-bit text: no character-set conversion.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <cstdio>

namespace tolvek {

namespace {

bool g_dirReported = false;

// Loads a file into a case-insensitive INI object. A missing or unreadable file is empty.
bool load(const QString &path, CSimpleIniA &ini)
{
    ini.SetUnicode(false);
    ini.SetMultiKey(false);
    ini.SetMultiLine(false);
    ini.SetSpaces(false);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray data = f.readAll();
    // A NUL byte would end the parser early and the rest of the file would be lost on
    // the next write; treat it as the profile functions do, as the end of a line.
    data.replace('\0', '\n');
    return ini.LoadData(data.constData(), size_t(data.size())) >= 0;
}

bool save(const QString &path, CSimpleIniA &ini)
{
    std::string out;
    if (ini.Save(out, false) < 0)
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(out.data(), qint64(out.size())) != qint64(out.size())) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

QByteArray stripQuotes(QByteArray v)
{
    v = v.trimmed();
    if (v.size() >= 2 && ((v.startsWith('"') && v.endsWith('"')) || (v.startsWith('\'') && v.endsWith('\''))))
        v = v.mid(1, v.size() - 2);
    return v;
}

} // namespace

QString Profile::settingsDir()
{
    QString dir = qEnvironmentVariable("TOLVEK_CONFIG_DIR");
    if (dir.isEmpty()) {
        QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (base.isEmpty())
            base = QDir::homePath() + QStringLiteral("/.config");
        dir = base + QStringLiteral("/tolvek");
    }
    if (!QDir(dir).exists() && !QDir().mkpath(dir) && !g_dirReported) {
        g_dirReported = true;
        std::fprintf(stderr, "tolvek: cannot create settings folder %s; running on defaults\n",
                     qPrintable(dir));
    }
    return dir;
}

QString Profile::pathFor(const QByteArray &fileName)
{
    QString name = QString::fromLatin1(fileName);
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.contains(QLatin1Char('/')))
        return name;
    return settingsDir() + QLatin1Char('/') + name.toLower();
}

QByteArray Profile::getString(const QByteArray &file, const QByteArray &section,
                              const QByteArray &key, const QByteArray &def, int bufSize)
{
    CSimpleIniA ini;
    QByteArray value = def;
    if (load(pathFor(file), ini)) {
        const char *v = ini.GetValue(section.constData(), key.constData(), nullptr);
        if (v)
            value = stripQuotes(QByteArray(v));
    }
    if (bufSize > 0 && value.size() > bufSize - 1)
        value.truncate(bufSize - 1);
    return value;
}

int Profile::parseInt(const QByteArray &text)
{
    const QByteArray t = text.trimmed();
    qsizetype i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
        neg = t[i] == '-';
        ++i;
    }
    qint64 v = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        v = v * 10 + (t[i] - '0');
        if (v > 0x7fffffffLL)
            v = 0x7fffffffLL + (neg ? 1 : 0);
    }
    return int(neg ? -v : v);
}

int Profile::getInt(const QByteArray &file, const QByteArray &section, const QByteArray &key, int def)
{
    CSimpleIniA ini;
    if (!load(pathFor(file), ini))
        return def;
    const char *v = ini.GetValue(section.constData(), key.constData(), nullptr);
    if (!v)
        return def;
    return parseInt(stripQuotes(QByteArray(v)));
}

bool Profile::writeString(const QByteArray &file, const QByteArray &section,
                          const QByteArray &key, const QByteArray &value)
{
    const QString path = pathFor(file);
    CSimpleIniA ini;
    load(path, ini);
    // A value is one line in the file; a line break would split it.
    QByteArray v = value;
    v.replace('\r', ' ').replace('\n', ' ');
    if (ini.SetValue(section.constData(), key.constData(), v.constData()) < 0)
        return false;
    return save(path, ini);
}

bool Profile::writeMany(const QByteArray &file, const QList<Write> &writes)
{
    const QString path = pathFor(file);
    CSimpleIniA ini;
    load(path, ini);
    for (const Write &w : writes) {
        QByteArray v = w.value;
        v.replace('\r', ' ').replace('\n', ' ');
        if (ini.SetValue(w.section.constData(), w.key.constData(), v.constData()) < 0)
            return false;
    }
    return save(path, ini);
}

bool Profile::writeInt(const QByteArray &file, const QByteArray &section, const QByteArray &key, int value)
{
    return writeString(file, section, key, QByteArray::number(value));
}

bool Profile::deleteKey(const QByteArray &file, const QByteArray &section, const QByteArray &key)
{
    const QString path = pathFor(file);
    CSimpleIniA ini;
    if (!load(path, ini))
        return true;
    if (!ini.Delete(section.constData(), key.constData()))
        return true;
    return save(path, ini);
}

bool Profile::deleteSection(const QByteArray &file, const QByteArray &section)
{
    const QString path = pathFor(file);
    CSimpleIniA ini;
    if (!load(path, ini))
        return true;
    if (!ini.Delete(section.constData(), nullptr))
        return true;
    return save(path, ini);
}

QList<QByteArray> Profile::keys(const QByteArray &file, const QByteArray &section)
{
    CSimpleIniA ini;
    QList<QByteArray> out;
    if (!load(pathFor(file), ini))
        return out;
    CSimpleIniA::TNamesDepend names;
    ini.GetAllKeys(section.constData(), names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    for (const auto &n : names)
        out.append(QByteArray(n.pItem));
    return out;
}

} // namespace tolvek
