/*
 * Builds the All Messages contents from a session's stored lines: each line that matches the
 * pattern list is annotated, appended with CRLF and checked for console questions. AddSessionLine
 * tracks the current question plus one pending question per message digit. When the last question
 * has been answered, Finish falls back to the lowest pending one. Finish moves the result out,
 * which ends the collector's use.
 */
#include "summary/MessageCollector.h"

#include "display/LineStore.h"
#include "display/PatternList.h"
#include "summary/RunTime.h"

namespace tolvek {

MessageCollector::MessageCollector(RunTime *runTime) : m_runTime(runTime) { m_result.text.reserve(500000); }

QByteArray MessageCollector::AddLine(const QByteArray &raw)
{
    const QByteArray line = m_runTime ? m_runTime->AnnotateRunTime(raw) : raw;
    m_result.text += line;
    m_result.text += "\r\n";
    // Any line containing "FIN", not only one ending with it, gets the extra blank line.
    if (line.contains("FIN") || line.contains("END OF PROCESS"))
        m_result.text += "\r\n";
    return line;
}

void MessageCollector::AddSessionLine(const QByteArray &raw)
{
    const QByteArray line = AddLine(raw);
    QByteArray &question = m_result.question;
    // The message number sits seven columns into the text, whatever the line's prefix.
    const qsizetype col = lineTextStart(raw) + 7;
    if (isQuestion(line, col)) {
        question = line;
        m_result.number = line.mid(col, 1);
        const char c = line[col];
        if (c >= '1' && c <= '9')
            m_pending[c - '0'] = line;
    } else if (line.size() > col + 2 && line[col] != ' ' && !question.isEmpty()) {
        // Another message of the same number: that question has been dealt with.
        question.clear();
        // Any later message with a non-blank number clears the open question whatever its digit,
        // but it clears only the pending slot of its own digit. Example: question 3, then question
        // 5, then message 5 leaves pending 3, which Finish returns with number "3".
        m_result.number = line.mid(col, 1);
        const char c = line[col];
        if (c >= '1' && c <= '9')
            m_pending[c - '0'].clear();
    }
}

CollectedMessages MessageCollector::Finish()
{
    if (m_result.question.isEmpty()) {
        // The lowest question still pending.
        for (int n = 0; n < 10; ++n) {
            if (!m_pending[n].isEmpty()) {
                m_result.question = m_pending[n];
                m_result.number = QByteArray::number(n);
                break;
            }
        }
    }
    return std::move(m_result);
}

CollectedMessages CollectMessages(const PatternList &pattern, const LineStore &lines, int lastLine, RunTime *runTime)
{
    MessageCollector c(runTime);
    const int end = std::min(lastLine, lines.size());
    // Scanning starts at index 5 and stops before the open line or the end of the store, whichever
    // comes first.
    for (int i = 5; i < end; ++i) {
        const QByteArray line = lines.at(i);
        if (pattern.matches(line))
            c.AddSessionLine(line);
    }
    return c.Finish();
}

CollectedMessages CollectMessages(const QByteArray &pattern, LineSource &source)
{
    return CollectMessages(PatternList(pattern), source.storedLines(), source.lastLine(), &source.runTime());
}

} // namespace tolvek
