/*
 * Turns a session's Qt key events into host bytes, local echo, line-selection moves and macro
 * runs. keyPress hands the key to lineKeyPress when the port offers a console InputLine. Otherwise
 * OnKeyDown handles the editing and navigation keys first, and OnChar then sends each typed byte.
 * m_swallowChar links the two: a macro hit sets it, so the key's own character is dropped by the
 * next OnChar. In character mode, editing works by sending backspaces and replaying the output
 * pipeline's m_afterCursor bytes; the selection lives in the SelectionModel and the screen lines
 * in the LineStore.
 */
#include "Keyboard.h"

#include "platform/Options.h"
#include "input/FindModel.h"
#include "input/InputLine.h"
#include "display/LineStore.h"
#include "display/OutputPipeline.h"
#include "display/PatternList.h"
#include "display/SelectionModel.h"
#include "platform/UserPort.h"

#include <QPointer>

#include <algorithm>

namespace tolvek {

namespace {
// Sent to the host and echoed on the screen so the caret moves one column left.
constexpr char kBackspace = 8;
// ctrlKeyName checks for this code by name rather than using its byte as the key character.
constexpr int kVkOem3 = 0xC0; // the key named "CTRL+@"

// Only F1 to F12 get an "F" macro name, although virtualKey maps keys up to F24.
bool isFunctionKey(int key) { return key >= Qt::Key_F1 && key <= Qt::Key_F12; }

bool isControlByte(char c) { return uchar(c) < 0x20 || c == 0x7f; }

// The keys the console input line edits with; whatever else they type is not for the host.
bool isLineEditingKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Insert:
    case Qt::Key_Escape:
    case Qt::Key_Up:
    case Qt::Key_Down: return true;
    default: return false;
    }
}
} // namespace

Keyboard::Keyboard(KeyboardPort &port, const LineStore &lines, OutputPipeline &output, SelectionModel &selection,
                   const Options &options, const MacroTable &macros)
    : m_port(port), m_lines(lines), m_output(output), m_sel(selection), m_options(options), m_macros(macros)
{}

// Letters and space pass through unchanged. Keypad digits become 0x60 plus the digit, so keypad 7
// gives 0x67. F keys become 0x70 plus their index, so F3 gives 0x72.
int Keyboard::virtualKey(int key, Qt::KeyboardModifiers mods)
{
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || key == Qt::Key_Space)
        return key;
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return (mods & Qt::KeypadModifier) ? 0x60 + (key - Qt::Key_0) : key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0x70 + (key - Qt::Key_F1);
    // Keypad operators are checked first because the same Qt keys appear again below with the main
    // keyboard's codes.
    if (mods & Qt::KeypadModifier) {
        switch (key) {
        case Qt::Key_Asterisk: return 0x6A;
        case Qt::Key_Plus: return 0x6B;
        case Qt::Key_Minus: return 0x6D;
        case Qt::Key_Period:
        case Qt::Key_Comma: return 0x6E;
        case Qt::Key_Slash: return 0x6F;
        default: break;
        }
    }
    switch (key) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_CapsLock: return 0x14;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Print: return 0x2C;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Meta:
    case Qt::Key_Super_L: return 0x5B;
    case Qt::Key_NumLock: return 0x90;
    case Qt::Key_ScrollLock: return 0x91;
    // Shifted digits name the digit key (US layout).
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    // Punctuation keys (US layout).
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return 0xBA;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return 0xBB;
    case Qt::Key_Comma:
    case Qt::Key_Less: return 0xBC;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return 0xBD;
    case Qt::Key_Period:
    case Qt::Key_Greater: return 0xBE;
    case Qt::Key_Slash:
    case Qt::Key_Question: return 0xBF;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return kVkOem3;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return 0xDB;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return 0xDC;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return 0xDD;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return 0xDE;
    default: return 0;
    }
}

QByteArray Keyboard::ctrlKeyName(int key, Qt::KeyboardModifiers mods)
{
    // Pressing Ctrl alone names nothing. As an example, Ctrl+Shift+1 arrives as Key_Exclam,
    // virtualKey gives '1', and the name is "CTRL+1".
    if (!(mods & Qt::ControlModifier) || key == Qt::Key_Control)
        return {};
    const int vk = virtualKey(key, mods);
    if (vk == 0)
        return {};
    if (vk == kVkOem3)
        return "CTRL+@";
    return ("CTRL+" + QByteArray(1, char(vk))).toUpper();
}

