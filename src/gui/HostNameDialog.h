#pragma once
#include <QDialog>

class QCheckBox;
class QLineEdit;

// Asks for host and port, and whether to use TLS (ticking it presets the telnets port);
// the site button fills the configured host, TLS as configured, and closes as OK.
class HostNameDialog : public QDialog {
    Q_OBJECT
public:
    explicit HostNameDialog(QWidget *parent = nullptr);
    // The host as the connection takes it: "tls:name" when the TLS box is ticked.
    QByteArray host() const;
    int port() const;
    QLineEdit *hostEdit() const { return m_host; }
    QLineEdit *portEdit() const { return m_port; }
    QCheckBox *tlsBox() const { return m_tls; }
    void useConfiguredHost();

private:
    QLineEdit *m_host;
    QLineEdit *m_port;
    QCheckBox *m_tls;
};
