#pragma once
// The Mainframe Commands dialog, its Add/Amend Command dialog and the Macro
// Parameter dialog: thin widgets over the models in input/CommandsModel.h.
#include "input/CommandsModel.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tolvek {
class Application;
class Session;
} // namespace tolvek

// "Add/Amend Command": Keystroke (editable combo with the usual keys) and Command.
class HostCommandDialog : public QDialog {
    Q_OBJECT
public:
    explicit HostCommandDialog(tolvek::HostCommand &model, QWidget *parent = nullptr);
    void accept() override;

    QComboBox *keystroke() const { return m_key; }
    QLineEdit *command() const { return m_command; }

private:
    tolvek::HostCommand &m_model;
    QComboBox *m_key;
    QLineEdit *m_command;
};

// "Macro Parameter": the parameter name and an edit for its value.
class MacroParameterDialog : public QDialog {
    Q_OBJECT
public:
    explicit MacroParameterDialog(tolvek::MacroParameter &model, QWidget *parent = nullptr);
    void accept() override;

    QLineEdit *value() const { return m_value; }

private:
    tolvek::MacroParameter &m_model;
    QLineEdit *m_value;
};

// "Mainframe Commands": the sorted list and OK, Cancel, Add, Update, Delete, Execute.
// accept() saves the table (OK, Execute); reject() reloads it from the file.
class CommandsDialog : public QDialog {
    Q_OBJECT
public:
    explicit CommandsDialog(tolvek::HostCommandList &model, QWidget *parent = nullptr);
    void accept() override;
    void reject() override;

    QListWidget *list() const { return m_list; }
    QPushButton *button(int id) const;

    // Opens the Add/Amend dialog on `offered` without waiting (tests replace it);
    // `answered` gets the command on OK only.
    using CmdAnswered = std::function<void(const tolvek::HostCommand &cmd)>;
    std::function<void(const tolvek::HostCommand &offered, const CmdAnswered &answered)> cmdShower;

private:
    void refill();
    void syncSelection();
    void updateButtons();
    void onAdd();
    void onUpdate();
    void onDelete();
    void onExecute();

    tolvek::HostCommandList &m_model;
    QListWidget *m_list;
    QPushButton *m_add, *m_update, *m_delete, *m_execute;
};

class CommandsDialog;
namespace tolvek {
// Command 32800 "Macro Commands": the dialog over the application's macro table,
// executing in `view` (may be null: Execute then only closes the dialog). Opens it
// without waiting; it is deleted when closed.
CommandsDialog *ShowMacroCommands(Application &app, Session *view, QWidget *parent);
// Macro parameters are asked with MacroParameterDialog from now on: opened without
// waiting, owned by the macro's session window (`parent` when there is none).
void InstallMacroParmDialog(QWidget *parent);
} // namespace tolvek
