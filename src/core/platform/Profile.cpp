#include "Profile.h"

#include "platform/Trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvek {

namespace {

bool g_dirReported = false;

// Creates `dir` owner-only, or (tighten) takes group and other permissions away
// from an existing folder tolvek owns. False when there is no folder afterwards.
bool privateFolder(const QString &dir, bool tighten)
{
    const QByteArray native = QFile::encodeName(dir);
    struct stat st {};
    if (stat(native.constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            return false;
        if (tighten && (st.st_mode & (S_IRWXG | S_IRWXO)) && st.st_uid == geteuid())
            chmod(native.constData(), st.st_mode & S_IRWXU);
        return true;
    }
    // Parents are ordinary folders; only the settings folder itself is private.
    const QString parent = QFileInfo(dir).absolutePath();
    if (parent != dir)
        QDir().mkpath(parent);
    return mkdir(native.constData(), S_IRWXU) == 0 || errno == EEXIST;
}

QString configuredSettingsDir()
{
    QString dir = qEnvironmentVariable("TOLVEK_CONFIG_DIR");
    if (dir.isEmpty()) {
        QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (base.isEmpty())
            base = QDir::homePath() + QStringLiteral("/.config");
        dir = base + QStringLiteral("/tolvek");
    }
    return QDir::cleanPath(dir);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool sameName(const QByteArray &a, const QByteArray &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// One line of a settings file as read. The line end is kept so that lines a write
// does not change go back exactly as they came.
struct Line {
    QByteArray text;
    QByteArray end; // "\n", "\r\n", "\0" (the profile functions end a line there too) or "" (last line)
};

// What a line means to the profile functions.
struct Parsed {
    enum Kind { Blank, Comment, Header, Key, Other } kind = Other;
    QByteArray name;          // section or key name, trimmed
    QByteArray value;         // key value, trimmed
    qsizetype valueStart = 0; // where the value begins in the line (after "=" and blanks)
};

Parsed parse(const QByteArray &text)
{
    Parsed p;
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    if (i == text.size()) {
        p.kind = Parsed::Blank;
        return p;
    }
    if (text[i] == ';' || text[i] == '#') {
        p.kind = Parsed::Comment;
        return p;
    }
    if (text[i] == '[') {
        const qsizetype close = text.indexOf(']', i + 1);
        if (close >= 0) {
            p.kind = Parsed::Header;
            p.name = text.mid(i + 1, close - i - 1).trimmed();
        }
        return p; // an unclosed "[" is a line not understood
    }
    const qsizetype eq = text.indexOf('=', i);
    if (eq < 0)
        return p;
    p.name = text.mid(i, eq - i).trimmed();
    if (p.name.isEmpty())
        return p;
    p.kind = Parsed::Key;
    qsizetype v = eq + 1;
    while (v < text.size() && isBlank(text[v]))
        ++v;
    p.valueStart = v;
    p.value = text.mid(v).trimmed();
    return p;
}

// A settings file as a list of lines, edited in place.
class IniFile {
public:
    // A missing or unreadable file is empty.
    bool load(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray data = f.readAll();
        qsizetype start = 0;
        if (data.startsWith("\xEF\xBB\xBF")) { // a UTF-8 mark stays, but is not part of the first line
            m_mark = data.left(3);
            start = 3;
        }
        for (qsizetype i = start; i < data.size(); ++i) {
            const char c = data[i];
            if (c != '\n' && c != '\0')
                continue;
            Line l{data.mid(start, i - start), QByteArray(1, c)};
            if (c == '\n' && l.text.endsWith('\r')) {
                l.text.chop(1);
                l.end = "\r\n";
            }
            if (m_newline.isEmpty() && c == '\n')
                m_newline = l.end;
            m_lines.append(l);
            start = i + 1;
        }
        if (start < data.size())
            m_lines.append({data.mid(start), QByteArray()});
        return true;
    }

    QByteArray bytes() const
    {
        QByteArray out = m_mark;
        for (const Line &l : m_lines)
            out += l.text + l.end;
        return out;
    }

    std::optional<QByteArray> value(const QByteArray &section, const QByteArray &key) const
    {
        const std::optional<Range> s = firstSection(section);
        if (!s)
            return std::nullopt;
        for (qsizetype i = s->header + 1; i < s->end; ++i) {
            const Parsed p = parse(m_lines[i].text);
            if (p.kind == Parsed::Key && sameName(p.name, key))
                return p.value;
        }
        return std::nullopt;
    }

    QList<QByteArray> keys(const QByteArray &section) const
    {
        QList<QByteArray> out;
        const std::optional<Range> s = firstSection(section);
        if (!s)
            return out;
        for (qsizetype i = s->header + 1; i < s->end; ++i) {
            const Parsed p = parse(m_lines[i].text);
            if (p.kind != Parsed::Key)
                continue;
            bool seen = false;
            for (const QByteArray &k : out)
                seen = seen || sameName(k, p.name);
            if (!seen)
                out.append(p.name);
        }
        return out;
    }

    void set(const QByteArray &section, const QByteArray &key, const QByteArray &value)
    {
        const std::optional<Range> s = firstSection(section);
        if (!s) {
            if (!m_lines.isEmpty() && parse(m_lines.last().text).kind != Parsed::Blank)
                insert(m_lines.size(), QByteArray()); // a blank line between sections
            insert(m_lines.size(), '[' + section + ']');
            insert(m_lines.size(), key + '=' + value);
            return;
        }
        qsizetype after = s->header;
        for (qsizetype i = s->header + 1; i < s->end; ++i) {
            const Parsed p = parse(m_lines[i].text);
            if (p.kind == Parsed::Key && sameName(p.name, key)) {
                // The key's own spelling and spacing stay; only the value changes.
                m_lines[i].text = m_lines[i].text.left(p.valueStart) + value;
                return;
            }
            if (p.kind != Parsed::Blank)
                after = i;
        }
        // After the section's last line of text, before the blank lines that end it.
        insert(after + 1, key + '=' + value);
    }

    bool removeKey(const QByteArray &section, const QByteArray &key)
    {
        const std::optional<Range> s = firstSection(section);
        if (!s)
            return false;
        bool removed = false;
        for (qsizetype i = s->end - 1; i > s->header; --i) {
            const Parsed p = parse(m_lines[i].text);
            if (p.kind == Parsed::Key && sameName(p.name, key)) {
                m_lines.removeAt(i);
                removed = true;
            }
        }
        return removed;
    }

    bool removeSection(const QByteArray &section)
    {
        const QList<Range> all = sections();
        bool removed = false;
        for (qsizetype n = all.size() - 1; n >= 0; --n) {
            const Range &r = all[n];
            if (!sameName(r.name, section))
                continue;
            if (r.header < 0) { // the keys before the first section header
                for (qsizetype i = r.end - 1; i >= 0; --i) {
                    if (parse(m_lines[i].text).kind == Parsed::Key) {
                        m_lines.removeAt(i);
                        removed = true;
                    }
                }
            } else {
                m_lines.remove(r.header, r.end - r.header);
                removed = true;
            }
        }
        return removed;
    }

private:
    // A section: its header line (-1 for the lines before the first header) and the
    // line after its last.
    struct Range {
        QByteArray name;
        qsizetype header;
        qsizetype end;
    };

    QList<Range> sections() const
    {
        QList<Range> out{{QByteArray(), -1, m_lines.size()}};
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            const Parsed p = parse(m_lines[i].text);
            if (p.kind != Parsed::Header)
                continue;
            out.last().end = i;
            out.append({p.name, i, m_lines.size()});
        }
        return out;
    }

    // Like the profile functions, only the first section of a name is looked into.
    std::optional<Range> firstSection(const QByteArray &name) const
    {
        for (const Range &r : sections()) {
            if (sameName(r.name, name))
                return r;
        }
        return std::nullopt;
    }

    void insert(qsizetype at, const QByteArray &text)
    {
        const QByteArray nl = m_newline.isEmpty() ? QByteArray("\n") : m_newline;
        if (at > 0 && m_lines[at - 1].end.isEmpty())
            m_lines[at - 1].end = nl;
        m_lines.insert(at, {text, nl});
    }

    QByteArray m_mark;
    QByteArray m_newline; // the file's own line end, for lines a write adds
    QList<Line> m_lines;
};

void prepareFolderOf(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (folder == QFileInfo(Profile::settingsDir()).absoluteFilePath())
        Profile::settingsDirForWriting();
    else
        QDir().mkpath(folder);
}

// Serialises read-modify-write of one settings file between processes. The lock sits
// on a side file: the save renames a new file over the data file, so a lock on the
// data file itself would be on an inode nobody else opens any more.
class WriteLock {
public:
    static constexpr int kWaitMs = 2000;

    explicit WriteLock(const QString &path)
    {
        prepareFolderOf(path);
        const QFileInfo info(path);
        const QByteArray lockPath = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                                                      + QStringLiteral(".lock"));
        m_fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (m_fd < 0) {
            trace("settings lock " + lockPath + " cannot be opened; writing without it");
            return;
        }
        // Never block for good: a hung holder must not freeze the program.
        for (int waited = 0; waited < kWaitMs; ++waited) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
                return;
            if (errno != EWOULDBLOCK && errno != EINTR)
                break;
            ::usleep(1000);
        }
        trace("settings lock " + lockPath + " not granted; writing without it");
        ::close(m_fd);
        m_fd = -1;
    }
    ~WriteLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    WriteLock(const WriteLock &) = delete;
    WriteLock &operator=(const WriteLock &) = delete;

private:
    int m_fd = -1;
};

bool save(const QString &path, const IniFile &ini)
{
    prepareFolderOf(path);
    const QByteArray out = ini.bytes();
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Set on the temporary file, so the replaced file is private from its first moment.
    // A file system without Unix modes refuses this; the settings are still written there.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (f.write(out) != out.size()) {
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

// A value is one line in the file; a line break would split it. Names and values
// end at a NUL, as the profile functions' strings do.
QByteArray oneLine(QByteArray v)
{
    const qsizetype nul = v.indexOf('\0');
    if (nul >= 0)
        v.truncate(nul);
    v.replace('\r', ' ').replace('\n', ' ');
    return v;
}

} // namespace

QString Profile::settingsDir()
{
    const QString dir = configuredSettingsDir();
    if (!QFileInfo(dir).isDir() && !privateFolder(dir, false) && !g_dirReported) {
        g_dirReported = true;
        std::fprintf(stderr, "tolvek: cannot create settings folder %s; running on defaults\n", qPrintable(dir));
    }
    return dir;
}

QString Profile::settingsDirForWriting()
{
    const QString dir = configuredSettingsDir();
    privateFolder(dir, true);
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

QByteArray Profile::getString(const QByteArray &file, const QByteArray &section, const QByteArray &key,
                              const QByteArray &def, int bufSize)
{
    IniFile ini;
    QByteArray value = def;
    if (ini.load(pathFor(file))) {
        if (const std::optional<QByteArray> v = ini.value(section, key))
            value = stripQuotes(*v);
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
    IniFile ini;
    if (!ini.load(pathFor(file)))
        return def;
    const std::optional<QByteArray> v = ini.value(section, key);
    if (!v)
        return def;
    return parseInt(stripQuotes(*v));
}

bool Profile::writeString(const QByteArray &file, const QByteArray &section, const QByteArray &key,
                          const QByteArray &value)
{
    return writeMany(file, {{section, key, value}});
}

bool Profile::writeMany(const QByteArray &file, const QList<Write> &writes)
{
    const QString path = pathFor(file);
    const WriteLock lock(path);
    IniFile ini;
    ini.load(path);
    for (const Write &w : writes)
        ini.set(oneLine(w.section), oneLine(w.key), oneLine(w.value));
    return save(path, ini);
}

bool Profile::writeInt(const QByteArray &file, const QByteArray &section, const QByteArray &key, int value)
{
    return writeString(file, section, key, QByteArray::number(value));
}

bool Profile::deleteKey(const QByteArray &file, const QByteArray &section, const QByteArray &key)
{
    const QString path = pathFor(file);
    const WriteLock lock(path);
    IniFile ini;
    if (!ini.load(path) || !ini.removeKey(section, key))
        return true;
    return save(path, ini);
}

bool Profile::deleteSection(const QByteArray &file, const QByteArray &section)
{
    const QString path = pathFor(file);
    const WriteLock lock(path);
    IniFile ini;
    if (!ini.load(path) || !ini.removeSection(section))
        return true;
    return save(path, ini);
}

QList<QByteArray> Profile::keys(const QByteArray &file, const QByteArray &section)
{
    IniFile ini;
    if (!ini.load(pathFor(file)))
        return {};
    return ini.keys(section);
}

} // namespace tolvek
