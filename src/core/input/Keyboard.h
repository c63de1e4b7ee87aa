#pragma once
// A session's keyboard: typed characters go to the host one byte each (echoed
// locally when LocalEcho is on), editing keys move text between the current line
// and the text right of the cursor, the arrow and page keys move the line
// selection, Up recalls an earlier command line, and key combinations bound in
// the macro table run their macro. Where the session edits a console input line,
// typing and the editing keys go to that line instead and Enter sends it whole.
// Keys arrive as the toolkit names them (Qt key
// codes), so the component runs without a window.
#include "input/HostPort.h"
#include "input/Macros.h"

#include <QByteArray>
#include <QtCore/qnamespace.h>

namespace tolvek {

class InputLine;
class Options;
class LineStore;
class OutputPipeline;
class SelectionModel;

class Keyboard {
public:
    Keyboard(KeyboardPort &port, const LineStore &lines, OutputPipeline &output, SelectionModel &selection,
             const Options &options, const MacroTable &macros);

    // One key press: the key-down handling, then each character the key typed
    // (keys that type nothing on the host's side, such as Delete, type nothing here).
    void keyPress(int key, Qt::KeyboardModifiers mods, const QByteArray &text);

    // The character handler: one typed byte.
    void OnChar(char c);
    // The key-down handler.
    void OnKeyDown(int key, Qt::KeyboardModifiers mods);
    // Interrupt Output: the start-of-entry byte m_startOfEntry, then ">" on the screen.
    void OnInterruptOutput();

    // Macro key name of a key press ("F1".."F12" are looked up by OnKeyDown itself):
    // "CTRL+" + key character, "CTRL+@", "WINDOW+" + key character; empty when none applies.
    static QByteArray ctrlKeyName(int key, Qt::KeyboardModifiers mods);
    static QByteArray altKeyName(int key, Qt::KeyboardModifiers mods);
    // The platform virtual-key code of a Qt key on a US layout (0 when it has none).
    static int virtualKey(int key, Qt::KeyboardModifiers mods);

    // Buffer search from `fromLine` (below 0: the newest line) down to line 11, then
    // once more from the newest line; a hit becomes the selection and the search line.
    // Columns are counted as on a time-stamped line (lines without a stamp shift).
    bool FindBackward(const QByteArray &patterns, int fromLine, bool quiet, int startCol, int endCol);
    // Types text as keyboard input: each byte sent, and echoed when LocalEcho is on.
    void typeBytes(const QByteArray &text);

    bool m_swallowChar = false;

private:
    // A key on the console input line; the line is the session's.
    void lineKeyPress(InputLine &line, int key, Qt::KeyboardModifiers mods, const QByteArray &text);
    // The selected line's text, without its marker, time stamp and prompt.
    QByteArray selectedLineText(int sel) const;
    void sendByte(char c);
    void feed(const QByteArray &text);
    void selectionDown(int n, bool shiftUp);
    void selectionUp(int n, bool shiftUp);
    bool commandRecall();
    bool lookup(const QByteArray &name, QByteArray &text);
    // The macro bound to the key's Ctrl or Alt name, if any (sets m_swallowChar when found).
    void lookupCombination(int key, Qt::KeyboardModifiers mods, QByteArray &macro);
    KeyboardPort &m_port;
    const LineStore &m_lines;
    OutputPipeline &m_output;
    SelectionModel &m_sel;
    const Options &m_options;
    const MacroTable &m_macros;
};

} // namespace tolvek
