#include "ReleaseNotesDialog.h"

#include "app/AppVersion.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tolvek {

ReleaseNotesDialog::ReleaseNotesDialog(const QByteArray &notes, QWidget *parent) : QDialog(parent), m_notes(notes)
{
    setWindowTitle(QStringLiteral("Detailed Release Notes"));

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("1000"));
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The edit control wants "\r\n" line ends; the text widget wants "\n".
    QByteArray shown = notes;
    shown.replace("\r\n", "\n");
    m_text->setPlainText(QString::fromLatin1(shown));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(buttons);
    resize(640, 480);
}

void ReleaseNotesDialog::install()
{
    SetReleaseNotesViewer([](const QByteArray &text) {
        auto *dlg = new ReleaseNotesDialog(text, QApplication::activeWindow());
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        // Shown at start before any window too: modal to the whole program, as before.
        dlg->setWindowModality(Qt::ApplicationModal);
        dlg->show();
    });
}

} // namespace tolvek
