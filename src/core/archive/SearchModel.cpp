/*
 * Shows an ArchiveSearch's hits as a four-column table that grows as batches arrive, and keeps the
 * failed files and a stopped flag for the status line. The constructor wires the search's signals:
 * found batches become rows, failures are recorded, and progress and finish re-emit statusChanged.
 * start() empties the table before each run, and stop() cancels the run and marks it stopped.
 */
#include "archive/SearchModel.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace tolvek {

SearchModel::SearchModel(QObject *parent) : QAbstractTableModel(parent)
{
    connect(&m_search, &ArchiveSearch::found, this, &SearchModel::add);
    connect(&m_search, &ArchiveSearch::fileFailed, this, [this](const QString &path, const QString &why) {
        m_failed.append(QDir::toNativeSeparators(path) + QStringLiteral(": ") + why);
        emit statusChanged();
    });
    connect(&m_search, &ArchiveSearch::progress, this, &SearchModel::statusChanged);
    connect(&m_search, &ArchiveSearch::finished, this, [this] {
        emit statusChanged();
        emit searchEnded();
    });
}

bool SearchModel::start(const ArchiveQuery &query)
{
    // The running search is cancelled before the rows are cleared, so the new run starts from an
    // empty table.
    m_search.cancel();
    beginResetModel();
    m_hits.clear();
    endResetModel();
    m_failed.clear();
    m_stopped = false;
    const bool ok = m_search.start(query);
    emit statusChanged();
    return ok;
}

void SearchModel::stop()
{
    // Returns early when nothing runs, so a search that already ended is never marked "(stopped)".
    if (!m_search.isRunning())
        return;
    m_search.cancel();
    m_stopped = true;
    emit statusChanged();
    emit searchEnded();
}

void SearchModel::add(const QList<ArchiveHit> &hits)
{
    // An empty batch would make beginInsertRows get a last row below the first.
    if (hits.isEmpty())
        return;
    // Appends at the end: with 5 rows and a batch of 3, rows 5 to 7 are inserted.
    const int first = int(m_hits.size());
    beginInsertRows(QModelIndex(), first, first + int(hits.size()) - 1);
    m_hits.insert(m_hits.end(), hits.begin(), hits.end());
    endInsertRows();
    emit statusChanged();
}

QString SearchModel::copyText(QList<int> rows) const
{
    // Rows are sorted into table order whatever the selection order; a row listed twice is copied
    // twice, and rows out of range are skipped.
    std::sort(rows.begin(), rows.end());
    QString text;
    for (int r : rows) {
        if (r < 0 || r >= int(m_hits.size()))
            continue;
        const ArchiveHit &h = m_hits[size_t(r)];
        text += QDir::toNativeSeparators(h.file) + QLatin1Char(':') + QString::number(h.line) + QLatin1Char(':')
                + QString::fromLatin1(h.text) + QLatin1Char('\n');
    }
    return text;
}

QString SearchModel::statusText() const
{
    // For example: "12 lines found, 3 of 40 files searched (stopped); 2 could not be read".
    QString s = QStringLiteral("%1 lines found, %2 of %3 files searched")
                        .arg(m_hits.size())
                        .arg(m_search.filesDone())
                        .arg(m_search.filesTotal());
    if (m_stopped)
        s += QStringLiteral(" (stopped)");
    if (!m_failed.isEmpty())
        s += QStringLiteral("; %1 could not be read").arg(m_failed.size());
    return s;
}

int SearchModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_hits.size()); }

int SearchModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant SearchModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_hits.size()))
        return {};
    const ArchiveHit &h = m_hits[size_t(index.row())];
    // The tooltip gives the full native path, while the File column shows only the file name.
    if (role == Qt::ToolTipRole && index.column() == FileColumn)
        return QDir::toNativeSeparators(h.file);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case TimeColumn: return h.time.isValid() ? h.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
    case FileColumn: return QFileInfo(h.file).fileName();
    case LineColumn: return h.line;
    case TextColumn: return QString::fromLatin1(h.text);
    default: return {};
    }
}

QVariant SearchModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Indexed by the Column enum, so this order must match it.
    static const char *const names[ColumnCount] = {"Time", "File", "Line", "Text"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

} // namespace tolvek
