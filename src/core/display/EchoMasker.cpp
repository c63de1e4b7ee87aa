/*
 * Rewrites shown text so passwords become asterisks, using two state machines whose state carries
 * over from call to call. apply walks the host's text in Mode: when passwords are known, a "/"
 * starts Matching, and the bytes after it wait in m_held until they complete one of the two
 * passwords (then Masking to the line end) or stop being a prefix (then they are shown as they
 * were). sent follows the user's keystrokes in Typed, which noteQuestion arms. The user id
 * recorded there lets plain tell a typed "/" from the host's and switch to TypedMasking.
 */
#include "EchoMasker.h"

#include <cstring>

namespace tolvek {

namespace {
// Carriage return, line feed and vertical tab all end a line, for matching, masking and logon
// tracking alike.
bool isLineEnd(char c) { return c == '\r' || c == '\n' || c == '\v'; }

// ASCII-only upper case; bytes outside a to z, including those of multi-byte characters, pass
// unchanged.
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// `held` (any case) is the start of `password` (upper case).
bool startsPassword(const QByteArray &held, const QByteArray &password)
{
    // An unset password never matches, and held text longer than the password can no longer be its
    // start, so Matching gives up.
    if (password.isEmpty() || held.size() > password.size())
        return false;
    for (qsizetype i = 0; i < held.size(); ++i)
        if (upper(held[i]) != password[i])
            return false;
    return true;
}
} // namespace

void EchoMasker::plain(char c, bool masking, QByteArray &out)
{
    out.append(c);
    if (c != '/')
        return;
    // A typed logon's slash wins over password matching. From here each shown byte up to the line
    // end is counted as an asterisk.
    if (typedSlash()) {
        m_mode = Mode::TypedMasking;
        m_typedMasked = 0;
    } else if (masking) {
        m_mode = Mode::Matching;
        m_held.clear();
    }
}

void EchoMasker::noteQuestion(QByteArrayView text)
{
    static constexpr QByteArrayView kQuestion("user-id");
    // Six bytes of tail are enough, because any split of the seven-byte question leaves at most
    // six of its bytes in the earlier text.
    constexpr qsizetype keep = kQuestion.size() - 1;
    static_assert(keep <= qsizetype(sizeof m_questionTail));
    if (text.isEmpty()) // nothing new; an empty text may have no data to copy
        return;
    bool asked = text.indexOf(kQuestion) >= 0;
    if (!asked && m_questionTailSize > 0) {
        // The question split across two texts.
        char joined[2 * keep];
        const qsizetype head = qMin(text.size(), keep);
        std::memcpy(joined, m_questionTail, size_t(m_questionTailSize));
        std::memcpy(joined + m_questionTailSize, text.data(), size_t(head));
        asked = QByteArrayView(joined, m_questionTailSize + head).indexOf(kQuestion) >= 0;
    }
    if (text.size() >= keep) {
        std::memcpy(m_questionTail, text.data() + text.size() - keep, size_t(keep));
        m_questionTailSize = int(keep);
    } else {
        // A short text keeps only as much of the old tail as fits before it, so the tail stays the
        // last six bytes overall: old "abcdef" plus "xy" becomes "cdefxy".
        const qsizetype old = qMin<qsizetype>(m_questionTailSize, keep - text.size());
        std::memmove(m_questionTail, m_questionTail + m_questionTailSize - old, size_t(old));
        std::memcpy(m_questionTail + old, text.data(), size_t(text.size()));
        m_questionTailSize = int(old + text.size());
    }
    // A new question restarts logon tracking even when one is under way, dropping the user id
    // recorded so far.
    if (asked) {
        m_typed = Typed::UserId;
        m_typedUser.clear();
    }
}

void EchoMasker::trackLine(char c)
{
    // m_lineShown mirrors only the open line, in upper case, so typedSlash can compare its end
    // with the typed user id.
    if (isLineEnd(c)) {
        m_lineShown.clear();
    } else if (c == '\b') {
        m_lineShown.chop(1);
    } else {
        m_lineShown.append(upper(c));
        // Past 256 bytes the oldest 128 are dropped; only the end is ever compared, and the user
        // id is at most 64 bytes.
        if (m_lineShown.size() > 256)
            m_lineShown.remove(0, 128);
    }
}

// Needs sent to have seen the typed "/" first (Secret or Sent), and the shown line to end with the
// recorded id, so a "/" the host writes elsewhere on the line is not taken for it.
bool EchoMasker::typedSlash() const
{
    // The "/" typed after the user id, not one the host wrote (the question's own).
    return (m_typed == Typed::Secret || m_typed == Typed::Sent) && m_lineShown.endsWith(m_typedUser);
}

bool EchoMasker::sent(QByteArrayView data, QByteArray &traced)
{
    if (m_typed == Typed::Idle)
        return false;
    bool secret = false;
    // The walk stops once a line end returns the logon to Idle; later bytes in data are left as
    // they are.
    for (qsizetype i = 0; i < data.size() && m_typed != Typed::Idle; ++i) {
        const char c = data[i];
        const bool printable = c >= ' ' && c <= '~';
        switch (m_typed) {
        case Typed::UserId:
            // Backspaces edit the recorded id so it matches what the echo will show, and the
            // 64-byte cap bounds its size.
            if (c == '/')
                m_typed = Typed::Secret;
            else if (isLineEnd(c))
                m_typed = Typed::Idle; // a line without a password
            else if (c == '\b')
                m_typedUser.chop(1);
            else if (printable && m_typedUser.size() < 64)
                m_typedUser.append(upper(c));
            break;
        case Typed::Secret:
            if (isLineEnd(c)) {
                m_typed = Typed::Sent;
            } else if (printable) {
                // The copy is made on the first secret byte only, so traced is untouched when the
                // result is false.
                if (!secret)
                    traced = data.toByteArray();
                traced[i] = '*';
                secret = true;
            }
            break;
        case Typed::Sent:
            // The next line ended before the logon's echo came: none will come.
            if (isLineEnd(c))
                m_typed = Typed::Idle;
            break;
        case Typed::Idle: break;
        }
    }
    return secret;
}

QByteArrayView EchoMasker::apply(QByteArrayView text, const QByteArray &password, const QByteArray &oldPassword,
                                 QByteArray &out)
{
    noteQuestion(text);
    const bool typing = m_typed != Typed::Idle;
    const bool masking = !password.isEmpty() || !oldPassword.isEmpty();
    // With nothing held or masked and no "/" in the text, nothing can change, so the text is
    // returned as it is; logon tracking still sees each byte.
    if (m_mode == Mode::Plain && (!(masking || typing) || !std::memchr(text.data(), '/', size_t(text.size())))) {
        if (typing)
            for (const char c : text)
                trackLine(c);
        return text;
    }
    out.clear();
    out.reserve(text.size() + m_held.size());
    // Without passwords a held prefix can never complete, so it is released ahead of the new text.
    if (!masking && m_mode == Mode::Matching) {
        // The passwords were forgotten while text was held: show it.
        out.append(m_held);
        m_held.clear();
        m_mode = Mode::Plain;
    }
    for (const char c : text) {
        switch (m_mode) {
        case Mode::Plain: plain(c, masking, out); break;
        case Mode::Matching: {
            if (isLineEnd(c)) {
                out.append(m_held);
                m_held.clear();
                out.append(c);
                m_mode = Mode::Plain;
                break;
            }
            m_held.append(c);
            const bool isNew = startsPassword(m_held, password);
            const bool isOld = startsPassword(m_held, oldPassword);
            // Example with password SECRET: "user/sec" shows "user/" and holds "sec". The next
            // text, "ret\r\n", completes the password, giving "******" and then the line end.
            if ((isNew && m_held.size() == password.size()) || (isOld && m_held.size() == oldPassword.size())) {
                out.append(QByteArray(m_held.size(), '*'));
                m_held.clear();
                m_mode = Mode::Masking;
            } else if (!isNew && !isOld) {
                // Not a password after all: show what was held, and look at this
                // character again (it may be the next "/").
                m_held.chop(1);
                out.append(m_held);
                m_held.clear();
                m_mode = Mode::Plain;
                plain(c, masking, out);
            }
            break;
        }
        case Mode::Masking:
            if (isLineEnd(c)) {
                out.append(c);
                m_mode = Mode::Plain;
            } else {
                out.append('*');
            }
            break;
        case Mode::TypedMasking:
            if (isLineEnd(c)) {
                out.append(c);
                m_mode = Mode::Plain;
                if (m_typed == Typed::Sent)
                    m_typed = Typed::Idle; // its echo is hidden: done
            } else if (c == '\b') {
                // A correction: it takes back an asterisk, or at last the "/" itself.
                out.append(c);
                // With no asterisk left to erase, the backspace removes the "/" itself, so masking
                // stops and later bytes show again.
                if (m_typedMasked == 0)
                    m_mode = Mode::Plain;
                else
                    --m_typedMasked;
            } else {
                out.append('*');
                ++m_typedMasked;
            }
            break;
        }
        // Tracking runs after the byte is handled, so the typedSlash check inside plain sees the
        // line without this "/".
        if (typing)
            trackLine(c);
    }
    return out;
}

} // namespace tolvek
