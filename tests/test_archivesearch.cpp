/*
 * Tests the archive search over folders of capture files. It covers parsing the host and date from
 * a file name, finding the literal a regex must contain, the text, case, period, host and run
 * filters, what each hit carries, error reporting, cancelling, batching of results, the
 * SearchCommand command line, the SearchModel view and the built program run with no display.
 * initTestCase builds one captures tree with a backup subfolder, which most tests share. runQuery
 * points each query at that tree, gathers found batches and fileFailed names and waits for
 * finished. The cancel and batching tests build their own big folders under the same temporary
 * directory.
 */
#include "archive/ArchiveSearch.h"
#include "archive/SearchCommand.h"
#include "archive/SearchModel.h"
#include "capture/CaptureWriter.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

using namespace tolvek;

namespace {

// Console lines in the monitor's columns: run id, message number field, run name, text.
QByteArray consoleLine(const QByteArray &id, const QByteArray &number, const QByteArray &name, const QByteArray &text)
{
    // Fields are padded or cut to fixed widths: id to 6, number to 4 and name to 6. There is a
    // space after the id and after the name, but none between number and name. For example,
    // consoleLine("RUN001", "1", "JOBAAA", "START") gives "RUN001 1   JOBAAA START".
    return id.leftJustified(6, ' ', true) + ' ' + number.leftJustified(4, ' ', true) + name.leftJustified(6, ' ', true)
            + ' ' + text;
}

// Stamped lines read " hh:mm:ss text" while unstamped ones just start with a space, which is why
// the anchored regex in filters_data makes the stamp optional.
QByteArray stamped(const QByteArray &time, const QByteArray &text) { return ' ' + time + ' ' + text; }

void writeFile(const QString &path, const QByteArray &content, const QDateTime &modified = {})
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    // Flushing before setting the time means no buffered bytes are written afterwards, which would
    // move the modification time again.
    f.flush();
    if (modified.isValid())
        QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
}

// "name:line" for each hit, in the order delivered.
QStringList hitNames(const QList<ArchiveHit> &hits)
{
    QStringList out;
    for (const ArchiveHit &h : hits)
        out.append(QFileInfo(h.file).fileName() + QLatin1Char(':') + QString::number(h.line));
    return out;
}

} // namespace

class TestArchiveSearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void fileNames();
    void requiredLiteral_data();
    void requiredLiteral();
    void filters_data();
    void filters();
    void hitsCarryTimeAndText();
    void unreadableFileIsReportedAndSearchGoesOn();
    void badRegexDoesNotStart();
    void cancelStopsAtOnce();
    void manyHitsComeInBatchesInOrder();
    void command_data();
    void command();
    void modelCopiesRows();
    void programSearchesWithoutDisplay();

private:
    QList<ArchiveHit> runQuery(const ArchiveQuery &q, QStringList *failed = nullptr);
    void makeBigArchive(const QString &folder, int files, int linesPerFile);

    QTemporaryDir m_dir;
    QString m_captures;
};

// The names carry the host first, then CONMON, then date and time. The 1201 file goes in the
// backup subfolder.
static const char kHostA1215[] = "HOSTA CONMON 20261215 080000.txt";
static const char kHostB1216[] = "HOSTB CONMON 20261216 090000.txt";
static const char kHostA1201[] = "HOSTA CONMON 20261201 070000.txt";

