#pragma once
// The job summary of a console monitor session: the runs in a tree, following new
// output while open, or built from a capture file read in slices with a progress
// bar and a Stop button.
#include "summary/SummaryReader.h"

#include <QDialog>
#include <QPointer>

class QIdentityProxyModel;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeView;
namespace tolvek {
class Session;
class SummaryModel;
} // namespace tolvek

class SummaryDialog : public QDialog {
    Q_OBJECT
public:
    // `view` may be null: a summary of capture files only.
    explicit SummaryDialog(tolvek::Session *view, QWidget *parent = nullptr);
    ~SummaryDialog() override;

    // Reads the settings and opens the dialog without waiting; it writes the settings
    // back when it closes and is deleted then.
    static SummaryDialog *openFor(tolvek::Session *view, QWidget *parent);

    tolvek::SummaryModel *model() const { return m_model; }
    QTreeView *tree() const { return m_tree; }
    QLineEdit *fileNameEdit() const { return m_fileName; }
    QLineEdit *filterEdit() const { return m_filter; }
    QLabel *statusLabel() const { return m_status; }
    QProgressBar *progress() const { return m_progress; }
    bool loading() const { return m_reader.isOpen(); }
    QByteArray filter() const;
    QByteArray fileName() const { return m_savedFileName; }
    // The model index (of the summary model) of the selected item.
    QModelIndex selected() const;
    void select(const QModelIndex &summaryIndex);

    // Opens All Messages for the item; `showDetails` shows it (tests replace it and
    // close it themselves). The default opens it over the summary; closing it with
    // Refresh collects the lines again and shows them anew.
    std::function<void(class AllMessagesDialog &)> showDetails;
    // Asks for a descriptive name ("Name This Run") offering `name`; `named` gets the
    // answer on OK only.
    using RunNamed = std::function<void(const QByteArray &name)>;
    std::function<void(const QByteArray &label, const QByteArray &name, const RunNamed &named)> askRunName;

    void done(int r) override;

public Q_SLOTS:
    void onAddFile();
    void onStopReading();
    void onFilterOut();
    void onSortByName();
    void onAddName();
    void onViewAll();

private:
    void showDetailsOf(const QByteArray &pattern);
    void takeValues();
    void follow(bool on);
    void readSlice();
    void finishReading(const QString &status);
    void attachModel();
    void setBusy(bool busy);

    QPointer<tolvek::Session> m_view;
    QMetaObject::Connection m_follow; // the session's closed lines while following
    tolvek::SummaryModel *m_model;
    QIdentityProxyModel *m_icons;
    QTreeView *m_tree;
    QLineEdit *m_fileName;
    QLineEdit *m_filter;
    QLabel *m_host;
    QLabel *m_status;
    QProgressBar *m_progress;
    QPushButton *m_stop;
    QList<QPushButton *> m_commands;
    tolvek::SummaryReader m_reader;
    QString m_loadedFile;
    QByteArray m_savedFileName;
};
