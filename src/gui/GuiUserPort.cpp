#include "GuiUserPort.h"

#include <QInputDialog>
#include <QMessageBox>

using namespace tolvek;

namespace {

int answerOf(int button)
{
    switch (button) {
    case QMessageBox::Yes: return IdYes;
    case QMessageBox::No: return IdNo;
    case QMessageBox::Cancel: return IdCancel;
    default: return IdOk;
    }
}

} // namespace

int GuiUserPort::messageBox(const QString &text, int buttons, int icon, const QString &title)
{
    open(text, buttons, icon, title, {});
    return (buttons == MbYesNo || buttons == MbYesNoCancel) ? IdYes : IdOk;
}

void GuiUserPort::open(const QString &text, int buttons, int icon, const QString &title, Answered answered)
{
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
    default: box->setStandardButtons(QMessageBox::Ok); break;
    }
    QObject::connect(box, &QMessageBox::finished, box, [answered](int button) {
        if (answered)
            answered(answerOf(button));
    });
    box->open();
}

void GuiUserPort::openPrompt(const QString &title, const QString &label, const QString &value,
                             ValueAnswered answered)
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