void TestArchiveSearch::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_captures = m_dir.filePath(QStringLiteral("captures"));
    QVERIFY(QDir().mkpath(m_captures + QStringLiteral("/backup")));
    // Time stamps on, CRLF line ends, a run going past midnight.
    writeFile(m_captures + QLatin1Char('/') + QLatin1String(kHostA1215),
              stamped("08:00:01", consoleLine("RUN001", "", "JOBAAA", "START")) + "\r\n"
                      + stamped("08:05:00", consoleLine("RUN001", "1", "JOBAAA", "disk error on unit 5")) + "\r\n"
                      + stamped("08:06:00", consoleLine("RUN002", "", "JOBBBB", "START")) + "\r\n"
                      + stamped("08:07:00", consoleLine("RUN002", "2", "JOBBBB", "Disk Error again")) + "\r\n"
                      + stamped("23:59:00", consoleLine("RUN001", "", "JOBAAA", "ABORT FIN")) + "\r\n"
                      + stamped("00:01:00", consoleLine("RUN003", "3", "JOBCCC", "error past midnight")) + "\r\n");
    // Time stamps off, LF line ends, the last line without its end.
    writeFile(m_captures + QLatin1Char('/') + QLatin1String(kHostB1216),
              ' ' + consoleLine("RUN004", "", "JOBDDD", "START") + '\n' + ' '
                      + consoleLine("RUN004", "4", "JOBDDD", "DISK ERROR on unit 7") + '\n' + ' '
                      + consoleLine("RUN005", "", "JOBEEE", "START") + '\n' + ' '
                      + consoleLine("RUN005", "5", "JOBEEE", "error at end"));
    // A write at work: its temporary is never read.
    writeFile(m_captures + QStringLiteral("/HOSTA CONMON 20261217 100000.txt") + QLatin1String(kCaptureTemporarySuffix),
              stamped("10:00:00", consoleLine("RUN009", "9", "JOBAAA", "error being written")) + "\r\n");
    // An undated file: its period is when it was last written.
    writeFile(m_captures + QStringLiteral("/notes.txt"), " an error in notes\n",
              QDateTime(QDate(2026, 12, 10), QTime(12, 0)));
    // A backup, with a thread of JOBAAA that names another program.
    writeFile(m_captures + QStringLiteral("/backup/") + QLatin1String(kHostA1201),
              stamped("07:00:00", consoleLine("RUN010", "", "JOBAAA", "START")) + "\r\n"
                      + stamped("07:10:00", consoleLine("RUN010", "1", "JOBAAA", "error in backup")) + "\r\n"
                      + stamped("07:11:00", consoleLine("THR011", "", "JOBAAA", "THREAD STARTED")) + "\r\n"
                      + stamped("07:12:00", consoleLine("THR011", "2", "XYZ", "error from thread")) + "\r\n");
    // An entry that cannot be read (the tests run as root: permissions would not stop them).
    QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("gone.txt")), m_captures + QStringLiteral("/broken.txt")));
}

QList<ArchiveHit> TestArchiveSearch::runQuery(const ArchiveQuery &query, QStringList *failed)
{
    ArchiveQuery q = query;
    // The folders in the given query are always replaced, so callers only set the search fields.
    q.folders = ArchiveSearch::archiveFolders(m_captures);
    ArchiveSearch search;
    QList<ArchiveHit> hits;
    connect(&search, &ArchiveSearch::found, this, [&hits](const QList<ArchiveHit> &h) { hits += h; });
    connect(&search, &ArchiveSearch::fileFailed, this, [failed](const QString &path, const QString &) {
        if (failed)
            failed->append(QFileInfo(path).fileName());
    });
    QSignalSpy done(&search, &ArchiveSearch::finished);
    // A query that will not start returns no hits at once instead of waiting for a finished signal
    // that would never come.
    if (!search.start(q))
        return {};
    // A timeout only warns, and the hits gathered so far are returned for the caller's checks to
    // judge.
    if (!done.wait(10000))
        qWarning("search did not finish");
    return hits;
}

void TestArchiveSearch::fileNames()
{
    // The host is the word before CONMON, so a name that starts with CONMON has none. A name with
    // no date and time gives an invalid date.
    QCOMPARE(ArchiveSearch::hostOfFile(QLatin1String(kHostA1215)), QStringLiteral("HOSTA"));
    QCOMPARE(ArchiveSearch::hostOfFile(QStringLiteral("CONMON 20261215 080000.txt")), QString());
    QCOMPARE(ArchiveSearch::dateOfFile(QLatin1String(kHostA1215)), QDateTime(QDate(2026, 12, 15), QTime(8, 0)));
    QVERIFY(!ArchiveSearch::dateOfFile(QStringLiteral("notes.txt")).isValid());
    // The second argument picks the end of a bare date. 2026-12-16 becomes 00:00 as a start and
    // 23:59:59 as an end, so a since and until of the same date cover the whole day. An explicit
    // time is kept as given.
    QCOMPARE(ArchiveSearch::parseDate(QStringLiteral("2026-12-16"), false),
             QDateTime(QDate(2026, 12, 16), QTime(0, 0)));
    QCOMPARE(ArchiveSearch::parseDate(QStringLiteral("2026-12-16"), true),
             QDateTime(QDate(2026, 12, 16), QTime(23, 59, 59)));
    QCOMPARE(ArchiveSearch::parseDate(QStringLiteral("2026-12-16 08:30"), false),
             QDateTime(QDate(2026, 12, 16), QTime(8, 30)));
    QVERIFY(!ArchiveSearch::parseDate(QStringLiteral("yesterday"), false).isValid());
}

