#pragma once
// All Messages: a session's lines that match a pattern list, followed live until
// Pause, OK, Refresh or close; code tips over words; the reply to the open question.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
namespace tolvek {
class AllMessages;
}

class AllMessagesDialog : public QDialog {
    Q_OBJECT
public:
    // The dialog's result when it ends with Refresh: the opener collects again.
    static constexpr int RefreshResult = 1044;

    AllMessagesDialog(tolvek::AllMessages &model, QWidget *parent = nullptr);
    ~AllMessagesDialog() override;

    QPlainTextEdit *list() const { return m_list; }
    QLineEdit *replyEdit() const { return m_reply; }
    QPushButton *replyButton() const { return m_replyButton; }
    QPushButton *refreshButton() const { return m_refresh; }
    QPushButton *pauseButton() const { return m_pause; }
    QLabel *messageLabel() const { return m_message; }
    // The tip for a point of the list's viewport (empty when none).
    QString tipAt(const QPoint &viewportPos) const;

    void done(int r) override;

public Q_SLOTS:
    void addMessage(const QByteArray &line);
    void onReply();
    void onPause();
    void onRefresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    tolvek::AllMessages &m_model;
    QPlainTextEdit *m_list;
    QLabel *m_message;
    QLineEdit *m_reply;
    QPushButton *m_replyButton;
    QPushButton *m_refresh;
    QPushButton *m_pause;
};
