#include "CaptureWriter.h"

#include "display/LineStore.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvek {

namespace {

constexpr std::array<QByteArrayView, 10> kQeditNoise = {
        "{ f}",
        "@EOF IGNORED - IN CONTROL MODE",
        "PRINT$",
        "END ED. NO CORRECTIONS APPLIED",
        "{1b}",
        "rem!  **",
        "@ED,R    $QEDIT$.",
        "READ-ONLY MODE",
        "CASE UPPER ASSUMED",
        "QEDIT ",
};

bool endsWithSeparator(const QByteArray &name) { return name.endsWith('\\') || name.endsWith('/'); }

QByteArray openError(const QString &path, int code)
{
    return path.toLatin1() + " open error code " + QByteArray::number(code);
}

bool writeAll(int fd, const char *p, qsizetype n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, size_t(n));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (w == 0)
                errno = ENOSPC;
            return false;
        }
        p += w;
        n -= w;
    }
    return true;
}

// 0 when `fd` is a regular file, made blocking again for the write; else the error.
int requireRegular(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0)
        return errno;
    return 0;
}

// A capture temporary opened and locked by this writer. Only a lock holder renames
// or removes the name, so a writer never loses its file to another one, and a
// temporary that can be locked belongs to nobody.
class HeldTemporary {
public:
    explicit HeldTemporary(QByteArray path) : m_path(std::move(path)) {}
    ~HeldTemporary()
    {
        if (m_fd < 0)
            return;
        if (!m_renamed)
            ::unlink(m_path.constData()); // a failed write leaves nothing behind
        ::close(m_fd);                    // releases the lock
    }
    HeldTemporary(const HeldTemporary &) = delete;
    HeldTemporary &operator=(const HeldTemporary &) = delete;

    // 0 or the error: EWOULDBLOCK while another writer holds it.
    int open(int flags)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            // Non-blocking: a FIFO planted at the name must fail here, not hang the session.
            const int fd = ::open(m_path.constData(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
            if (fd < 0)
                return errno;
            if (const int e = requireRegular(fd)) {
                ::close(fd);
                return e;
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int e = errno;
                ::close(fd);
                return e;
            }
            struct stat held {
            }, named{};
            if (::fstat(fd, &held) == 0 && ::lstat(m_path.constData(), &named) == 0 && held.st_dev == named.st_dev
                && held.st_ino == named.st_ino) {
                m_fd = fd;
                return 0;
            }
            // Another writer finished with this file between our open and our lock:
            // it is now that writer's target, not a temporary. Take the name afresh.
            ::close(fd);
            if (!(flags & O_CREAT))
                return ENOENT;
        }
        return EWOULDBLOCK;
    }
    int fd() const { return m_fd; }
    bool renameTo(const QByteArray &target)
    {
        m_renamed = ::rename(m_path.constData(), target.constData()) == 0;
        return m_renamed;
    }
    bool remove()
    {
        m_renamed = ::unlink(m_path.constData()) == 0; // nothing left to remove on close
        return m_renamed;
    }

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_renamed = false;
};

