/*
 * Checks how a session writes its console capture: the name chosen at the initial update, the
 * automatic write that falls due two minutes after the capture started or last wrote, the write at
 * close, and how failures are shown in the session or to the user. It also covers the once-per-run
 * housekeeping, which moves old CONMON captures into a backup sub-folder and removes stale write
 * temporaries, and the dump-buffer command, which writes the buffer and opens a text viewer. init
 * fixes the clock at m_t0 and builds fresh temporary settings, an Application, and a recording
 * launcher and user port for each case; cleanup uninstalls and destroys them. Test files get
 * modification times relative to m_t0 to place them on either side of an age limit, and the
 * expected capture text is buffer lines from index 5 up to, but not including, the open last line.
 */
#include "TestSupport.h"
#include "app/Application.h"
#include "capture/CaptureFiles.h"
#include "capture/CaptureWriter.h"
#include "capture/TextViewer.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "platform/ProgramLauncher.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QtTest>

#include <sys/file.h>

using namespace tolvek;

class TestCaptureFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void namingAtInitialUpdate();
    void twoMinuteRule_data();
    void twoMinuteRule();
    void writesAtMostEveryTwoMinutes();
    void sessionThatDoesNotCaptureNeverWrites();
    void fewerThanElevenLinesNeverWrite();
    void autoWriteInBackground();
    void autoWriteFailureIsReportedOnce();
    void closeWrites_data();
    void closeWrites();
    void closeFailureIsReported();
    void housekeeping_data();
    void housekeeping();
    void housekeepingReplacesBackupAndCanBeOff();
    void housekeepingOncePerRun();
    void housekeepingMoveFailureIsReported();
    void housekeepingBackupLinkMovesNothing();
    void housekeepingRemovesStaleTemporaries_data();
    void housekeepingRemovesStaleTemporaries();
    void housekeepingWithoutCaptureFolderDoesNothing();
    void dumpBufferOpensTextViewer_data();
    void dumpBufferOpensTextViewer();
    void dumpBufferRefusesBadName();
    void dumpAppendsWhatIsNew();
    void textViewerFailure_data();
    void textViewerFailure();

private:
    // Rebuilt in init for each case, so every case has its own data folder, under which folder()
    // lies.
    std::unique_ptr<test::TempSettings> m_settings;
    std::unique_ptr<Application> m_app;
    // Records each program start instead of running one; init clears its calls and sets the result
    // to Started, which textViewerFailure changes.
    RecordingLauncher m_launcher;
    // Records messages meant for the user; most cases end by requiring it to be empty.
    RecordingUserPort m_port;
    // 2024-01-02 08:30:12 in UTC; the "20240102 083012" in file names and the "~08:30:12" stamp on
    // captured lines both come from it.
    qint64 m_t0 = 0;

    // Capture folder of every case; the profile records files written here under "c:\temp\".
    QString folder() const { return m_settings->dataDir() + QStringLiteral("/temp"); }
    // A session with the initial update done and `lines` more host lines shown.
    std::unique_ptr<Session> session(int lines);
    // Joins lines first to end-1, each closed by CRLF as in a capture file; passing lastLine as
    // end leaves the open line out.
    static QByteArray bufferText(Session &v, int first, int end);
    static QByteArray readFile(const QString &path);
    // An mtime of -1 keeps the time of writing; any other value is set after the flush, e.g. m_t0
    // - 8 * 86400 for a capture eight days old.
    static void writeFile(const QString &path, const QByteArray &content, qint64 mtime = -1);
    static QStringList filesIn(const QString &dir);
    bool sessionShows(Session &v, const QByteArray &text);
};

void TestCaptureFiles::initTestCase()
{
    // With TZ set to UTC and applied by tzset, Clock::makeLocal and the times in names and stamps
    // do not depend on the machine's zone.
    qputenv("TZ", "UTC");
    tzset();
    m_t0 = Clock::makeLocal(2024, 1, 2, 8, 30, 12);
}

void TestCaptureFiles::cleanupTestCase() { Clock::useSystem(); }

void TestCaptureFiles::init()
{
    // The clock is fixed before any session exists, so each session starts and names its capture
    // at m_t0; Clock::advance moves it later.
    Clock::setFixed(m_t0);
    m_settings = std::make_unique<test::TempSettings>();
    m_app = std::make_unique<Application>();
    CaptureFiles::s_bHousekeepingDone = true; // the housekeeping cases clear it themselves
    m_launcher.calls.clear();
    m_launcher.result = ProgramLauncher::Started;
    m_port.messages.clear();
    ProgramLauncher::install(&m_launcher);
    UserPort::install(&m_port);
}