QByteArray Keyboard::altKeyName(int key, Qt::KeyboardModifiers mods)
{
    // Alt combinations are named "WINDOW+". Ctrl is not excluded, so a Ctrl+Alt press yields both
    // names.
    if (!(mods & Qt::AltModifier))
        return {};
    const int vk = virtualKey(key, mods);
    if (vk == 0)
        return {};
    return ("WINDOW+" + QByteArray(1, char(vk))).toUpper();
}

// A hit sets m_swallowChar, which callers read as "run the macro and drop the key's character". A
// miss leaves both the text and the flag untouched, so an earlier hit survives.
bool Keyboard::lookup(const QByteArray &name, QByteArray &text)
{
    const auto it = m_macros.constFind(name);
    if (it == m_macros.constEnd())
        return false;
    text = it.value();
    m_swallowChar = true;
    return true;
}

void Keyboard::keyPress(int key, Qt::KeyboardModifiers mods, const QByteArray &text)
{
    // A macro or a re-sent line may wait for the prompt, and the session may close
    // meanwhile: nothing of it is touched after that.
    if (InputLine *line = m_port.activeInputLine()) {
        lineKeyPress(*line, key, mods, text);
        return;
    }
    // The port's lifetime object is watched so nothing is touched once a macro or wait has closed
    // the session.
    const QPointer<QObject> alive(m_port.lifetime());
    OnKeyDown(key, mods);
    // Delete types nothing on the host's keyboard; the toolkit reports it as DEL.
    if (!alive || key == Qt::Key_Delete)
        return;
    for (char c : text) {
        OnChar(c);
        if (!alive)
            return;
    }
}

void Keyboard::lineKeyPress(InputLine &line, int key, Qt::KeyboardModifiers mods, const QByteArray &text)
{
    // Macro keys run their macro as in character mode; what it types fills this line.
    m_swallowChar = false;
    // The function-key name is looked up first. A Ctrl or Alt binding found afterwards overwrites
    // the macro text, so that binding wins.
    QByteArray macro;
    if (isFunctionKey(key))
        lookup("F" + QByteArray::number(key - Qt::Key_F1 + 1), macro);
    lookupCombination(key, mods, macro);
    if (m_swallowChar) {
        // The key's own character is handled here, not by a later character call.
        m_swallowChar = false;
        m_port.runMacro(macro);
        return;
    }

    // Without Shift, a selection move collapses the selection to one line; with Shift it extends.
    const bool ctrlDown = mods & Qt::ControlModifier;
    const bool shiftUp = !(mods & Qt::ShiftModifier);
    switch (key) {
    case Qt::Key_Up:
        if (!ctrlDown)
            break;
        // The buffer recall: its hit is put into the line to be checked and sent with Enter.
        if (commandRecall() && m_sel.hasSelection()) {
            line.setText(selectedLineText(m_sel.m_selStart));
            m_port.inputLineEdited();
        }
        return;
    case Qt::Key_Down:
        if (!ctrlDown)
            break;
        selectionDown(1, shiftUp);
        return;
    // PageUp and PageDown move ten lines whether or not Ctrl is held.
    case Qt::Key_PageUp: selectionUp(10, shiftUp); return;
    case Qt::Key_PageDown: selectionDown(10, shiftUp); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter clears any selection first; a non-empty line is then submitted as typed.
        if (m_sel.hasSelection()) {
            const int sel = m_sel.m_selStart;
            m_sel.clear();
            m_port.Invalidate();
            // Enter on an empty line picks the selected line, unsent.
            if (line.text().isEmpty()) {
                line.setText(selectedLineText(sel));
                m_port.inputLineEdited();
                return;
            }
        }
        m_port.submitInputLine();
        return;
    default: break;
    }

    // Editing keys stay on the line and reach the host with nothing, including any control byte
    // they typed.
    if (isLineEditingKey(key)) {
        if (line.keyPress(key, mods, text) == InputLine::Action::Edited)
            m_port.inputLineEdited();
        return;
    }
    // Control bytes are collected here because InputLine::insert drops them.
    QByteArray control;
    for (char c : text)
        if (isControlByte(c))
            control += c;
    if (line.keyPress(key, mods, text) == InputLine::Action::Edited) {
        if (m_sel.hasSelection()) {
            m_sel.clear();
            m_port.Invalidate();
        }
        m_port.inputLineEdited();
    }
    // Control bytes no macro takes (an interrupt, a tab) still reach the host at once.
    if (!control.isEmpty())
        m_port.SendToHost(control);
}

