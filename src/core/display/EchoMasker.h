#pragma once
// Hides passwords in what a session shows. The host echoes a logon as
// "user/password" and may deliver it in pieces ("user/sec", "ret\r\n"), so the
// text after a "/" is held back while it could still be the start of a password;
// once a password is complete everything up to the line end shows as asterisks
// (both passwords of a change included) and the line end itself is kept.
// A logon typed by hand is hidden the same way: after the host's sign-on question
// ("user-id") the line sent next is a logon, and from the "/" after its user id
// everything shown up to the line end is asterisks, whether the host echoes it or
// the session does, in one piece or several.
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

    // Bytes sent to the host. True when some of them belong to a typed password;
    // `traced` then holds `data` with those bytes as asterisks.
    bool sent(QByteArrayView data, QByteArray &traced);
    // A logon line is being typed or waits for its echo.
    bool typingLogon() const { return m_typed != Typed::Idle; }

private:
    enum class Mode { Plain, Matching, Masking, TypedMasking };
    // Where the logon typed by hand is: nothing expected; the user id; the password
    // (after the first "/"); the whole line sent, its echo still to be hidden.
    enum class Typed { Idle, UserId, Secret, Sent };
    void plain(char c, bool masking, QByteArray &out);
    void noteQuestion(QByteArrayView text);
    void trackLine(char c);
    bool typedSlash() const;
    Mode m_mode = Mode::Plain;
    QByteArray m_held;
    Typed m_typed = Typed::Idle;
    QByteArray m_typedUser; // the user id as typed, upper case
    QByteArray m_lineShown; // the end of the open line as shown, while a logon is typed
    int m_typedMasked = 0;  // asterisks shown since the "/"
    // The end of the last text: a question may arrive in pieces.
    char m_questionTail[8] = {};
    int m_questionTailSize = 0;
};

} // namespace tolvek
