#include "CommandsDialog.h"

#include "app/CTolvekApp.h"
#include "SessionWidget.h"
#include "session/CTolvekView.h"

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

CCmdDialog::CCmdDialog(CCmd &model, QWidget *parent)
    : QDialog(parent), m_model(model), m_key(new QComboBox(this)), m_command(new QLineEdit(this))
{
    setWindowTitle(latin1(CCmd::kTitle));
    m_key->setEditable(true);
    m_key->setInsertPolicy(QComboBox::NoInsert);
    m_key->setObjectName(QStringLiteral("c%1").arg(CCmd::IdKeystroke));
    for (const QByteArray &k : CCmd::keystrokeChoices())
        m_key->addItem(latin1(k));
    m_key->setEditText(latin1(model.m_strKey));
    m_command->setObjectName(QStringLiteral("c%1").arg(CCmd::IdCommand));
    m_command->setText(latin1(model.m_strCommand));
    m_command->setMinimumWidth(420);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Keystroke"), m_key);
    form->addRow(QString(), new QLabel(latin1(CCmd::kKeystrokeHelp), this));
    form->addRow(QStringLiteral("Command"), m_command);
    auto *help = new QLabel(latin1(CCmd::kCommandHelp), this);
    help->setWordWrap(true);
    form->addRow(QString(), help);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void CCmdDialog::accept()
{
    m_model.m_strKey = m_key->currentText().toLatin1();
    m_model.m_strCommand = m_command->text().toLatin1();
    QDialog::accept();
}

// ---- Macro Parameter

CMacroParmDialog::CMacroParmDialog(CMacroParm &model, QWidget *parent)
    : QDialog(parent), m_model(model), m_value(new QLineEdit(this))
{
    setWindowTitle(latin1(CMacroParm::kTitle));
    auto *prompt = new QLabel(latin1(model.m_strPrompt), this);
    prompt->setObjectName(QStringLiteral("c%1").arg(CMacroParm::IdPrompt));
    m_value->setObjectName(QStringLiteral("c%1").arg(CMacroParm::IdValue));
    m_value->setText(latin1(model.m_strValue));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(m_value);
    layout->addWidget(buttons);
}

void CMacroParmDialog::accept()
{
    m_model.m_strValue = m_value->text().toLatin1();
    QDialog::accept();
}

// ---- Mainframe Commands

CCommandsDialog::CCommandsDialog(CCommands &model, QWidget *parent)
    : QDialog(parent), m_model(model), m_list(new QListWidget(this))
{
    setWindowTitle(latin1(CCommands::kTitle));
    m_list->setObjectName(QStringLiteral("c%1").arg(CCommands::IdList));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setMinimumWidth(460);
    cmdShower = [this](const CCmd &offered, const CmdAnswered &answered) {
        auto *cmd = new CCmd(offered);
        auto *dlg = new CCmdDialog(*cmd, this);
        // The command edited stays until the dialog's widgets are gone.
        connect(dlg, &QObject::destroyed, [cmd] { delete cmd; });
        dlg->setAttribute(Qt::WA_DeleteOnClose);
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
    m_add->setObjectName(QStringLiteral("c%1").arg(CCommands::IdAdd));
    m_update->setObjectName(QStringLiteral("c%1").arg(CCommands::IdUpdate));
    m_delete->setObjectName(QStringLiteral("c%1").arg(CCommands::IdDelete));
    m_execute->setObjectName(QStringLiteral("c%1").arg(CCommands::IdExecute));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_add, &QPushButton::clicked, this, &CCommandsDialog::onAdd);
    connect(m_update, &QPushButton::clicked, this, &CCommandsDialog::onUpdate);
    connect(m_delete, &QPushButton::clicked, this, &CCommandsDialog::onDelete);
    connect(m_execute, &QPushButton::clicked, this, &CCommandsDialog::onExecute);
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

QPushButton *CCommandsDialog::button(int id) const
{
    return findChild<QPushButton *>(QStringLiteral("c%1").arg(id));
}

void CCommandsDialog::refill()
{
    const QSignalBlocker block(m_list);
    m_list->clear();
    for (const QByteArray &line : m_model.lines())
        m_list->addItem(latin1(line));
    m_list->setCurrentRow(m_model.m_iSel);
    updateButtons();
}

void CCommandsDialog::syncSelection()
{
    m_model.m_iSel = m_list->currentRow();
    updateButtons();
}

void CCommandsDialog::updateButtons()
{
    const bool usable = m_model.selectedLine().contains('=');
    m_update->setEnabled(usable);
    m_delete->setEnabled(usable);
    m_execute->setEnabled(usable);
}

// The model asks its question synchronously: the dialog is opened on what the model
// offers, and the model is given the answer once the user has given it.
void CCommandsDialog::onAdd()
{
    if (!cmdShower)
        return;
    cmdShower(CCmd(), [this](const CCmd &answer) {
        if (m_model.OnAdd([&answer](CCmd &cmd) { cmd = answer; return true; }))
            refill();
    });
}

void CCommandsDialog::onUpdate()
{
    // What the model offers for the selected line, without changing anything.
    std::optional<CCmd> offered;
    m_model.OnUpdate([&offered](CCmd &cmd) {
        offered = cmd;
        return false;
    });
    if (!offered || !cmdShower)
        return;
    cmdShower(*offered, [this](const CCmd &answer) {
        if (m_model.OnUpdate([&answer](CCmd &cmd) { cmd = answer; return true; }))
            refill();
    });
}

void CCommandsDialog::onDelete()
{
    if (m_model.OnDelete())
        refill();
}

void CCommandsDialog::onExecute()
{
    // The macro is started and runs on from the event loop: the dialog closes at once.
    if (m_model.OnExecute())
        accept();
}

void CCommandsDialog::accept()
{
    m_model.OnOK();
    QDialog::accept();
}

void CCommandsDialog::reject()
{
    m_model.OnCancel();
    QDialog::reject();
}

// ---- entry points

CCommandsDialog *tolvek::ShowMacroCommands(CTolvekApp &app, CTolvekView *view, QWidget *parent)
{
    auto *model = new CCommands(app.m_mapMacros, view);
    auto *dlg = new CCommandsDialog(*model, parent);
    // The model keeps the table's state from before until the dialog's widgets are gone.
    QObject::connect(dlg, &QObject::destroyed, [model] { delete model; });
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->open();
    return dlg;
}

void tolvek::InstallMacroParmDialog(QWidget *parent)
{
    const QPointer<QWidget> owner(parent);
    CMacroParm::setShower([owner](CMacroParm &parm, CMacroParm::Answered answered) {
        // The box belongs to the macro's session window, so it closes with the session.
        QWidget *window = owner.data();
        if (auto *view = qobject_cast<CTolvekView *>(parm.m_session.data())) {
            if (auto *screen = dynamic_cast<SessionWidget *>(view->frontend()))
                window = screen;
        }
        auto *dlg = new CMacroParmDialog(parm, window);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        // Answered once: by its buttons, or as cancelled when its window takes it along.
        auto pending = std::make_shared<CMacroParm::Answered>(std::move(answered));
        QObject::connect(dlg, &QDialog::finished, [pending](int result) {
            if (const CMacroParm::Answered done = std::exchange(*pending, nullptr))
                done(result == QDialog::Accepted);
        });
        QObject::connect(dlg, &QObject::destroyed, [pending] {
            // The macro goes on from the event loop, not inside the closing window.
            if (CMacroParm::Answered done = std::exchange(*pending, nullptr))
                QMetaObject::invokeMethod(qApp, [done] { done(false); }, Qt::QueuedConnection);
        });
        dlg->open();
    });
}
