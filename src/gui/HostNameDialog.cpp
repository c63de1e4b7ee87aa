#include "HostNameDialog.h"

#include "platform/HostSpec.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace tolvek;

HostNameDialog::HostNameDialog(QWidget *parent)
    : QDialog(parent), m_host(new QLineEdit(this)), m_port(new QLineEdit(QStringLiteral("0"), this)),
      m_tls(new QCheckBox(QStringLiteral("TLS (encrypted, port 992)"), this))
{
    m_tls->setObjectName(QStringLiteral("tls"));
    setWindowTitle(QStringLiteral("Host Name"));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Host"), m_host);
    form->addRow(QStringLiteral("Port"), m_port);
    form->addRow(QString(), m_tls);
    form->addRow(QString(), new QLabel(QStringLiteral("23 for telnet"), this));
    // The telnets port when TLS is ticked, back to telnet's when it is not; a port typed
    // by hand stays.
    connect(m_tls, &QCheckBox::toggled, this, [this](bool on) {
        const QString port = m_port->text().trimmed();
        // For example, ticking with "23", "0" or an empty field gives kTelnetsPort, unticking with
        // kTelnetsPort in the field gives kTelnetPort, and a port such as 2323 stays whichever way
        // the box goes.
        if (on && (port.isEmpty() || port == QLatin1String("0") || port == QLatin1String("23")))
            m_port->setText(QString::number(HostSpec::kTelnetsPort));
        else if (!on && port == QString::number(HostSpec::kTelnetsPort))
            m_port->setText(QString::number(HostSpec::kTelnetPort));
    });
    form->addRow(QString(),
                 new QLabel(QStringLiteral("127.0.0.1 for local tests - remember to set time interval low for testing"),
                            this));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Read once here for the caption and again on click.
    const QByteArray site = HostSpec::savedHost("m_strHostTCP", "127.0.0.1");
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
    const QByteArray site = HostSpec::savedHost("m_strHostTCP", "127.0.0.1");
    const std::optional<HostSpec> spec = HostSpec::parse(site);
    // A value that does not parse counts as plain telnet, and then the raw stored text goes into
    // the host field.
    const bool tls = spec && spec->tls;
    m_host->setText(QString::fromLatin1(tls ? spec->display() : site));
    m_tls->setChecked(tls);
    m_port->setText(QString::number(tls ? HostSpec::kTelnetsPort : HostSpec::kTelnetPort));
    // Closes with Accepted, so the caller goes on as if OK had been pressed.
    accept();
}

QByteArray HostNameDialog::host() const
{
    const QByteArray typed = m_host->text().trimmed().toLatin1();
    // "tls:" typed by hand counts as the tick.
    if (!m_tls->isChecked() || typed.left(4).toLower() == "tls:")
        return typed;
    return "tls:" + typed;
}

// toInt() gives 0 for empty or non-numeric text, the same value the field starts with.
int HostNameDialog::port() const { return m_port->text().trimmed().toInt(); }
