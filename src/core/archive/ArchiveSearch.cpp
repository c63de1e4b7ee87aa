/*
 * Searches captured console files in parallel and delivers the hits in file order. start lists the
 * files of the chosen folders, skips temporary and out-of-range ones, sorts them newest first and
 * hands as many to the thread pool as it has threads. Each FileSearch reads its file in whole-line
 * regions, finds candidate lines with a Matcher, filters them by run and time, and posts batches
 * back to the owner thread through queued calls. onChunk emits the head file's hits at once and
 * holds later files' hits until every earlier file is done. The shared Run's mutex, condition
 * variable and undelivered byte count make workers wait while too much is held back.
 */
#include "archive/ArchiveSearch.h"

#include "capture/CaptureWriter.h"
#include "display/OutputPipeline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QRunnable>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvek {

namespace {

constexpr qsizetype kReadSize = 1 << 20;       // one sequential read
constexpr qsizetype kMaxLine = 8 << 20;        // a longer line is searched in pieces
constexpr int kBatchHits = 1024;               // hits per found() signal at most
constexpr qint64 kBatchBytes = 256 << 10;      // and about this much text
constexpr qint64 kUndeliveredBytes = 16 << 20; // later files wait while this much is held back
constexpr int kStampWidth = 9;                 // "hh:mm:ss "

// With SSE2, sixteen bytes are compared against '\n' at once, and the popcount of the 16-bit
// movemask is the number of newlines among them; the tail, or a build without SSE2, counts byte by
// byte.
qint64 countNewlines(const char *p, const char *end)
{
    qint64 n = 0;
#if defined(__SSE2__)
    const __m128i nl = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        n += __builtin_popcount(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, nl))));
    }
#endif
    for (; p < end; ++p)
        n += *p == '\n';
    return n;
}

// Only A-Z are folded, by adding 32; bytes above 127 stay as they are, so Latin-1 letters match
// only in their own case.
unsigned char foldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Finds candidate lines in a stretch of whole lines; a candidate is confirmed line by line.
class Matcher {
public:
    virtual ~Matcher() = default;
    virtual void setRegion(const char *data, qsizetype size) = 0;
    // The offset of the next match at or after `from` in the region, or -1.
    virtual qsizetype find(qsizetype from) = 0;
    virtual bool confirm(QByteArrayView line) = 0;
};

// Boyer-Moore-Horspool over bytes, ASCII letters folded unless the case must match.
class PlainMatcher final : public Matcher {
public:
    // m_fold maps each byte to its comparison form (identity when case counts), and the needle is
    // folded once so that only the text needs folding during the search. Every raw byte folding to
    // a needle byte gets that byte's distance from its last place before the end; other bytes skip
    // m. For "abcab" the skips are a 1, b 3, c 2 and 5 otherwise. The needle is never empty: start
    // refuses empty text, a literal has at least three bytes, and a run matcher exists only for a
    // non-empty run.
    PlainMatcher(const QByteArray &needle, bool caseSensitive) : m_needle(needle)
    {
        for (int c = 0; c < 256; ++c)
            m_fold[c] = caseSensitive ? (unsigned char)(c) : foldAscii((unsigned char)(c));
        for (char &c : m_needle)
            c = char(m_fold[(unsigned char)(c)]);
        const qsizetype m = m_needle.size();
        std::fill(std::begin(m_skip), std::end(m_skip), m);
        for (qsizetype j = 0; j + 1 < m; ++j) {
            const unsigned char c = (unsigned char)(m_needle[j]);
            for (int raw = 0; raw < 256; ++raw)
                if (m_fold[raw] == c)
                    m_skip[raw] = m - 1 - j;
        }
    }
    void setRegion(const char *data, qsizetype size) override
    {
        m_data = reinterpret_cast<const unsigned char *>(data);
        m_size = size;
    }
    // The loop bound i + m - 1 + 16 <= m_size keeps the second load, taken at the needle's last
    // byte, inside the region.
    qsizetype find(qsizetype from) override
    {
        const qsizetype m = m_needle.size();
        const unsigned char *n = reinterpret_cast<const unsigned char *>(m_needle.constData());
        const unsigned char lastChar = n[m - 1];
        qsizetype i = from;
#if defined(__SSE2__)
        // Sixteen places at a time: those whose first and last bytes fit are checked
        // in full. Letters are compared with their case bit set when case does not count.
        const auto caseBit = [this](unsigned char c) {
            // The case bit is set only when folding is on (m_fold['A'] is 'a') and the needle byte
            // is a lower-case letter. OR-ing it into text bytes may also merge non-letters such as
            // '@' and '`', but the full comparison through m_fold discards those candidates.
            return char(m_fold['A'] == 'a' && c >= 'a' && c <= 'z' ? 0x20 : 0);
        };
        const __m128i first = _mm_set1_epi8(char(n[0]));
        const __m128i last = _mm_set1_epi8(char(lastChar));
        const __m128i firstBit = _mm_set1_epi8(caseBit(n[0]));
        const __m128i lastBit = _mm_set1_epi8(caseBit(lastChar));
        for (; i + m - 1 + 16 <= m_size; i += 16) {
            const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(m_data + i)), firstBit);
            const __m128i b =
                    _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(m_data + i + m - 1)), lastBit);
            unsigned mask =
                    unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
            // Each set bit is a place whose first and last bytes fit. mask &= mask - 1 clears the
            // lowest bit, so places are tried left to right and the first full match is returned.
            while (mask) {
                const qsizetype at = i + __builtin_ctz(mask);
                qsizetype j = 0;
                while (j < m && m_fold[m_data[at + j]] == n[j])
                    ++j;
                if (j == m)
                    return at;
                mask &= mask - 1;
            }
        }