void TestCaptureFiles::cleanup()
{
    ProgramLauncher::install(nullptr);
    UserPort::install(nullptr);
    // The Application goes first, so it is destroyed while its temporary settings still exist.
    m_app.reset();
    m_settings.reset();
}

std::unique_ptr<Session> TestCaptureFiles::session(int lines)
{
    // Each host line ends with CRLF, so after them the open last line is empty.
    auto v = std::make_unique<Session>(*m_app);
    v->OnInitialUpdate();
    for (int i = 0; i < lines; ++i)
        v->ShowText("HOST LINE " + QByteArray::number(i) + "\r\n");
    return v;
}

QByteArray TestCaptureFiles::bufferText(Session &v, int first, int end)
{
    QByteArray out;
    for (int i = first; i < end; ++i)
        out += v.lines().at(i) + "\r\n";
    return out;
}

QByteArray TestCaptureFiles::readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void TestCaptureFiles::writeFile(const QString &path, const QByteArray &content, qint64 mtime)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.flush(); // a later flush would stamp the file again
    if (mtime >= 0)
        QVERIFY(f.setFileTime(QDateTime::fromSecsSinceEpoch(mtime), QFileDevice::FileModificationTime));
}

QStringList TestCaptureFiles::filesIn(const QString &dir)
{
    // Only files, sorted by name so they compare with literal lists; a name such as backup shows
    // only when it is a file, as in housekeepingMoveFailureIsReported.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

bool TestCaptureFiles::sessionShows(Session &v, const QByteArray &text)
{
    QCoreApplication::processEvents(); // reports made inside the pipeline arrive afterwards
    for (int i = 0; i < v.lines().size(); ++i)
        if (v.lines().view(i).contains(text))
            return true;
    return false;
}

void TestCaptureFiles::namingAtInitialUpdate()
{
    auto plain = session(0);
    // Without a start argument the session gets no capture name.
    QCOMPARE(SessionTestAccess::capture(*plain).m_captureFile, QByteArray());

    m_app->m_startArg = "USER/PASSWORD";
    bool automation = false;
    Session v(*m_app);
    connect(&v, &Session::automationStarted, this, [&] {
        automation = true;
        QCOMPARE(SessionTestAccess::capture(v).m_captureFile, QByteArray()); // named after the automation step
    });
    v.OnInitialUpdate();
    QVERIFY(automation);
    // The name is "CONMON " plus the date and time of m_t0 plus ".txt", and its path lies in
    // folder().
    QCOMPARE(SessionTestAccess::capture(v).m_captureFile, QByteArray("CONMON 20240102 083012.txt"));
    QCOMPARE(SessionTestAccess::capture(v).captureFilePath(), folder() + "/CONMON 20240102 083012.txt");
}

void TestCaptureFiles::twoMinuteRule_data()
{
    // Rows put the rule at 120 s: 119 s writes nothing, 120 s writes, and a clock set back by 600
    // s neither writes nor moves the start.
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<bool>("written");
    QTest::newRow("at once") << qint64(0) << false;
    QTest::newRow("119 s") << qint64(119) << false;
    QTest::newRow("120 s") << qint64(120) << true;
    QTest::newRow("an hour") << qint64(3600) << true;
    QTest::newRow("clock set back") << qint64(-600) << false;
}

void TestCaptureFiles::twoMinuteRule()
{
    QFETCH(qint64, elapsed);
    QFETCH(bool, written);
    auto v = session(20);
    SessionTestAccess::capture(*v).m_captureFile = "HOST1 CONMON 20240102 083012.txt";
    // OnConmonStarted turns capturing on and records the current time, m_t0, as the start the
    // two-minute rule counts from.
    SessionTestAccess::capture(*v).OnConmonStarted();
    QVERIFY(SessionTestAccess::capture(*v).m_conmonCapture);
    QCOMPARE(SessionTestAccess::capture(*v).m_conmonStart, m_t0);
    Clock::advance(elapsed);
    v->ShowText("more"); // only extends the current line
    // Called so that a write that became due completes here, before the file is checked.
    SessionTestAccess::capture(*v).FinishAutoWrite();
    const QString path = folder() + "/HOST1 CONMON 20240102 083012.txt";
    QCOMPARE(QFileInfo::exists(path), written);
    const QByteArray record = Profile::getString("tolvek.ini", "Autowrite", "file", "<none>");
    if (!written) {
        QCOMPARE(record, QByteArray("<none>"));
        QCOMPARE(SessionTestAccess::capture(*v).m_conmonStart, m_t0);
        return;
    }
    // Lines 5 up to the open line; the open line (now holding "more") is not written.
    const int last = v->lastLine();
    QVERIFY(v->lines().at(last).endsWith("more"));
    QCOMPARE(readFile(path), bufferText(*v, 5, last));
    QVERIFY(readFile(path).endsWith("HOST LINE 19\r\n"));
    QCOMPARE(record, QByteArray("c:\\temp\\HOST1 CONMON 20240102 083012.txt"));
    // A write moves the start to its own time, so the next write is due 120 s later: after an hour
    // the start is m_t0 + 3600.
    QCOMPARE(SessionTestAccess::capture(*v).m_conmonStart, m_t0 + elapsed);
}

// Trace: at +120 s a write ends with line A; at +239 s lines B and C write nothing; at +240 s
// output D, still on the open line, writes through C; a lone backspace 120 s later writes through
// E.
void TestCaptureFiles::writesAtMostEveryTwoMinutes()
{
    auto v = session(20);
    SessionTestAccess::capture(*v).m_captureFile = "C.txt";
    SessionTestAccess::capture(*v).OnConmonStarted();
    Clock::advance(120);
    v->ShowText("A\r\n");
    SessionTestAccess::capture(*v).FinishAutoWrite(); // the text is the buffer as it stands now
    const QString path = folder() + "/C.txt";
    const QByteArray first = readFile(path);
    // The blank before A ends the "~HH:MM:SS" stamp that starts each captured line.
    QVERIFY(first.endsWith(" A\r\n"));

    Clock::advance(119);
    v->ShowText("B\r\nC\r\n");
    QCOMPARE(readFile(path), first);

    Clock::advance(1);
    v->ShowText("D");
    SessionTestAccess::capture(*v).FinishAutoWrite();
    QCOMPARE(readFile(path), bufferText(*v, 5, v->lastLine()));
    QVERIFY(readFile(path).endsWith(" C\r\n"));

    // A backspace is output too.
    v->ShowText("\r\nE\r\n");
    Clock::advance(120);
    v->ShowText("\b");
    SessionTestAccess::capture(*v).FinishAutoWrite();
    QVERIFY(readFile(path).endsWith(" E\r\n"));
}

void TestCaptureFiles::sessionThatDoesNotCaptureNeverWrites()
{
    auto v = session(20);
    SessionTestAccess::capture(*v).m_captureFile = "C.txt";
    // With m_captureSave2 at 0, OnConmonStarted leaves capturing off, so neither an hour of output
    // nor the close writes a file.
    SessionTestAccess::options(*v).m_captureSave2 = 0;
    SessionTestAccess::capture(*v).OnConmonStarted();
    QVERIFY(!SessionTestAccess::capture(*v).m_conmonCapture);
    Clock::advance(3600);
    v->ShowText("x\r\n");
    v.reset();
    QVERIFY(!QFileInfo::exists(folder() + "/C.txt"));
}

void TestCaptureFiles::fewerThanElevenLinesNeverWrite()
{
    Session v(*m_app); // no initial update: the buffer starts with one line
    SessionTestAccess::capture(v).m_captureFile = "F.txt";
    SessionTestAccess::capture(v).OnConmonStarted();
    for (int i = 0; i < 10; ++i)
        v.ShowText("L" + QByteArray::number(i) + "\r\n");
    QCOMPARE(v.lastLine(), 10);
    for (int hour = 0; hour < 24; ++hour) {
        Clock::advance(3600);
        v.ShowText("x");
    }
    QVERIFY(!QFileInfo::exists(folder() + "/F.txt"));

    v.ShowText("\r\n"); // line 11 opens
    QCOMPARE(v.lastLine(), 11);
    v.ShowText("y");
    SessionTestAccess::capture(v).FinishAutoWrite();
    QCOMPARE(readFile(folder() + "/F.txt"), bufferText(v, 5, 11));
    QCOMPARE(readFile(folder() + "/F.txt").count("\r\n"), 6);
}

void TestCaptureFiles::autoWriteInBackground()
{
    auto v = session(20);
    SessionTestAccess::capture(*v).m_captureFile = "B.txt";
    SessionTestAccess::capture(*v).OnConmonStarted();
    Clock::advance(120);
    v->ShowText("A\r\n"); // due here; the text is copied at a later turn of the event loop
    v->ShowText("B\r\n");
    // The expected text includes B, shown after the write became due.
    const QByteArray taken = bufferText(*v, 5, v->lastLine());
    const QString path = folder() + "/B.txt";
    QTRY_COMPARE(Profile::getString("tolvek.ini", "Autowrite", "file", "<none>"),
                 QByteArray("c:\\temp\\B.txt")); // reported by the event loop, nobody waiting
    QCOMPARE(readFile(path), taken);

    // A session closing while a write is at work finishes it and then writes last.
    Clock::advance(120);
    v->ShowText("C\r\n");
    v->ShowText("D\r\n");
    const QByteArray final = bufferText(*v, 5, v->lastLine());
    // When the destructor returns, the file already holds the buffer through D, with no temporary
    // beside it.
    v.reset();
    QCOMPARE(readFile(path), final);
    QVERIFY(final.endsWith(" D\r\n"));
    QVERIFY(m_port.messages.isEmpty());
    QCOMPARE(filesIn(folder()), QStringList{"B.txt"}); // no temporary left behind
}

void TestCaptureFiles::autoWriteFailureIsReportedOnce()
{
    // A regular file where the capture folder should be makes opening the capture fail with error
    // 20 (ENOTDIR).
    writeFile(folder(), "a file where the folder should be");
    auto v = session(20);
    SessionTestAccess::capture(*v).m_captureFile = "X.txt";
    SessionTestAccess::capture(*v).OnConmonStarted();
    Clock::advance(120);
    v->ShowText("A\r\n");
    v->ShowText("B\r\n");
    SessionTestAccess::capture(*v).FinishAutoWrite();
    QCoreApplication::processEvents();
    int reports = 0;
    for (int i = 0; i < v->lines().size(); ++i)
        reports += v->lines().view(i).contains("/X.txt open error code 20");
    // Counted over every buffer line: the failure is shown once in the session, and the profile
    // records no file.
    QCOMPARE(reports, 1);
    QCOMPARE(Profile::getString("tolvek.ini", "Autowrite", "file", "<none>"), QByteArray("<none>"));
}

void TestCaptureFiles::closeWrites_data()
{
    QTest::addColumn<int>("lastLine");
    QTest::addColumn<bool>("capturing");
    QTest::addColumn<int>("fileLines"); // -1: no file
    QTest::newRow("last line 5") << 5 << true << -1;
    QTest::newRow("last line 6") << 6 << true << 1;
    QTest::newRow("last line 30") << 30 << true << 25;
    QTest::newRow("not capturing") << 30 << false << -1;
}

void TestCaptureFiles::closeWrites()
{
    QFETCH(int, lastLine);
    QFETCH(bool, capturing);
    QFETCH(int, fileLines);
    auto v = std::make_unique<Session>(*m_app);
    // Without an initial update the buffer starts with one line, so each L line raises the last
    // line index by one from 0.
    for (int i = 0; i < lastLine; ++i)
        v->ShowText("L" + QByteArray::number(i) + "\r\n");
    QCOMPARE(v->lastLine(), lastLine);
    SessionTestAccess::capture(*v).m_captureFile = "X.txt";
    SessionTestAccess::capture(*v).OnConmonStarted();
    // Set after OnConmonStarted so the "not capturing" row overrides what that call turned on.
    SessionTestAccess::capture(*v).m_conmonCapture = capturing;
    // Taken before the reset, since the buffer goes with the session.
    const QByteArray expected = bufferText(*v, 5, lastLine);
    v.reset(); // within two minutes of the start: only the close writes
    const QString path = folder() + "/X.txt";
    if (fileLines < 0) {
        QVERIFY(!QFileInfo::exists(path));
        return;
    }
    QCOMPARE(readFile(path), expected);
    QCOMPARE(readFile(path).count("\r\n"), fileLines);
    if (fileLines == 1)
        QCOMPARE(readFile(path), QByteArray("~08:30:12 L5\r\n")); // the first line shown joined "Line1"
    QVERIFY(m_port.messages.isEmpty());
}

void TestCaptureFiles::closeFailureIsReported()
{
    writeFile(folder(), "a file where the folder should be");
    auto v = session(10);
    SessionTestAccess::capture(*v).m_captureFile = "X.txt";
    SessionTestAccess::capture(*v).OnConmonStarted();
    v.reset();
    // At close the failure reaches the user port, once, rather than the session's lines.
    QCOMPARE(m_port.messages.size(), 1);
    QVERIFY2(m_port.messages[0].endsWith("/X.txt open error code 20"), qPrintable(m_port.messages[0]));
}

void TestCaptureFiles::housekeeping_data()
{
    // For the default of 7 days the rows put the age limit between 7 days 23 hours (kept) and 8
    // days (moved), and future times stay; only names holding upper-case CONMON with an extension
    // starting ".tx", in any case, move.
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("age");
    QTest::addColumn<bool>("moved");
    const qint64 day = 86400;
    QTest::newRow("8 days") << "HOST1 CONMON 20231225 083012.txt" << 8 * day << true;
    QTest::newRow("7 days 23 hours") << "HOST1 CONMON 20231226 093012.txt" << 7 * day + 23 * 3600 << false;
    QTest::newRow("7 days and a second") << "CONMON a.txt" << 7 * day + 1 << false;
    QTest::newRow("a year") << "CONMON b.txt" << 365 * day << true;
    QTest::newRow("written in the future") << "CONMON c.txt" << -30 * day << false;
    QTest::newRow("extension case") << "CONMON d.TXT" << 8 * day << true;
    QTest::newRow("other .tx extension") << "saved CONMON copy.tx2" << 8 * day << true;
    QTest::newRow("CONMON in lower case") << "conmon e.txt" << 8 * day << false;
    QTest::newRow("not .tx") << "CONMON f.log" << 8 * day << false;
    QTest::newRow("no CONMON") << "OUT.TXT" << 8 * day << false;
}

void TestCaptureFiles::housekeeping()
{
    QFETCH(QString, name);
    QFETCH(qint64, age);
    QFETCH(bool, moved);
    auto v = session(0);
    QCOMPARE(SessionTestAccess::options(*v).m_removeDays, 7);
    writeFile(folder() + "/" + name, "capture " + name.toLatin1(), m_t0 - age);
    // Called directly, since init marks housekeeping as done for the run.
    SessionTestAccess::capture(*v).HousekeepCaptureFiles();
    // The backup folder exists after the call, even when nothing was moved.
    QVERIFY(QFileInfo(folder() + "/backup").isDir());
    QCOMPARE(filesIn(folder()), moved ? QStringList() : QStringList{name});
    QCOMPARE(filesIn(folder() + "/backup"), moved ? QStringList{name} : QStringList());
    if (moved)
        QCOMPARE(readFile(folder() + "/backup/" + name), "capture " + name.toLatin1());
    QVERIFY(!sessionShows(*v, "Error"));
}

void TestCaptureFiles::housekeepingReplacesBackupAndCanBeOff()
{
    auto v = session(0);
    writeFile(folder() + "/backup/CONMON a.txt", "older copy");
    writeFile(folder() + "/CONMON a.txt", "newer copy", m_t0 - 30 * 86400);
    SessionTestAccess::options(*v).m_removeDays = 0; // never
    SessionTestAccess::capture(*v).HousekeepCaptureFiles();
    // With the limit at 0 the thirty-day-old capture stays; at 29 it moves and replaces the older
    // copy already in backup.
    QCOMPARE(filesIn(folder()), QStringList{"CONMON a.txt"});

    SessionTestAccess::options(*v).m_removeDays = 29;
    SessionTestAccess::capture(*v).HousekeepCaptureFiles();
    QCOMPARE(filesIn(folder()), QStringList());
    QCOMPARE(readFile(folder() + "/backup/CONMON a.txt"), QByteArray("newer copy"));
}

void TestCaptureFiles::housekeepingOncePerRun()
{
    writeFile(folder() + "/CONMON a.txt", "a", m_t0 - 8 * 86400);
    // Cleared so this case sees the housekeeping that runs once per program run.
    CaptureFiles::s_bHousekeepingDone = false;
    auto v = session(0); // the initial update shows nothing
    QCOMPARE(filesIn(folder()), QStringList{"CONMON a.txt"});
    // The first output runs the housekeeping and sets the static flag; the initial update alone
    // did not.
    v->ShowText("first output");
    QVERIFY(CaptureFiles::s_bHousekeepingDone);
    QCOMPARE(filesIn(folder()), QStringList());

    writeFile(folder() + "/CONMON b.txt", "b", m_t0 - 8 * 86400);
    auto other = session(3);
    other->ShowText("more");
    v->ShowText("more");
    // A second session and more output run nothing more, so the capture written after the first
    // run stays.
    QCOMPARE(filesIn(folder()), QStringList{"CONMON b.txt"});
}

void TestCaptureFiles::housekeepingMoveFailureIsReported()
{
    auto v = session(0);
    writeFile(folder() + "/backup", "a file where the backup folder should be");
    writeFile(folder() + "/CONMON a.txt", "a", m_t0 - 8 * 86400);
    writeFile(folder() + "/CONMON b.txt", "b", m_t0 - 9 * 86400);
    SessionTestAccess::capture(*v).HousekeepCaptureFiles();
    // ENOTDIR for each file: the enumeration goes on after a failure.
    for (const char *name : {"CONMON a.txt", "CONMON b.txt"}) {
        // The message names both source and target: "Error 20 on move file <capture>
        // <backup>/<capture>".
        const QByteArray msg = "Error 20 on move file " + QFile::encodeName(folder()) + "/" + name + " "
                + QFile::encodeName(folder()) + "/backup/" + name;
        QVERIFY2(sessionShows(*v, msg), msg.constData());
    }
    // Both captures stay; "backup" is listed because it is a file here.
    QCOMPARE(filesIn(folder()), (QStringList{"CONMON a.txt", "CONMON b.txt", "backup"}));
}

void TestCaptureFiles::housekeepingBackupLinkMovesNothing()
{
    auto v = session(0);
    const QString elsewhere = m_settings->dataDir() + "/elsewhere";
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QDir().mkpath(folder()));
    QVERIFY(QFile::link(elsewhere, folder() + "/backup"));
    writeFile(folder() + "/CONMON a.txt", "a", m_t0 - 8 * 86400);
    // With backup a symbolic link, nothing moves and elsewhere stays empty; the session says why
    // in two messages.
    SessionTestAccess::capture(*v).HousekeepCaptureFiles();
    QCOMPARE(filesIn(folder()), QStringList{"CONMON a.txt"});
    QVERIFY(QDir(elsewhere).isEmpty());
    QVERIFY(sessionShows(*v, "Old captures stay in the capture folder: "));
    QVERIFY(sessionShows(*v, "is a symbolic link"));
}