void TestArchiveSearch::requiredLiteral_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QByteArray>("literal");
    // Each row gives the longest plain run every match must contain. Escapes are unescaped, and a
    // character followed by ? or + is dropped, so "colou?red" gives "colo" and "ab+cdef" gives
    // "cdef". Groups, alternatives and inline options give nothing. Runs of two, as in "ab.cd",
    // are too short, while three ("yz1") is enough. A ] right after [ belongs to the class.
    QTest::newRow("plain run before a class") << "unit [57]$" << QByteArray("unit ");
    QTest::newRow("longest run") << "RUN[0-9]{3} [0-9] +PAY[A-Z]+ .*unit 1[0-9]" << QByteArray("unit 1");
    QTest::newRow("escaped characters") << "x\\.log" << QByteArray("x.log");
    QTest::newRow("assertions break runs") << "\\bERROR\\b" << QByteArray("ERROR");
    QTest::newRow("optional character") << "colou?red" << QByteArray("colo");
    QTest::newRow("repeated character") << "ab+cdef" << QByteArray("cdef");
    QTest::newRow("group contents are not certain") << "(abcdef)?gh" << QByteArray();
    QTest::newRow("alternatives") << "abcdef|ghi" << QByteArray();
    QTest::newRow("inline options") << "(?i)abcdef" << QByteArray();
    QTest::newRow("too short") << "ab.cd" << QByteArray();
    QTest::newRow("class with a bracket") << "[]x]yz1" << QByteArray("yz1");
}

void TestArchiveSearch::requiredLiteral()
{
    QFETCH(QString, pattern);
    QFETCH(QByteArray, literal);
    QCOMPARE(ArchiveSearch::requiredLiteral(pattern, true), literal);
}

