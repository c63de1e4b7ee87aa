#include "HostNameDialog.h"

#include "platform/Profile.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace tolvek;

HostNameDialog::HostNameDialog(QWidget *parent)
    : QDialog(parent), m_host(new QLineEdit(this)), m_port(new QLineEdit(QStringLiteral("0"), this))
{
    setWindowTitle(QStringLiteral("Host Name"));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Host"), m_host);
    form->addRow(QStringLiteral("Port"), m_port);
    form->addRow(QString(), new QLabel(QStringLiteral("23 for telnet"), this));
    form->addRow(QString(),
                 new QLabel(QStringLiteral("127.0.0.1 for local tests - remember to set time interval low for testing"),
                            this));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    const QByteArray site = Profile::getString("ravelin.ini", "SaveHost", "m_strHostTCP", "127.0.0.1");
    QPushButton *siteButton = buttons->addButton(QString::fromLatin1(site), QDialogButtonBox::ActionRole);
    siteButton->setObjectName(QStringLiteral("button1004"));
    connect(siteButton, &QPushButton::clicked, this, &HostNameDialog::useConfiguredHost);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void HostNameDialog::useConfiguredHost()
{
    m_host->setText(QString::fromLatin1(Profile::getString("ravelin.ini", "SaveHost", "m_strHostTCP", "127.0.0.1")));
    m_port->setText(QStringLiteral("23"));
    accept();
}

QByteArray HostNameDialog::host() const { return m_host->text().trimmed().toLatin1(); }

int HostNameDialog::port() const { return m_port->text().trimmed().toInt(); }
