#include "CaptureWriter.h"

#include "display/LineStore.h"
#include "platform/Paths.h"
#include "platform/Trace.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QSaveFile>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

namespace tolvek {

namespace {

constexpr std::array<QByteArrayView, 10> kQeditNoise = {
    "{ f}", "@EOF IGNORED - IN CONTROL MODE", "PRINT$", "END ED. NO CORRECTIONS APPLIED", "{1b}",
    "rem!  **", "@ED,R    $QEDIT$.", "READ-ONLY MODE", "CASE UPPER ASSUMED", "QEDIT ",
};

bool endsWithSeparator(const QByteArray &name) { return name.endsWith('\\') || name.endsWith('/'); }

QByteArray openError(const QString &path, int code)
{
    return path.toLatin1() + " open error code " + QByteArray::number(code);
}

// Collects output in one large buffer so a million short lines cost a few hundred
// writes, not a million.
class Chunked {
public:
    explicit Chunked(QSaveFile &f) : m_file(f), m_buf(new char[kSize]) {}
    bool add(QByteArrayView line)
    {
        const qsizetype need = line.size() + 2;
        if (m_used + need > kSize && !flush())
            return false;
        if (need > kSize) // a line longer than the buffer goes straight through
            return m_file.write(line.data(), line.size()) == line.size() && m_file.write("\r\n", 2) == 2;
        std::memcpy(m_buf.get() + m_used, line.data(), size_t(line.size()));
        m_used += line.size();
        m_buf[m_used++] = '\r';
        m_buf[m_used++] = '\n';
        return true;
    }
    bool flush()
    {
        if (m_used == 0)
            return true;
        const bool ok = m_file.write(m_buf.get(), m_used) == m_used;
        m_used = 0;
        return ok;
    }

private:
    static constexpr qsizetype kSize = 1 << 20;
    QSaveFile &m_file;
    std::unique_ptr<char[]> m_buf;
    qsizetype m_used = 0;
};

} // namespace

bool IsQeditNoise(QByteArrayView line)
{
    for (QByteArrayView marker : kQeditNoise)
        if (line.contains(marker))
            return !line.contains("169");
    return false;
}

CaptureWriteResult WriteCaptureLines(const LineStore &lines, const QString &folder, const QByteArray &name,
                                     int first, int end, bool filterQedit)
{
    CaptureWriteResult r;
    if (name.isEmpty() || endsWithSeparator(name))
        return r;
    r.path = Paths::insideFolder(folder, name);
    if (r.path.isEmpty()) {
        r.status = CaptureWriteResult::Refused;
        r.message = "Capture file name " + name + " refused: it must name a file in the capture folder "
                    + folder.toLatin1();
        return r;
    }
    r.status = CaptureWriteResult::Failed;
    QDir().mkpath(folder); // a fresh per-user folder may not exist yet; a failure shows at open
    QSaveFile f(r.path);
    errno = 0;
    if (!f.open(QIODevice::WriteOnly)) {
        r.message = openError(r.path, errno ? errno : int(f.error()));
        return r;
    }
    first = qMax(first, 0);
    end = qMin(end, lines.size());
    Chunked out(f);
    bool ok = true;
    for (int i = first; ok && i < end; ++i) {
        const QByteArrayView line = lines.view(i);
        if (filterQedit && IsQeditNoise(line))
            continue;
        ok = out.add(line);
    }
    errno = 0;
    ok = ok && out.flush();
    if (!ok || !f.commit()) {
        // Nothing replaced: QSaveFile drops its temporary file and the old version stays.
        r.message = openError(r.path, errno ? errno : int(f.error()));
        return r;
    }
    r.status = CaptureWriteResult::Written;
    return r;
}

} // namespace tolvek