QByteArray Keyboard::selectedLineText(int sel) const
{
    // An index outside the store gives an empty line.
    if (sel < 0 || sel > m_lines.lastIndex())
        return {};
    QByteArray line = m_lines.at(sel);
    line = line.mid(OutputPipeline::PrefixLength(line));
    // A line copied from the screen is typed without its prompt.
    const qsizetype gt = line.indexOf('>');
    if (gt >= 0 && gt != line.size() - 1)
        line = line.mid(gt + 1);
    return line;
}

// Both names are looked up; an Alt hit, checked second, replaces a Ctrl hit's text.
void Keyboard::lookupCombination(int key, Qt::KeyboardModifiers mods, QByteArray &macro)
{
    const QByteArray ctrlName = ctrlKeyName(key, mods);
    if (!ctrlName.isEmpty())
        lookup(ctrlName, macro);
    const QByteArray altName = altKeyName(key, mods);
    if (!altName.isEmpty())
        lookup(altName, macro);
}

void Keyboard::sendByte(char c) { m_port.SendToHost(QByteArray(1, c)); }

// Shows text on the session's screen only; nothing is sent.
void Keyboard::feed(const QByteArray &text) { m_port.ShowText(text); }

void Keyboard::typeBytes(const QByteArray &text)
{
    // Empty text sends nothing.
    if (text.isEmpty())
        return;
    m_port.SendToHost(text);
    if (m_port.EchoLocally())
        m_port.ShowText(text);
}

void Keyboard::OnChar(char c)
{
    // The flag is one-shot: the first character after a macro key clears it.
    if (m_swallowChar) {
        m_swallowChar = false;
        return;
    }
    // Any typed character clears a pending selection; only a carriage return retypes the selected
    // line.
    if (m_sel.m_selStart >= 0) {
        const int sel = m_sel.m_selStart;
        m_sel.m_selStart = -1;
        m_sel.m_selEnd = -1;
        m_port.Invalidate();
        if (c == '\r') {
            // The selected line is typed again without its marker and time stamp.
            if (sel <= m_lines.lastIndex()) {
                QByteArray line = m_lines.at(sel);
                const int prefix = OutputPipeline::PrefixLength(line);
                // The prefix is cut only when text follows it. Unlike selectedLineText, the prompt
                // is kept here.
                if (line.size() > prefix)
                    line = line.mid(prefix);
                m_port.retypeLine(line);
            }
            return;
        }
    }
    sendByte(c);
    if (m_port.EchoLocally())
        feed(QByteArray(1, c));
}

void Keyboard::OnKeyDown(int key, Qt::KeyboardModifiers mods)
{
    const bool ctrlDown = mods & Qt::ControlModifier;
    const bool shiftUp = !(mods & Qt::ShiftModifier);
    OutputPipeline &out = m_output;
    // Clears a flag left set by an earlier key that typed no character.
    m_swallowChar = false;
    QByteArray macro;
    if (isFunctionKey(key))
        lookup("F" + QByteArray::number(key - Qt::Key_F1 + 1), macro);

    switch (key) {
    case Qt::Key_Delete:
        // Delete drops the first byte right of the cursor locally and sends nothing to the host.
        if (!out.m_afterCursor.isEmpty()) {
            out.m_afterCursor.remove(0, 1);
            m_port.Invalidate();
        }
        return;
    case Qt::Key_Insert: out.m_insertMode = !out.m_insertMode; return;
    case Qt::Key_Down: selectionDown(1, shiftUp); return;
    case Qt::Key_PageDown: selectionDown(10, shiftUp); return;
    case Qt::Key_Up:
        // Without @CONMON, plain Up recalls a command and Ctrl+Up moves the selection; while it
        // runs the two swap.
        if (ctrlDown != bool(m_port.ConmonRunning()))
            selectionUp(1, shiftUp);
        else
            commandRecall();
        return;
    case Qt::Key_PageUp: selectionUp(10, shiftUp); return;
    case Qt::Key_End:
        while (!out.m_afterCursor.isEmpty()) {
            const char c = out.m_afterCursor.at(0);
            const qsizetype before = out.m_afterCursor.size();
            // In insert mode the byte is removed before it is sent; in overwrite mode it stays for
            // the echo to consume.
            if (out.m_insertMode)
                out.m_afterCursor.remove(0, 1);
            sendByte(c);
            feed(QByteArray(1, c));
            // The echo normally consumes it; a session that shows nothing must not loop.
            if (out.m_afterCursor.size() >= before)
                out.m_afterCursor.remove(0, 1);
        }
        // Falls through to the Ctrl and Alt macro lookup below, as do Right, Home and Left.
        break;
    case Qt::Key_Right: {
        // Right at the line's end sends a blank, which lengthens the line.
        char c = ' ';
        if (!out.m_afterCursor.isEmpty()) {
            c = out.m_afterCursor.at(0);
            if (out.m_insertMode)
                out.m_afterCursor.remove(0, 1);
        }
        sendByte(c);
        feed(QByteArray(1, c));
        break;
    }
    case Qt::Key_Home: {
        QByteArray line = m_lines.at(out.m_lastLine);
        // Everything after the prompt that follows the line's marker and time stamp.
        const int keep = OutputPipeline::PrefixLength(line) + 1;
        while (line.size() > keep) {
            out.m_afterCursor.prepend(line.back());
            line.chop(1);
            sendByte(kBackspace);
            feed(QByteArray(1, kBackspace));
        }
        break;
    }
    case Qt::Key_Left: {
        const QByteArray line = m_lines.at(out.m_lastLine);
        // The last byte is saved right of the cursor; a backspace is sent even when the line is
        // empty.
        if (!line.isEmpty())
            out.m_afterCursor.prepend(line.back());
        sendByte(kBackspace);
        feed(QByteArray(1, kBackspace));
        break;
    }
    default: break;
    }

    lookupCombination(key, mods, macro);
    if (m_swallowChar) {
        const QPointer<QObject> alive(m_port.lifetime());
        m_port.runMacro(macro);
        // Keys typed while the macro waited must not let this key's own character through.
        if (alive)
            m_swallowChar = true;
    }
}

