#include "interpret/CodeTables.h"

#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Trace.h"

#include <QFile>

#include <cstring>
#include <iterator>

namespace tolvek {

namespace {

// Reads a file once, in large chunks, and hands out its lines without the line end
// (a "\r" before the "\n" is dropped too, as text-mode reading did on the site's
// machines). A line longer than the limit is read past and reported as too long.
class LineReader {
public:
    explicit LineReader(QIODevice &dev) : m_dev(dev) {}

    // The view stays valid until the next call.
    bool next(QByteArrayView &line, bool &tooLong)
    {
        tooLong = false;
        for (;;) {
            const char *data = m_buf.constData();
            const qsizetype n = m_buf.size();
            const void *nl = m_pos < n ? std::memchr(data + m_pos, '\n', size_t(n - m_pos)) : nullptr;
            if (nl) {
                const qsizetype end = static_cast<const char *>(nl) - data;
                const qsizetype start = m_pos;
                m_pos = end + 1;
                return deliver(data + start, end - start, line, tooLong);
            }
            if (m_eof) {
                if (m_pos >= n && !m_skipping)
                    return false;
                const qsizetype start = m_pos;
                m_pos = n;
                return deliver(data + start, n - start, line, tooLong);
            }
            // Keep the unfinished line, drop what was handed out, read on.
            if (m_pos > 0) {
                m_buf.remove(0, m_pos);
                m_pos = 0;
            }
            if (m_buf.size() > CodeTables::kMaxLineLength) {
                m_skipping = true;
                m_buf.clear();
            }
            const qsizetype old = m_buf.size();
            m_buf.resize(old + kChunk);
            const qint64 got = m_dev.read(m_buf.data() + old, kChunk);
            if (got <= 0) {
                m_buf.resize(old);
                m_eof = true;
            } else {
                m_buf.resize(old + qsizetype(got));
            }
        }
    }

    // Reads one line into `line` as an owned copy; empty when the file has ended
    // (the way a pair cut off by the end of the file is seen).
    QByteArray nextCopy()
    {
        QByteArrayView v;
        bool tooLong = false;
        if (!next(v, tooLong) || tooLong)
            return QByteArray();
        return v.toByteArray();
    }

private:
    bool deliver(const char *p, qsizetype len, QByteArrayView &line, bool &tooLong)
    {
        if (m_skipping) {
            m_skipping = false;
            tooLong = true;
            line = QByteArrayView();
            return true;
        }
        if (len > 0 && p[len - 1] == '\r')
            --len;
        if (len > CodeTables::kMaxLineLength) {
            tooLong = true;
            line = QByteArrayView();
            return true;
        }
        line = QByteArrayView(p, len);
        return true;
    }

