#pragma once
// Values one session leaves for another: the next host to open, the statement the
// command session sends, and the PRD and run ids collected for QEDIT.
#include <QByteArray>

#include <array>

namespace tolvek {

class HandOver {
public:
    QByteArray m_nextHost;
    QByteArray m_prd;
    QByteArray m_runIds;
    QByteArray m_command;
    QByteArray m_commandHost;
    // Answers of the automatic reply slots queued for the command session, one per slot.
    std::array<QByteArray, 100> m_slotCommand;
};

} // namespace tolvek
