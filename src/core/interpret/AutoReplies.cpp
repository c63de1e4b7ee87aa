#include "AutoReplies.h"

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

bool AutoReplies::isQuestion(const QByteArray &line) { return line.contains("FORMAT") || line.contains('('); }

char AutoReplies::MessageNumber(const QByteArray &line, int textStart)
{
    const qsizetype col = qsizetype(textStart) + kNumberColumn;
    return col < line.size() ? line[col] : 0;
}

QByteArray AutoReplies::AnswerStatement(char number, const QByteArray &text)
{
    return "@MSG,W REPLY>" + QByteArray(1, number) + " " + text + "\n";
}

bool AutoReplies::Registration(const QByteArray &line, bool forUser, bool enabled)
{
    if (!forUser)
        return false;
    if (enabled && line.contains("!REPLY!")) {
        // The single registration: run name up to the first "%", reply text after it.
        const qsizetype p = line.indexOf("!REPLY!") + 8;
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
    m_slotMatch[size_t(slot)] = q > start ? line.mid(start, q - start) : QByteArray();
    m_slotReply[size_t(slot)] = line.mid(q + 1);
    if (slot > m_replyMax)
        m_replyMax = slot;
    return true;
}

bool AutoReplies::Answer(const QByteArray &line, bool enabled, int textStart)
{
    if (!enabled)
        return true;
    const bool question = isQuestion(line);
    if (!m_replyRun.isEmpty() && line.contains(m_replyRun) && question) {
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
        if (m_port && !m_port->queue(-1, statement).isEmpty())
            box("Message Already in Progress");
        return true;
    }
    for (int i = 0; i <= m_replyMax && i < kSlots; ++i) {
        const QByteArray &match = m_slotMatch[size_t(i)];
        if (match.isEmpty() || !line.contains(match) || !question)
            continue;
        const char n = MessageNumber(line, textStart);
        if (!isDigit(n)) {
            box("Invalid strNum:" + (n ? QByteArray(1, n) : QByteArray()));
            continue;
        }
        const QByteArray statement = AnswerStatement(n, m_slotReply[size_t(i)]);
        m_slotMatch[size_t(i)].clear(); // the slot is free again
        if (m_port)
            m_port->queue(i, statement);
        break;
    }
    return true;
}

} // namespace tolvek
