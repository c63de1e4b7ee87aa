#include "TestSupport.h"
#include "app/Application.h"
#include "capture/CaptureFiles.h"
#include "capture/CaptureWriter.h"
#include "platform/Paths.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QtTest>

#include <csignal>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace tolvek;

class TestCaptureWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void replacesTargetWithoutStrayFiles();
    void bytesAreWrittenAsStored();
    void copiedTextWritesTheSameBytes_data();
    void copiedTextWritesTheSameBytes();
    void qeditFilter_data();
    void qeditFilter();
    void rangeEdges_data();
    void rangeEdges();
    void ignoredNames_data();
    void ignoredNames();
    void acceptedNames_data();
    void acceptedNames();
    void refusedNames_data();
    void refusedNames();
    void folderIsAFileIsReported();
    void failedWriteKeepsPreviousVersion();
    void targetIsAFolderIsReported();
    void staleTemporaryGoesWithNextWrite_data();
    void staleTemporaryGoesWithNextWrite();
    void temporaryHeldByAnotherWriterIsLeftAlone();
    void fifoFailsFast_data();
    void fifoFailsFast();
    void filesAndFoldersArePrivate_data();
    void filesAndFoldersArePrivate();
    void appendWritesOnlyRegularFiles_data();
    void appendWritesOnlyRegularFiles();

private:
    std::unique_ptr<test::TempSettings> m_settings;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<Session> m_view;
    QString folder() const { return m_settings->dataDir() + QStringLiteral("/temp"); }
    // Replaces the buffer with `lines` (index 0 is the first of them).
    void setLines(const QList<QByteArray> &lines);
    QByteArray readFile(const QString &path);
    void writeFile(const QString &path, const QByteArray &content);
    bool sessionShows(const QByteArray &text);
};

void TestCaptureWriter::initTestCase()
{
    CaptureFiles::s_bHousekeepingDone = true; // messages pass through the pipeline: keep its side work out
}

void TestCaptureWriter::init()
{
    m_settings = std::make_unique<test::TempSettings>();
    m_app = std::make_unique<Application>();
    m_view = std::make_unique<Session>(*m_app);
}

void TestCaptureWriter::cleanup()
{
    m_view.reset();
    m_app.reset();
    m_settings.reset();
}

void TestCaptureWriter::setLines(const QList<QByteArray> &lines)
{
    LineStore &s = m_view->lines();
    s.clear(lines.value(0));
    for (int i = 1; i < lines.size(); ++i)
        s.append(lines[i]);
}

QByteArray TestCaptureWriter::readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void TestCaptureWriter::writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(content), content.size());
}

bool TestCaptureWriter::sessionShows(const QByteArray &text)
{
    QCoreApplication::processEvents(); // reports arrive after the write returns
    const LineStore &s = m_view->lines();
    for (int i = 0; i < s.size(); ++i)
        if (s.view(i).contains(text))
            return true;
    return false;
}