    static constexpr qsizetype kChunk = 256 * 1024;
    QIODevice &m_dev;
    QByteArray m_buf;
    qsizetype m_pos = 0;
    bool m_eof = false;
    bool m_skipping = false; // inside a line that is too long
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

QByteArrayView trimLeft(QByteArrayView v)
{
    qsizetype i = 0;
    while (i < v.size() && isBlank(v[i]))
        ++i;
    return v.sliced(i);
}

QByteArrayView trimRight(QByteArrayView v)
{
    qsizetype n = v.size();
    while (n > 0 && isBlank(v[n - 1]))
        --n;
    return v.first(n);
}

// n characters from pos, clipped to the text (like CString::Mid).
QByteArrayView midView(QByteArrayView v, qsizetype pos, qsizetype n)
{
    if (pos >= v.size())
        return QByteArrayView();
    return v.sliced(pos, qMin(n, v.size() - pos));
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void store(CodeMap &map, QByteArrayView key, QByteArrayView value)
{
    map.insert(key.toByteArray(), value.toByteArray());
}

} // namespace

QByteArray CodeTables::ExpandPathTemplate(const QByteArray &pathTemplate, const QByteArray &location,
                                          const QByteArray &name, const QByteArray &token)
{
    QByteArray path = pathTemplate;
    if (!token.isEmpty()) {
        const qsizetype i = path.indexOf(token);
        if (i >= 0)
            path.replace(i, token.size(), location);
    }
    static const QByteArray mrph("<mrph>");
    const qsizetype j = path.indexOf(mrph);
    if (j >= 0) {
        const qsizetype dot = name.indexOf('.');
        path.replace(j, mrph.size(), dot >= 0 ? name.left(dot) : name);
    }
    return path;
}

QByteArray CodeTables::FolderOf(const QByteArray &path)
{
    // Settings written on this machine may use "/" as well as "\".
    const qsizetype i = qMax(path.lastIndexOf('\\'), path.lastIndexOf('/'));
    return i >= 0 ? path.left(i + 1) : QByteArray();
}

void CodeTables::LoadCodeTables(CodeMap &m_codes)
{
    const QByteArray mrpList = Profile::getString(kSettingsFile, kSection, kMrpListKey, kDefaultMrpListFile);
    const QByteArray location = Profile::getString(kSettingsFile, kSection, kLocationKey, kDefaultLocation);
    LoadCodeTables(m_codes, mrpList, location);
}

void CodeTables::LoadCodeTables(CodeMap &m_codes, const QByteArray &mrpListTemplate, const QByteArray &location)
{
    const QByteArray path = ExpandPathTemplate(mrpListTemplate, location, QByteArray(), kLocationToken);
    const QByteArray dir = FolderOf(path);

    QFile runList(Paths::fromWindows(path));
    QFile cobol[std::size(kCobolFiles)];
    qint64 bytes = runList.open(QIODevice::ReadOnly) ? runList.size() : 0;
    for (size_t i = 0; i < std::size(kCobolFiles); ++i) {
        cobol[i].setFileName(Paths::fromWindows(dir + kCobolFiles[i]));
        if (cobol[i].open(QIODevice::ReadOnly))
            bytes += cobol[i].size();
    }
    // Size the table for the files at hand so that loading never rehashes; an
    // entry takes some 25 bytes of file or more, and an unused slot costs little.
    const qint64 estimate = qBound(qint64(1000), bytes / 24, qint64(2'000'000));
    if (m_codes.capacity() < m_codes.size() + estimate)
        m_codes.reserve(m_codes.size() + estimate);

    if (runList.isOpen())
        ReadRunList(m_codes, runList);
    else
        trace("code tables: no run list at " + path);
    for (size_t i = 0; i < std::size(kCobolFiles); ++i) {
        if (cobol[i].isOpen())
            ReadCobolTable(m_codes, cobol[i]);
        else
            trace("code tables: no " + QByteArray(kCobolFiles[i]) + " in " + dir);
    }
    trace("code tables: " + QByteArray::number(m_codes.size()) + " entries");
}

void CodeTables::ReadRunList(CodeMap &m_codes, QIODevice &file)
{
    LineReader reader(file);
    bool inRuns = false;
    bool inPrd = false;
    QByteArrayView line;
    bool tooLong = false;
    while (reader.next(line, tooLong)) {
        if (tooLong)
            continue;
        if (!inRuns) {
            if (line.contains("[RUNS]"))
                inRuns = true;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq >= 0) {
            const QByteArrayView key = trimRight(line.first(eq));
            const QByteArrayView value = trimLeft(line.sliced(eq + 1));
            store(m_codes, key, value);
            // A run is also found by its name without the trailing letter.
            if (key.size() > 1 && isLetter(key[key.size() - 1])) {
                QByteArray ref;
                ref.reserve(key.size() + 1);
                ref.append('%').append(key);
                m_codes.insert(key.chopped(1).toByteArray(), ref);
            }
            continue;
        }
        if (line.contains("[PRD DATA]")) {
            inPrd = true;
            continue;
        }
        if (!inPrd)
            continue;
        // A production pair: name line (after an optional "%PRD%" line), then detail line.
        const QByteArray nameLine = line.contains("%PRD%") ? reader.nextCopy() : line.toByteArray();
        const QByteArray detailLine = reader.nextCopy();
        if (nameLine.size() > 15 && detailLine.size() > 25) {
            const QByteArrayView name = trimRight(midView(nameLine, 3, 10));
            QByteArrayView code = trimRight(midView(detailLine, 14, 8));
            if (code.size() > 1 && !name.isEmpty()) {
                code = code.chopped(1);
                if (isLetter(code[0])) {
                    store(m_codes, "!" + code.toByteArray(), name);
                    m_codes.insert(name.toByteArray(), "%" + code.toByteArray());
                }
            }
        }
    }
}

void CodeTables::ReadCobolTable(CodeMap &m_codes, QIODevice &file)
{
    LineReader reader(file);
    QByteArrayView line;
    bool tooLong = false;
    while (reader.next(line, tooLong)) {
        if (tooLong)
            continue;
        const qsizetype a = line.indexOf(" A ");
        if (a < 10) // before index 10, or none at all (AddCodeLine ignores those)
            AddCodeLine(m_codes, line);
    }
}

void CodeTables::AddCodeLine(CodeMap &m_codes, QByteArrayView line)
{
    const qsizetype a = line.indexOf(" A ");
    if (a < 0 || line.contains("NOT ALLOCATED"))
        return;
    const QByteArrayView rest = trimLeft(line.sliced(a + 2));
    const qsizetype s = rest.indexOf(' ');
    if (s < 0)
        return;
    const QByteArrayView code = rest.first(s);
    const QByteArrayView text = trimRight(trimLeft(rest.sliced(s + 1)));
    if (text.size() > 3 && (text.startsWith("Err") || text.startsWith("FC "))) {
        // The key tells error texts and facility codes apart from the plain code.
        QByteArray key = code.toByteArray();
        key.append(text.first(3));
        key.chop(key.size() - trimRight(key).size()); // "FC " ends in a blank
        store(m_codes, key, text);
        return;
    }
    if (!code.isEmpty() && !text.isEmpty())
        store(m_codes, code, text);
}

} // namespace tolvek
