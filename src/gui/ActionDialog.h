#pragma once
// The Action dialog: the session line, the host file name picked out of it (the
// user may correct it) and the host; "Open File in Ravelin" hands it to the editor.
#include <QDialog>
#include <memory>

class QLineEdit;
namespace tolvek {
class ActionModel;
}

class ActionDialog : public QDialog {
    Q_OBJECT
public:
    ActionDialog(tolvek::ActionModel &model, QWidget *parent = nullptr);
    // A dialog that keeps its own copy of the action (one shown with open() outlives the caller).
    ActionDialog(std::unique_ptr<tolvek::ActionModel> model, QWidget *parent = nullptr);
    ~ActionDialog() override;
    QLineEdit *lineEdit() const { return m_line; }
    QLineEdit *fileEdit() const { return m_file; }
    QLineEdit *hostEdit() const { return m_host; }

public Q_SLOTS:
    void accept() override;

private:
    std::unique_ptr<tolvek::ActionModel> m_owned;
    tolvek::ActionModel &m_model;
    QLineEdit *m_line;
    QLineEdit *m_file;
    QLineEdit *m_host;
};
