#pragma once
// Key-bound macros: the application's macro table (key name -> text) kept in
// section "Macro3" of TOLVEK.INI, the expansion of user id, password and
// hexadecimal codes, and the runner that asks for bracketed parameters and sends
// the text to the host as command lines plus an unfinished, typed last line.
//
// A profile value is one line, so texts are stored with their line feeds written
// as the two characters backslash and "n" (the runner splits on both the same
// way) and carriage returns as the code "$0X0D$" (which the expansion turns back).
#include <QByteArray>
#include <QMap>
#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tolvek {

class HostPort;

using MacroTable = QMap<QByteArray, QByteArray>;

namespace Macros {
constexpr int kSlots = 30;        // "Macro0" .. "Macro29" are read back
constexpr int kDefaultSlots = 14; // slots with a built-in default (12 and 13 are empty)
constexpr int kValueBuffer = 300; // read buffer: at most 299 characters are kept
inline constexpr char kFile[] = "TOLVEK.INI";
inline constexpr char kSection[] = "Macro3";
inline constexpr char kTooMany[] = "Sorry only 30 macros supported - later macros will not be saved";

// Key of a slot: "Macro" + number.
QByteArray slotKey(int slot);
// Built-in default value ("KEY=text") of a slot; empty for slots without one.
QByteArray BuiltInDefault(int slot);
// A stored value ("KEY=text!", "%%", ...) into key and text; false when it holds no entry.
bool ParseSlotValue(QByteArray value, QByteArray &key, QByteArray &text);
// A text as one line: line feeds as backslash-n, carriage returns as "$0X0D$";
// the runner treats both forms the same.
QByteArray EscapeLineBreaks(const QByteArray &text);
// The value written for an entry: key, "=", text (line breaks escaped) and "!".
QByteArray FormatEntry(const QByteArray &key, const QByteArray &text);
} // namespace Macros

// Fills `table` from TOLVEK.INI; the table is not cleared first, a later slot with
// the same key wins.
void LoadMacros(MacroTable &table);
// Writes `table` to TOLVEK.INI in its own (sorted) order, then "%%" up to slot 29.
// More than 30 entries: the message once; the extra ones are written but never read.
// Returns false when the file could not be written.
bool SaveMacros(const MacroTable &table);

// "$USERID$" and "$PASSWORD$" (first occurrence of each) from the logon statement
// `startArg` (user "/" password...), then the "$0Xnn$" / "$0xnn$" codes.
QByteArray ExpandMacro(const QByteArray &text, const QByteArray &startArg);
// The same with the application's start argument of the session.
QByteArray ExpandMacro(const HostPort &host, const QByteArray &text);
// Two hexadecimal digits -> one character; "!errorlen-..!" or "!errordig-..!" otherwise.
QByteArray HexPairToChar(const QByteArray &s);

// Asks for one parameter without blocking: `prompt` is the name between the
// brackets; the answer is the value, or nullopt when the user cancels.
using MacroParmAsker = std::function<QCoro::Task<std::optional<QByteArray>>(QByteArray prompt)>;
// Replaces every "[name]" by the answer to it, left to right; nullopt when an answer
// was cancelled. Without an asker the Macro Parameter box asks.
QCoro::Task<std::optional<QByteArray>> FillMacroParameters(QByteArray text, MacroParmAsker ask = {});
// The default asker: the Macro Parameter box (MacroParameter), owned by the window of
// `session` when given.
QCoro::Task<std::optional<QByteArray>> AskMacroParameter(QByteArray prompt, QObject *session = nullptr);

// Expands `text`, asks for its parameters, sends each complete line with
// SendTypedStatement (line feed appended, waiting for the prompt) and types the
// unfinished tail without a line end (into the console input line where there is one). Text up to a line's first ">" (a prompt
// copied from the screen) is not sent. False when a parameter was cancelled
// (nothing sent) or the session went away during a wait.
// A coroutine: it goes on from the event loop after each answer and prompt.
QCoro::Task<bool> RunMacro(HostPort &host, QByteArray text, MacroParmAsker ask = {});

// Host text typed as it stands (a line sent again from the screen, a recalled
// command, a reference built from a listing): nothing is expanded and no parameter
// is asked for. Line feeds end complete lines, sent and waited for; the tail is
// typed without a line end; text up to a line's first ">" is not sent, as with
// RunMacro. False when the session went away during a wait.
QCoro::Task<bool> SendLiteral(HostPort &host, QByteArray text);

} // namespace tolvek