void TestCaptureWriter::replacesTargetWithoutStrayFiles()
{
    // The default folder "c:\temp" is the per-user data folder's "temp".
    QCOMPARE(SessionTestAccess::options(*m_view).m_captureDir, QByteArray("c:\\temp"));
    writeFile(folder() + "/OUT.TXT", "previous version, longer than the new one\r\n");
    QVERIFY(QFile::setPermissions(folder() + "/OUT.TXT", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    setLines({"Line1", "~08:30:12 first", "*08:30:13 second   ", "open"});
    QVERIFY(SessionTestAccess::capture(*m_view).WriteCaptureFile("\\OUT.TXT", 1, 3, false));
    QCOMPARE(readFile(folder() + "/OUT.TXT"), QByteArray("~08:30:12 first\r\n*08:30:13 second   \r\n"));
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"OUT.TXT"});
    // The new version is its owner's alone, whatever the old one allowed.
    struct stat st {};
    QCOMPARE(stat(QFile::encodeName(folder() + "/OUT.TXT").constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    QVERIFY(!sessionShows("error"));
}

void TestCaptureWriter::bytesAreWrittenAsStored()
{
    QByteArray odd("~ \xa3\xff\xe9{1b}\t`x\r");
    odd.append('\0');
    odd.append("tail");
    setLines({"Line1", odd, QByteArray(), QByteArray(3 << 20, 'L'), "open"}); // one line longer than any buffer
    QVERIFY(SessionTestAccess::capture(*m_view).WriteCaptureFile("\\B.TXT", 1, 4, false));
    QCOMPARE(readFile(folder() + "/B.TXT"), odd + "\r\n\r\n" + QByteArray(3 << 20, 'L') + "\r\n");
}

void TestCaptureWriter::copiedTextWritesTheSameBytes_data()
{
    QTest::addColumn<int>("shortBy"); // room below the text's size; negative: room to spare
    QTest::newRow("room to spare") << -100;
    QTest::newRow("exact room") << 0;
    QTest::newRow("one byte short") << 1;
    QTest::newRow("no room") << 1000000;
}

void TestCaptureWriter::copiedTextWritesTheSameBytes()
{
    QFETCH(int, shortBy);
    QByteArray odd("~ \xa3\xff{1b}\r");
    odd.append('\0');
    setLines({"Line1", odd, QByteArray(), "~08:30:12 third", QByteArray(70000, 'L'), "last", "open"});
    const LineStore &lines = m_view->lines();
    QVERIFY(WriteCaptureLines(lines, folder(), "\\LINES.TXT", 1, 6, false).ok());

    const qsizetype size = CaptureTextSize(lines, 1, 6);
    QCOMPARE(size, readFile(folder() + "/LINES.TXT").size());
    std::vector<char> room(size_t(qMax<qsizetype>(0, size - shortBy)));
    QByteArray overflow;
    const qsizetype used = CopyCaptureText(lines, 1, 6, room.data(), qsizetype(room.size()), overflow);
    QCOMPARE(used + overflow.size(), size);
    QVERIFY(WriteCaptureText(folder(), "\\COPY.TXT", QByteArrayView(room.data(), used), overflow).ok());
    QCOMPARE(readFile(folder() + "/COPY.TXT"), readFile(folder() + "/LINES.TXT"));
}

void TestCaptureWriter::qeditFilter_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("filterQedit");
    QTest::addColumn<int>("filterOption");
    QTest::addColumn<bool>("kept");

    QTest::newRow("QEDIT with 169") << QByteArray("~08:00:00 QEDIT 169 lines") << true << 1 << true;
    QTest::newRow("QEDIT terminated") << QByteArray("~08:00:00 QEDIT terminated") << true << 1 << false;
    QTest::newRow("no marker") << QByteArray("~08:00:00 RUN ABC FIN") << true << 1 << true;
    QTest::newRow("QEDIT without blank") << QByteArray("~08:00:00 QEDITOR") << true << 1 << true;
    QTest::newRow("option off") << QByteArray("~08:00:00 QEDIT terminated") << true << 0 << true;
    QTest::newRow("writer not asked") << QByteArray("~08:00:00 QEDIT terminated") << false << 1 << true;
    const char *markers[] = {"{ f}",
                             "@EOF IGNORED - IN CONTROL MODE",
                             "PRINT$",
                             "END ED. NO CORRECTIONS APPLIED",
                             "{1b}",
                             "rem!  **",
                             "@ED,R    $QEDIT$.",
                             "READ-ONLY MODE",
                             "CASE UPPER ASSUMED"};
    for (const char *m : markers) {
        QTest::newRow(m) << (QByteArray("~08:00:00 x ") + m + " y") << true << 1 << false;
        QTest::newRow((QByteArray(m) + " 169").constData())
                << (QByteArray("~08:00:00 ") + m + " 169") << true << 1 << true;
    }
}

void TestCaptureWriter::qeditFilter()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, filterQedit);
    QFETCH(int, filterOption);
    QFETCH(bool, kept);
    SessionTestAccess::options(*m_view).m_filterOn = filterOption;
    setLines({"Line1", "~08:00:00 before", line, "~08:00:00 after", "open"});
    QVERIFY(SessionTestAccess::capture(*m_view).WriteCaptureFile("\\Q.TXT", 1, 4, filterQedit));
    const QByteArray expected = "~08:00:00 before\r\n" + (kept ? line + "\r\n" : QByteArray()) + "~08:00:00 after\r\n";
    QCOMPARE(readFile(folder() + "/Q.TXT"), expected);
}

void TestCaptureWriter::rangeEdges_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("end");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("first = end") << 2 << 2 << QByteArray();
    QTest::newRow("first > end") << 3 << 1 << QByteArray();
    QTest::newRow("whole buffer, open line included") << 0 << 4 << QByteArray("a\r\nb\r\nc\r\nopen\r\n");
    QTest::newRow("clipped") << -5 << 99 << QByteArray("a\r\nb\r\nc\r\nopen\r\n");
    QTest::newRow("last closed line") << 2 << 3 << QByteArray("c\r\n");
}

