#include "OutputPipeline.h"

#include "display/LineFilters.h"
#include "platform/Options.h"
#include "security/MaskedPasswords.h"
#include "display/LineStore.h"
#include "display/SelectionModel.h"
#include "platform/Clock.h"
#include "platform/Trace.h"

#include <array>
#include <cstring>
#include <utility>

namespace tolvek {

int OutputPipeline::s_nesting = 0;

namespace {

enum ByteClass : unsigned char { Printable, BackQuote, LineEnd, Backspace, Hex };

constexpr std::array<unsigned char, 256> makeClasses()
{
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b) {
        unsigned char c = Hex;
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == ' ' || b == 163)
            c = Printable;
        else if (b > 32 && b < 127 && b != '`')
            c = Printable; // all other printable ASCII punctuation
        else if (b == '`')
            c = BackQuote;
        else if (b == 10 || b == 13 || b == 11)
            c = LineEnd;
        else if (b == 8)
            c = Backspace;
        t[size_t(b)] = c;
    }
    return t;
}
constexpr std::array<unsigned char, 256> kClass = makeClasses();

// QByteArray::append goes through a general insert; on this path a plain copy is
// several times cheaper.
inline void appendBytes(QByteArray &to, QByteArrayView from)
{
    const qsizetype old = to.size();
    if (to.capacity() < old + from.size())
        to.reserve(qMax(old + from.size(), 2 * old + 64));
    to.resize(old + from.size());
    std::memcpy(to.data() + old, from.data(), size_t(from.size()));
}

void appendHex(QByteArray &piece, unsigned char b)
{
    static const char digits[] = "0123456789abcdef";
    char buf[4] = {'{', b < 16 ? ' ' : digits[b >> 4], digits[b & 15], '}'};
    piece.append(buf, 4);
}

} // namespace

OutputPipeline::OutputPipeline(LineStore &lines, const Options &options, const LineFilters &filters,
                               const MaskedPasswords &masks, SelectionModel &selection, Port &port)
    : m_lines(lines), m_options(options), m_filters(filters), m_masks(masks), m_selection(selection), m_port(port)
{}

void OutputPipeline::lineChanged()
{
    for (LineObserver *o : m_observers)
        o->LineChanged();
}

QByteArray OutputPipeline::MaskPassword(const QByteArray &text, const QByteArray &maskPassword,
                                        const QByteArray &oldPassword)
{
    if (maskPassword.isEmpty())
        return text;
    const int p = text.indexOf('/');
    if (p < 0)
        return text;
    const qsizetype after = text.size() - p - 1;
    if (text.mid(p + 1, maskPassword.size()).toUpper() != maskPassword
        && (oldPassword.isEmpty() || text.mid(p + 1, oldPassword.size()).toUpper() != oldPassword))
        return text;
    // One asterisk fewer than the characters after the slash: the last (the line end) goes.
    return text.left(p + 1) + QByteArray(qMax<qsizetype>(0, after - 1), '*');
}

QByteArray OutputPipeline::NoteSent(const QByteArray &data)
{
    QByteArray traced;
    return m_masker.sent(data, traced) ? traced : data;
}

void OutputPipeline::ShowText(QByteArrayView text)
{
    if (m_port.Quitting())
        return;
    const QByteArrayView shown = m_masker.apply(text, m_masks.m_maskPassword, m_masks.m_maskOldPassword, m_masked);
    if (++s_nesting > 1)
        trace("Recursion");
    SplitOutput(shown);
    --s_nesting;
}

