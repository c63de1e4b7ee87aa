/*
 * Shows the About dialog: the application icon when one is set, the program version as text that
 * can be selected with the mouse, a button that opens the release notes, and an OK button that
 * accepts. Every widget is parented to the dialog and placed in its layouts, so it is destroyed
 * with the dialog.
 */
#include "AboutDialog.h"

#include "app/AppVersion.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvek {

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent), m_versionText(GetProgramVersion())
{
    setWindowTitle(QStringLiteral("About tolvek"));

    auto *icon = new QLabel(this);
    const QIcon appIcon = QApplication::windowIcon();
    if (!appIcon.isNull())
        icon->setPixmap(appIcon.pixmap(32, 32));

    auto *caption = new QLabel(QStringLiteral("tolvek Version "), this);
    m_version = new QLabel(QString::fromLatin1(m_versionText), this);
    m_version->setObjectName(QStringLiteral("1085"));
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_notes = new QPushButton(QStringLiteral("View Release Notes"), this);
    m_notes->setObjectName(QStringLiteral("1086"));
    // With auto-default off, the notes button does not take the Enter key when it has focus.
    m_notes->setAutoDefault(false);
    connect(m_notes, &QPushButton::clicked, this, [] { ShowReleaseNotes(); });

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *text = new QHBoxLayout;
    text->addWidget(icon);
    text->addWidget(caption);
    text->addWidget(m_version);
    text->addStretch();

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_notes);
    bottom->addStretch();
    bottom->addWidget(buttons);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(text);
    layout->addLayout(bottom);
}

} // namespace tolvek
