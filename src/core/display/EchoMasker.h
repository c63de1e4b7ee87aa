#pragma once
// Hides the logon password in what a session shows. The host echoes a logon as
// "user/password" and may deliver it in pieces ("user/sec", "ret\r\n"), so the
// text after a "/" is held back while it could still be the start of a password;
// once a password is complete everything up to the line end shows as asterisks
// (both passwords of a change included) and the line end itself is kept.
#include <QByteArray>
#include <QByteArrayView>

namespace tolvek {

class EchoMasker {
public:
    // The text to show for `text`: `text` itself when nothing needed changing,
    // otherwise a view of `out`. Passwords are upper case; letter case is ignored.
    QByteArrayView apply(QByteArrayView text, const QByteArray &password, const QByteArray &oldPassword,
                         QByteArray &out);
    // Text is held back, waiting to see whether it is a password.
    bool holding() const { return !m_held.isEmpty(); }

private:
    enum class Mode { Plain, Matching, Masking };
    void plain(char c, QByteArray &out);
    Mode m_mode = Mode::Plain;
    QByteArray m_held;
};

} // namespace tolvek