void OutputPipeline::SplitOutput(QByteArrayView text)
{
    // A piece is usually a plain run of the input and is passed on without a copy;
    // only a piece that needed a conversion is built in `converted`.
    QByteArray converted;
    bool isConverted = false;
    qsizetype runStart = 0;
    const bool traceOn = m_options.m_trace != 0;
    const char *data = text.data();
    const qsizetype n = text.size();
    auto startConverting = [&](qsizetype i) {
        if (!isConverted) {
            converted.clear();
            converted.append(data + runStart, i - runStart);
            isConverted = true;
        }
    };
    auto emitPiece = [&](qsizetype i) {
        if (isConverted) {
            if (!converted.isEmpty())
                AppendOutput(converted, 0);
            isConverted = false;
        } else if (i > runStart) {
            AppendOutput(QByteArrayView(data + runStart, i - runStart), 0);
        }
    };
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char b = static_cast<unsigned char>(data[i]);
        switch (kClass[b]) {
        case Printable: {
            // Most bytes are printable: take the whole run at once.
            qsizetype j = i + 1;
            while (j < n && kClass[static_cast<unsigned char>(data[j])] == Printable)
                ++j;
            if (isConverted)
                converted.append(data + i, j - i);
            i = j - 1;
            break;
        }
        case BackQuote:
            if (traceOn) {
                startConverting(i);
                converted.append("{60'`'}");
            } else if (isConverted) {
                converted.append('`');
            }
            break;
        case LineEnd:
        case Backspace:
            emitPiece(i);
            runStart = i + 1;
            AppendOutput(QByteArrayView(), b == 8 ? 8 : (b == 11 ? 10 : b));
            break;
        default:
            startConverting(i);
            appendHex(converted, b);
            break;
        }
    }
    emitPiece(n);
}

QByteArray OutputPipeline::MakeLinePrefix()
{
    m_port.BeforeLinePrefix();
    if (!m_options.m_timeStamp)
        return QByteArray(" ");
    qint64 t = Clock::now();
    if (m_hostTimeKnown)
        t += m_hostTime - m_hostTimeTakenAt;
    // Formatting once per second keeps a fast stream cheap.
    if (t != m_prefixSecond || m_prefixHostForm != m_hostTimeKnown) {
        m_prefixSecond = t;
        m_prefixHostForm = m_hostTimeKnown;
        m_prefixCache = m_hostTimeKnown ? Clock::format(t, " %H:%M:%S ") : "~" + Clock::format(t, "%H:%M:%S ");
    }
    return m_prefixCache;
}

void OutputPipeline::RefreshLinePrefix(QByteArray &line)
{
    if (m_inInterval || m_lineStripped) {
        if (!m_lineStripped && line.size() > 10) {
            line.remove(0, 10);
            m_lineStripped = true;
            m_lineTextStart = 0;
            lineRewritten();
        }
        // A replayed line keeps the time it came with.
        if (m_lineStripped)
            return;
    }
    const QByteArray p = MakeLinePrefix();
    if (line.size() < p.size() || !m_lineStamped)
        return;
    // Marker kept; the rest of the prefix rewritten in place.
    for (int i = 1; i < p.size(); ++i)
        line[i] = p[i];
}

int OutputPipeline::PrefixLength(QByteArrayView line) { return tolvek::lineTextStart(line); }

bool OutputPipeline::openLineEmpty() const { return m_lines.last().size() <= m_lineTextStart; }

void OutputPipeline::lineRewritten()
{
    for (LineObserver *o : m_observers)
        o->LineRewritten();
}

void OutputPipeline::openLine(const QByteArray &prefix)
{
    m_lineStamped = prefix.size() > 1;
    m_lineStripped = false;
    m_lineTextStart = int(prefix.size());
}

void OutputPipeline::AppendOutput(QByteArrayView piece, int code)
{
    if (code == 0) {
        // A host line without an end is kept to a bounded length: past it the text
        // goes on in a new line, so nothing is lost and no length overflows.
        const qsizetype cap = qMax(m_options.m_maxLineLength, Options::kMinLineLength);
        while (!piece.isEmpty()) {
            const qsizetype room = cap - m_lines.last().size();
            if (room >= piece.size()) {
                appendText(piece);
                return;
            }
            if (room > 0)
                appendText(piece.first(room));
            piece = piece.sliced(qMax<qsizetype>(room, 0));
            lineEnd();
            if (m_lines.last().size() >= cap)
                return; // cannot make room (a prefix longer than the cap)
        }
    } else if (code == 8) {
        if (m_curCol > 0) {
            m_curCol -= 1;
            QByteArray &line = m_lines.last();
            line.truncate(m_curCol);
            RefreshLinePrefix(line);
            // Only the end went: watchers keep what they know of the rest, so a run of
            // backspaces on a long line costs no rescans of it.
            const qsizetype newSize = line.size();
            for (LineObserver *o : m_observers)
                o->LineTruncated(newSize);
            UpdateOutputView();
        }
    } else if (code == 10 || code == 13) {
        lineEnd();
    }
}