#endif
        // The Horspool loop checks the window's last byte first, then the rest, and shifts by the
        // skip of the raw last byte. It also covers the places near the end that the SSE2 loop
        // could not reach.
        while (i + m <= m_size) {
            const unsigned char c = m_data[i + m - 1];
            if (m_fold[c] == lastChar) {
                qsizetype j = 0;
                while (j < m - 1 && m_fold[m_data[i + j]] == n[j])
                    ++j;
                if (j == m - 1)
                    return i;
            }
            i += m_skip[c];
        }
        return -1;
    }
    // Each plain find is already an exact match, so no second check is needed.
    bool confirm(QByteArrayView) override { return true; }

private:
    QByteArray m_needle;
    unsigned char m_fold[256];
    qsizetype m_skip[256];
    const unsigned char *m_data = nullptr;
    qsizetype m_size = 0;
};

// A regular expression runs over a whole stretch at once (line ends as line breaks
// of the pattern), and each line it lands in is tried again alone.
class RegexMatcher final : public Matcher {
public:
    explicit RegexMatcher(const QRegularExpression &re) : m_re(re) {}
    // Latin-1 conversion keeps one character per byte, so the regex's offsets are byte offsets
    // into the region.
    void setRegion(const char *data, qsizetype size) override { m_text = QString::fromLatin1(data, size); }
    qsizetype find(qsizetype from) override
    {
        const QRegularExpressionMatch m = m_re.match(m_text, from);
        return m.hasMatch() ? m.capturedStart() : -1;
    }
    // The line is matched alone, so a match that spans lines in the region, or that is anchored
    // only there, does not count unless the line itself matches.
    bool confirm(QByteArrayView line) override { return m_re.match(QString::fromLatin1(line)).hasMatch(); }

private:
    QRegularExpression m_re;
    QString m_text;
};

// The expression tried only on the lines that hold a text each of its matches holds.
class LiteralRegexMatcher final : public Matcher {
public:
    // The literal is found with PlainMatcher's byte search, and the expression runs only on the
    // line holding it. This is correct because requiredLiteral gives only text that every match
    // contains.
    LiteralRegexMatcher(const QByteArray &literal, bool caseSensitive, const QRegularExpression &re)
        : m_literal(literal, caseSensitive), m_re(re)
    {}
    void setRegion(const char *data, qsizetype size) override { m_literal.setRegion(data, size); }
    qsizetype find(qsizetype from) override { return m_literal.find(from); }
    bool confirm(QByteArrayView line) override { return m_re.match(QString::fromLatin1(line)).hasMatch(); }

private:
    PlainMatcher m_literal;
    QRegularExpression m_re;
};

struct FileEntry {
    QString path;
    QDateTime start; // the first moment the file can hold
    QDateTime end;   // and the last
    // Set when the name carries a CONMON date: start and end then span about a day; otherwise both
    // are the file's modification time.
    bool dated = false;
};

// Equal length and equal after ASCII folding; two empty views compare equal.
bool sameText(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (foldAscii((unsigned char)(a[i])) != foldAscii((unsigned char)(b[i])))
            return false;
    return true;
}

QByteArrayView trimmedView(QByteArrayView s)
{
    while (!s.isEmpty() && s.back() == ' ')
        s.chop(1);
    while (!s.isEmpty() && s.front() == ' ')
        s = s.sliced(1);
    return s;
}