void TestArchiveSearch::filters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<QString>("since");
    QTest::addColumn<QString>("until");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("run");
    QTest::addColumn<QStringList>("expected");

    // Hits come from the newest file first: b (12-16), then a (12-15), then notes.txt by its write
    // time (12-10), then the backup (12-01), with lines in rising order within each file. The file
    // being written and the broken link never give hits.
    const QString b = QLatin1String(kHostB1216), a = QLatin1String(kHostA1215), old = QLatin1String(kHostA1201);
    const auto at = [](const QString &f, int line) { return f + QLatin1Char(':') + QString::number(line); };
    QTest::newRow("plain, any case, newest file first")
            << "error" << false << false << QString() << QString() << QString() << QString()
            << QStringList{at(b, 2), at(b, 4),           at(a, 2),   at(a, 4),
                           at(a, 6), at("notes.txt", 1), at(old, 2), at(old, 4)};
    QTest::newRow("case must match") << "error" << false << true << QString() << QString() << QString() << QString()
                                     << QStringList{at(b, 4),           at(a, 2),   at(a, 6),
                                                    at("notes.txt", 1), at(old, 2), at(old, 4)};
    QTest::newRow("upper case text finds every case")
            << "DISK ERROR" << false << false << QString() << QString() << QString() << QString()
            << QStringList{at(b, 2), at(a, 2), at(a, 4)};
    QTest::newRow("regex, line end before CRLF") << "unit [57]$" << true << false << QString() << QString() << QString()
                                                 << QString() << QStringList{at(b, 2), at(a, 2)};
    QTest::newRow("regex anchored at the text column")
            << "^ (\\d\\d:\\d\\d:\\d\\d )?RUN00[45] " << true << false << QString() << QString() << QString()
            << QString() << QStringList{at(b, 1), at(b, 2), at(b, 3), at(b, 4)};
    QTest::newRow("regex without a certain text")
            << "(ERROR|error) (on|in)" << true << true << QString() << QString() << QString() << QString()
            << QStringList{at(b, 2), at(a, 2), at("notes.txt", 1), at(old, 2)};
    QTest::newRow("regex case must match")
            << "Error" << true << true << QString() << QString() << QString() << QString() << QStringList{at(a, 4)};
    QTest::newRow("one day: stamps past midnight and the dated file without stamps")
            << "error" << false << false << "2026-12-16"
            << "2026-12-16" << QString() << QString() << QStringList{at(b, 2), at(b, 4), at(a, 6)};
    // The 08:05 hit is before the start and the 23:59 line has no "error", leaving only the 08:07
    // line.
    QTest::newRow("period of hours by the stamps")
            << "error" << false << false << "2026-12-15 08:06"
            << "2026-12-15 23:00" << QString() << QString() << QStringList{at(a, 4)};
    QTest::newRow("undated file by its time")
            << "error" << false << false << "2026-12-10"
            << "2026-12-10" << QString() << QString() << QStringList{at("notes.txt", 1)};
    // Host matching ignores case, and notes.txt has no host in its name, so it drops out.
    QTest::newRow("host") << "error" << false << false << QString() << QString() << "hosta" << QString()
                          << QStringList{at(a, 2), at(a, 4), at(a, 6), at(old, 2), at(old, 4)};
    QTest::newRow("run by name, with its thread") << "error" << false << false << QString() << QString() << QString()
                                                  << "JOBAAA" << QStringList{at(a, 2), at(old, 2), at(old, 4)};
    // Run ids also match without regard to case.
    QTest::newRow("run by id") << "error" << false << false << QString() << QString() << QString() << "run002"
                               << QStringList{at(a, 4)};
    QTest::newRow("every filter at once") << "ERR" << false << false << "2026-12-01"
                                          << "2026-12-01"
                                          << "HOSTA"
                                          << "JOBAAA" << QStringList{at(old, 2), at(old, 4)};
    QTest::newRow("nothing") << "no such text" << false << false << QString() << QString() << QString() << QString()
                             << QStringList{};
}

void TestArchiveSearch::filters()
{
    QFETCH(QString, text);
    QFETCH(bool, regex);
    QFETCH(bool, matchCase);
    QFETCH(QString, since);
    QFETCH(QString, until);
    QFETCH(QString, host);
    QFETCH(QString, run);
    QFETCH(QStringList, expected);
    ArchiveQuery q;
    q.text = text;
    q.regex = regex;
    q.caseSensitive = matchCase;
    if (!since.isEmpty())
        q.since = ArchiveSearch::parseDate(since, false);
    if (!until.isEmpty())
        q.until = ArchiveSearch::parseDate(until, true);
    q.host = host;
    q.run = run.toLatin1();
    QCOMPARE(hitNames(runQuery(q)), expected);
}

void TestArchiveSearch::hitsCarryTimeAndText()
{
    ArchiveQuery q;
    q.text = QStringLiteral("past midnight");
    const QList<ArchiveHit> hits = runQuery(q);
    QCOMPARE(hits.size(), 1);
    QCOMPARE(hits[0].file, m_captures + QLatin1Char('/') + QLatin1String(kHostA1215));
    // The file is dated 12-15, but after the stamps pass midnight the hit's time moves to 12-16.
    // The text holds the line without its CR LF.
    QCOMPARE(hits[0].time, QDateTime(QDate(2026, 12, 16), QTime(0, 1)));
    QCOMPARE(hits[0].text, stamped("00:01:00", consoleLine("RUN003", "3", "JOBCCC", "error past midnight")));
    q.text = QStringLiteral("error at end");
    const QList<ArchiveHit> unstamped = runQuery(q);
    QCOMPARE(unstamped.size(), 1);
    // The file's name is dated, but a line with no stamp still gets an invalid time.
    QVERIFY(!unstamped[0].time.isValid());
    QCOMPARE(unstamped[0].text, ' ' + consoleLine("RUN005", "5", "JOBEEE", "error at end"));
}

