#pragma once
#include "platform/UserPort.h"

#include <QPointer>

class QMessageBox;
class QWidget;

// Message boxes and prompts as real dialogs, parented to the main window. Boxes are
// opened, never run in a loop of their own: a notice returns at once, an answer
// comes through the callback when the box closes. The box belongs to the main
// window, so closing the window closes it first.
class GuiUserPort : public tolvek::UserPort {
public:
    explicit GuiUserPort(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }
    // A notice (OK only) is opened and IdOk returned at once; a question asked this
    // way gets its default answer (affirmative) after being shown: ask with open().
    int messageBox(const QString &text, int buttons, int icon, const QString &title) override;
    void open(const QString &text, int buttons, int icon, const QString &title, Answered answered) override;
    void openWithCheck(const QString &text, int buttons, int icon, const QString &title, const QString &checkLabel,
                       CheckedAnswered answered) override;
    void openPrompt(const QString &title, const QString &label, const QString &value, ValueAnswered answered) override;
    // The TCP Port dialog, which stays open on a refused entry with the range message.
    void askTcpPort(int preset, QObject *owner, PortAnswered answered) override;
    static void openTcpPortDialog(QWidget *parent, int preset, QObject *owner, PortAnswered answered);

private:
    QMessageBox *makeBox(const QString &text, int buttons, int icon, const QString &title) const;
    QPointer<QWidget> m_parent;
};