QByteArrayView cutAtBlank(QByteArrayView s)
{
    const qsizetype b = s.indexOf(' ');
    return b < 0 ? s : s.first(b);
}

// Up to n bytes from pos, shortened at the end, or empty when pos is past it: field("abc", 1, 5)
// gives "bc".
QByteArrayView field(QByteArrayView s, qsizetype pos, qsizetype n)
{
    if (pos >= s.size())
        return {};
    return s.sliced(pos, std::min(n, s.size() - pos));
}

// A console line read in the job summary's columns: with a time stamp the console
// text starts at column 10, without one at column 1.
struct ConsoleFields {
    QByteArrayView id;   // the run id field, when the line has one
    QByteArrayView name; // the run name field
};

// Columns count from after the prefix, with one optional '>' dropped. An id is taken only when the
// first two characters are non-blank and the seventh is blank. The name is the twelve characters
// from offset 11, trimmed and cut at the first blank.
ConsoleFields consoleFields(QByteArrayView line)
{
    ConsoleFields f;
    const int start = OutputPipeline::PrefixLength(line);
    if (line.size() <= start)
        return f;
    QByteArrayView text = line.sliced(start);
    if (text.startsWith('>'))
        text = text.sliced(1);
    if (text.size() > 6 && text[0] != ' ' && text[1] != ' ' && text[6] == ' ')
        f.id = trimmedView(text.first(6));
    f.name = cutAtBlank(trimmedView(field(text, 11, 12)));
    return f;
}

} // namespace

// Shared by the owner and the workers through shared_ptr. head and undelivered change only under
// the mutex, because waitTurn reads them there; next, held, heldBytes and done are touched on the
// owner thread alone.
struct ArchiveSearch::Run {
    ArchiveQuery query;
    QRegularExpression regex;
    QByteArray literal; // what every match of the expression holds, when known
    std::vector<FileEntry> files;
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable wake;
    int head = 0;           // the file whose hits go out as they come
    qint64 undelivered = 0; // bytes of hits posted and not yet given out
    // Owner thread only:
    int next = 0; // the next file to hand to the pool
    std::vector<QList<QList<ArchiveHit>>> held;
    std::vector<qint64> heldBytes;
    std::vector<bool> done;
};

namespace {

// One file, read to the size it had when opened (an append at work is not half read).
class FileSearch {
public:
    using Deliver = std::function<void(QList<ArchiveHit> &&, qint64, bool, const QString &)>;
    FileSearch(ArchiveSearch::Run &run, int index, Deliver deliver)
        : m_run(run), m_index(index), m_file(run.files[size_t(index)]), m_deliver(std::move(deliver))
    {}
    void run();

private:
    bool processRegion(const char *data, qsizetype size);
    bool wanted(QByteArrayView line, QDateTime *time);
    void learnRun(const char *data, qsizetype size);
    void add(QByteArrayView line, qint64 number, const QDateTime &time);
    void flush(bool last, const QString &error);
    bool waitTurn();