void TestArchiveSearch::unreadableFileIsReportedAndSearchGoesOn()
{
    ArchiveQuery q;
    q.text = QStringLiteral("notes");
    QStringList failed;
    QCOMPARE(hitNames(runQuery(q, &failed)), QStringList{QStringLiteral("notes.txt:1")});
    // The broken link is reported through fileFailed and the search carries on to the other files.
    QCOMPARE(failed, QStringList{QStringLiteral("broken.txt")});
}

void TestArchiveSearch::badRegexDoesNotStart()
{
    ArchiveSearch search;
    ArchiveQuery q;
    q.text = QStringLiteral("(unclosed");
    q.regex = true;
    q.folders = ArchiveSearch::archiveFolders(m_captures);
    // A bad regex is caught in start: nothing runs and errorString explains why.
    QVERIFY(!search.start(q));
    QVERIFY(search.errorString().contains(QLatin1String("regular expression")));
    QVERIFY(!search.isRunning());
}

void TestArchiveSearch::makeBigArchive(const QString &folder, int files, int linesPerFile)
{
    QVERIFY(QDir().mkpath(folder));
    QByteArray content;
    // Every line contains "hit", and run ids cycle through RUN000 to RUN999. The files have no
    // host and are named by day 01 up, so the day in each name decides their order.
    for (int i = 0; i < linesPerFile; ++i)
        content += stamped("10:00:00",
                           consoleLine("RUN" + QByteArray::number(i % 1000).rightJustified(3, '0'), "", "JOBZZZ",
                                       "line with a hit " + QByteArray::number(i)))
                + "\r\n";
    for (int f = 0; f < files; ++f)
        writeFile(folder + QStringLiteral("/CONMON 202612%1 100000.txt").arg(f + 1, 2, 10, QLatin1Char('0')), content);
}

void TestArchiveSearch::cancelStopsAtOnce()
{
    const QString folder = m_dir.filePath(QStringLiteral("big"));
    // 20 files of 40,000 lines each are enough work that the first batch arrives long before the
    // search could finish.
    makeBigArchive(folder, 20, 40000);
    ArchiveQuery q;
    q.text = QStringLiteral("hit");
    q.folders = {folder};
    int batchesAfterCancel = 0;
    bool cancelled = false;
    QElapsedTimer stopping;
    {
        ArchiveSearch search;
        QSignalSpy finished(&search, &ArchiveSearch::finished);
        // The first batch cancels the search. Any later batch or finished signal would mean work
        // kept reporting after cancel.
        connect(&search, &ArchiveSearch::found, this, [&](const QList<ArchiveHit> &) {
            if (cancelled) {
                ++batchesAfterCancel;
                return;
            }
            search.cancel();
            cancelled = true;
        });
        QVERIFY(search.start(q));
        QTRY_VERIFY(cancelled);
        QVERIFY(!search.isRunning());
        QTest::qWait(200);
        QCOMPARE(batchesAfterCancel, 0);
        QCOMPARE(finished.size(), 0);
        // Fewer than 20 files done shows the cancel cut the search short rather than arriving
        // after it had ended.
        QVERIFY(search.filesDone() < 20);
        // The timer starts just before the search is destroyed at the closing brace, so elapsed
        // measures how long its end takes.
        stopping.start();
    }
    // The workers see the cancel within a read: the search's end does not wait for the files.
    QVERIFY2(stopping.elapsed() < 1000, qPrintable(QString::number(stopping.elapsed())));
}

