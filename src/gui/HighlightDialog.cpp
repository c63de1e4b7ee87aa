/*
 * Edits a LineFilters::Form through a filter checkbox and three unwrapped plain-text lists,
 * converting between the form's CR LF text and the editors' LF lines. The constructor fills the
 * widgets from the caller's form, which it holds by reference. accept() builds a fresh Form from
 * the widgets and runs LineFilters::checkForm on it. Only when that returns an empty string does
 * it overwrite the caller's form and close; a refusal is shown in a message box and leaves both
 * the dialog and the caller's form as they were.
 */
#include "HighlightDialog.h"

#include "platform/UserPort.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace tolvek;

namespace {
// The edit boxes end lines with LF; the lists are counted and kept with CR LF.
QByteArray fromEdit(const QPlainTextEdit *e) { return e->toPlainText().toLatin1().replace("\n", "\r\n"); }
// Copies first because replace() works in place and the argument is const; "a\r\nb" becomes
// "a\nb", while a lone CR is left as it is.
QString toEdit(const QByteArray &text)
{
    QByteArray t = text;
    return QString::fromLatin1(t.replace("\r\n", "\n"));
}
} // namespace

HighlightDialog::HighlightDialog(LineFilters::Form &form, QWidget *parent)
    : QDialog(parent), m_form(form), m_filterOn(new QCheckBox(QStringLiteral("Filter Text - ; separated"), this)),
      m_filter(new QPlainTextEdit(this)), m_warning(new QPlainTextEdit(this)), m_good(new QPlainTextEdit(this))
{
    setWindowTitle(QStringLiteral("HighLight and Filter Text"));
    m_filterOn->setObjectName(QStringLiteral("check1029"));
    m_filter->setObjectName(QStringLiteral("edit1024"));
    m_warning->setObjectName(QStringLiteral("edit1030"));
    m_good->setObjectName(QStringLiteral("edit1028"));
    // Without wrapping, each list item shows on one screen line; Tab moves to the next box instead
    // of typing a tab into a list.
    for (QPlainTextEdit *e : {m_filter, m_warning, m_good}) {
        e->setLineWrapMode(QPlainTextEdit::NoWrap);
        e->setTabChangesFocus(true);
    }
    auto *grid = new QGridLayout;
    grid->addWidget(m_filterOn, 0, 0);
    grid->addWidget(m_filter, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Highlight Warning Text - ; separated"), this), 0, 1);
    grid->addWidget(m_warning, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Highlight Good Text - ; separated"), this), 0, 2);
    grid->addWidget(m_good, 1, 2);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &HighlightDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);

    // Any nonzero stored value counts as ticked.
    m_filterOn->setChecked(m_form.m_filterOn != 0);
    m_filter->setPlainText(toEdit(m_form.filter));
    m_warning->setPlainText(toEdit(m_form.highlight1));
    m_good->setPlainText(toEdit(m_form.highlight2));
}

void HighlightDialog::accept()
{
    // The values are given in the member order of Form: filter, the warning list, the good list,
    // then the switch.
    LineFilters::Form edited{fromEdit(m_filter), fromEdit(m_warning), fromEdit(m_good), m_filterOn->isChecked()};
    // An empty result means the form is accepted; any other text is the reason shown to the user.
    const QString refusal = LineFilters::checkForm(edited);
    if (!refusal.isEmpty()) {
        UserPort::instance()->messageBox(refusal);
        return;
    }
    // Reached only after a passed check, so Cancel or a refusal never changes what the caller sees
    // in m_form.
    m_form = edited;
    QDialog::accept();
}
