#pragma once
#include "platform/UserPort.h"

class QWidget;

// Message boxes and prompts as real dialogs, parented to the main window.
class GuiUserPort : public tolvek::UserPort {
public:
    explicit GuiUserPort(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }
    int messageBox(const QString &text, int buttons, int icon, const QString &title) override;
    bool prompt(const QString &title, const QString &label, QString &value) override;

private:
    QWidget *m_parent;
};
