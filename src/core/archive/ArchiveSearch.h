#pragma once
// Searches the capture archive (the capture folder and its "backup" folder) for a
// text or a regular expression, optionally within a period, a host and a run. The
// files are read with large sequential reads, several at once in a thread pool of
// the search's own; hits come out through found() in the owner's thread, in batches,
// newest file first and in line order within a file. A fixed number of files is in
// flight and a file's undelivered hits are capped, so memory stays bounded whatever
// the archive's size. cancel() stops the search at once: no hit is delivered after it.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <memory>

namespace tolvek {

struct ArchiveQuery {
    QString text;
    bool regex = false;
    bool caseSensitive = false;
    QDateTime since; // invalid: no lower bound
    QDateTime until; // invalid: no upper bound
    QString host;    // the host part of a capture's name; empty: every file
    QByteArray run;  // a run name or run id; empty: every line
    QStringList folders;
};

struct ArchiveHit {
    QString file;
    qint64 line = 0; // counted from 1
    QDateTime time;  // from the capture's date and the line's time stamp; invalid without a stamp
    QByteArray text; // the line as stored, without its line end
};

class ArchiveSearch : public QObject {
    Q_OBJECT
public:
    explicit ArchiveSearch(QObject *parent = nullptr);
    ~ArchiveSearch() override;

    // The folders a capture folder's archive is made of.
    static QStringList archiveFolders(const QString &captureFolder);
    // "HOST CONMON 20261217 101500.txt" -> "HOST"; empty for a capture without a host.
    static QString hostOfFile(const QString &fileName);
    // The local date and time in a dated capture's name; invalid for other files.
    static QDateTime dateOfFile(const QString &fileName);
    // "2026-12-17", "2026-12-17 10:15", "2026-12-17T10:15:30" (local time). A date
    // alone is its first second, or with endOfDay its last. Invalid when unreadable.
    static QDateTime parseDate(const QString &text, bool endOfDay);

    // Lines `line` - context to `line` + context of a file (counted from 1, without
    // their line ends); *first gets the number of the first. Empty when unreadable.
    static QList<QByteArray> linesAround(const QString &path, qint64 line, int context, qint64 *first);

    // A text every match of a regular expression holds (the longest such plain run of
    // three characters or more), so that only the lines holding it need the expression;
    // empty when none is certain.
    static QByteArray requiredLiteral(const QString &pattern, bool caseSensitive);

    // Starts a search (a running one is cancelled first). False when the query cannot
    // run (an empty text, a bad regular expression): errorString() says why.
    bool start(const ArchiveQuery &query);
    void cancel();
    bool isRunning() const { return m_run != nullptr; }
    QString errorString() const { return m_error; }
    // How many files the running or last search had to read.
    int filesTotal() const { return m_filesTotal; }
    int filesDone() const { return m_filesDone; }
    // For tests and benchmarks: at most this many files at once (before start()).
    void setParallelFiles(int n);

    struct Run;

signals:
    void found(const QList<tolvek::ArchiveHit> &hits);
    // A file that could not be read; the search goes on.
    void fileFailed(const QString &path, const QString &reason);
    void progress(int filesDone, int filesTotal);
    // Once per search, when every file is read; not after cancel().
    void finished();

private:
    void submitNext();
    void onChunk(const std::shared_ptr<Run> &run, int index, const QList<ArchiveHit> &hits, qint64 bytes, bool last,
                 const QString &error);
    void emitHits(const QList<ArchiveHit> &hits, qint64 bytes);

    QThreadPool m_pool;
    std::shared_ptr<Run> m_run;
    QString m_error;
    int m_filesTotal = 0;
    int m_filesDone = 0;
};

} // namespace tolvek

Q_DECLARE_METATYPE(tolvek::ArchiveHit)
