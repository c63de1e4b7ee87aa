/*
 * Watches host console output for a QEDIT trap and drives the automation's copy steps.
 * ControlMessage arms the trap: an "!AUTOQEDIT!" line sets the trap text and starts a FIND pass,
 * and a "%QED!ITDEL!" line starts an answering pass through the port. ConsoleMessage then reads
 * each matching message line. During FIND it records the highest identifier in host order. In an
 * answering pass, the first newer message whose token is not handled stops the scan and stores
 * that token and the message number for the copy step.
 */
#include "QeditTrap.h"

#include "display/LineStore.h"

namespace tolvek {

namespace {
constexpr int kStateCopyMessage = 8;
constexpr int kStateQeditStart = 6;

// Identifier characters are "$", digits and upper-case letters; anything else in the word is
// dropped from the token.
bool isIdChar(char c) { return c == '$' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }
} // namespace

// Rewrites "$" to 'a' and digits to 'b'..'k', so a plain byte comparison follows the host order,
// because upper-case letters (0x41..0x5A) sort below 'a'. Example: "A1" becomes "Ab" and "$0"
// becomes "ab", so "A1" sorts before "$0".
QByteArray QeditTrap::HostCollationKey(const QByteArray &text)
{
    QByteArray key = text;
    for (char &c : key) {
        if (c == '$')
            c = 'a';
        else if (c >= '0' && c <= '9')
            c = char('b' + (c - '0'));
    }
    return key;
}

bool QeditTrap::IsConsoleMessage(const QByteArray &line, bool enabled) const
{
    // An empty trap text matches nothing, and a line that carries "@@CONS" is never taken.
    return enabled && m_qeditActive && !m_qeditMatch.isEmpty() && line.contains("{ f}") && line.contains(m_qeditMatch)
            && !line.contains("@@CONS");
}

bool QeditTrap::ConsoleMessage(const QByteArray &line, bool enabled)
{
    if (!IsConsoleMessage(line, enabled))
        return false;
    // The identifier runs from the trap text to the next blank, or to the end of the line when
    // there is none.
    const qsizetype p = line.indexOf(m_qeditMatch);
    qsizetype blank = line.indexOf(' ', p);
    QByteArray id = line.mid(p, blank < 0 ? -1 : blank - p);
    // The token: the word around the trap text, its identifier characters only.
    qsizetype b = p;
    while (b > 0 && line[b] != ' ')
        --b;
    qsizetype e = p;
    while (e < line.size() && line[e] != ' ')
        ++e;
    QByteArray token;
    for (qsizetype i = b + 1; i < e; ++i)
        if (isIdChar(line[i]))
            token.append(line[i]);
    // The blank is appended before the trap text is cut out, and only its first occurrence is
    // removed. Example: word "AB*TRAP-0042" with trap "TRAP" gives token "AB0042 ".
    token.append(' ');
    const qsizetype inToken = token.indexOf(m_qeditMatch);
    if (inToken >= 0)
        token.remove(inToken, m_qeditMatch.size());
    // The identifier is cut after the first '-' and then after the first '*', so "TRAP-0042"
    // becomes "0042".
    if (const qsizetype dash = id.indexOf('-'); dash >= 0)
        id = id.mid(dash + 1);
    if (const qsizetype star = id.indexOf('*'); star >= 0)
        id = id.mid(star + 1);

    // An empty last identifier has an empty key, so on the first message any non-empty identifier
    // counts as newer.
    const bool newer = HostCollationKey(id) > HostCollationKey(m_qeditLastId);
    // FIND only raises the high-water mark; lines at or below it are still reported as handled.
    if (m_qeditMode == "FIND") {
        if (newer)
            m_qeditLastId = id;
        return true;
    }
    // An answering pass never moves m_qeditLastId, so every message is compared against the mark
    // that FIND left.
    if (newer && !m_qeditDone.contains(token)) {
        // The token counts as handled once its copy statement is sent (the automation's
        // copy step): a copy cut short leaves it for the next pass.
        m_qeditActive = false;
        m_qeditToken = token;
        // The message number: 13 characters into the text, after marker and time stamp.
        QByteArray number = line.mid(lineTextStart(line) + 13, 5);
        // The five characters end early at a '-', so a shorter number keeps only the part before
        // it.
        if (const qsizetype dash = number.indexOf('-'); dash >= 0)
            number.truncate(dash);
        m_qeditCmd = number;
        m_qeditLines += 1;
        if (m_port)
            m_port->step(kStateCopyMessage);
    }
    return true;
}

bool QeditTrap::ControlMessage(const QByteArray &line, bool enabled)
{
    if (enabled && line.contains("!AUTOQEDIT!")) {
        // 11 is the length of "!AUTOQEDIT!". The rest holds up to three comma-separated fields:
        // trap, mode and capture name. Example: "!AUTOQEDIT!TRAP,PFX,CAP1!" gives "TRAP", "PFX"
        // and "CAP1".
        const QByteArray rest = line.mid(line.indexOf("!AUTOQEDIT!") + 11);
        const qsizetype c1 = rest.indexOf(',');
        const QByteArray field1 = c1 < 0 ? rest : rest.left(c1);
        QByteArray field2, field3;
        if (c1 >= 0) {
            const QByteArray after = rest.mid(c1 + 1);
            const qsizetype c2 = after.indexOf(',');
            field2 = c2 < 0 ? after : after.left(c2);
            // With only one comma, the second and third fields both take the whole text after it,
            // and no '!' is cut.
            if (c2 < 0) {
                field3 = after;
            } else {
                field3 = after.mid(c2 + 1);
                if (const qsizetype bang = field3.indexOf('!'); bang >= 0)
                    field3.truncate(bang);
            }
        }
        // An empty first field leaves the trap as it was, yet the line is still consumed.
        if (!field1.isEmpty()) {
            m_autoQeditTrap = field1;
            m_autoQeditMode = field2;
            m_autoQeditFile = field3;
            m_qeditActive = true;
            m_qeditMatch = field1;
            m_qeditMode = "FIND";
            m_qeditLastId.clear();
        }
        return true;
    }
    // The end of a FIND pass leaves the trap armed for the next pass.
    if ((line.contains("QEDIT terminated") || line.contains("@EOF")) && m_qeditActive && m_qeditMode == "FIND")
        return true;
    if (enabled && line.contains("%QED!ITDEL!")) {
        // The mode is cleared rather than set to "FIND", so later console messages are answered.
        // The command is set even when the markers below are missing.
        m_qeditCmd = "@QEDIT CONSOL";
        m_qeditMode.clear();
        const qsizetype b = line.indexOf("!>");
        const qsizetype e = line.indexOf("%QEDITDEL!");
        // Without both markers nothing is armed and no step starts.
        if (b < 0 || e < 0)
            return true;
        // The trap text sits between "!>" and "%QEDITDEL!". Adjacent or reversed markers give an
        // empty trap text, which IsConsoleMessage rejects.
        m_qeditMatch = e > b + 2 ? line.mid(b + 2, e - b - 2) : QByteArray();
        m_qeditActive = true;
        // The count restarts at 1 for the pass, and each answered message adds one.
        m_qeditLines = 1;
        if (m_port)
            m_port->step(kStateQeditStart);
        return true;
    }
    // "QEDIT terminated" also contains "terminated", so a FIND pass would be disarmed here if the
    // earlier return did not catch it first. Any other active pass ends here.
    if (enabled && m_qeditActive && (line.contains("terminated") || line.contains("No Files"))) {
        m_qeditActive = false;
        return true;
    }
    return false;
}

} // namespace tolvek