void TestCaptureFiles::housekeepingRemovesStaleTemporaries_data()
{
    QTest::addColumn<int>("removeDays");
    QTest::newRow("old captures moved") << 7;
    QTest::newRow("old captures never moved") << 0;
}

void TestCaptureFiles::housekeepingRemovesStaleTemporaries()
{
    QFETCH(int, removeDays);
    auto v = session(0);
    SessionTestAccess::options(*v).m_removeDays = removeDays;
    // Maps a capture name to its temporary's file name through CaptureTemporaryPath, so the test
    // follows whatever naming the writer uses.
    const auto temporary = [&](const QString &capture) {
        return QFileInfo(CaptureTemporaryPath(folder() + "/" + capture)).fileName();
    };
    // Left by killed writes, one of them long ago, so old enough to be moved.
    writeFile(folder() + "/" + temporary("HOST1 CONMON 20240102 083012.txt"), "half", m_t0 - 30 * 86400);
    writeFile(folder() + "/" + temporary("OUT.TXT"), "half");
    // A write at work holds its temporary.
    writeFile(folder() + "/" + temporary("BUSY.TXT"), "being written");
    QFile busy(folder() + "/" + temporary("BUSY.TXT"));
    QVERIFY(busy.open(QIODevice::ReadWrite));
    // An exclusive non-blocking flock held through the housekeeping marks this temporary as in
    // use; busy keeps the lock until the case ends.
    QCOMPARE(flock(busy.handle(), LOCK_EX | LOCK_NB), 0);
    // A fresh capture, too new for the seven-day limit, so it stays in both rows.
    writeFile(folder() + "/HOST1 CONMON 20240102 083012.txt", "a capture");
    // A file whose name is no capture's temporary, which the housekeeping leaves alone.
    writeFile(folder() + "/notes.partial", "the user's");

    SessionTestAccess::capture(*v).HousekeepCaptureFiles();
    // Both unlocked temporaries are removed rather than moved, the old one included, so backup
    // stays empty in both rows.
    QCOMPARE(filesIn(folder()),
             (QStringList{temporary("BUSY.TXT"), "HOST1 CONMON 20240102 083012.txt", "notes.partial"}));
    QCOMPARE(readFile(folder() + "/" + temporary("BUSY.TXT")), QByteArray("being written"));
    QCOMPARE(filesIn(folder() + "/backup"), QStringList());
    QVERIFY(!sessionShows(*v, "Error"));
}