// Collects output in one large buffer so a million short lines cost a few hundred
// writes, not a million.
class Chunked {
public:
    explicit Chunked(int fd) : m_fd(fd), m_buf(new char[kSize]) {}
    bool add(QByteArrayView line)
    {
        const qsizetype need = line.size() + 2;
        if (m_used + need > kSize && !flush())
            return false;
        if (need > kSize) // a line longer than the buffer goes straight through
            return writeAll(m_fd, line.data(), line.size()) && writeAll(m_fd, "\r\n", 2);
        std::memcpy(m_buf.get() + m_used, line.data(), size_t(line.size()));
        m_used += line.size();
        m_buf[m_used++] = '\r';
        m_buf[m_used++] = '\n';
        return true;
    }
    int fd() const { return m_fd; }
    bool flush()
    {
        if (m_used == 0)
            return true;
        const bool ok = writeAll(m_fd, m_buf.get(), m_used);
        m_used = 0;
        return ok;
    }

private:
    static constexpr qsizetype kSize = 1 << 20;
    int m_fd;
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

QString CaptureTemporaryPath(const QString &target)
{
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    QString name = target.mid(slash + 1);
    const qsizetype room = NAME_MAX - qsizetype(sizeof(kCaptureTemporarySuffix) - 1);
    while (QFile::encodeName(name).size() > room)
        name.chop(1);
    return target.left(slash + 1) + name + QLatin1String(kCaptureTemporarySuffix);
}

bool IsCaptureTemporary(const QString &fileName)
{
    return fileName.endsWith(QLatin1String(kCaptureTemporarySuffix))
            && fileName.size() > qsizetype(sizeof(kCaptureTemporarySuffix) - 1);
}

int RemoveStaleCaptureTemporaries(const QString &folder)
{
    if (folder.isEmpty())
        return 0;
    int removed = 0;
    const QStringList names = QDir(folder).entryList({QLatin1Char('*') + QLatin1String(kCaptureTemporarySuffix)},
                                                     QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!IsCaptureTemporary(name))
            continue;
        HeldTemporary t(QFile::encodeName(folder + QLatin1Char('/') + name));
        // A writer at work holds its temporary: that one is not stale.
        if (t.open(O_RDONLY) == 0 && t.remove())
            ++removed;
    }
    return removed;
}

namespace {

// The capture folder made private (created 0700, ours tightened). A link to a folder
// of our own is the user's choice and is written through; a folder of another user
// is refused. Anything else is left to the open, which names the error.
bool prepareFolder(const QString &folder, CaptureWriteResult &r)
{
    QString why;
    if (Paths::privateFolder(folder, &why))
        return true;
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid != ::geteuid()) {
        r.message = openError(r.path, EPERM) + " (" + why.toLocal8Bit() + ")";
        return false;
    }
    return true;
}

// The file `name` stands for, inside `folder`, with the folder made ready. False when
// `r` already holds the answer: no name, a name that leaves the folder, or no folder.
bool prepareTarget(const QString &folder, const QByteArray &name, CaptureWriteResult &r)
{
    if (name.isEmpty() || endsWithSeparator(name))
        return false;
    r.path = Paths::insideFolder(folder, name);
    if (r.path.isEmpty()) {
        r.status = CaptureWriteResult::Refused;
        r.message = "Capture file name " + name + " refused: it must name a file in the capture folder "
                + folder.toLatin1();
        return false;
    }
    r.status = CaptureWriteResult::Failed;
    return prepareFolder(folder, r);
}

// The file half of every capture write: `body` puts the content through the chunked
// writer into the held temporary, which then replaces the target.
template <typename Body>
CaptureWriteResult writeCapture(const QString &folder, const QByteArray &name, Body body)
{
    CaptureWriteResult r;
    if (!prepareTarget(folder, name, r))
        return r;
    const QByteArray target = QFile::encodeName(r.path);

    // A read-only target is not replaced behind the user's back, nor anything but a
    // regular file (a folder, a link, a device).
    struct stat old {};
    const bool hadTarget = ::lstat(target.constData(), &old) == 0;
    if (hadTarget && (!S_ISREG(old.st_mode) || ::access(target.constData(), W_OK) != 0)) {
        r.message = openError(r.path, S_ISDIR(old.st_mode) ? EISDIR : S_ISREG(old.st_mode) ? errno : EINVAL);
        return r;
    }
    // Without O_TRUNC and O_EXCL: the stale temporary of a killed write of this
    // capture is taken over, emptied and so removed with this write.
    HeldTemporary temp(QFile::encodeName(CaptureTemporaryPath(r.path)));
    if (const int e = temp.open(O_WRONLY | O_CREAT)) {
        r.message = openError(r.path, e);
        return r;
    }
    if (::ftruncate(temp.fd(), 0) != 0) {
        r.message = openError(r.path, errno);
        return r;
    }
    // Console text is for its owner only, whatever an older version allowed.
    ::fchmod(temp.fd(), hadTarget ? (old.st_mode & S_IRWXU) | S_IRUSR | S_IWUSR : S_IRUSR | S_IWUSR);

    Chunked out(temp.fd());
    errno = 0;
    bool ok = body(out);
    // On disk before it takes the target's name, so the name never points at less
    // than a whole version.
    ok = ok && out.flush() && ::fsync(temp.fd()) == 0 && temp.renameTo(target);
    if (!ok) {
        // Nothing replaced: the temporary goes and the old version stays.
        r.message = openError(r.path, errno ? errno : EIO);
        return r;
    }
    r.status = CaptureWriteResult::Written;
    return r;
}

