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
class CTolvekApp;
class CTolvekView;
} // namespace tolvek

// "Add/Amend Command": Keystroke (editable combo with the usual keys) and Command.
class CCmdDialog : public QDialog {
    Q_OBJECT
public:
    explicit CCmdDialog(tolvek::CCmd &model, QWidget *parent = nullptr);
    void accept() override;

    QComboBox *keystroke() const { return m_key; }
    QLineEdit *command() const { return m_command; }

private:
    tolvek::CCmd &m_model;
    QComboBox *m_key;
    QLineEdit *m_command;
};

// "Macro Parameter": the parameter name and an edit for its value.
class CMacroParmDialog : public QDialog {
    Q_OBJECT
public:
    explicit CMacroParmDialog(tolvek::CMacroParm &model, QWidget *parent = nullptr);
    void accept() override;

    QLineEdit *value() const { return m_value; }

private:
    tolvek::CMacroParm &m_model;
    QLineEdit *m_value;
};

// "Mainframe Commands": the sorted list and OK, Cancel, Add, Update, Delete, Execute.
// accept() saves the table (OK, Execute); reject() reloads it from the file.
class CCommandsDialog : public QDialog {
    Q_OBJECT
public:
    explicit CCommandsDialog(tolvek::CCommands &model, QWidget *parent = nullptr);
    void accept() override;
    void reject() override;

    QListWidget *list() const { return m_list; }
    QPushButton *button(int id) const;

    // Opens the Add/Amend dialog on `offered` without waiting (tests replace it);
    // `answered` gets the command on OK only.
    using CmdAnswered = std::function<void(const tolvek::CCmd &cmd)>;
    std::function<void(const tolvek::CCmd &offered, const CmdAnswered &answered)> cmdShower;

private:
    void refill();
    void syncSelection();
    void updateButtons();
    void onAdd();
    void onUpdate();
    void onDelete();
    void onExecute();

    tolvek::CCommands &m_model;
    QListWidget *m_list;
    QPushButton *m_add, *m_update, *m_delete, *m_execute;
};

class CCommandsDialog;
namespace tolvek {
// Command 32800 "Macro Commands": the dialog over the application's macro table,
// executing in `view` (may be null: Execute then only closes the dialog). Opens it
// without waiting; it is deleted when closed.
CCommandsDialog *ShowMacroCommands(CTolvekApp &app, CTolvekView *view, QWidget *parent);
// Macro parameters are asked with CMacroParmDialog from now on: opened without
// waiting, owned by the macro's session window (`parent` when there is none).
void InstallMacroParmDialog(QWidget *parent);
} // namespace tolvek