void OutputPipeline::appendText(QByteArrayView piece)
{
    if (!m_insertMode && m_afterCursor.size() >= piece.size())
        m_afterCursor.remove(0, piece.size());
    QByteArray &line = m_lines.last();
    appendBytes(line, piece);
    RefreshLinePrefix(line);
    m_curCol = int(line.size());
    UpdateOutputView();
    lineChanged();
}

void OutputPipeline::lineEnd()
{
    LineStore &lines = m_lines;
    m_afterCursor.clear();
    lineChanged();
    // Re-read: the interpreter may have changed it. The current line is always the open one.
    QByteArray &line = lines.last();
    const LineFilters &hl = m_filters;
    // ASCII upper case once for all three lists (the lists are upper-cased when set).
    QByteArray &upper = m_upper;
    upper.resize(line.size());
    {
        const char *s = line.constData();
        char *d = upper.data();
        for (qsizetype i = 0; i < line.size(); ++i)
            d[i] = (s[i] >= 'a' && s[i] <= 'z') ? char(s[i] - 32) : s[i];
    }
    if (m_options.m_filterOn && hl.filterDrops(upper)) {
        // The filtered line is gone; its slot is the new open line.
        line = ";" + MakeLinePrefix().mid(1);
        m_curCol = int(line.size());
        openLine(line);
        lineRewritten();
        return;
    }
    // Nothing but the prefix (consecutive line ends): no new line.
    if (line.size() <= m_lineTextStart) {
        m_curCol = int(line.size());
        return;
    }
    char marker = 0;
    if (hl.highlight1().matchesUpper(upper))
        marker = '*';
    else if (hl.highlight2().matchesUpper(upper))
        marker = '!';
    if (marker) {
        line[0] = marker;
        line.append("   ");
    }
    for (LineObserver *o : m_observers)
        o->LineClosed(line);
    const QByteArray prefix = MakeLinePrefix();
    lines.append(prefix);
    if (m_upper.capacity() > (1 << 16))
        m_upper = QByteArray(); // don't keep a huge line's scratch
    openLine(prefix);
    m_lastLine += 1;
    const int maxLines = m_options.m_maxLines;
    if (maxLines > 0 && m_lastLine > maxLines && m_lastLine > 150)
        trim(100);
    m_selection.OnNewLine(m_lastLine);
    m_curCol = int(prefix.size());
    UpdateOutputView();
}

void OutputPipeline::InsertClosedLine(QByteArrayView text)
{
    if (m_port.Quitting())
        return;
    // The open line stays open, with what the host has sent of it so far.
    const int at = m_lastLine;
    QByteArray closed = MakeLinePrefix();
    closed.append(text);
    QByteArray open = std::exchange(m_lines.last(), std::move(closed));
    m_lines.append(std::move(open));
    m_lastLine += 1;
    m_selection.OnLineInserted(at);
    const int maxLines = m_options.m_maxLines;
    if (maxLines > 0 && m_lastLine > maxLines && m_lastLine > 150)
        trim(100);
    lineRewritten();
    UpdateOutputView();
}

void OutputPipeline::trim(int count)
{
    m_lines.removeFirst(count);
    m_lastLine -= count;
    // Line numbers held elsewhere follow their text.
    m_selection.OnLinesTrimmed(count);
    lineRewritten();
}

void OutputPipeline::UpdateOutputView()
{
    if (m_port.ModalBusy())
        return;
    const bool added = m_lastLine != m_sizedLines;
    if (added)
        m_sizedLines = m_lastLine;
    m_port.OutputChanged(added);
}

} // namespace tolvek