    ArchiveSearch::Run &m_run;
    int m_index;
    const FileEntry &m_file;
    Deliver m_deliver;
    std::unique_ptr<Matcher> m_matcher;
    std::unique_ptr<PlainMatcher> m_runMatcher;
    QSet<QByteArray> m_runIds;
    qint64 m_lineBase = 1; // the number of the region's first line
    int m_lastStamp = -1;
    int m_dayOffset = 0;
    QList<ArchiveHit> m_batch;
    qint64 m_batchBytes = 0;
};

// Picks the matcher. A regex with a known literal uses that literal to find candidates, any other
// regex runs over the whole region, and plain text is searched as its Latin-1 bytes. A run filter
// gets its own case-insensitive matcher for learnRun.
void FileSearch::run()
{
    if (m_run.query.regex && !m_run.literal.isEmpty())
        m_matcher = std::make_unique<LiteralRegexMatcher>(m_run.literal, m_run.query.caseSensitive, m_run.regex);
    else if (m_run.query.regex)
        m_matcher = std::make_unique<RegexMatcher>(m_run.regex);
    else
        m_matcher = std::make_unique<PlainMatcher>(m_run.query.text.toLatin1(), m_run.query.caseSensitive);
    if (!m_run.query.run.isEmpty())
        m_runMatcher = std::make_unique<PlainMatcher>(m_run.query.run, false);
    // Seeds the last stamp with a dated file's start time in seconds, so an early stamp near the
    // top counts as after midnight: a file started at 23:50 whose first stamp is 00:05 gets day
    // offset 1.
    if (m_file.dated)
        m_lastStamp = m_file.start.time().msecsSinceStartOfDay() / 1000;

    // O_NONBLOCK keeps the open from blocking on a FIFO; fstat then rejects anything that is not a
    // regular file.
    const int fd = ::open(QFile::encodeName(m_file.path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        flush(true, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        flush(true, QStringLiteral("not a regular file"));
        return;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    const qint64 size = st.st_size;
    qint64 offset = 0;
    // One read size or the file size plus one, whichever is smaller. An empty file gets a one-byte
    // buffer and the read loop never runs.
    std::vector<char> buffer(size_t(std::min<qint64>(kReadSize, size + 1)));
    qsizetype filled = 0;
    QString error;
    bool stopped = false;
    // Reading stops at the size seen when the file was opened, so data appended later is not
    // searched.
    while (offset < size && !stopped) {
        if (filled == qsizetype(buffer.size()))
            buffer.resize(buffer.size() * 2); // a line longer than the buffer
        const qsizetype want = std::min<qint64>(qsizetype(buffer.size()) - filled, size - offset);
        const ssize_t got = ::read(fd, buffer.data() + filled, size_t(want));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            break;
        }
        if (got == 0)
            break; // cut short meanwhile: what was read stands
        offset += got;
        filled += got;
        // Whole lines only; a line longer than kMaxLine is searched in pieces.
        const void *nl = memrchr(buffer.data(), '\n', size_t(filled));
        qsizetype whole = nl ? static_cast<const char *>(nl) - buffer.data() + 1 : 0;
        if (whole == 0 && filled >= kMaxLine)
            whole = filled;
        if (whole == 0)
            continue;
        stopped = !processRegion(buffer.data(), whole);
        std::memmove(buffer.data(), buffer.data() + whole, size_t(filled - whole));
        filled -= whole;
    }
    if (!stopped && error.isEmpty() && filled > 0) {
        // A last line without its line end counts only when the file is not being appended to.
        struct stat now {};
        // An unchanged size means nothing is being appended, so the unterminated last line is
        // complete; a failed fstat is treated the same way.
        if (::fstat(fd, &now) != 0 || now.st_size == size)
            processRegion(buffer.data(), filled);
    }
    ::close(fd);
    // The final flush always runs with last set, so the owner counts this file done even after an
    // error or a cancel.
    flush(true, error);
}

void FileSearch::learnRun(const char *data, qsizetype size)
{
    // The lines naming the run give its ids (its own and its threads').
    m_runMatcher->setRegion(data, size);
    // Each run-name hit is widened to its whole line. A console line with an id whose name equals
    // the run adds that id, upper-cased, to m_runIds. Because learnRun runs before the matching in
    // each region, ids named anywhere in a region count for that region and every later one.
    for (qsizetype at = 0; (at = m_runMatcher->find(at)) >= 0;) {
        const char *nl = static_cast<const char *>(memrchr(data, '\n', size_t(at)));
        const qsizetype from = nl ? nl - data + 1 : 0;
        const char *end = static_cast<const char *>(std::memchr(data + at, '\n', size_t(size - at)));
        const qsizetype to = end ? end - data : size;
        QByteArrayView line(data + from, to - from);
        if (line.endsWith('\r'))
            line.chop(1);
        const ConsoleFields f = consoleFields(line);
        if (!f.id.isEmpty() && sameText(f.name, m_run.query.run))
            m_runIds.insert(f.id.toByteArray().toUpper());
        at = to + 1;
    }
}

bool FileSearch::processRegion(const char *data, qsizetype size)
{
    // Checked once per region and again after each added hit, so a cancel stops the file within
    // one region at most.
    if (m_run.cancelled.load(std::memory_order_relaxed))
        return false;
    if (m_runMatcher)
        learnRun(data, size);
    m_matcher->setRegion(data, size);
    qsizetype counted = 0;
    for (qsizetype at = 0; at < size;) {
        const qsizetype hit = m_matcher->find(at);
        if (hit < 0)
            break;
        // at is always 0 or just after a line end, so looking back from the hit no further than at
        // still finds the start of the hit's line.
        const char *nl = hit > at ? static_cast<const char *>(memrchr(data + at, '\n', size_t(hit - at))) : nullptr;
        const qsizetype from = nl ? nl - data + 1 : at;
        const char *end = static_cast<const char *>(std::memchr(data + hit, '\n', size_t(size - hit)));
        const qsizetype to = end ? end - data : size;
        m_lineBase += countNewlines(data + counted, data + from);
        counted = from;
        QByteArrayView line(data + from, to - from);
        if (line.endsWith('\r'))
            line.chop(1);
        QDateTime time;
        if (m_matcher->confirm(line) && wanted(line, &time)) {
            add(line, m_lineBase, time);
            if (m_run.cancelled.load(std::memory_order_relaxed))
                return false;
        }
        // Moving past the line end reports each line once, however many matches it holds.
        at = to + 1;
    }
    // The rest of the region is counted, so the next region's numbering starts right.
    m_lineBase += countNewlines(data + counted, data + size);
    return true;
}

bool FileSearch::wanted(QByteArrayView line, QDateTime *time)
{
    const ArchiveQuery &q = m_run.query;
    if (!q.run.isEmpty()) {
        const ConsoleFields f = consoleFields(line);
        // A line passes when its name or its id equals the run, or when its id was learned from a
        // line naming the run.
        if (!sameText(f.name, q.run) && !sameText(f.id, q.run) && !m_runIds.contains(f.id.toByteArray().toUpper()))
            return false;
    }
    // A stamped line has a prefix of ten: one byte, then the hh:mm:ss stamp, with digits at
    // offsets 1-2, 4-5 and 7-8; "12:34:56" gives 45296 seconds.
    if (OutputPipeline::PrefixLength(line) == kStampWidth + 1) {
        const int h = (line[1] - '0') * 10 + (line[2] - '0');
        const int m = (line[4] - '0') * 10 + (line[5] - '0');
        const int s = (line[7] - '0') * 10 + (line[8] - '0');
        // From 23:59:50 (86390) to 00:00:05 (5) the drop exceeds six hours, so the date moves on a
        // day; a smaller step back stays on the same day.
        const int stamp = h * 3600 + m * 60 + s;
        // The clock going back by hours is midnight: the capture goes on the next day.
        if (m_lastStamp >= 0 && stamp < m_lastStamp - 6 * 3600)
            ++m_dayOffset;
        m_lastStamp = stamp;
        *time = QDateTime(m_file.start.date().addDays(m_dayOffset), QTime(h, m, s));
        if (q.since.isValid() && *time < q.since)
            return false;
        if (q.until.isValid() && *time > q.until)
            return false;
        return true;
    }
    // Without a stamp the line is of the file's own period.
    if (q.since.isValid() && m_file.end < q.since)
        return false;
    if (q.until.isValid() && m_file.start > q.until)
        return false;
    return true;
}

void FileSearch::add(QByteArrayView line, qint64 number, const QDateTime &time)
{
    m_batch.append(ArchiveHit{m_file.path, number, time, line.toByteArray()});
    // A fixed 64 bytes per hit is added to the line size, so the byte limit also counts the rest
    // of each hit.
    m_batchBytes += line.size() + 64;
    if (m_batch.size() >= kBatchHits || m_batchBytes >= kBatchBytes)
        flush(false, QString());
}

// The head file never waits; any other file waits while undelivered is 16 MiB or more. The batch's
// bytes are added under the same lock and subtracted when they are given out. Returns false on
// cancel, and flush then drops the batch.
bool FileSearch::waitTurn()
{
    // A later file holds back its hits while the earlier ones have not gone out.
    std::unique_lock lock(m_run.mutex);
    m_run.wake.wait(lock, [this] {
        return m_run.cancelled.load() || m_run.head == m_index || m_run.undelivered < kUndeliveredBytes;
    });
    m_run.undelivered += m_batchBytes;
    return !m_run.cancelled.load();
}

void FileSearch::flush(bool last, const QString &error)
{
    if (m_batch.isEmpty() && !last)
        return;
    if (!m_batch.isEmpty() && !waitTurn())
        m_batch.clear();
    // deliver is called with an empty batch when last is set, so the owner still learns that the
    // file finished. The exchanges reset the batch and its byte count for the next one.
    m_deliver(std::exchange(m_batch, {}), std::exchange(m_batchBytes, 0), last, error);
}

} // namespace

ArchiveSearch::ArchiveSearch(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<QList<ArchiveHit>>();
    // One to four files are searched at once, following the machine's core count.
    m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 4));
}

