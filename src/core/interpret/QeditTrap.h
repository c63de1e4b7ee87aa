#pragma once
// The QEDIT console trap: console messages that carry a trap text are copied to
// host files by the host's QEDIT utility. A first pass (mode "FIND") notes the
// highest message identifier seen; a later pass answers each newer message whose
// token is not handled yet: the scan stops, and the automation's QEDIT steps send
// the message number, print it and copy it with "@COPY,I $QEDIT$.," + prefix + token.
#include <QByteArray>
#include <QSet>

namespace tolvek {

class QeditTrap {
public:
    // The host's collating order for identifiers: letters before "$", "$" before digits.
    static QByteArray HostCollationKey(const QByteArray &text);

    // What ends a QEDIT CONSOL pass: its listing, or no listing at all.
    static constexpr const char *kPassEnd = "QEDIT terminated";
    static constexpr const char *kNoFiles = "No Files";

    // The line is a console message the trap looks at (checked before the replies,
    // which then leave it alone).
    bool IsConsoleMessage(const QByteArray &line, bool enabled) const;
    // Acts on a complete console message line (a listing line arrives in pieces: a
    // part of it names a wrong identifier). True when it was one.
    bool ConsoleMessage(const QByteArray &line, bool enabled);
    // The control messages and pass ends (checked after the reply registration). True: stop.
    bool ControlMessage(const QByteArray &line, bool enabled);

    class Port {
    public:
        virtual ~Port() = default;
        // Moves the automation to a QEDIT step (its state number) and arms the step timer.
        virtual void step(int state) = 0;
    };
    // Without a port a pass is armed but no step starts.
    void setPort(Port *port) { m_port = port; }

    bool m_qeditActive = false;
    QByteArray m_qeditMatch;
    QByteArray m_qeditMode; // "FIND", or the copy prefix of an answering pass
    QByteArray m_qeditLastId;
    QSet<QByteArray> m_qeditDone; // tokens whose copy statement was sent
    QByteArray m_qeditToken;
    QByteArray m_qeditCmd;
    int m_qeditLines = 0;
    int m_qeditRepeat = 0;
    QByteArray m_autoQeditTrap;
    QByteArray m_autoQeditMode;
    QByteArray m_autoQeditFile; // a capture name, kept inside the capture folder by its writer

private:
    Port *m_port = nullptr;
};

} // namespace tolvek
