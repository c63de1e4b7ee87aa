#pragma once
// The QEDIT console trap's state: the QEDIT line the automation sends next and how
// the copy of a trapped console message goes on.
#include <QByteArray>

namespace tolvek {

struct QeditTrap {
    bool m_bQeditActive = false;
    QByteArray m_strQeditCmd;
    int m_iQeditLines = 0;
    int m_iQeditRepeat = 0;
    QByteArray m_strQeditMode;
    QByteArray m_strQeditToken;
};

} // namespace tolvek
