/*
 * Shows what the resolver returned for a host: the official name as a selectable label, and the
 * aliases and addresses each in its own list. Each part sits in a captioned group box built by
 * group(), and list() fills a list widget with each byte array read as Latin-1. The buttons only
 * close the dialog; nothing is returned.
 */
#include "HostInfoDialog.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace tolvek;

namespace {
QGroupBox *group(const QString &caption, QWidget *content, QWidget *parent)
{
    auto *box = new QGroupBox(caption, parent);
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(content);
    return box;
}

QListWidget *list(const QByteArrayList &items, const QString &name, QWidget *parent)
{
    auto *w = new QListWidget(parent);
    w->setObjectName(name);
    for (const QByteArray &item : items)
        w->addItem(QString::fromLatin1(item));
    return w;
}
} // namespace

HostInfoDialog::HostInfoDialog(const HostEntry &entry, QWidget *parent)
    : QDialog(parent), m_name(new QLabel(QString::fromLatin1(entry.officialName), this)),
      m_aliases(list(entry.aliases, QStringLiteral("aliases"), this)),
      m_addresses(list(entry.addresses, QStringLiteral("addresses"), this))
{
    setWindowTitle(QStringLiteral("Dialog"));
    m_name->setObjectName(QStringLiteral("hostName"));
    // Selectable so the name can be copied out of the dialog.
    m_name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group(QStringLiteral("Official Host Name"), m_name, this));
    layout->addWidget(group(QStringLiteral("Registered Host Aliases"), m_aliases, this));
    layout->addWidget(group(QStringLiteral("Host Addresses"), m_addresses, this));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // This extra button has AcceptRole, so it emits accepted like the standard OK and closes the
    // dialog the same way.
    QPushButton *ok2 = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    ok2->setObjectName(QStringLiteral("button3"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
