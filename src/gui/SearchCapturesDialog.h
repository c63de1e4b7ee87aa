#pragma once
// Search Captures (Tools menu): searches the capture folder and its backups while
// the operator goes on working; the lines appear as they are found. Double-clicking
// one asks for the file to be shown at that line.
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
namespace tolvek {
class SearchModel;
} // namespace tolvek

class SearchCapturesDialog : public QDialog {
    Q_OBJECT
public:
    explicit SearchCapturesDialog(const QString &captureFolder, QWidget *parent = nullptr);
    ~SearchCapturesDialog() override;
    // Opens the dialog without waiting; it is deleted when closed.
    static SearchCapturesDialog *openFor(const QString &captureFolder, QWidget *parent);

    tolvek::SearchModel *model() const { return m_model; }
    QTableView *results() const { return m_results; }
    QLineEdit *textEdit() const { return m_text; }
    QCheckBox *regexBox() const { return m_regex; }
    QCheckBox *caseBox() const { return m_case; }
    QLineEdit *sinceEdit() const { return m_since; }
    QLineEdit *untilEdit() const { return m_until; }
    QLineEdit *hostEdit() const { return m_host; }
    QLineEdit *runEdit() const { return m_run; }
    QPushButton *searchButton() const { return m_searchButton; }
    QPushButton *stopButton() const { return m_stopButton; }
    QPushButton *copyButton() const { return m_copyButton; }
    QProgressBar *progress() const { return m_progress; }
    QLabel *statusLabel() const { return m_status; }

public Q_SLOTS:
    void onSearch();
    void onStop();
    // The selected lines to the clipboard as file:line:text.
    void onCopy();
    void openRow(int row);

Q_SIGNALS:
    void openRequested(const QString &file, qint64 line, const QString &text);

protected:
    void done(int r) override;

private:
    void updateState();

    QString m_captureFolder;
    tolvek::SearchModel *m_model;
    QLineEdit *m_text;
    QCheckBox *m_regex;
    QCheckBox *m_case;
    QLineEdit *m_since;
    QLineEdit *m_until;
    QLineEdit *m_host;
    QLineEdit *m_run;
    QTableView *m_results;
    QProgressBar *m_progress;
    QLabel *m_status;
    QPushButton *m_searchButton;
    QPushButton *m_stopButton;
    QPushButton *m_copyButton;
};
