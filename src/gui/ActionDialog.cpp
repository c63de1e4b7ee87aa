/*
 * Shows an ActionModel's line, file and host fields in three edits, after the model's OnInitDialog
 * has filled them. The accept button writes the edits back as Latin-1, and the model's OnOK
 * decides whether the dialog closes. Cancel rejects without touching the model. The unique_ptr
 * constructor delegates to the reference one, so the dialog works on the same object it then keeps
 * alive in m_owned.
 */
#include "ActionDialog.h"

#include "automation/ActionModel.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace tolvek;

ActionDialog::ActionDialog(ActionModel &model, QWidget *parent)
    : QDialog(parent), m_model(model), m_line(new QLineEdit(this)), m_file(new QLineEdit(this)),
      m_host(new QLineEdit(this))
{
    setWindowTitle(QStringLiteral("Action"));
    m_line->setObjectName(QStringLiteral("edit1000"));
    m_file->setObjectName(QStringLiteral("edit1080"));
    m_host->setObjectName(QStringLiteral("edit1081"));
    m_line->setMinimumWidth(560);
    auto *form = new QFormLayout;
    form->addRow(m_line);
    form->addRow(QStringLiteral("File"), m_file);
    form->addRow(QString(), m_host);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *open = buttons->addButton(QStringLiteral("Open File in Ravelin"), QDialogButtonBox::AcceptRole);
    open->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &ActionDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // OnInitDialog runs before the edits are loaded, so whatever it puts in the model's fields is
    // what the user first sees.
    m_model.OnInitDialog();
    m_line->setText(QString::fromLatin1(m_model.m_line));
    m_file->setText(QString::fromLatin1(m_model.m_file));
    m_host->setText(QString::fromLatin1(m_model.m_host));
}

ActionDialog::ActionDialog(std::unique_ptr<ActionModel> model, QWidget *parent) : ActionDialog(*model, parent)
{
    // m_model was bound to *model before this move; moving the unique_ptr leaves the object where
    // it is, so the reference stays valid while the dialog exists.
    m_owned = std::move(model);
}

ActionDialog::~ActionDialog() = default;

void ActionDialog::accept()
{
    m_model.m_line = m_line->text().toLatin1();
    m_model.m_file = m_file->text().toLatin1();
    m_model.m_host = m_host->text().toLatin1();
    // When OnOK returns false the dialog stays open with the user's edits as typed.
    if (m_model.OnOK())
        QDialog::accept();
}
