/*
 * Implements the models behind the Macro Parameter box and the Mainframe Commands dialog.
 * MacroParameter::ask uses the shared shower when one is installed, otherwise the user port's
 * value prompt. HostCommandList keeps m_lines, "KEY=text" lines in listLess order, in step with
 * the MacroTable it edits. OnAdd, OnUpdate and OnDelete each change both. m_tableBefore holds the
 * table as it was at construction, so OnCancel can restore it. OnInitDialog must run first to fill
 * the lines, and addLine and removeLine shift m_selected so it stays on the same line.
 */
#include "CommandsModel.h"

#include "platform/UserPort.h"
#include "input/HostPort.h"

#include <algorithm>

namespace tolvek {

// ---- Macro Parameter

const char *const MacroParameter::kTitle = "Macro Parameter";

namespace {
// A function-local static, so the shower is built on first use and shared by every MacroParameter.
MacroParameter::Shower &parmShower()
{
    static MacroParameter::Shower shower;
    return shower;
}

// Sorted list box order: letter case ignored, then the bytes.
bool listLess(const QByteArray &a, const QByteArray &b)
{
    // Example: "f2" and "F2" compare equal under qstricmp, so the plain byte order decides and
    // "F2" sorts first.
    const int c = qstricmp(a.constData(), b.constData());
    return c != 0 ? c < 0 : a < b;
}
} // namespace

void MacroParameter::setShower(Shower shower) { parmShower() = std::move(shower); }

QCoro::Task<bool> MacroParameter::ask()
{
    if (parmShower()) {
        // Copied before the await, so the reference the lambda captures stays valid even if
        // setShower replaces the shared shower while the box is open.
        const Shower shower = parmShower();
        const bool accepted =
                co_await AnswerAwaiter<bool>([this, &shower](Answered done) { shower(*this, std::move(done)); });
        co_return accepted;
    }
    const std::optional<QString> value = co_await UserPort::instance()->askValue(
            QString::fromLatin1(kTitle), QString::fromLatin1(m_prompt), QString::fromLatin1(m_value));
    if (!value)
        co_return false;
    m_value = value->toLatin1();
    co_return true;
}

// ---- Add/Amend Command

const char *const HostCommand::kTitle = "Add/Amend Command";
const char *const HostCommand::kKeystrokeHelp = "ie. CTRL+B ,  F6 etc.";
const char *const HostCommand::kCommandHelp =
        "Include \\n for enter key and [XXX] for parameter $USERID$ or $PASSWORD$  or $0Xnn$ for hex";

QList<QByteArray> HostCommand::keystrokeChoices()
{
    return {"CTRL+B", "CTRL+D", "CTRL+E", "CTRL+F", "CTRL+G", "CTRL+H", "CTRL+I", "CTRL+J", "CTRL+K", "CTRL+L",
            "CTRL+M", "CTRL+Q", "CTRL+R", "F2",     "F4",     "F6",     "F7",     "F8",     "F9",     "F11",
            "F12",    "CTRL+1", "CTRL+2", "CTRL+3", "CTRL+4", "CTRL+5", "CTRL+6", "CTRL+7", "CTRL+8", "CTRL+9"};
}

// ---- Mainframe Commands

const char *const HostCommandList::kTitle = "Mainframe Commands";

HostCommandList::HostCommandList(MacroTable &table, HostPort *session)
    : m_table(table), m_tableBefore(table), m_hostPort(session), m_viewAlive(session ? session->lifetime() : nullptr)
{}

void HostCommandList::OnInitDialog()
{
    m_lines.clear();
    m_selected = -1;
    // A list line is one line: line breaks show as the runner's backslash-n.
    for (auto it = m_table.constBegin(); it != m_table.constEnd(); ++it)
        addLine(it.key() + "=" + Macros::EscapeLineBreaks(it.value()));
}

QByteArray HostCommandList::selectedLine() const
{
    return m_selected >= 0 && m_selected < m_lines.size() ? m_lines.at(m_selected) : QByteArray();
}

bool HostCommandList::splitLine(const QByteArray &line, QByteArray &key, QByteArray &text)
{
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return false;
    key = line.left(eq);
    text = line.mid(eq + 1);
    return true;
}

int HostCommandList::addLine(const QByteArray &line)
{
    // upper_bound puts a new line after any equal ones, so the list stays sorted and the returned
    // index is where the line landed.
    const auto at = std::upper_bound(m_lines.begin(), m_lines.end(), line, listLess);
    const int index = int(at - m_lines.begin());
    m_lines.insert(index, line);
    if (m_selected >= index)
        ++m_selected; // the selection stays on its line
    return index;
}

void HostCommandList::removeLine(int index)
{
    m_lines.removeAt(index);
    if (m_selected == index)
        m_selected = -1;
    else if (m_selected > index)
        --m_selected;
}

int HostCommandList::findKey(const QByteArray &key) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        QByteArray k, t;
        if (splitLine(m_lines.at(i), k, t) && k == key)
            return i;
    }
    return -1;
}

bool HostCommandList::OnAdd(const CmdShower &show)
{
    HostCommand cmd;
    if (!show || !show(cmd))
        return false;
    // Keys are stored upper-cased, so "ctrl+b" and "CTRL+B" end up as the same entry.
    const QByteArray key = cmd.m_key.toUpper();
    // One line per key: the table keeps one text per key, so the list does too.
    const int old = findKey(key);
    if (old >= 0)
        removeLine(old);
    addLine(key + "=" + cmd.m_command);
    m_table.insert(key, cmd.m_command);
    return true;
}

bool HostCommandList::OnUpdate(const CmdShower &show)
{
    HostCommand cmd;
    if (!splitLine(selectedLine(), cmd.m_key, cmd.m_command))
        return false;
    const QByteArray oldKey = cmd.m_key;
    if (!show || !show(cmd))
        return false;
    const QByteArray key = cmd.m_key.toUpper();
    // The edited line goes first, so findKey cannot find it again and only a different line
    // already holding the new key is dropped. Example: renaming F2 to F4 while F4 exists leaves
    // one F4 line.
    removeLine(m_selected);
    const int other = findKey(key);
    if (other >= 0)
        removeLine(other);
    addLine(key + "=" + cmd.m_command);
    // The old key goes before the insert, so a rename leaves no entry behind and an unchanged key
    // is simply rewritten.
    m_table.remove(oldKey);
    m_table.insert(key, cmd.m_command);
    return true;
}

bool HostCommandList::OnDelete()
{
    QByteArray key, text;
    if (!splitLine(selectedLine(), key, text))
        return false;
    removeLine(m_selected);
    m_table.remove(key);
    return true;
}

const char *const HostCommandList::kNoSessionTip = "Open a session window to run a command in it";

bool HostCommandList::OnExecute()
{
    QByteArray key, text;
    if (!canExecute() || !splitLine(selectedLine(), key, text))
        return false;
    RunMacro(*m_hostPort, text);
    return true;
}

void HostCommandList::OnOK() { SaveMacros(m_table); }

// Everything the dialog changed goes: edits, additions, renames and deletions.
void HostCommandList::OnCancel() { m_table = m_tableBefore; }

} // namespace tolvek
