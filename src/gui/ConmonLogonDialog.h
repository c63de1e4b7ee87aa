#pragma once
#include "app/ConmonLogonModel.h"

#include <QDialog>
#include <QHash>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// Shows a ConmonLogonModel; the rules (OK enabling, storing, messages) are the model's.
// Constructing the dialog runs the model's OnInitDialog.
class ConmonLogonDialog : public QDialog {
    Q_OBJECT
public:
    explicit ConmonLogonDialog(tolvek::ConmonLogonModel &model, QWidget *parent = nullptr);

    void accept() override;

    // The widget for a control id of ConmonLogonModel (tests); objectName is "c<id>".
    QWidget *control(int id) const { return m_controls.value(id); }
    QPushButton *okButton() const { return m_ok; }
    // The TLS box of system 1..5; objectName "tls<system>".
    QCheckBox *tlsBox(int system) const { return m_tls[system - 1]; }

private:
    void readControls();  // widgets -> model
    void writeControls(); // model -> widgets
    QLineEdit *addEdit(int id, bool password = false);
    QCheckBox *addCheck(int id, const QString &label);

    tolvek::ConmonLogonModel &m_model;
    QHash<int, QWidget *> m_controls;
    QLineEdit *m_userid, *m_passwd, *m_newPasswd, *m_host[5];
    QCheckBox *m_system[5], *m_tls[5], *m_store;
    QComboBox *m_backInTime;
    QPushButton *m_ok, *m_cancel;
};
