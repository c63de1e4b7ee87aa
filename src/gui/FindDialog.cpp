/*
 * Builds the Find dialog over a FindModel and moves values between the two. The constructor fills
 * the controls from the model's text, columns and history. Each button first copies the controls
 * back through takeValues. Find and Find Next share one handler: it runs the model's OnFind, then
 * reloads the history list while keeping the typed text. Find All hands the text to the findAll
 * callback and ends the dialog with FindAllResult. The model is held by reference, so it must
 * outlive the dialog.
 */
#include "FindDialog.h"

#include "input/FindModel.h"
#include "platform/UserPort.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace tolvek;

FindDialog::FindDialog(FindModel &model, QObject *owner, QWidget *parent)
    : QDialog(parent), m_model(model), m_text(new QComboBox(this)), m_startCol(new QLineEdit(this)),
      m_endCol(new QLineEdit(this))
{
    setWindowTitle(QStringLiteral("Find"));
    m_text->setEditable(true);
    // Typed text is not added to the list; the list only ever shows the model's history, reloaded
    // by showHistory.
    m_text->setInsertPolicy(QComboBox::NoInsert);
    m_text->setMinimumWidth(260);
    m_text->setObjectName(QStringLiteral("combo1059"));
    m_startCol->setObjectName(QStringLiteral("edit1083"));
    m_endCol->setObjectName(QStringLiteral("edit1084"));
    auto *form = new QFormLayout;
    form->addRow(m_text);
    form->addRow(QStringLiteral("Start Col"), m_startCol);
    form->addRow(QStringLiteral("End Col"), m_endCol);
    auto *buttons = new QDialogButtonBox(Qt::Vertical, this);
    m_find = buttons->addButton(QStringLiteral("&Find"), QDialogButtonBox::ActionRole);
    m_findNext = buttons->addButton(QStringLiteral("Find &Next"), QDialogButtonBox::ActionRole);
    m_findAll = buttons->addButton(QStringLiteral("Find &All"), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    m_find->setDefault(true);
    connect(m_find, &QPushButton::clicked, this, &FindDialog::onFind);
    // Find Next runs the same handler as Find, so both do the same thing here.
    connect(m_findNext, &QPushButton::clicked, this, &FindDialog::onFind);
    connect(m_findAll, &QPushButton::clicked, this, &FindDialog::onFindAll);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    if (owner)
        connect(owner, &QObject::destroyed, this, &QDialog::reject);

    // The history goes in first because showHistory rebuilds the list; the model's search text is
    // set after it.
    showHistory();
    m_text->setEditText(QString::fromLatin1(m_model.m_text));
    m_startCol->setText(QString::number(m_model.m_startCol));
    m_endCol->setText(QString::number(m_model.m_endCol));
}

void FindDialog::showHistory()
{
    // clear() also empties the edit text, so the typed text is saved and put back after the list
    // is rebuilt.
    const QString current = m_text->currentText();
    m_text->clear();
    for (const QByteArray &t : m_model.m_history)
        m_text->addItem(QString::fromLatin1(t));
    m_text->setEditText(current);
}

bool FindDialog::takeValues()
{
    bool okStart = false, okEnd = false;
    const int start = m_startCol->text().trimmed().toInt(&okStart);
    const int end = m_endCol->text().trimmed().toInt(&okEnd);
    // Both columns must parse as integers, with surrounding spaces allowed: " 12 " gives 12, while
    // "12a" or an empty field fails. Focus goes to the start field if it failed, otherwise to the
    // end field. Nothing reaches the model unless both parse.
    if (!okStart || !okEnd) {
        UserPort::instance()->messageBox(QStringLiteral("Please enter an integer."));
        (okStart ? m_endCol : m_startCol)->setFocus();
        return false;
    }
    // Characters outside Latin-1 become '?' in the model's text.
    m_model.m_text = m_text->currentText().toLatin1();
    m_model.m_startCol = start;
    m_model.m_endCol = end;
    return true;
}

void FindDialog::onFind()
{
    if (!takeValues())
        return;
    m_model.OnFind();
    // The list is reloaded after each search, so it shows whatever history OnFind leaves in the
    // model.
    showHistory();
}

void FindDialog::onFindAll()
{
    if (!takeValues())
        return;
    const QByteArray text = m_model.m_text;
    if (findAll)
        findAll(text);
    // done() with FindAllResult instead of accept(), so the caller can tell Find All from Cancel
    // (Rejected) by the result. This runs whether or not findAll is set.
    done(FindAllResult);
}