void TestCaptureWriter::rangeEdges()
{
    QFETCH(int, first);
    QFETCH(int, end);
    QFETCH(QByteArray, expected);
    writeFile(folder() + "/R.TXT", "old");
    setLines({"a", "b", "c", "open"});
    QVERIFY(SessionTestAccess::capture(*m_view).WriteCaptureFile("\\R.TXT", first, end, false));
    QCOMPARE(readFile(folder() + "/R.TXT"), expected);
}

void TestCaptureWriter::ignoredNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("lone backslash (empty capture name)") << QByteArray("\\");
    QTest::newRow("trailing backslash") << QByteArray("\\DIR\\");
    QTest::newRow("trailing slash") << QByteArray("/DIR/");
}

void TestCaptureWriter::ignoredNames()
{
    QFETCH(QByteArray, name);
    setLines({"a", "b", "open"});
    QVERIFY(!SessionTestAccess::capture(*m_view).WriteCaptureFile(name, 0, 2, false));
    QVERIFY(!QFileInfo::exists(folder()) || QDir(folder()).isEmpty());
    QVERIFY(!sessionShows("refused"));
    QVERIFY(!sessionShows("error"));
}

void TestCaptureWriter::acceptedNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("file");
    QTest::newRow("backslash") << QByteArray("\\OUT.TXT") << "OUT.TXT";
    QTest::newRow("slash") << QByteArray("/OUT.TXT") << "OUT.TXT";
    QTest::newRow("bare") << QByteArray("OUT.TXT") << "OUT.TXT";
    QTest::newRow("host and port") << QByteArray("\\host:23 CONMON 20240102 083012.txt")
                                   << "host:23 CONMON 20240102 083012.txt";
    QTest::newRow("host only, trailing blank") << QByteArray("\\host ") << "host ";
    QTest::newRow("dots inside") << QByteArray("\\..OUT..") << "..OUT..";
    QTest::newRow("shell characters") << QByteArray("\\a;b $(c) `d`") << "a;b $(c) `d`";
    // Its temporary's name is shortened to fit beside it.
    QTest::newRow("longest file name") << ("\\" + QByteArray(255, 'N')) << QString(255, QLatin1Char('N'));
}

void TestCaptureWriter::acceptedNames()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, file);
    setLines({"a", "b", "open"});
    QVERIFY(SessionTestAccess::capture(*m_view).WriteCaptureFile(name, 0, 2, false));
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{file});
    QCOMPARE(readFile(folder() + "/" + file), QByteArray("a\r\nb\r\n"));
}

void TestCaptureWriter::refusedNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("up from the folder") << QByteArray("\\..\\x");
    QTest::newRow("up, forward") << QByteArray("/../x");
    QTest::newRow("parent itself") << QByteArray("\\..");
    QTest::newRow("the folder itself") << QByteArray("\\.");
    QTest::newRow("bare up") << QByteArray("..\\x");
    QTest::newRow("absolute unix path") << QByteArray("/etc/passwd");
    QTest::newRow("absolute, backslashes") << QByteArray("\\etc\\passwd");
    QTest::newRow("drive letter") << QByteArray("c:\\x");
    QTest::newRow("drive letter after separator") << QByteArray("\\c:\\x");
    QTest::newRow("drive-relative") << QByteArray("c:x");
    QTest::newRow("down and up again") << QByteArray("\\sub\\..\\..\\x");
    QTest::newRow("sub folder") << QByteArray("\\sub\\x");
    QTest::newRow("network path") << QByteArray("\\\\server\\share\\x");
    QTest::newRow("double slash") << QByteArray("//tmp/x");
    QTest::newRow("embedded NUL") << QByteArray("\\x\0/../../y", 11);
}

void TestCaptureWriter::refusedNames()
{
    QFETCH(QByteArray, name);
    // A canary beside the folder: a name that escaped one level would replace it.
    const QString outside = m_settings->dataDir() + "/x";
    writeFile(outside, "canary");
    setLines({"a", "b", "open"});
    QVERIFY(!SessionTestAccess::capture(*m_view).WriteCaptureFile(name, 0, 2, false));
    QCOMPARE(readFile(outside), QByteArray("canary"));
    QVERIFY(!QFileInfo::exists(folder()) || QDir(folder()).isEmpty());
    QVERIFY(sessionShows("refused"));
    QVERIFY(Paths::insideFolder(folder(), name).isEmpty());
}

