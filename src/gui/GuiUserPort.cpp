#include "GuiUserPort.h"

#include <QInputDialog>
#include <QMessageBox>

using namespace tolvek;

int GuiUserPort::messageBox(const QString &text, int buttons, int icon, const QString &title)
{
    QMessageBox box(m_parent);
    box.setWindowTitle(title.isEmpty() ? QStringLiteral("tolvek") : title);
    box.setText(text);
    switch (icon) {
    case IconError: box.setIcon(QMessageBox::Critical); break;
    case IconQuestion: box.setIcon(QMessageBox::Question); break;
    case IconWarning: box.setIcon(QMessageBox::Warning); break;
    case IconInformation: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    switch (buttons) {
    case MbOkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MbYesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MbYesNoCancel: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes: return IdYes;
    case QMessageBox::No: return IdNo;
    case QMessageBox::Cancel: return IdCancel;
    default: return IdOk;
    }
}

bool GuiUserPort::prompt(const QString &title, const QString &label, QString &value)
{
    bool ok = false;
    QString v = QInputDialog::getText(m_parent, title, label, QLineEdit::Normal, value, &ok);
    if (ok)
        value = v;
    return ok;
}