void TestArchiveSearch::manyHitsComeInBatchesInOrder()
{
    const QString folder = m_dir.filePath(QStringLiteral("many"));
    makeBigArchive(folder, 6, 20000);
    ArchiveQuery q;
    q.text = QStringLiteral("hit");
    q.folders = {folder};
    ArchiveSearch search;
    QList<ArchiveHit> hits;
    int batches = 0;
    qsizetype largest = 0;
    connect(&search, &ArchiveSearch::found, this, [&](const QList<ArchiveHit> &h) {
        ++batches;
        largest = std::max(largest, h.size());
        hits += h;
    });
    QSignalSpy done(&search, &ArchiveSearch::finished);
    QVERIFY(search.start(q));
    QVERIFY(done.wait(20000));
    QCOMPARE(hits.size(), 6 * 20000);
    // 120,000 hits in batches of at most 1024 need at least 117 batches, by integer division.
    QVERIFY(batches >= 6 * 20000 / 1024);
    QVERIFY(largest <= 1024);
    // Newest file first, every line of a file in order.
    for (qsizetype i = 0; i < hits.size(); ++i) {
        // Hit i belongs to file i / 20000, counted from the newest, so file 0 is day 06. Its line
        // number is i % 20000 + 1, counted from 1.
        const int file = int(i / 20000);
        QCOMPARE(QFileInfo(hits[i].file).fileName(),
                 QStringLiteral("CONMON 202612%1 100000.txt").arg(6 - file, 2, 10, QLatin1Char('0')));
        QCOMPARE(hits[i].line, i % 20000 + 1);
    }
}

void TestArchiveSearch::command_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    // Paths are compared as encoded bytes, the form the command writes them in.
    const QByteArray a = QFile::encodeName(m_captures) + '/' + kHostA1215;
    // Each hit prints as path:line:text on its own line. Exit code 0 means found and 1 means
    // nothing found, while any error gives 2 even when hits were printed, as in "regex and
    // period". A host filter skips broken.txt, so those rows report no error.
    QTest::newRow("found") << QStringList{"--search", "disk error", "--host", "HOSTA"} << 0
                           << a
                    + ":2:" + stamped("08:05:00", consoleLine("RUN001", "1", "JOBAAA", "disk error on unit 5")) + "\n"
                    + a + ":4:" + stamped("08:07:00", consoleLine("RUN002", "2", "JOBBBB", "Disk Error again")) + "\n"
                           << QByteArray();
    QTest::newRow("case and run") << QStringList{"--search", "Error", "--case", "--run", "JOBBBB", "--host", "HOSTA"}
                                  << 0
                                  << a
                    + ":4:" + stamped("08:07:00", consoleLine("RUN002", "2", "JOBBBB", "Disk Error again")) + "\n"
                                  << QByteArray();
    QTest::newRow("regex and period") << QStringList{"--search",   "past mid.ight$", "--regex",         "--since",
                                                     "2026-12-16", "--until",        "2026-12-16 00:05"}
                                      << 2
                                      << a
                    + ":6:" + stamped("00:01:00", consoleLine("RUN003", "3", "JOBCCC", "error past midnight")) + "\n"
                                      << QByteArray("tolvek: " + QFile::encodeName(m_captures)
                                                    + "/broken.txt: No such file or directory\n");
    QTest::newRow("nothing found") << QStringList{"--search", "no such text", "--host", "HOSTA"} << 1 << QByteArray()
                                   << QByteArray();
    QTest::newRow("unreadable file") << QStringList{"--search", "no such text"} << 2 << QByteArray()
                                     << QByteArray("tolvek: " + QFile::encodeName(m_captures)
                                                   + "/broken.txt: No such file or directory\n");
    // "*" marks a row where only the start of the error text is checked.
    QTest::newRow("bad regex") << QStringList{"--search", "(", "--regex"} << 2 << QByteArray() << QByteArray("*");
    QTest::newRow("bad date") << QStringList{"--search", "x", "--since", "yesterday"} << 2 << QByteArray()
                              << QByteArray("tolvek: not a date: yesterday\n");
    QTest::newRow("no text") << QStringList{"--search"} << 2 << QByteArray()
                             << QByteArray("tolvek: --search needs a text\n");
    QTest::newRow("unknown argument") << QStringList{"--search", "x", "--color"} << 2 << QByteArray()
                                      << QByteArray("tolvek: unknown argument for --search: --color\n");
}

