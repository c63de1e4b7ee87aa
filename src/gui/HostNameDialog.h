#pragma once
#include <QDialog>

class QLineEdit;

// Asks for host and port; the site button fills the configured host on port 23 and closes as OK.
class HostNameDialog : public QDialog {
    Q_OBJECT
public:
    explicit HostNameDialog(QWidget *parent = nullptr);
    QByteArray host() const;
    int port() const;
    QLineEdit *hostEdit() const { return m_host; }
    QLineEdit *portEdit() const { return m_port; }
    void useConfiguredHost();

private:
    QLineEdit *m_host;
    QLineEdit *m_port;
};