void TestCaptureFiles::housekeepingWithoutCaptureFolderDoesNothing()
{
    // The working folder holds what the housekeeping would take from a capture folder.
    QTemporaryDir work;
    // Restores the working folder at scope exit, also when a failed check returns early.
    struct Back {
        QString to = QDir::currentPath();
        ~Back() { QDir::setCurrent(to); }
    } back;
    QVERIFY(QDir::setCurrent(work.path()));
    const QString temporary = QFileInfo(CaptureTemporaryPath(work.path() + "/OUT.TXT")).fileName();
    writeFile(work.path() + "/CONMON a.txt", "a", m_t0 - 8 * 86400);
    writeFile(work.path() + "/" + temporary, "half");
    // Taken before the call, so the later check shows only that the housekeeping did not create
    // /backup.
    const bool rootBackup = QFileInfo::exists("/backup");

    auto v = session(0);
    // An empty capture folder must not be read as the working folder or the root: nothing there is
    // moved, removed or created.
    SessionTestAccess::options(*v).m_captureDir = "";
    SessionTestAccess::capture(*v).HousekeepCaptureFiles();
    QCOMPARE(filesIn(work.path()), (QStringList{"CONMON a.txt", temporary}));
    QVERIFY(!QFileInfo::exists(work.path() + "/backup"));
    QCOMPARE(QFileInfo::exists("/backup"), rootBackup);
    QVERIFY(!sessionShows(*v, "Error"));
}