void Keyboard::OnInterruptOutput()
{
    // Only the low byte of m_startOfEntry is sent; the ">" is shown locally and not sent.
    sendByte(char(m_options.m_startOfEntry & 0xFF));
    feed(">");
}

void Keyboard::selectionDown(int n, bool shiftUp)
{
    const int last = m_output.m_lastLine;
    // When the selection is a single line on the last line, Down removes it.
    if (m_sel.m_selStart == last && m_sel.m_selEnd == last) {
        m_sel.m_selStart = m_sel.m_selEnd = -1;
        m_port.Invalidate();
        return;
    }
    if (m_sel.m_selStart < 0)
        m_sel.m_selStart = m_sel.m_selEnd = last - 1;
    m_sel.m_selEnd = std::min(m_sel.m_selEnd + n, last);
    if (shiftUp)
        m_sel.m_selStart = m_sel.m_selEnd;
    // Scrolls so the selection sits five lines below the top.
    m_port.ScrollToLine(m_sel.m_selEnd - 5);
}

void Keyboard::selectionUp(int n, bool shiftUp)
{
    if (m_sel.m_selStart < 0)
        m_sel.m_selStart = m_sel.m_selEnd = m_output.m_lastLine;
    m_sel.m_selStart = std::max(m_sel.m_selStart - n, 2);
    if (shiftUp)
        m_sel.m_selEnd = m_sel.m_selStart;
    m_port.ScrollToLine(m_sel.m_selStart - 5);
}

bool Keyboard::commandRecall()
{
    // Columns 9 to 15 hold the prompt of a typed command line, after the time stamp.
    return m_port.findBackward(" >%;", m_sel.m_searchLine - 1, true, 9, 15);
}

bool Keyboard::FindBackward(const QByteArray &patterns, int fromLine, bool quiet, int firstCol, int lastCol)
{
    const PatternList list(patterns);
    auto hit = [&](QByteArrayView s) {
        // Columns are counted as on a time-stamped line; a line without a stamp has
        // its text nine characters further left.
        const int shift = OutputPipeline::PrefixLength(s) - 10;
        const int startCol = qMax(0, firstCol + shift), endCol = qMax(0, lastCol + shift);
        if (s.size() <= startCol)
            return false;
        // The line is cut after endCol, so the pattern is matched only within the column range.
        if (s.size() > endCol)
            s = s.first(endCol + 1);
        if (s.size() <= startCol)
            return false;
        return list.matches(s.sliced(startCol).toByteArray());
    };
    // SearchBackward walks the lines and selects the hit; the lambda decides, line by line,
    // whether a line matches.
    return FindModel::SearchBackward(m_lines, m_output.m_lastLine, m_sel, m_port, fromLine, quiet, hit);
}

} // namespace tolvek
