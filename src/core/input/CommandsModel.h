#pragma once
// The Mainframe Commands dialog and its two helpers as models. The widgets only
// show these fields and call the handlers; every rule lives here.
//
// Use from the Macro Commands command:
//     HostCommandList dlg(app.m_macros, view);
//     dlg.OnInitDialog();
//     ... the user works the list: OnAdd / OnUpdate / OnDelete / OnExecute ...
//     accepted (OK, or OnExecute returned true): dlg.OnOK();  otherwise dlg.OnCancel();
#include "input/Macros.h"

#include <QByteArray>
#include <QList>
#include <QPointer>

#include <functional>

namespace tolvek {

class HostPort;

// "Macro Parameter": asks for the value of one "[name]" of a macro.
class MacroParameter {
public:
    enum : int { IDD = 152, IdPrompt = 1039, IdValue = 1027 };
    static const char *const kTitle;

    QByteArray m_prompt; // the parameter name, shown as the label
    QByteArray m_value;  // the value typed
    // The session the macro runs in: its window owns the box (null: the main window).
    QPointer<QObject> m_session;

    // Opens the box and waits for it without blocking: true on OK (m_value then
    // holds the value). Uses the installed shower (the GUI's dialog), else the user
    // port's prompt.
    QCoro::Task<bool> ask();
    // Opens the box for `parm` and returns; `answered` is called once when it closes
    // (false also when it went with its window).
    using Answered = std::function<void(bool accepted)>;
    using Shower = std::function<void(MacroParameter &parm, Answered answered)>;
    static void setShower(Shower shower); // empty restores the user port
};

// "Add/Amend Command": a key name and its command text.
class HostCommand {
public:
    enum : int { IDD = 151, IdKeystroke = 1069, IdCommand = 1067 };
    static const char *const kTitle;
    static const char *const kKeystrokeHelp;
    static const char *const kCommandHelp;
    // The drop-down list of the Keystroke box, in its order.
    static QList<QByteArray> keystrokeChoices();

    QByteArray m_key;
    QByteArray m_command;
};

// "Mainframe Commands": the sorted list of "KEY=text" lines over the macro table.
class HostCommandList {
public:
    enum : int { IDD = 150, IdList = 1061, IdAdd = 1062, IdUpdate = 1063, IdDelete = 1064, IdExecute = 1065 };
    static const char *const kTitle;
    // Shows the Add/Amend dialog on a HostCommand; true on OK.
    using CmdShower = std::function<bool(HostCommand &)>;

    HostCommandList(MacroTable &table, HostPort *session);

    // Fills the list: one line per table entry (line breaks of a text shown as backslash-n).
    void OnInitDialog();
    const QList<QByteArray> &lines() const { return m_lines; }
    // The selected list line (-1: none); the widget sets it.
    int m_selected = -1;
    QByteArray selectedLine() const;

    // Each returns true when it changed the list (false: cancelled or nothing to act on).
    bool OnAdd(const CmdShower &show);
    bool OnUpdate(const CmdShower &show);
    bool OnDelete();
    // Runs the selected line's text in the session; true: the dialog ends as with OK.
    // Without a session (or once it closed) nothing runs and the dialog stays.
    bool OnExecute();
    // Execute has a session to run in; otherwise the button is greyed with kNoSessionTip.
    bool canExecute() const { return m_hostPort && m_viewAlive; }
    static const char *const kNoSessionTip;
    // How the dialog ended: OK (and Execute) saves the table, anything else reloads it.
    void OnOK();
    void OnCancel();

    // Sorted insert (letter case ignored, as a sorted list box); returns the index.
    int addLine(const QByteArray &line);
    // Index of the list line for `key` (-1: none).
    int findKey(const QByteArray &key) const;

    // Key and text of a list line: split at its first "="; false without one.
    static bool splitLine(const QByteArray &line, QByteArray &key, QByteArray &text);

private:
    void removeLine(int index);

    MacroTable &m_table;
    const MacroTable m_tableBefore; // what Cancel goes back to
    HostPort *m_hostPort;
    QPointer<QObject> m_viewAlive; // the session may close while the dialog is open
    QList<QByteArray> m_lines;
};

} // namespace tolvek
