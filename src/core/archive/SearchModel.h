#pragma once
// The Search Captures dialog's logic: the query taken from its fields, the search
// run, and the hits as a table (time, file, line, text) that grows as they are found.
#include "archive/ArchiveSearch.h"

#include <QAbstractTableModel>

#include <vector>

namespace tolvek {

class SearchModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TimeColumn, FileColumn, LineColumn, TextColumn, ColumnCount };

    explicit SearchModel(QObject *parent = nullptr);

    // Clears the list and starts the search; false with errorString() when it cannot run.
    bool start(const ArchiveQuery &query);
    void stop();
    bool isRunning() const { return m_search.isRunning(); }
    QString errorString() const { return m_search.errorString(); }
    ArchiveSearch &search() { return m_search; }

    const ArchiveHit &hit(int row) const { return m_hits[size_t(row)]; }
    // The rows as grep -n prints them, one a line.
    QString copyText(QList<int> rows) const;
    // "N lines found in M of T files", with the failed files when there are any.
    QString statusText() const;
    QStringList failedFiles() const { return m_failed; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void statusChanged();
    void searchEnded();

private:
    void add(const QList<ArchiveHit> &hits);

    ArchiveSearch m_search;
    std::vector<ArchiveHit> m_hits;
    QStringList m_failed;
    bool m_stopped = false;
};

} // namespace tolvek
