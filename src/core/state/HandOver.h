#pragma once
// Values one session leaves for another: the next host to open, the statement the
// command session sends, and the PRD and run ids collected for QEDIT.
#include <QByteArray>
#include <QByteArrayList>

#include <array>
#include <utility>

namespace tolvek {

class HandOver {
public:
    QByteArray m_nextHost;
    QByteArray m_prd;
    QByteArray m_runIds;
    QByteArray m_command;
    // Statements for the command session that came while m_command still waited to be
    // sent (the session was logging on): sent after it, in order.
    QByteArrayList m_commandQueue;
    QByteArray m_commandHost;
    // Answers of the automatic reply slots queued for the command session, one per slot.
    std::array<QByteArray, 100> m_slotCommand;

    // A statement for the command session: it never replaces one still waiting.
    // Returns the statement that was waiting before (empty when none).
    QByteArray queueCommand(const QByteArray &statement)
    {
        if (m_command.isEmpty()) {
            m_command = statement;
            return {};
        }
        if (m_command != statement && !m_commandQueue.contains(statement))
            m_commandQueue.append(statement);
        return m_command;
    }
    // The next statement to send, in the order they came; empty when none waits.
    QByteArray takeCommand()
    {
        if (!m_command.isEmpty())
            return std::exchange(m_command, QByteArray());
        return m_commandQueue.isEmpty() ? QByteArray() : m_commandQueue.takeFirst();
    }
};

} // namespace tolvek
