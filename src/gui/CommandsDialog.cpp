/*
 * Provides widgets over the command-table models. HostCommandDialog edits one HostCommand,
 * MacroParameterDialog asks for one macro parameter, and CommandsDialog lists the HostCommandList
 * and passes each button to it. Editing a line never blocks: cmdShower opens an Add/Amend dialog
 * on a heap copy and hands the edited command back on OK only. The model is then called again to
 * apply it, and the list is rebuilt. ShowMacroCommands and InstallMacroParmDialog open their
 * dialogs without waiting, and each ties its model or answer callback to its dialog's lifetime.
 */
#include "CommandsDialog.h"

#include "app/Application.h"
#include "SessionWidget.h"
#include "session/Session.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <utility>

using namespace tolvek;

namespace {
QString latin1(const QByteArray &b) { return QString::fromLatin1(b); }
QString latin1(const char *s) { return QString::fromLatin1(s); }
} // namespace

// ---- Add/Amend Command

HostCommandDialog::HostCommandDialog(HostCommand &model, QWidget *parent)
    : QDialog(parent), m_model(model), m_key(new QComboBox(this)), m_command(new QLineEdit(this))
{
    setWindowTitle(latin1(HostCommand::kTitle));
    m_key->setEditable(true);
    // NoInsert keeps typed keystrokes out of the choice list; the typed text is still read back
    // through currentText.
    m_key->setInsertPolicy(QComboBox::NoInsert);
    m_key->setObjectName(QStringLiteral("c%1").arg(HostCommand::IdKeystroke));
    for (const QByteArray &k : HostCommand::keystrokeChoices())
        m_key->addItem(latin1(k));
    m_key->setEditText(latin1(model.m_key));
    m_command->setObjectName(QStringLiteral("c%1").arg(HostCommand::IdCommand));
    m_command->setText(latin1(model.m_command));
    m_command->setMinimumWidth(420);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Keystroke"), m_key);
    form->addRow(QString(), new QLabel(latin1(HostCommand::kKeystrokeHelp), this));
    form->addRow(QStringLiteral("Command"), m_command);
    auto *help = new QLabel(latin1(HostCommand::kCommandHelp), this);
    help->setWordWrap(true);
    form->addRow(QString(), help);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void HostCommandDialog::accept()
{
    // An editable combo's currentText is its edit text, so a keystroke not among the choices is
    // kept.
    m_model.m_key = m_key->currentText().toLatin1();
    m_model.m_command = m_command->text().toLatin1();
    QDialog::accept();
}

// ---- Macro Parameter

MacroParameterDialog::MacroParameterDialog(MacroParameter &model, QWidget *parent)
    : QDialog(parent), m_model(model), m_value(new QLineEdit(this))
{
    setWindowTitle(latin1(MacroParameter::kTitle));
    auto *prompt = new QLabel(latin1(model.m_prompt), this);
    prompt->setObjectName(QStringLiteral("c%1").arg(MacroParameter::IdPrompt));
    m_value->setObjectName(QStringLiteral("c%1").arg(MacroParameter::IdValue));
    m_value->setText(latin1(model.m_value));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(m_value);
    layout->addWidget(buttons);
}

void MacroParameterDialog::accept()
{
    // The value reaches the model before accept emits finished, so the answer handler in
    // InstallMacroParmDialog sees it when it reports true.
    m_model.m_value = m_value->text().toLatin1();
    QDialog::accept();
}

// ---- Mainframe Commands

CommandsDialog::CommandsDialog(HostCommandList &model, QWidget *parent)
    : QDialog(parent), m_model(model), m_list(new QListWidget(this))
{
    setWindowTitle(latin1(HostCommandList::kTitle));
    m_list->setObjectName(QStringLiteral("c%1").arg(HostCommandList::IdList));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setMinimumWidth(460);
    cmdShower = [this](const HostCommand &offered, const CmdAnswered &answered) {
        // A heap copy, because the dialog opened without waiting outlives this call and the
        // caller's argument; the dialog's destroyed signal deletes it.
        auto *cmd = new HostCommand(offered);
        auto *dlg = new HostCommandDialog(*cmd, this);
        // The command edited stays until the dialog's widgets are gone.
        connect(dlg, &QObject::destroyed, [cmd] { delete cmd; });
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        // answered is copied into the slot so it can run after onAdd or onUpdate has returned;
        // Cancel never calls it.
        connect(dlg, &QDialog::accepted, this, [cmd, answered] { answered(*cmd); });
        dlg->open();
    };

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_add = new QPushButton(QStringLiteral("Add"), this);
    m_update = new QPushButton(QStringLiteral("Update"), this);
    m_delete = new QPushButton(QStringLiteral("Delete"), this);
    m_execute = new QPushButton(QStringLiteral("Execute"), this);
    ok->setDefault(true);
    ok->setObjectName(QStringLiteral("c1"));
    cancel->setObjectName(QStringLiteral("c2"));
    m_add->setObjectName(QStringLiteral("c%1").arg(HostCommandList::IdAdd));
    m_update->setObjectName(QStringLiteral("c%1").arg(HostCommandList::IdUpdate));
    m_delete->setObjectName(QStringLiteral("c%1").arg(HostCommandList::IdDelete));
    m_execute->setObjectName(QStringLiteral("c%1").arg(HostCommandList::IdExecute));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_add, &QPushButton::clicked, this, &CommandsDialog::onAdd);
    connect(m_update, &QPushButton::clicked, this, &CommandsDialog::onUpdate);
    connect(m_delete, &QPushButton::clicked, this, &CommandsDialog::onDelete);
    connect(m_execute, &QPushButton::clicked, this, &CommandsDialog::onExecute);
    // Keeps the model's m_selected in step with the list row; refill blocks this while it
    // rebuilds.
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { syncSelection(); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { onUpdate(); });

    auto *side = new QVBoxLayout;
    for (QPushButton *b : {ok, cancel, m_add, m_update, m_delete, m_execute})
        side->addWidget(b);
    side->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(side);

    m_model.OnInitDialog();
    refill();
}

