/*
 * Registers automatic answers to console questions and then answers them. Registration records
 * either one run name with its reply, or a match text and reply in one of the numbered slots.
 * Answer is then called for question lines: it finds the registration the line names, builds the
 * reply statement from the line's message number, and hands it to the Port's queue. Each
 * registration is used once and cleared after it answers. The per-slot SlotMemo and the
 * unchanged-prefix length let a line that grows across calls be searched only in its new bytes.
 */
#include "AutoReplies.h"

#include <algorithm>

namespace tolvek {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

void AutoReplies::say(const QByteArray &text) const
{
    if (m_port)
        m_port->notice(text);
}

void AutoReplies::box(const QByteArray &text) const
{
    if (m_port)
        m_port->messageBox(text);
}

namespace {
// The start of the line, where the pipeline rewrites the time stamp in place.
constexpr qsizetype kHead = 10;
} // namespace

// For example, with textStart 10 the number is read at column 17; a line of 17 bytes or fewer
// gives 0.
char AutoReplies::MessageNumber(const QByteArray &line, int textStart)
{
    const qsizetype col = qsizetype(textStart) + kNumberColumn;
    return col < line.size() ? line[col] : 0;
}

// Number '3' and text "Y" give "@MSG,W REPLY>3 Y\n".
QByteArray AutoReplies::AnswerStatement(char number, const QByteArray &text)
{
    return "@MSG,W REPLY>" + QByteArray(1, number) + " " + text + "\n";
}

bool AutoReplies::Registration(const QByteArray &line, bool forUser, bool enabled)
{
    if (!forUser)
        return false;
    // The single registration is taken only while replies are enabled; when disabled, the line
    // falls through to the "!REPLY" check below and reports that processing is off.
    if (enabled && line.contains("!REPLY!")) {
        // The single registration: run name up to the first "%", reply text after it.
        const qsizetype p = line.indexOf("!REPLY!") + 8;
        // The first "%" anywhere in the line ends the run name. Without one, the line still counts
        // as handled but nothing is registered; an earlier registration stays.
        const qsizetype q = line.indexOf('%');
        if (q < 0)
            return true;
        m_replyRun = q > p ? line.mid(p, q - p) : QByteArray();
        m_replyText = line.mid(q + 1);
        return true;
    }
    if (!line.contains("!REPLY"))
        return false;
    if (!enabled) {
        say("\n***** AUTO STR34 REPLY TURNED OFF - REPLY PROCESSING WILL NOT WORK\n");
        return true;
    }
    say("\n***** AUTO STR34 REPLY REGISTERED\n");
    const qsizetype p = line.indexOf("!REPLY");
    // A slot number is one digit followed by "!" ("!REPLY5!", text from p + 8) or two digits
    // ("!REPLY12", text from p + 9, which skips the character after the digits). Anything else is
    // reported as registered but stores nothing.
    if (p + 7 >= line.size() || !isDigit(line[p + 6]))
        return true;
    int slot = 0;
    qsizetype start = 0;
    if (line[p + 7] == '!') {
        slot = line[p + 6] - '0';
        start = p + 8;
    } else if (isDigit(line[p + 7])) {
        slot = (line[p + 6] - '0') * 10 + (line[p + 7] - '0');
        start = p + 9;
    } else {
        return true;
    }
    const qsizetype q = line.indexOf('%');
    if (q < 0)
        return true;
    // Re-registering a slot replaces its match and reply and resets its search memo, so an old
    // find position cannot be reused for the new text.
    m_slotMatch[size_t(slot)] = q > start ? line.mid(start, q - start) : QByteArray();
    m_memo[size_t(slot)] = SlotMemo{};
    m_slotReply[size_t(slot)] = line.mid(q + 1);
    // m_replyMax bounds the answer loop, so slots above the highest one ever registered are not
    // scanned.
    if (slot > m_replyMax)
        m_replyMax = slot;
    return true;
}

bool AutoReplies::isQuestion(const QByteArray &line) { return line.contains("FORMAT") || line.contains('('); }

bool AutoReplies::Answer(const QByteArray &line, bool enabled, int textStart)
{
    if (!isQuestion(line))
        return true;
    return Answer(line, enabled, textStart, !m_replyRun.isEmpty() && line.contains(m_replyRun), 0);
}

qsizetype AutoReplies::findSlot(int slot, const QByteArray &line, qsizetype unchangedUpTo)
{
    const QByteArray &match = m_slotMatch[size_t(slot)];
    SlotMemo &m = m_memo[size_t(slot)];
    const qsizetype n = line.size();
    const qsizetype kept = std::min(unchangedUpTo, n);
    // A find in the head or past what is unchanged may be gone.
    if (m.found >= 0 && (m.found < kHead || m.found + match.size() > kept))
        m.found = -1;
    m.scanned = std::min(m.scanned, kept);
    if (m.found < 0) {
        // The head is looked at every time, the body only from where the last search stopped.
        const qsizetype headEnd = std::min(n, kHead + match.size() - 1);
        m.found = QByteArrayView(line).first(headEnd).indexOf(match);
        m_searched += quint64(headEnd);
        if (m.found < 0) {
            // Resuming size - 1 bytes before the old end catches a match that straddles it. For
            // example, scanned 20 and a 3-byte match restart at 18.
            const qsizetype from = std::max(kHead, m.scanned - match.size() + 1);
            if (from < n) {
                m.found = line.indexOf(match, from);
                m_searched += quint64(n - from);
            }
        }
    }
    m.scanned = n;
    return m.found;
}

bool AutoReplies::Answer(const QByteArray &line, bool enabled, int textStart, bool runNamed, qsizetype unchangedUpTo)
{
    if (!enabled)
        return true;
    if (!m_replyRun.isEmpty() && runNamed) {
        // Too short to hold a message number: not a question after all.
        if (line.size() <= textStart + kNumberColumn)
            return true;
        const char n = MessageNumber(line, textStart);
        if (!isDigit(n)) {
            box("Invalid strNum:" + (n ? QByteArray(1, n) : QByteArray()));
            return true; // the registration stays pending
        }
        const QByteArray statement = AnswerStatement(n, m_replyText);
        m_replyRun.clear(); // used once
        // The queue returns the statement that was already waiting in the single place. A
        // non-empty result means an earlier reply was still unsent, and the user is told.
        if (m_port && !m_port->queue(-1, statement).isEmpty())
            box("Message Already in Progress");
        return true;
    }
    // The first slot whose text is found and whose message number is a digit answers the line. A
    // slot with a bad number is reported, and the next slot is tried.
    for (int i = 0; i <= m_replyMax && i < kSlots; ++i) {
        if (m_slotMatch[size_t(i)].isEmpty() || findSlot(i, line, unchangedUpTo) < 0)
            continue;
        const char n = MessageNumber(line, textStart);
        if (!isDigit(n)) {
            box("Invalid strNum:" + (n ? QByteArray(1, n) : QByteArray()));
            continue;
        }
        const QByteArray statement = AnswerStatement(n, m_slotReply[size_t(i)]);
        m_slotMatch[size_t(i)].clear(); // the slot is free again
        m_memo[size_t(i)] = SlotMemo{};
        if (m_port)
            m_port->queue(i, statement);
        break;
    }
    return true;
}

} // namespace tolvek
