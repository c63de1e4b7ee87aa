/*
 * Splits "user/password[/newpassword]" at its slashes and keeps the upper-cased password parts
 * whose echo is hidden; without a slash nothing changes.
 */
#include "MaskedPasswords.h"

namespace tolvek {

void MaskedPasswords::setFromLogon(const QByteArray &logon)
{
    const int p = logon.indexOf('/');
    if (p < 0)
        return;
    QByteArray rest = logon.mid(p + 1);
    const int q = rest.indexOf('/');
    if (q >= 0) {
        m_maskOldPassword = rest.left(q).toUpper();
        rest = rest.mid(q + 1);
    }
    m_maskPassword = rest.toUpper();
}

} // namespace tolvek