ArchiveSearch::~ArchiveSearch()
{
    // The cancel wakes waiting workers so they can return, and the pool is drained before the
    // object goes, because the workers refer to it.
    cancel();
    m_pool.waitForDone();
}

void ArchiveSearch::setParallelFiles(int n) { m_pool.setMaxThreadCount(std::max(1, n)); }

QStringList ArchiveSearch::archiveFolders(const QString &captureFolder)
{
    if (captureFolder.isEmpty())
        return {};
    // The capture folder and its backup subfolder; an empty folder name gives no places to search.
    return {captureFolder, captureFolder + QStringLiteral("/backup")};
}

QString ArchiveSearch::hostOfFile(const QString &fileName)
{
    // The host is the name before " CONMON ". A name that starts with that text, or lacks it,
    // gives an empty host.
    const qsizetype at = fileName.indexOf(QLatin1String(" CONMON "));
    return at > 0 ? fileName.left(at) : QString();
}

QDateTime ArchiveSearch::dateOfFile(const QString &fileName)
{
    static const QRegularExpression dated(QStringLiteral("CONMON (\\d{8} \\d{6})"));
    const QRegularExpressionMatch m = dated.match(fileName);
    if (!m.hasMatch())
        return {};
    return QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd HHmmss"));
}

QDateTime ArchiveSearch::parseDate(const QString &text, bool endOfDay)
{
    const QString t = text.trimmed();
    const QDate day = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    // A plain yyyy-MM-dd day becomes 00:00:00, or 23:59:59 with endOfDay. Otherwise a space or T
    // may separate date and time, with or without seconds, and anything else gives an invalid
    // date.
    if (t.size() == 10 && day.isValid())
        return endOfDay ? QDateTime(day, QTime(23, 59, 59)) : QDateTime(day, QTime(0, 0));
    QString s = t;
    s.replace(QLatin1Char(' '), QLatin1Char('T'));
    for (const char *format : {"yyyy-MM-ddTHH:mm:ss", "yyyy-MM-ddTHH:mm"}) {
        const QDateTime d = QDateTime::fromString(s, QLatin1String(format));
        if (d.isValid())
            return d;
    }
    return {};
}