void TestArchiveSearch::command()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    // The temporary streams take the place of stdout and stderr. readAll flushes, rewinds, reads
    // to the end and closes each one.
    std::FILE *o = std::tmpfile();
    std::FILE *e = std::tmpfile();
    QCOMPARE(SearchCommand::run(args, m_captures, o, e), exitCode);
    const auto readAll = [](std::FILE *f) {
        std::fflush(f);
        std::rewind(f);
        QByteArray data;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            data.append(buf, qsizetype(n));
        std::fclose(f);
        return data;
    };
    QCOMPARE(readAll(o), out);
    const QByteArray gotErr = readAll(e);
    // Only the prefix is fixed, since the rest of the message comes from the regex engine's error
    // text.
    if (err == "*")
        QVERIFY(gotErr.startsWith("tolvek: Bad regular expression"));
    else
        QCOMPARE(gotErr, err);
}

void TestArchiveSearch::modelCopiesRows()
{
    SearchModel model;
    ArchiveQuery q;
    q.text = QStringLiteral("disk error");
    q.host = QStringLiteral("HOSTA");
    q.folders = ArchiveSearch::archiveFolders(m_captures);
    QSignalSpy ended(&model, &SearchModel::searchEnded);
    QVERIFY(model.start(q));
    QVERIFY(ended.wait(10000));
    QCOMPARE(model.rowCount(), 2);
    // The file column shows only the name, while copyText puts the full path on each copied row.
    QCOMPARE(model.data(model.index(0, SearchModel::FileColumn)).toString(), QLatin1String(kHostA1215));
    QCOMPARE(model.data(model.index(0, SearchModel::LineColumn)).toInt(), 2);
    QCOMPARE(model.data(model.index(0, SearchModel::TimeColumn)).toString(), QStringLiteral("2026-12-15 08:05:00"));
    QCOMPARE(
            model.copyText({1}),
            m_captures + QLatin1Char('/') + QLatin1String(kHostA1215) + QStringLiteral(":4:")
                    + QString::fromLatin1(stamped("08:07:00", consoleLine("RUN002", "2", "JOBBBB", "Disk Error again")))
                    + QLatin1Char('\n'));
    // Two files are counted because the HOSTA filter leaves only a and the backup; the temporary
    // 1217 file is not counted.
    QCOMPARE(model.statusText(), QStringLiteral("2 lines found, 2 of 2 files searched"));
}

void TestArchiveSearch::programSearchesWithoutDisplay()
{
    test::TempSettings settings;
    // CaptureDir tells the built program where to search.
    settings.write(QStringLiteral("tolvek.ini"), "[Options]\nCaptureDir=" + QFile::encodeName(m_captures) + "\n");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display to be had: the search must not need one.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // With no display set, starting the xcb platform cannot succeed, so the search must finish
    // without opening one.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p.setProcessEnvironment(env);
    p.start(test::builtProgram(QStringLiteral("src/gui/tolvek")),
            {QStringLiteral("--search"), QStringLiteral("DISK ERROR"), QStringLiteral("--case")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // b has no stamps, so ": " comes from the separator plus the line's own leading space.
    QCOMPARE(p.readAllStandardOutput(),
             QFile::encodeName(m_captures) + '/' + kHostB1216
                     + ":2: " + consoleLine("RUN004", "4", "JOBDDD", "DISK ERROR on unit 7") + '\n');
    QCOMPARE(p.readAllStandardError(),
             "tolvek: " + QFile::encodeName(m_captures) + "/broken.txt: No such file or directory\n");
    // A hit was printed, but broken.txt was reported, so the exit code is 2.
    QCOMPARE(p.exitCode(), 2);
    p.start(test::builtProgram(QStringLiteral("src/gui/tolvek")),
            {QStringLiteral("--search"), QStringLiteral("DISK ERROR"), QStringLiteral("--host"),
             QStringLiteral("HOSTB")});
    QVERIFY(p.waitForFinished(30000));
    // The HOSTB filter skips broken.txt, so a hit with no error gives 0, and no hit gives 1 below.
    QCOMPARE(p.exitCode(), 0);
    p.start(test::builtProgram(QStringLiteral("src/gui/tolvek")),
            {QStringLiteral("--search"), QStringLiteral("nowhere"), QStringLiteral("--host"), QStringLiteral("HOSTB")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
    QCOMPARE(p.exitCode(), 1);
}

QTEST_GUILESS_MAIN(TestArchiveSearch)
#include "test_archivesearch.moc"
