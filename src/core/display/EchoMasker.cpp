#include "EchoMasker.h"

#include <cstring>

namespace tolvek {

namespace {
bool isLineEnd(char c) { return c == '\r' || c == '\n' || c == '\v'; }

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// `held` (any case) is the start of `password` (upper case).
bool startsPassword(const QByteArray &held, const QByteArray &password)
{
    if (password.isEmpty() || held.size() > password.size())
        return false;
    for (qsizetype i = 0; i < held.size(); ++i)
        if (upper(held[i]) != password[i])
            return false;
    return true;
}
} // namespace

void EchoMasker::plain(char c, QByteArray &out)
{
    out.append(c);
    if (c == '/') {
        m_mode = Mode::Matching;
        m_held.clear();
    }
}

QByteArrayView EchoMasker::apply(QByteArrayView text, const QByteArray &password, const QByteArray &oldPassword,
                                 QByteArray &out)
{
    const bool masking = !password.isEmpty() || !oldPassword.isEmpty();
    if (m_mode == Mode::Plain && (!masking || !std::memchr(text.data(), '/', size_t(text.size()))))
        return text;
    out.clear();
    if (!masking) {
        // The passwords were forgotten while text was held: show it.
        out.append(m_held);
        m_held.clear();
        m_mode = Mode::Plain;
        out.append(text.data(), text.size());
        return out;
    }
    out.reserve(text.size() + m_held.size());
    for (const char c : text) {
        switch (m_mode) {
        case Mode::Plain:
            plain(c, out);
            break;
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
                plain(c, out);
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
        }
    }
    return out;
}

} // namespace tolvek
