/*
 * Implements UserPort with Qt dialogs shown through open(), each deleted when it closes via
 * WA_DeleteOnClose. makeBox maps the core's button and icon codes onto a QMessageBox. Each open
 * variant translates the pressed button back with answerOf and passes it, with the checkbox state
 * or the entered text, to the callback when the dialog finishes. The TCP port dialog checks its
 * entry in accept() through UserPort::validateTcpPort and stays open on a refusal.
 */
#include "GuiUserPort.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

using namespace tolvek;

namespace {

int answerOf(int button)
{
    // finished delivers the pressed standard button; any value other than Yes, No or Cancel, Ok
    // included, maps to IdOk.
    switch (button) {
    case QMessageBox::Yes: return IdYes;
    case QMessageBox::No: return IdNo;
    case QMessageBox::Cancel: return IdCancel;
    default: return IdOk;
    }
}

// The TCP Port dialog: a refused entry keeps it open with the range message.
class TcpPortDialog : public QDialog {
public:
    TcpPortDialog(int port, QWidget *parent) : QDialog(parent)
    {
        setWindowTitle(QString::fromLatin1(UserPort::kTcpPortTitle));
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QString::fromLatin1(UserPort::kTcpPortLabel), this));
        m_edit = new QLineEdit(QString::number(port), this);
        m_edit->setObjectName(QStringLiteral("port"));
        layout->addWidget(m_edit);
        layout->addWidget(
                new QLabel(QStringLiteral("Service names and their ports are listed in /etc/services."), this));
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
    }
    int port() const { return m_port; }
    void accept() override
    {
        // An empty result means the text was accepted; validateTcpPort is also handed m_port to
        // write the port into. A non-empty result is the message to show.
        const QString refused = UserPort::validateTcpPort(m_edit->text(), &m_port);
        if (!refused.isEmpty()) {
            // Returning without QDialog::accept keeps the dialog open for another try.
            UserPort::instance()->messageBox(refused, MbOk, IconWarning);
            m_edit->setFocus();
            m_edit->selectAll();
            return;
        }
        QDialog::accept();
    }

private:
    QLineEdit *m_edit;
    int m_port = 0;
};

} // namespace

int GuiUserPort::messageBox(const QString &text, int buttons, int icon, const QString &title)
{
    open(text, buttons, icon, title, {});
    // The box is only opened here, so the pressed button is never known: Yes/No questions report
    // IdYes and everything else IdOk.
    return (buttons == MbYesNo || buttons == MbYesNoCancel) ? IdYes : IdOk;
}

QMessageBox *GuiUserPort::makeBox(const QString &text, int buttons, int icon, const QString &title) const
{
    // m_parent is a QPointer; once the main window is gone it reads null and the box becomes
    // top-level.
    auto *box = new QMessageBox(m_parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(title.isEmpty() ? QStringLiteral("tolvek") : title);
    box->setText(text);
    switch (icon) {
    case IconError: box->setIcon(QMessageBox::Critical); break;
    case IconQuestion: box->setIcon(QMessageBox::Question); break;
    case IconWarning: box->setIcon(QMessageBox::Warning); break;
    case IconInformation: box->setIcon(QMessageBox::Information); break;
    default: break;
    }
    switch (buttons) {
    case MbOkCancel: box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MbYesNo: box->setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MbYesNoCancel: box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    // Any unknown button code falls back to a single OK button.
    default: box->setStandardButtons(QMessageBox::Ok); break;
    }
    return box;
}

void GuiUserPort::open(const QString &text, int buttons, int icon, const QString &title, Answered answered)
{
    QMessageBox *box = makeBox(text, buttons, icon, title);
    // The box is the connection's context, so the lambda goes with the box; answered is captured
    // by value.
    QObject::connect(box, &QMessageBox::finished, box, [answered](int button) {
        if (answered)
            answered(answerOf(button));
    });
    box->open();
}

void GuiUserPort::openWithCheck(const QString &text, int buttons, int icon, const QString &title,
                                const QString &checkLabel, CheckedAnswered answered)
{
    QMessageBox *box = makeBox(text, buttons, icon, title);
    auto *check = new QCheckBox(checkLabel, box);
    box->setCheckBox(check);
    // The checkbox is a child of the box and is read when the box finishes.
    QObject::connect(box, &QMessageBox::finished, box, [answered, check](int button) {
        if (answered)
            answered(answerOf(button), check->isChecked());
    });
    box->open();
}

void GuiUserPort::openPrompt(const QString &title, const QString &label, const QString &value, ValueAnswered answered)
{
    auto *dlg = new QInputDialog(m_parent);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowTitle(title);
    dlg->setLabelText(label);
    dlg->setTextValue(value);
    QObject::connect(dlg, &QInputDialog::finished, dlg, [dlg, answered](int result) {
        if (answered)
            answered(result == QDialog::Accepted ? std::optional<QString>(dlg->textValue()) : std::nullopt);
    });
    dlg->open();
}

void GuiUserPort::askTcpPort(int preset, QObject *owner, PortAnswered answered)
{
    openTcpPortDialog(m_parent, preset, owner, std::move(answered));
}

void GuiUserPort::openTcpPortDialog(QWidget *parent, int preset, QObject *owner, PortAnswered answered)
{
    auto *dlg = new TcpPortDialog(preset, parent);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dlg, &QDialog::finished, dlg, [dlg, answered](int result) {
        if (answered)
            answered(result == QDialog::Accepted, dlg->port());
    });
    // The question goes with the session that asked: no answer is left to give.
    if (owner)
        QObject::connect(owner, &QObject::destroyed, dlg, [dlg] {
            // Disconnecting before the delete makes sure the callback never runs once its owner is
            // destroyed.
            QObject::disconnect(dlg, &QDialog::finished, nullptr, nullptr);
            delete dlg;
        });
    dlg->open();
}