QList<QByteArray> ArchiveSearch::linesAround(const QString &path, qint64 line, int context, qint64 *first)
{
    QList<QByteArray> lines;
    *first = std::max<qint64>(1, line - context);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    const qint64 last = line + context;
    qint64 number = 0;
    while (!f.atEnd() && number < last) {
        QByteArray l = f.readLine();
        if (++number < *first)
            continue;
        if (l.endsWith('\n'))
            l.chop(1);
        if (l.endsWith('\r'))
            l.chop(1);
        lines.append(l);
    }
    return lines;
}

QByteArray ArchiveSearch::requiredLiteral(const QString &pattern, bool caseSensitive)
{
    // Only what is certain: no alternatives, no inline options, no quoting; groups
    // and classes are stepped over, a character made optional ends the run before it.
    if (pattern.contains(QLatin1Char('|')) || pattern.contains(QLatin1String("(?"))
        || pattern.contains(QLatin1String("\\Q")) || pattern.contains(QLatin1String("(*")))
        return {};
    // The longest run of plain characters outside any group wins, and a result shorter than three
    // bytes gives none. For "FAULT\d+ in unit", "FAULT" ends at \d and the longer " in unit" is
    // returned.
    QByteArray best;
    QByteArray run;
    const auto endRun = [&] {
        if (run.size() > best.size())
            best = run;
        run.clear();
    };
    const auto isQuantifier = [](QChar c) {
        return c == QLatin1Char('?') || c == QLatin1Char('*') || c == QLatin1Char('{');
    };
    int depth = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // A class ends the run. The scan steps to the closing bracket, taking a leading ^ and a
        // first ] as members and skipping escaped characters.
        if (c == QLatin1Char('[')) {
            endRun();
            qsizetype j = i + 1;
            if (j < pattern.size() && pattern[j] == QLatin1Char('^'))
                ++j;
            if (j < pattern.size() && pattern[j] == QLatin1Char(']'))
                ++j;
            for (; j < pattern.size() && pattern[j] != QLatin1Char(']'); ++j)
                if (pattern[j] == QLatin1Char('\\'))
                    ++j;
            i = j;
            continue;
        }
        // Group contents are never kept (depth above zero), since a quantifier after the group
        // could make them absent.
        if (c == QLatin1Char('(')) {
            endRun();
            ++depth;
            continue;
        }
        if (c == QLatin1Char(')')) {
            endRun();
            --depth;
            continue;
        }
        QChar literal;
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= pattern.size())
                return {};
            const QChar e = pattern[++i];
            // An escaped letter, digit or non-ASCII character is a class, an assertion or a
            // reference; any other escaped character stands for itself.
            if (e.isLetterOrNumber() || e.unicode() > 127) {
                endRun(); // a class, an assertion or a reference
                continue;
            }
            literal = e;
        } else if (QStringLiteral(".^$?*+{}").contains(c)) {
            endRun();
            continue;
        } else {
            literal = c;
        }
        if (depth > 0)
            continue;
        const QChar next = i + 1 < pattern.size() ? pattern[i + 1] : QChar();
        // A following ?, * or { can make the character absent, so it is left out and the run ends
        // before it.
        if (isQuantifier(next)) {
            endRun();
            continue;
        }
        // Letters beyond ASCII fold otherwise than the plain search folds them.
        if (literal.unicode() > 127 && (!caseSensitive || literal.unicode() > 255)) {
            endRun();
            continue;
        }
        run.append(char(literal.unicode()));
        // With +, the character occurs at least once and is kept, but its repeat count is unknown,
        // so the run ends after it and the + is skipped.
        if (next == QLatin1Char('+')) {
            endRun();
            ++i;
        }
    }
    endRun();
    return best.size() >= 3 ? best : QByteArray();
}