void TestCaptureWriter::folderIsAFileIsReported()
{
    writeFile(m_settings->dataDir() + "/temp", "a file where the folder should be");
    setLines({"a", "b", "open"});
    QVERIFY(!SessionTestAccess::capture(*m_view).WriteCaptureFile("\\OUT.TXT", 0, 2, false));
    QCOMPARE(readFile(m_settings->dataDir() + "/temp"), QByteArray("a file where the folder should be"));
    QVERIFY(sessionShows(QFile::encodeName(folder()) + "/OUT.TXT open error code "));
}

void TestCaptureWriter::failedWriteKeepsPreviousVersion()
{
    // A file size limit stands in for a full disk (folder permissions do not stop root).
    const QByteArray previous = "the previous capture\r\n";
    writeFile(folder() + "/OUT.TXT", previous);
    QList<QByteArray> lines{"Line1"};
    for (int i = 0; i < 5000; ++i)
        lines.append("~08:30:12 console line " + QByteArray::number(i));
    lines.append("open");
    setLines(lines);

    struct rlimit old {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = SessionTestAccess::capture(*m_view).WriteCaptureFile("\\OUT.TXT", 1, lines.size() - 1, false);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!written);
    QCOMPARE(readFile(folder() + "/OUT.TXT"), previous);
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"OUT.TXT"});
    QVERIFY(sessionShows("/OUT.TXT open error code 27")); // EFBIG

    // With room again the same call succeeds.
    QVERIFY(SessionTestAccess::capture(*m_view).WriteCaptureFile("\\OUT.TXT", 1, 3, false));
    QCOMPARE(readFile(folder() + "/OUT.TXT"), QByteArray("~08:30:12 console line 0\r\n~08:30:12 console line 1\r\n"));
}

void TestCaptureWriter::targetIsAFolderIsReported()
{
    QVERIFY(QDir().mkpath(folder() + "/OUT.TXT"));
    writeFile(folder() + "/OUT.TXT/inside", "kept");
    setLines({"a", "b", "open"});
    QVERIFY(!SessionTestAccess::capture(*m_view).WriteCaptureFile("\\OUT.TXT", 0, 2, false));
    QCOMPARE(readFile(folder() + "/OUT.TXT/inside"), QByteArray("kept"));
    QVERIFY(sessionShows("/OUT.TXT open error code "));
    QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"OUT.TXT"});
}

void TestCaptureWriter::staleTemporaryGoesWithNextWrite_data()
{
    QTest::addColumn<bool>("earlierVersion");
    QTest::newRow("killed while replacing a version") << true;
    QTest::newRow("killed in the first write") << false;
}

void TestCaptureWriter::staleTemporaryGoesWithNextWrite()
{
    QFETCH(bool, earlierVersion);
    const QString target = folder() + "/OUT.TXT";
    const QString temporary = CaptureTemporaryPath(target);
    QCOMPARE(QFileInfo(temporary).path(), folder());
    QVERIFY(QFileInfo(temporary).fileName().startsWith("OUT.TXT"));
    QVERIFY(IsCaptureTemporary(QFileInfo(temporary).fileName()));
    if (earlierVersion)
        writeFile(target, "earlier version\r\n");
    writeFile(temporary, "half of a killed write, longer than the next one");
    // A temporary of another capture is not this write's business.
    const QString other = CaptureTemporaryPath(folder() + "/OTHER.TXT");
    writeFile(other, "another capture's");
    setLines({"a", "b", "open"});
    QVERIFY(SessionTestAccess::capture(*m_view).WriteCaptureFile("\\OUT.TXT", 0, 2, false));
    QCOMPARE(readFile(target), QByteArray("a\r\nb\r\n"));
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{QFileInfo(other).fileName(), "OUT.TXT"}));
    QCOMPARE(readFile(other), QByteArray("another capture's"));
}

void TestCaptureWriter::temporaryHeldByAnotherWriterIsLeftAlone()
{
    const QString target = folder() + "/OUT.TXT";
    const QString temporary = CaptureTemporaryPath(target);
    writeFile(target, "earlier version\r\n");
    writeFile(temporary, "another writer's work");
    QFile held(temporary);
    QVERIFY(held.open(QIODevice::ReadWrite));
    QCOMPARE(flock(held.handle(), LOCK_EX | LOCK_NB), 0);

    setLines({"a", "b", "open"});
    QVERIFY(!SessionTestAccess::capture(*m_view).WriteCaptureFile("\\OUT.TXT", 0, 2, false));
    QVERIFY(sessionShows("/OUT.TXT open error code " + QByteArray::number(EWOULDBLOCK)));
    QCOMPARE(readFile(target), QByteArray("earlier version\r\n"));
    QCOMPARE(readFile(temporary), QByteArray("another writer's work"));
    QCOMPARE(RemoveStaleCaptureTemporaries(folder()), 0);
    QVERIFY(QFileInfo::exists(temporary));

    held.close(); // that writer died: its temporary is stale now
    QCOMPARE(RemoveStaleCaptureTemporaries(folder()), 1);
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"OUT.TXT"});
    QCOMPARE(readFile(target), QByteArray("earlier version\r\n"));
}

