#pragma once
// Logon text (user id, password, new password) as the host receives it: Latin-1,
// one byte per character, whether it was typed in the Conmon Logon dialog or
// given with the CON switch.
#include <QByteArray>
#include <QString>

namespace tolvek {

// False when a character has no Latin-1 byte: QString::toLatin1 would put "?" in
// its place and the host would get a password nobody typed.
inline bool LogonBytes(const QString &text, QByteArray &bytes)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xff) {
            bytes.clear();
            return false;
        }
    }
    bytes = text.toLatin1();
    return true;
}

} // namespace tolvek
