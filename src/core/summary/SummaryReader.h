#pragma once
// Reads a capture file into the job summary a slice at a time, so the window stays
// responsive (and other sessions keep showing output) while a large file loads, and
// the operator can cancel. Lines end with "\n" (a "\r" before it is dropped).
#include "summary/MessageCollector.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace tolvek {

class SummaryModel;

class SummaryReader {
public:
    // False when the file cannot be opened for reading.
    bool open(const QString &path);
    bool isOpen() const { return m_file.isOpen(); }
    // Feeds lines to the model until about `budgetMs` have passed; false once the
    // whole file has been fed (the file is then closed).
    bool step(SummaryModel &model, int budgetMs);
    void close();
    qint64 size() const { return m_size; }
    qint64 position() const { return m_pos; }
    QString errorString() const { return m_file.errorString(); }

    // The whole file at once (tests, benchmarks, small files). False when it cannot be opened.
    static bool readAll(const QString &path, SummaryModel &model);

    // The session's buffer from index 5 up to, not including, its last line.
    static void FeedBuffer(SummaryModel &model, const LineSource &source);

    // "m_strFilter" and "m_strFileName" of section "summary" in "tolvek.ini".
    static void LoadSettings(QByteArray &filter, QByteArray &fileName);
    static void SaveSettings(const QByteArray &filter, const QByteArray &fileName);

    // View All's list: the lines of the file last read that match the pattern (with
    // run times when a session is given), then the session's matching lines and its
    // open question.
    static CollectedMessages CollectDetails(const QByteArray &pattern, const QString &loadedFile, LineSource *view);

private:
    // Calls `line` for each line of the next chunk; false at the end of the file.
    template <typename F>
    bool nextChunk(F &&line);

    QFile m_file;
    QByteArray m_carry; // the part of a line read so far
    QByteArray m_chunk;
    qint64 m_size = 0;
    qint64 m_pos = 0;
    qint64 m_chunkSize = 0;
};

} // namespace tolvek