void TestCaptureWriter::fifoFailsFast_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("replacing write, FIFO at the temporary") << 0;
    QTest::newRow("append, FIFO at the capture") << 1;
    QTest::newRow("housekeeping of temporaries") << 2;
}

void TestCaptureWriter::fifoFailsFast()
{
    QFETCH(int, kind);
    QVERIFY(QDir().mkpath(folder()));
    const QString target = folder() + "/OUT.TXT";
    const QString fifo = kind == 1 ? target : CaptureTemporaryPath(target);
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A hang would hang the test: the write runs in a child the test kills after a while.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        bool failed = false;
        if (kind == 0)
            failed = !WriteCaptureText(folder(), "\\OUT.TXT", "text\r\n").ok();
        else if (kind == 1)
            failed = !AppendCaptureText(folder(), "\\OUT.TXT", "text\r\n").ok();
        else
            failed = RemoveStaleCaptureTemporaries(folder()) <= 1; // done, whatever it decided
        _exit(failed ? 0 : 1);
    }
    int status = 0;
    pid_t done = 0;
    QElapsedTimer waited;
    waited.start();
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && waited.elapsed() < 5000)
        QThread::msleep(10);
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        QFAIL("the write hung on a FIFO");
    }
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

void TestCaptureWriter::filesAndFoldersArePrivate_data()
{
    QTest::addColumn<bool>("append");
    QTest::addColumn<bool>("folderExists");
    QTest::newRow("replace, new folder") << false << false;
    QTest::newRow("replace, open folder of ours") << false << true;
    QTest::newRow("append, new folder") << true << false;
    QTest::newRow("append, open folder of ours") << true << true;
}

void TestCaptureWriter::filesAndFoldersArePrivate()
{
    QFETCH(bool, append);
    QFETCH(bool, folderExists);
    const mode_t oldMask = umask(022);
    if (folderExists) {
        QVERIFY(QDir().mkpath(folder()));
        QCOMPARE(chmod(QFile::encodeName(folder()).constData(), 0755), 0);
    }
    const bool ok = append ? AppendCaptureText(folder(), "\\C.TXT", "line\r\n").ok()
                           : WriteCaptureText(folder(), "\\C.TXT", "line\r\n").ok();
    umask(oldMask);
    QVERIFY(ok);
    struct stat st {};
    QCOMPARE(stat(QFile::encodeName(folder()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    QCOMPARE(stat(QFile::encodeName(folder() + "/C.TXT").constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    QCOMPARE(readFile(folder() + "/C.TXT"), QByteArray("line\r\n"));
}

void TestCaptureWriter::appendWritesOnlyRegularFiles_data()
{
    QTest::addColumn<bool>("link");
    QTest::newRow("a link at the capture's name") << true;
    QTest::newRow("a folder at the capture's name") << false;
}

void TestCaptureWriter::appendWritesOnlyRegularFiles()
{
    QFETCH(bool, link);
    QVERIFY(QDir().mkpath(folder()));
    const QString elsewhere = m_settings->dataDir() + "/elsewhere.txt";
    writeFile(elsewhere, "untouched");
    if (link)
        QVERIFY(QFile::link(elsewhere, folder() + "/C.TXT"));
    else
        QVERIFY(QDir().mkpath(folder() + "/C.TXT"));
    const CaptureWriteResult r = AppendCaptureText(folder(), "\\C.TXT", "line\r\n");
    QVERIFY(!r.ok());
    QVERIFY(r.message.contains("/C.TXT open error code "));
    QCOMPARE(readFile(elsewhere), QByteArray("untouched"));
    // Appending adds to what is there and nothing else.
    QVERIFY(AppendCaptureText(folder(), "\\D.TXT", "one\r\n").ok());
    QVERIFY(AppendCaptureText(folder(), "\\D.TXT", "two\r\n", "three\r\n").ok());
    QCOMPARE(readFile(folder() + "/D.TXT"), QByteArray("one\r\ntwo\r\nthree\r\n"));
}

QTEST_GUILESS_MAIN(TestCaptureWriter)
#include "test_capturewriter.moc"
