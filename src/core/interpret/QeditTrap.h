#pragma once
// The QEDIT console trap: console messages that carry a trap text are copied to
// host files by the host's QEDIT utility. A first pass (mode "FIND") notes the
// highest message identifier seen; a later pass answers each newer message whose
// token is not handled yet: the scan stops, and the automation's QEDIT steps send
// the message number, print it and copy it with "@COPY,I $QEDIT$.," + prefix + token.
#include <QByteArray>
#include <QSet>

#include <functional>

namespace tolvek {

class QeditTrap {
public:
    // The host's collating order for identifiers: letters before "$", "$" before digits.
    static QByteArray HostCollationKey(const QByteArray &text);

    // A console message (checked before the replies). True: stop.
    bool ConsoleMessage(const QByteArray &line, bool enabled, bool timeStamps);
    // The control messages and pass ends (checked after the reply registration). True: stop.
    bool ControlMessage(const QByteArray &line, bool enabled);

    // Moves the automation to a QEDIT step (its state number) and arms the step timer.
    std::function<void(int state)> step;

    bool m_bQeditActive = false;
    QByteArray m_strQeditMatch;
    QByteArray m_strQeditMode; // "FIND", or the copy prefix of an answering pass
    QByteArray m_strQeditLastId;
    QSet<QByteArray> m_mapQeditDone;
    QByteArray m_strQeditToken;
    QByteArray m_strQeditCmd;
    int m_iQeditLines = 0;
    int m_iQeditRepeat = 0;
    QByteArray m_strAutoQeditTrap;
    QByteArray m_strAutoQeditMode;
    QByteArray m_strAutoQeditFile; // a capture name, kept inside the capture folder by its writer
};

} // namespace tolvek
