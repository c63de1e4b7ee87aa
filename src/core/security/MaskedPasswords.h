#pragma once
// The passwords whose echo is never shown: the logon password and, with a password
// change, the current one too (so "user/old/new" shows neither).
#include <QByteArray>

namespace tolvek {

class MaskedPasswords {
public:
    // Takes both from a logon argument "user/password[/newpassword]".
    void setFromLogon(const QByteArray &logon);

    QByteArray m_maskPassword;
    QByteArray m_maskOldPassword;
};

} // namespace tolvek