bool ArchiveSearch::start(const ArchiveQuery &query)
{
    // Any running search is cancelled first, so its late chunks meet a different m_run and are
    // dropped.
    cancel();
    m_error.clear();
    m_filesTotal = m_filesDone = 0;
    if (query.text.isEmpty()) {
        m_error = QStringLiteral("Nothing to search for");
        return false;
    }
    auto run = std::make_shared<Run>();
    run->query = query;
    if (query.regex) {
        // Line ends of either kind end a line of the pattern.
        QRegularExpression::PatternOptions options = QRegularExpression::MultilineOption;
        if (!query.caseSensitive)
            options |= QRegularExpression::CaseInsensitiveOption;
        // (*ANYCRLF) makes \r, \n and \r\n all end lines for ^ and $ under the multiline option.
        run->regex = QRegularExpression(QStringLiteral("(*ANYCRLF)") + query.text, options);
        if (!run->regex.isValid()) {
            m_error = QStringLiteral("Bad regular expression: ") + run->regex.errorString();
            return false;
        }
        run->regex.optimize();
        run->literal = requiredLiteral(query.text, query.caseSensitive);
    } else if (query.text.contains(QLatin1Char('\n')) || query.text.contains(QLatin1Char('\r'))) {
        // A plain search matches within one line only, so text with line ends is cut to its first
        // line, and an empty first line is refused.
        run->query.text = query.text.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char('\r'), 0, 0);
        if (run->query.text.isEmpty()) {
            m_error = QStringLiteral("Nothing to search for");
            return false;
        }
    }

    for (const QString &folder : query.folders) {
        const QFileInfoList entries =
                QDir(folder).entryInfoList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QFileInfo &fi : entries) {
            const QString name = fi.fileName();
            if (IsCaptureTemporary(name))
                continue; // a write at work: the capture itself is whole
            if (!query.host.isEmpty() && hostOfFile(name).compare(query.host, Qt::CaseInsensitive) != 0)
                continue;
            FileEntry e;
            e.path = fi.filePath();
            const QDateTime named = dateOfFile(name);
            if (named.isValid()) {
                // A dated capture goes on in a new file shortly after midnight.
                e.dated = true;
                e.start = named;
                // A dated file spans from its start to 01:00 on the next day, and that span is
                // what the date filter checks.
                e.end = QDateTime(named.date().addDays(1), QTime(0, 0)).addSecs(3600);
            } else {
                // An undated file gets its modification time as a single point. It is never
                // dropped here; wanted() filters its lines one by one instead.
                const QDateTime modified = fi.exists() ? fi.lastModified() : QDateTime::fromSecsSinceEpoch(0);
                e.start = e.end = modified;
            }
            if (e.dated && query.since.isValid() && e.end < query.since)
                continue;
            if (e.dated && query.until.isValid() && e.start > query.until)
                continue;
            run->files.push_back(std::move(e));
        }
    }
    // Newest start first, with ties broken by path; hits come out in this order.
    std::stable_sort(run->files.begin(), run->files.end(), [](const FileEntry &a, const FileEntry &b) {
        return a.start != b.start ? a.start > b.start : a.path < b.path;
    });
    const size_t n = run->files.size();
    run->held.resize(n);
    run->heldBytes.assign(n, 0);
    run->done.assign(n, false);
    m_run = run;
    m_filesTotal = int(n);
    if (n == 0) {
        // Told from the event loop, like every other end.
        QMetaObject::invokeMethod(
                this,
                [this, run] {
                    // A newer start or a cancel has replaced m_run meanwhile, so this notice
                    // belongs to an old search.
                    if (m_run != run)
                        return;
                    m_run.reset();
                    emit progress(0, 0);
                    emit finished();
                },
                Qt::QueuedConnection);
        return true;
    }
    // As many files in flight as threads: a file waiting for its turn never keeps
    // the one whose turn it is from running.
    for (int i = 0; i < m_pool.maxThreadCount(); ++i)
        submitNext();
    return true;
}