void TestCaptureFiles::dumpBufferOpensTextViewer_data()
{
    // Rows cover the default opener xdg-open, a configured viewer, one with blanks taken whole as
    // the program, a name left as "HOST1 " alone, and a name with shell characters that stays a
    // single argument.
    QTest::addColumn<QByteArray>("captureFile");
    QTest::addColumn<QByteArray>("viewerSetting");
    QTest::addColumn<QString>("program");
    QTest::newRow("default viewer") << QByteArray("HOST1 CONMON 20240102 083012.txt") << QByteArray() << "xdg-open";
    QTest::newRow("configured viewer") << QByteArray("HOST1 CONMON 20240102 083012.txt") << QByteArray("mousepad")
                                       << "mousepad";
    QTest::newRow("configured with blanks, taken whole")
            << QByteArray("x.txt") << QByteArray("/opt/my editor/ed --flag") << "/opt/my editor/ed --flag";
    // Opened while the start argument was empty: the connect step left only the host.
    QTest::newRow("host only") << QByteArray("HOST1 ") << QByteArray() << "xdg-open";
    QTest::newRow("shell characters stay one argument")
            << QByteArray("a;rm -rf ~ $(x).txt") << QByteArray() << "xdg-open";
}

void TestCaptureFiles::dumpBufferOpensTextViewer()
{
    QFETCH(QByteArray, captureFile);
    QFETCH(QByteArray, viewerSetting);
    QFETCH(QString, program);
    // Only rows with a viewer write the TextViewer option; the others rely on the default.
    if (!viewerSetting.isEmpty())
        QVERIFY(Profile::writeString("TOLVEK.INI", "Options", "TextViewer", viewerSetting));
    auto v = session(12);
    SessionTestAccess::capture(*v).m_captureFile = captureFile;
    QVERIFY(!SessionTestAccess::capture(*v).m_conmonCapture); // the dump does not need a capturing session
    // Returns true once the buffer is written to folder()/name and the viewer has been started
    // with that path as its only argument.
    QVERIFY(SessionTestAccess::capture(*v).OnDumpBuffer());
    const QString path = folder() + "/" + QString::fromLatin1(captureFile);
    QCOMPARE(readFile(path), bufferText(*v, 5, v->lastLine()));
    QCOMPARE(m_launcher.calls.size(), 1);
    QCOMPARE(m_launcher.calls[0].program, program);
    QCOMPARE(m_launcher.calls[0].args, QStringList{path});
    QVERIFY(m_port.messages.isEmpty());
}

