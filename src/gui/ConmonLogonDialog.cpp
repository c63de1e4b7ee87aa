/*
 * Builds the logon dialog over a ConmonLogonModel: userid and two password edits, five system
 * rows, a store-encrypted box and an editable back-in-time combo. Each system row has an enable
 * box, a host edit and a TLS box. Model-id controls are recorded in m_controls under those ids.
 * readControls copies widgets to model and writeControls copies model to widgets. The back-in-time
 * handler reads, calls the model and writes back; the store box only reads before calling;
 * password typing passes just the password. OK follows the model's m_okEnabled, and OnOK decides
 * whether the dialog closes.
 */
#include "ConmonLogonDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace tolvek;

namespace {
QString latin1(const QByteArray &t) { return QString::fromLatin1(t); }
QByteArray take(const QString &t) { return t.toLatin1(); }
} // namespace

QLineEdit *ConmonLogonDialog::addEdit(int id, bool password)
{
    auto *e = new QLineEdit(this);
    // Named c<id> and recorded in m_controls under the same id, so the model's ids lead to the
    // widget.
    e->setObjectName(QStringLiteral("c%1").arg(id));
    if (password)
        e->setEchoMode(QLineEdit::Password);
    m_controls.insert(id, e);
    return e;
}

QCheckBox *ConmonLogonDialog::addCheck(int id, const QString &label)
{
    auto *c = new QCheckBox(label, this);
    c->setObjectName(QStringLiteral("c%1").arg(id));
    m_controls.insert(id, c);
    return c;
}

ConmonLogonDialog::ConmonLogonDialog(ConmonLogonModel &model, QWidget *parent) : QDialog(parent), m_model(model)
{
    using M = ConmonLogonModel;
    setWindowTitle(QString::fromLatin1(M::kTitle));

    m_userid = addEdit(M::IdUserid);
    m_passwd = addEdit(M::IdPasswd, true);
    m_newPasswd = addEdit(M::IdNewPasswd, true);
    // Index i is system i+1: checkIds[i] is its enable box and hostIds[i] its host edit; the TLS
    // boxes have no model id and are named tls1 to tls5.
    const int checkIds[5] = {M::IdMF1b, M::IdMF2Check, M::IdMF3Check, M::IdMF4Check, M::IdMF5Check};
    const int hostIds[5] = {M::IdHostTCP, M::IdMF2, M::IdMF3, M::IdMF4, M::IdMF5c};
    for (int i = 0; i < 5; ++i) {
        m_system[i] = addCheck(checkIds[i], QStringLiteral("System %1").arg(i + 1));
        m_host[i] = addEdit(hostIds[i]);
        m_tls[i] = new QCheckBox(QStringLiteral("TLS"), this);
        m_tls[i]->setObjectName(QStringLiteral("tls%1").arg(i + 1));
        m_tls[i]->setToolTip(QStringLiteral("Connect to this system through TLS (port 992 unless one is given)"));
    }
    // System 1 always comes from the settings file.
    m_system[0]->setEnabled(false);
    m_store = addCheck(M::IdStoreEncrypted, QStringLiteral("Store Encrypted Password"));
    m_backInTime = new QComboBox(this);
    m_backInTime->setObjectName(QStringLiteral("c%1").arg(int(M::IdBackInTime)));
    m_backInTime->setEditable(true);
    m_backInTime->setInsertPolicy(QComboBox::NoInsert);
    for (const QByteArray &c : M::backInTimeChoices())
        m_backInTime->addItem(latin1(c));
    // Recorded by hand, since addEdit and addCheck only make edits and check boxes.
    m_controls.insert(M::IdBackInTime, m_backInTime);

    auto *grid = new QGridLayout;
    int row = 0;
    grid->addWidget(new QLabel(QStringLiteral("Userid"), this), row, 0);
    grid->addWidget(m_userid, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("Password"), this), row, 0);
    grid->addWidget(m_passwd, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("New Password"), this), row, 0);
    grid->addWidget(m_newPasswd, row++, 1);
    for (int i = 0; i < 5; ++i) {
        grid->addWidget(m_system[i], row, 0);
        grid->addWidget(m_host[i], row, 1);
        grid->addWidget(m_tls[i], row++, 2);
    }
    // Rows 0 to 2 hold the edits and systems take rows 3 to 7, so the store box is row 8, spanning
    // all three columns, and back in time is row 9.
    grid->addWidget(m_store, row++, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Go Back in Time"), this), row, 0);
    grid->addWidget(m_backInTime, row++, 1);

    auto *warning = new QLabel(QString::fromLatin1(M::kWarning), this);
    warning->setWordWrap(true);

    auto *buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QDialogButtonBox::Ok);
    m_cancel = buttons->addButton(QDialogButtonBox::Cancel);
    m_ok->setObjectName(QStringLiteral("c%1").arg(int(M::IdOk)));
    m_cancel->setObjectName(QStringLiteral("c%1").arg(int(M::IdCancel)));
    m_ok->setDefault(true);
    // Stays disabled until writeControls applies m_okEnabled after OnInitDialog.
    m_ok->setEnabled(false);
    m_controls.insert(M::IdOk, m_ok);
    m_controls.insert(M::IdCancel, m_cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &ConmonLogonDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *box = new QVBoxLayout(this);
    box->addLayout(grid);
    box->addWidget(warning);
    box->addWidget(buttons);

    // The model fills itself and the widgets are loaded before any handler is connected, so
    // loading triggers none of them.
    m_model.OnInitDialog();
    writeControls();

    // Only the user's typing counts as an edit, not filling the field.
    connect(m_passwd, &QLineEdit::textEdited, this, [this] {
        // Only the password reaches the model here; the other widgets are not read until the next
        // readControls.
        m_model.SetPasswdText(m_passwd->text());
        m_model.OnChangePasswd();
        m_ok->setEnabled(m_model.m_okEnabled);
    });
    // activated fires only on a user choice; the widgets are read first so that writeControls,
    // after the model reacts, doesn't overwrite what the user typed with stale values.
    connect(m_backInTime, &QComboBox::activated, this, [this](int index) {
        readControls();
        m_model.OnSelchangeBackInTime(index);
        writeControls();
    });
    // clicked, not toggled, so writeControls setting the box never calls OnStoreEncrypted.
    connect(m_store, &QCheckBox::clicked, this, [this] {
        readControls();
        m_model.OnStoreEncrypted();
    });
}

