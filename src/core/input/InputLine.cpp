/*
 * Edits one line of bytes with a caret, an insert or overwrite mode, and a bounded history of sent
 * lines. insert filters bytes and places them at the caret. keyPress moves the caret, edits the
 * text or walks the history. take records the line and empties it, and setText resets caret and
 * history position before reusing insert. m_historyPos at -1 means no walk is under way; the first
 * Up saves the current text in m_draft so that stepping Down past the newest entry brings it back.
 */
#include "input/InputLine.h"

namespace tolvek {

namespace {
// take drops the oldest entry once the history grows beyond this count.
constexpr int kHistoryMax = 50;
}

void InputLine::insert(const QByteArray &bytes)
{
    QByteArray add;
    for (char c : bytes) {
        if (c == '\r' || c == '\n')
            break;
        // Control bytes would reach the host unseen; the line keeps what can be shown.
        if (uchar(c) < 0x20 || c == 0x7f)
            continue;
        add += c;
    }
    if (add.isEmpty())
        return;
    // In overwrite mode as many bytes are replaced as are added, but only up to the line's end.
    // For example, "abcd" with the caret at 2 and "xyz" added becomes "abxyz".
    if (m_insert)
        m_text.insert(m_cursor, add);
    else
        m_text.replace(m_cursor, qMin(add.size(), m_text.size() - m_cursor), add);
    m_cursor += add.size();
    // Any edit ends a history walk, so the next Up starts again from the newest entry.
    m_historyPos = -1;
}

InputLine::Action InputLine::keyPress(int key, Qt::KeyboardModifiers mods, const QByteArray &text)
{
    Q_UNUSED(mods);
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return Action::Submit;
    case Qt::Key_Left:
        if (m_cursor == 0)
            return Action::None;
        --m_cursor;
        return Action::Edited;
    case Qt::Key_Right:
        if (m_cursor >= m_text.size())
            return Action::None;
        ++m_cursor;
        return Action::Edited;
    case Qt::Key_Home: m_cursor = 0; return Action::Edited;
    case Qt::Key_End: m_cursor = int(m_text.size()); return Action::Edited;
    case Qt::Key_Backspace:
        if (m_cursor == 0)
            return Action::None;
        m_text.remove(--m_cursor, 1);
        return Action::Edited;
    case Qt::Key_Delete:
        if (m_cursor >= m_text.size())
            return Action::None;
        m_text.remove(m_cursor, 1);
        return Action::Edited;
    case Qt::Key_Insert: m_insert = !m_insert; return Action::Edited;
    case Qt::Key_Escape: setText(QByteArray()); return Action::Edited;
    case Qt::Key_Up:
        if (m_history.isEmpty())
            return Action::None;
        // The first Up of a walk saves the typed text and starts one past the last entry, so the
        // decrement below shows the newest entry.
        if (m_historyPos < 0) {
            m_draft = m_text;
            m_historyPos = int(m_history.size());
        }
        if (m_historyPos == 0)
            return Action::None;
        --m_historyPos;
        m_text = m_history.at(m_historyPos);
        m_cursor = int(m_text.size());
        return Action::Edited;
    case Qt::Key_Down:
        if (m_historyPos < 0)
            return Action::None;
        // Stepping past the newest entry ends the walk and restores the draft saved by the first
        // Up.
        if (++m_historyPos >= m_history.size()) {
            m_historyPos = -1;
            m_text = m_draft;
        } else {
            m_text = m_history.at(m_historyPos);
        }
        m_cursor = int(m_text.size());
        return Action::Edited;
    default: break;
    }
    if (text.isEmpty())
        return Action::None;
    // Whenever insert adds anything, the caret grows by that many bytes in either mode, so an
    // unchanged sum means every byte was filtered out.
    const int before = int(m_text.size()) + m_cursor;
    insert(text);
    return int(m_text.size()) + m_cursor == before ? Action::None : Action::Edited;
}

QByteArray InputLine::take()
{
    const QByteArray sent = m_text;
    // An empty line and a repeat of the last entry are not recorded.
    if (!sent.isEmpty() && (m_history.isEmpty() || m_history.last() != sent)) {
        m_history.append(sent);
        if (m_history.size() > kHistoryMax)
            m_history.removeFirst();
    }
    setText(QByteArray());
    return sent;
}

void InputLine::setText(const QByteArray &text)
{
    m_text.clear();
    m_cursor = 0;
    m_historyPos = -1;
    // The new text is always inserted whatever the mode, passing the same filter as typing; the
    // user's mode is restored afterwards.
    const bool insert = m_insert;
    m_insert = true;
    this->insert(text);
    m_insert = insert;
}

} // namespace tolvek