void TestCaptureFiles::dumpBufferRefusesBadName()
{
    auto v = session(12);
    SessionTestAccess::capture(*v).m_captureFile = "../../etc/x.txt";
    // A name with parent-folder parts is refused: the call returns false, no viewer starts, and
    // the session shows a message containing "refused".
    QVERIFY(!SessionTestAccess::capture(*v).OnDumpBuffer());
    QVERIFY(m_launcher.calls.isEmpty());
    QVERIFY(sessionShows(*v, "refused"));

    SessionTestAccess::capture(*v).m_captureFile.clear(); // no name: nothing to write or show, and the user hears why
    QVERIFY(!SessionTestAccess::capture(*v).OnDumpBuffer());
    QVERIFY(m_launcher.calls.isEmpty());
    QVERIFY(sessionShows(*v, "Dump buffer: this session has no capture file name"));
    // Neither refusal left a file or raised a user message.
    QCOMPARE(filesIn(folder()), QStringList());
    QVERIFY(m_port.messages.isEmpty());
}

void TestCaptureFiles::dumpAppendsWhatIsNew()
{
    // A bounded scrollback: the capture still gets the lines trimmed before the dump,
    // and a second dump adds only what came since.
    Session v(*m_app);
    // m_maxLines at 200 bounds the scrollback; after 1000 lines the buffer holds at most 300, so
    // the early lines have been trimmed.
    SessionTestAccess::options(v).m_maxLines = 200;
    v.OnInitialUpdate();
    SessionTestAccess::capture(v).m_captureFile = "D.txt";
    SessionTestAccess::capture(v).OnConmonStarted();
    for (int i = 0; i < 1000; ++i)
        v.ShowText("HOST LINE " + QByteArray::number(i) + "\r\n");
    QVERIFY(v.lines().size() <= 300);
    QVERIFY(SessionTestAccess::capture(v).OnDumpBuffer());
    const QString path = folder() + "/D.txt";
    QByteArray text = readFile(path);
    // All 1000 lines reach the file, although the buffer no longer holds the first ones.
    QCOMPARE(text.count("HOST LINE "), 1000);
    QVERIFY(text.contains(" HOST LINE 0\r\n"));
    QVERIFY(text.endsWith(" HOST LINE 999\r\n"));
    v.ShowText("HOST LINE 1000\r\n");
    QVERIFY(SessionTestAccess::capture(v).OnDumpBuffer());
    text = readFile(path);
    QCOMPARE(text.count("HOST LINE "), 1001);
    // The second dump appends just the new line, stamped ~08:30:12 because the clock never moved,
    // and starts the viewer again.
    QVERIFY(text.endsWith(" HOST LINE 999\r\n~08:30:12 HOST LINE 1000\r\n"));
    QCOMPARE(m_launcher.calls.size(), 2);
}