void ConmonLogonDialog::readControls()
{
    // Refused (the dialog stays open) when a character is outside Latin-1.
    m_model.SetUseridText(m_userid->text());
    m_model.SetPasswdText(m_passwd->text());
    m_model.SetNewPasswdText(m_newPasswd->text());
    // Host and back-in-time texts go through toLatin1 here; only the three Set...Text calls take
    // the QString itself.
    m_model.m_hostTcp = take(m_host[0]->text());
    m_model.m_mf2Host = take(m_host[1]->text());
    m_model.m_mf3Host = take(m_host[2]->text());
    m_model.m_mf4Host = take(m_host[3]->text());
    m_model.m_mf5cHost = take(m_host[4]->text());
    // The system flags are stored as 1 or 0, the TLS flags as bools.
    m_model.m_mf1bOn = m_system[0]->isChecked() ? 1 : 0;
    m_model.m_mf2On = m_system[1]->isChecked() ? 1 : 0;
    m_model.m_mf3On = m_system[2]->isChecked() ? 1 : 0;
    m_model.m_mf4On = m_system[3]->isChecked() ? 1 : 0;
    m_model.m_mf5On = m_system[4]->isChecked() ? 1 : 0;
    for (int i = 0; i < 5; ++i)
        m_model.m_tls[i] = m_tls[i]->isChecked();
    m_model.m_storeEncrypted = m_store->isChecked() ? 1 : 0;
    m_model.m_backInTime = take(m_backInTime->currentText());
}

void ConmonLogonDialog::writeControls()
{
    // Field by field the reverse of readControls; it also sets OK's enabled state from the model.
    m_userid->setText(latin1(m_model.m_userid));
    m_passwd->setText(latin1(m_model.m_passwd));
    m_newPasswd->setText(latin1(m_model.m_newPasswd));
    m_host[0]->setText(latin1(m_model.m_hostTcp));
    m_host[1]->setText(latin1(m_model.m_mf2Host));
    m_host[2]->setText(latin1(m_model.m_mf3Host));
    m_host[3]->setText(latin1(m_model.m_mf4Host));
    m_host[4]->setText(latin1(m_model.m_mf5cHost));
    m_system[0]->setChecked(m_model.m_mf1bOn != 0);
    m_system[1]->setChecked(m_model.m_mf2On != 0);
    m_system[2]->setChecked(m_model.m_mf3On != 0);
    m_system[3]->setChecked(m_model.m_mf4On != 0);
    m_system[4]->setChecked(m_model.m_mf5On != 0);
    for (int i = 0; i < 5; ++i)
        m_tls[i]->setChecked(m_model.m_tls[i]);
    m_store->setChecked(m_model.m_storeEncrypted != 0);
    // The editable combo shows this text even when it matches none of the choices.
    m_backInTime->setEditText(latin1(m_model.m_backInTime));
    m_ok->setEnabled(m_model.m_okEnabled);
}

void ConmonLogonDialog::accept()
{
    // Enter reaches here only through an enabled OK, but be sure.
    if (!m_model.m_okEnabled)
        return;
    // OnOK sees the widgets as they are now; if it returns false the dialog stays open with them
    // as typed.
    readControls();
    if (m_model.OnOK())
        QDialog::accept();
}
