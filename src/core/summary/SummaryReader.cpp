/*
 * Reads a capture file into a SummaryModel in chunks, splits them into lines and carries a partial
 * line over to the next chunk. step limits each call by elapsed time so the caller can resume it,
 * and readAll reads the whole file in one go. The same chunked reader builds View All's detail
 * list from the lines that match a pattern, and the session's own matching lines are appended
 * after them. Static helpers replay a session's stored lines and load or save the summary settings
 * in the profile.
 */
#include "summary/SummaryReader.h"

#include "display/LineStore.h"
#include "display/PatternList.h"
#include "platform/Profile.h"
#include "summary/RunTime.h"
#include "summary/SummaryModel.h"

#include <QElapsedTimer>

#include <algorithm>

namespace tolvek {

namespace {
// Largest read chunk: 1 << 20 bytes.
constexpr qint64 kChunk = 1 << 20;

QByteArrayView withoutCr(QByteArrayView l) { return l.endsWith('\r') ? l.chopped(1) : l; }
} // namespace

bool SummaryReader::open(const QString &path)
{
    close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    m_size = m_file.size();
    m_pos = 0;
    // A small file gets a small buffer (a details list reads the file each time).
    m_chunkSize = std::clamp<qint64>(m_size + 1, 4096, kChunk);
    return true;
}

void SummaryReader::close()
{
    m_file.close();
    m_carry.clear();
    m_chunk.clear();
}

template <typename F>
bool SummaryReader::nextChunk(F &&line)
{
    if (!m_file.isOpen())
        return false;
    m_chunk.resize(m_chunkSize);
    const qint64 got = m_file.read(m_chunk.data(), m_chunkSize);
    // Both end of file (0) and a read error (negative) end the reading and close the file, so
    // later calls return false at once.
    if (got <= 0) {
        // The last line may have no line end.
        if (!m_carry.isEmpty())
            line(withoutCr(m_carry));
        close();
        return false;
    }
    m_pos += got;
    const QByteArrayView data(m_chunk.constData(), got);
    qsizetype from = 0;
    // The views passed to line point into m_chunk or m_carry and are valid only during the call; a
    // line that spans chunks is joined in m_carry first.
    for (qsizetype nl; (nl = data.indexOf('\n', from)) >= 0; from = nl + 1) {
        if (!m_carry.isEmpty()) {
            m_carry.append(data.sliced(from, nl - from));
            line(withoutCr(m_carry));
            m_carry.clear();
        } else {
            line(withoutCr(data.sliced(from, nl - from)));
        }
    }
    // The tail after the last newline waits for the next chunk or for the end of the file.
    m_carry.append(data.sliced(from));
    return true;
}

bool SummaryReader::step(SummaryModel &model, int budgetMs)
{
    QElapsedTimer t;
    t.start();
    while (nextChunk([&model](QByteArrayView l) { model.AddSummaryLine(l); })) {
        // The time is checked only between chunks, so a call can overrun budgetMs by up to one
        // chunk's work.
        if (t.elapsed() >= budgetMs)
            return true;
    }
    return false;
}

bool SummaryReader::readAll(const QString &path, SummaryModel &model)
{
    SummaryReader r;
    if (!r.open(path))
        return false;
    while (r.nextChunk([&model](QByteArrayView l) { model.AddSummaryLine(l); })) {}
    return true;
}

void SummaryReader::FeedBuffer(SummaryModel &model, const LineSource &source)
{
    const LineStore &lines = source.storedLines();
    // end is clipped to the store's size, so a lastLine beyond it reads nothing out of range.
    const int end = std::min(source.lastLine(), lines.size());
    for (int i = 5; i < end; ++i)
        model.AddSummaryLine(lines.view(i));
}

void SummaryReader::LoadSettings(QByteArray &filter, QByteArray &fileName)
{
    filter = Profile::getString("tolvek.ini", "summary", "m_strFilter", QByteArray());
    fileName = Profile::getString("tolvek.ini", "summary", "m_strFileName", "c:\\event 7 all.txt");
}

void SummaryReader::SaveSettings(const QByteArray &filter, const QByteArray &fileName)
{
    Profile::writeMany("tolvek.ini", {{"summary", "m_strFilter", filter}, {"summary", "m_strFileName", fileName}});
}

CollectedMessages SummaryReader::CollectDetails(const QByteArray &pattern, const QString &loadedFile, LineSource *view)
{
    const PatternList list(pattern);
    // Run times are added to file lines only when a session is given.
    MessageCollector fileLines(view ? &view->runTime() : nullptr);
    if (!loadedFile.isEmpty()) {
        SummaryReader r;
        if (r.open(loadedFile)) {
            QByteArray line;
            while (r.nextChunk([&](QByteArrayView l) {
                line = l.toByteArray();
                if (list.matches(line))
                    fileLines.AddLine(line);
            })) {}
        }
    }
    CollectedMessages result = fileLines.Finish();
    if (view) {
        CollectedMessages session = CollectMessages(list, view->storedLines(), view->lastLine(), &view->runTime());
        // The session's text is appended after the file's, and its question and number replace the
        // file's.
        result.text += session.text;
        result.question = std::move(session.question);
        result.number = std::move(session.number);
    }
    return result;
}

} // namespace tolvek