void TestCaptureFiles::textViewerFailure_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("tries");
    QTest::addColumn<QString>("message");
    // Rows: a missing opener is tried 6 times and a broken one once; either way there is exactly
    // one message, the program name and the Windows-style text joined by a colon.
    QTest::newRow("nothing installed") << int(ProgramLauncher::FileNotFound) << 6
                                       << "xdg-open:The specified file was not found.";
    QTest::newRow("opener broken") << int(ProgramLauncher::BadFormat) << 1
                                   << "xdg-open:The .EXE file is invalid (non-Win32 .EXE or error in .EXE image).";
}

void TestCaptureFiles::textViewerFailure()
{
    QFETCH(int, result);
    QFETCH(int, tries);
    QFETCH(QString, message);
    m_launcher.result = result;
    // Called directly with a path holding a blank; each try passes it as one argument.
    QVERIFY(!OpenInTextViewer(QStringLiteral("/tmp/some file.txt")));
    QCOMPARE(m_launcher.calls.size(), tries);
    for (const auto &call : m_launcher.calls)
        QCOMPARE(call.args, QStringList{"/tmp/some file.txt"});
    QCOMPARE(m_port.messages, QStringList{message});
}

QTEST_GUILESS_MAIN(TestCaptureFiles)
#include "test_capturefiles.moc"