// Finds a button by its c<id> object name (OK is c1, Cancel c2); null for an id no child has.
QPushButton *CommandsDialog::button(int id) const { return findChild<QPushButton *>(QStringLiteral("c%1").arg(id)); }

void CommandsDialog::refill()
{
    // Blocked so clear and setCurrentRow don't write in-between rows back into m_selected;
    // updateButtons is called directly instead.
    const QSignalBlocker block(m_list);
    m_list->clear();
    for (const QByteArray &line : m_model.lines())
        m_list->addItem(latin1(line));
    m_list->setCurrentRow(m_model.m_selected);
    updateButtons();
}

void CommandsDialog::syncSelection()
{
    m_model.m_selected = m_list->currentRow();
    updateButtons();
}

void CommandsDialog::updateButtons()
{
    // Update and Delete need a selected line containing '='; Execute also needs canExecute, and
    // the tooltip gives the reason when that fails.
    const bool usable = m_model.selectedLine().contains('=');
    m_update->setEnabled(usable);
    m_delete->setEnabled(usable);
    const bool canRun = m_model.canExecute();
    m_execute->setEnabled(usable && canRun);
    m_execute->setToolTip(canRun ? QString() : latin1(HostCommandList::kNoSessionTip));
}

// The model asks its question synchronously: the dialog is opened on what the model
// offers, and the model is given the answer once the user has given it.
void CommandsDialog::onAdd()
{
    if (!cmdShower)
        return;
    // Opened on an empty command; on OK, OnAdd gets a callback that copies the answer in and
    // returns true, and the list is rebuilt only when OnAdd returns true.
    cmdShower(HostCommand(), [this](const HostCommand &answer) {
        if (m_model.OnAdd([&answer](HostCommand &cmd) {
                cmd = answer;
                return true;
            }))
            refill();
    });
}

void CommandsDialog::onUpdate()
{
    // What the model offers for the selected line, without changing anything.
    std::optional<HostCommand> offered;
    m_model.OnUpdate([&offered](HostCommand &cmd) {
        offered = cmd;
        // The false return is what keeps OnUpdate from applying anything; if it never calls back,
        // offered stays empty and no dialog opens.
        return false;
    });
    if (!offered || !cmdShower)
        return;
    cmdShower(*offered, [this](const HostCommand &answer) {
        // The second OnUpdate call applies the answer, this time returning true.
        if (m_model.OnUpdate([&answer](HostCommand &cmd) {
                cmd = answer;
                return true;
            }))
            refill();
    });
}

void CommandsDialog::onDelete()
{
    // Rebuilt only when OnDelete returns true.
    if (m_model.OnDelete())
        refill();
}

void CommandsDialog::onExecute()
{
    // The macro is started and runs on from the event loop: the dialog closes at once.
    if (m_model.OnExecute())
        accept();
}

void CommandsDialog::accept()
{
    // OnOK's result is not checked: the dialog closes either way.
    m_model.OnOK();
    QDialog::accept();
}

void CommandsDialog::reject()
{
    m_model.OnCancel();
    QDialog::reject();
}

// ---- entry points

CommandsDialog *tolvek::ShowMacroCommands(Application &app, Session *view, QWidget *parent)
{
    // view may be null; the model gets it as it is.
    auto *model = new HostCommandList(app.m_macros, view);
    auto *dlg = new CommandsDialog(*model, parent);
    // The model keeps the table's state from before until the dialog's widgets are gone.
    QObject::connect(dlg, &QObject::destroyed, [model] { delete model; });
    // Closing deletes the dialog, and its destroyed signal then deletes the model, so the model
    // outlives every widget that refers to it.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->open();
    return dlg;
}

void tolvek::InstallMacroParmDialog(QWidget *parent)
{
    // The QPointer turns null if parent is deleted before a macro asks; window is then null and
    // the dialog has no parent.
    const QPointer<QWidget> owner(parent);
    MacroParameter::setShower([owner](MacroParameter &parm, MacroParameter::Answered answered) {
        // The box belongs to the macro's session window, so it closes with the session.
        QWidget *window = owner.data();
        // Stays with owner unless the parameter's session is a Session whose frontend is a
        // SessionWidget.
        if (auto *view = qobject_cast<Session *>(parm.m_session.data())) {
            if (auto *screen = dynamic_cast<SessionWidget *>(view->frontend()))
                window = screen;
        }
        auto *dlg = new MacroParameterDialog(parm, window);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        // Answered once: by its buttons, or as cancelled when its window takes it along.
        auto pending = std::make_shared<MacroParameter::Answered>(std::move(answered));
        // finished covers OK and Cancel; answered gets true only for Accepted.
        QObject::connect(dlg, &QDialog::finished, [pending](int result) {
            if (const MacroParameter::Answered done = std::exchange(*pending, nullptr))
                done(result == QDialog::Accepted);
        });
        // After finished has run, pending is already null and nothing happens here; only a dialog
        // destroyed unfinished answers false.
        QObject::connect(dlg, &QObject::destroyed, [pending] {
            // The macro goes on from the event loop, not inside the closing window.
            if (MacroParameter::Answered done = std::exchange(*pending, nullptr))
                QMetaObject::invokeMethod(
                        qApp, [done] { done(false); }, Qt::QueuedConnection);
        });
        dlg->open();
    });
}