void ArchiveSearch::submitNext()
{
    // Hands out one file per call. onChunk calls it again whenever a file finishes, keeping about
    // as many files in flight as threads.
    const std::shared_ptr<Run> run = m_run;
    if (!run || run->next >= int(run->files.size()))
        return;
    const int index = run->next++;
    // The pool is drained before this object goes, so the workers may name it.
    ArchiveSearch *self = this;
    // The lambda holds a copy of the shared_ptr, so a cancelled Run stays valid until its workers
    // end.
    m_pool.start(QRunnable::create([run, index, self] {
        if (run->cancelled.load())
            return;
        // Each batch is posted as a queued call, so onChunk and the signals run on this object's
        // thread; the hits are moved into the call.
        FileSearch search(*run, index, [&](QList<ArchiveHit> &&hits, qint64 bytes, bool last, const QString &error) {
            QMetaObject::invokeMethod(
                    self,
                    [run, index, self, hits = std::move(hits), bytes, last, error] {
                        self->onChunk(run, index, hits, bytes, last, error);
                    },
                    Qt::QueuedConnection);
        });
        search.run();
    }));
}

void ArchiveSearch::emitHits(const QList<ArchiveHit> &hits, qint64 bytes)
{
    {
        // The given-out bytes are subtracted under the lock, and the notify lets workers blocked
        // in waitTurn go on.
        std::lock_guard lock(m_run->mutex);
        m_run->undelivered -= bytes;
    }
    m_run->wake.notify_all();
    if (!hits.isEmpty())
        emit found(hits);
}

void ArchiveSearch::onChunk(const std::shared_ptr<Run> &run, int index, const QList<ArchiveHit> &hits, qint64 bytes,
                            bool last, const QString &error)
{
    if (run != m_run)
        return; // cancelled, or an earlier search
    // The head file's hits go out at once. Later files' hits are held per file in arrival order,
    // with their bytes still counted in undelivered.
    if (index == run->head) {
        emitHits(hits, bytes);
        if (run != m_run)
            return; // cancelled by a receiver
    } else if (!hits.isEmpty()) {
        run->held[size_t(index)].append(hits);
        run->heldBytes[size_t(index)] += bytes;
    }
    if (!last)
        return;
    run->done[size_t(index)] = true;
    ++m_filesDone;
    // A failure is reported for its file, which still counts as done; any hits it sent earlier
    // stand.
    if (!error.isEmpty())
        emit fileFailed(run->files[size_t(index)].path, error);
    if (run != m_run)
        return;
    // The next file in order may now go out, with what it found meanwhile.
    while (run->head < int(run->files.size()) && run->done[size_t(run->head)]) {
        {
            std::lock_guard lock(run->mutex);
            // head moves under the lock because waitTurn reads it there. The loop carries on past
            // files that had already finished.
            ++run->head;
        }
        run->wake.notify_all();
        // The new head's held batches go out in order, and their bytes leave undelivered, so
        // workers waiting for room can go on.
        if (run->head < int(run->files.size())) {
            const size_t h = size_t(run->head);
            const QList<QList<ArchiveHit>> held = std::exchange(run->held[h], {});
            const qint64 heldBytes = std::exchange(run->heldBytes[h], 0);
            {
                std::lock_guard lock(run->mutex);
                run->undelivered -= heldBytes;
            }
            run->wake.notify_all();
            for (const QList<ArchiveHit> &batch : held) {
                if (!batch.isEmpty())
                    emit found(batch);
                if (run != m_run)
                    return;
            }
        }
    }
    // A finished file frees a slot, so the next file goes to the pool before progress is told.
    submitNext();
    emit progress(m_filesDone, m_filesTotal);
    if (run != m_run)
        return;
    // The search ends only when every file has sent its last chunk. m_run is reset before finished
    // is emitted, so a receiver can start a new search.
    if (m_filesDone == m_filesTotal) {
        m_run.reset();
        emit finished();
    }
}

void ArchiveSearch::cancel()
{
    if (!m_run)
        return;
    // m_run is detached before the flag is set, so chunks still queued compare unequal and are
    // dropped. The notify wakes workers in waitTurn, which then drop their batches.
    const std::shared_ptr<Run> run = std::exchange(m_run, nullptr);
    {
        std::lock_guard lock(run->mutex);
        run->cancelled = true;
    }
    run->wake.notify_all();
}

} // namespace tolvek