template <typename Sink>
bool forEachCaptureLine(const LineStore &lines, int first, int end, bool filterQedit, Sink sink)
{
    first = qMax(first, 0);
    end = qMin(end, lines.size());
    for (int i = first; i < end; ++i) {
        const QByteArrayView line = lines.view(i);
        if (filterQedit && IsQeditNoise(line))
            continue;
        if (!sink(line))
            return false;
    }
    return true;
}

} // namespace

CaptureWriteResult WriteCaptureLines(const LineStore &lines, const QString &folder, const QByteArray &name, int first,
                                     int end, bool filterQedit)
{
    return writeCapture(folder, name, [&](Chunked &out) {
        return forEachCaptureLine(lines, first, end, filterQedit, [&](QByteArrayView line) { return out.add(line); });
    });
}

qsizetype CaptureTextSize(const LineStore &lines, int first, int end)
{
    qsizetype size = 0;
    forEachCaptureLine(lines, first, end, false, [&](QByteArrayView line) {
        size += line.size() + 2;
        return true;
    });
    return size;
}

qsizetype CopyCaptureText(const LineStore &lines, int first, int end, char *room, qsizetype size, QByteArray &overflow)
{
    qsizetype used = 0;
    forEachCaptureLine(lines, first, end, false, [&](QByteArrayView line) {
        if (overflow.isEmpty() && used + line.size() + 2 <= size) {
            if (!line.isEmpty())
                std::memcpy(room + used, line.data(), size_t(line.size()));
            used += line.size();
            room[used++] = '\r';
            room[used++] = '\n';
        } else {
            overflow.append(line).append("\r\n", 2);
        }
        return true;
    });
    return used;
}

CaptureWriteResult AppendCaptureText(const QString &folder, const QByteArray &name, QByteArrayView text,
                                     QByteArrayView more)
{
    CaptureWriteResult r;
    if (!prepareTarget(folder, name, r))
        return r;
    const int fd = ::open(QFile::encodeName(r.path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        r.message = openError(r.path, errno);
        return r;
    }
    struct stat st {};
    int e = requireRegular(fd);
    if (!e && ::fstat(fd, &st) != 0)
        e = errno;
    if (!e) {
        errno = 0;
        const bool ok = writeAll(fd, text.data(), text.size()) && writeAll(fd, more.data(), more.size())
                && ::fdatasync(fd) == 0;
        if (!ok) {
            e = errno ? errno : EIO;
            // Cut back to where this write began, so the next try neither doubles nor
            // breaks a line.
            if (::ftruncate(fd, st.st_size) != 0) {}
        }
    }
    ::close(fd);
    if (e) {
        r.message = openError(r.path, e);
        return r;
    }
    r.status = CaptureWriteResult::Written;
    return r;
}

CaptureWriteResult WriteCaptureText(const QString &folder, const QByteArray &name, QByteArrayView text,
                                    QByteArrayView more)
{
    return writeCapture(folder, name, [&](Chunked &out) {
        return out.flush() && writeAll(out.fd(), text.data(), text.size())
                && writeAll(out.fd(), more.data(), more.size());
    });
}

} // namespace tolvek
