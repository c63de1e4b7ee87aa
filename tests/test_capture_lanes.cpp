// Captures the host names (marked with start and end markers) keep to their own lane:
// the "named" sub-folder of the capture folder, always as .txt, in a file this session
// created. Whatever the host calls it, the dated console capture and any file found
// there already stay as they were. The markers arrive through the pipeline in reads
// split anywhere, with time stamps on and off.
#include "TestSupport.h"
#include "app/Application.h"
#include "automation/Automation.h"
#include "capture/CaptureFiles.h"
#include "platform/Clock.h"
#include "platform/ProgramLauncher.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionHostRig.h"
#include "SessionTestAccess.h"

#include <QtTest>

#include <ctime>
#include <sys/stat.h>

using namespace tolvek;

class TestCaptureLanes : public QObject, public test::SessionHostRig {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void hostNameGoesToNamedFolder_data();
    void hostNameGoesToNamedFolder();
    void datedCaptureIsNeverReplaced_data();
    void datedCaptureIsNeverReplaced();
    void foundFileGetsACounter_data();
    void foundFileGetsACounter();
    void linkedNamedFolderIsRefused();

private:
    std::unique_ptr<Session> fresh(bool timeStamp);
    // Text as the host sends it, in two reads split at `cut` (before the marker: a
    // marker cut in two is the interpreter's business, not the capture's).
    void host(Session &v, const QByteArray &text, int cut);
    void capture(Session &v, const QByteArray &name, const QByteArray &body, int cut);
    QString named() const { return captureDir() + QStringLiteral("/named"); }
    static QByteArray readFile(const QString &path);
    static void writeFile(const QString &path, const QByteArray &content);
    static mode_t modeOf(const QString &path);
};

void TestCaptureLanes::initTestCase() { startCase(Clock::makeLocal(2026, 12, 17, 8, 0, 0)); }

void TestCaptureLanes::cleanupTestCase() { endCase(); }

void TestCaptureLanes::init()
{
    startTest();
    CaptureFiles::s_bHousekeepingDone = true;
}

void TestCaptureLanes::cleanup() { endTest(); }

std::unique_ptr<Session> TestCaptureLanes::fresh(bool timeStamp)
{
    auto v = SessionHostRig::fresh({.timeStamps = timeStamp, .startMode = 2, .userPrefix = "USER1"});
    host(*v, "first\r\n", 3);
    return v;
}

void TestCaptureLanes::host(Session &v, const QByteArray &text, int cut)
{
    cut = std::clamp<int>(cut, 0, int(text.size()));
    hostReads(v, {QByteArrayView(text).first(cut), QByteArrayView(text).sliced(cut)});
}

void TestCaptureLanes::capture(Session &v, const QByteArray &name, const QByteArray &body, int cut)
{
    host(v, "R1     *MSG TO USER1 !S%" + name + "!\r\n", cut);
    host(v, "R1     " + body + "\r\n", cut);
    host(v, "R1     *MSG TO USER1 !E%" + name + "!\r\n", cut);
}

QByteArray TestCaptureLanes::readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void TestCaptureLanes::writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

mode_t TestCaptureLanes::modeOf(const QString &path)
{
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

void TestCaptureLanes::hostNameGoesToNamedFolder_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("timeStamp");
    QTest::addColumn<int>("cut");
    QTest::newRow("extension the viewer would run") << QByteArray("report.desktop") << "report.txt" << true << 13;
    QTest::newRow("leading separator, no stamps") << QByteArray("\\OUT") << "OUT.txt" << false << 11;
    QTest::newRow("path parts dropped") << QByteArray("..\\..\\EVIL.sh") << "EVIL.txt" << true << 5;
    QTest::newRow("odd characters") << QByteArray("a b;$(x)") << "a_b___x_.txt" << false << 19;
    QTest::newRow("nothing left") << QByteArray("\\...") << "capture.txt" << true << 17;
}

void TestCaptureLanes::hostNameGoesToNamedFolder()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, file);
    QFETCH(bool, timeStamp);
    QFETCH(int, cut);
    const mode_t oldMask = umask(022);
    auto v = fresh(timeStamp);
    capture(*v, name, "LINE A", cut);
    umask(oldMask);
    const QString path = named() + "/" + file;
    QVERIFY2(readFile(path).contains("LINE A\r\n"), qPrintable(path));
    QCOMPARE(QDir(named()).entryList(QDir::Files | QDir::Hidden), QStringList{file});
    // Nothing beside the named folder in the capture folder.
    QCOMPARE(QDir(captureDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"named"});
    QCOMPARE(modeOf(named()), mode_t(0700));
    QCOMPARE(modeOf(path), mode_t(0600));
    // The viewer is handed the .txt file, never the host's extension.
    QCOMPARE(m_launcher.calls.size(), 1);
    QCOMPARE(m_launcher.calls[0].args, QStringList{path});
}

void TestCaptureLanes::datedCaptureIsNeverReplaced_data()
{
    QTest::addColumn<bool>("timeStamp");
    QTest::newRow("time stamps") << true;
    QTest::newRow("no time stamps") << false;
}

void TestCaptureLanes::datedCaptureIsNeverReplaced()
{
    QFETCH(bool, timeStamp);
    const QString dated = captureDir() + "/CONMON 20261217 080000";
    const QByteArray earlier = "an earlier console capture\r\n";
    writeFile(dated, earlier);
    writeFile(dated + ".txt", earlier);
    auto v = fresh(timeStamp);
    capture(*v, "\\CONMON 20261217 080000", "HOSTILE", 20);
    capture(*v, "\\CONMON 20261217 080000.txt", "HOSTILE AGAIN", 9);
    QCOMPARE(readFile(dated), earlier);
    QCOMPARE(readFile(dated + ".txt"), earlier);
    QVERIFY(readFile(named() + "/CONMON_20261217_080000.txt").contains("HOSTILE AGAIN"));
}

void TestCaptureLanes::foundFileGetsACounter_data()
{
    QTest::addColumn<bool>("timeStamp");
    QTest::newRow("time stamps") << true;
    QTest::newRow("no time stamps") << false;
}

void TestCaptureLanes::foundFileGetsACounter()
{
    QFETCH(bool, timeStamp);
    writeFile(named() + "/x.txt", "someone else's");
    auto v = fresh(timeStamp);
    capture(*v, "x", "FIRST", 12);
    QCOMPARE(readFile(named() + "/x.txt"), QByteArray("someone else's"));
    QVERIFY(readFile(named() + "/x-2.txt").contains("FIRST"));
    // The same name later in the session writes the file it claimed.
    capture(*v, "x", "SECOND", 14);
    QVERIFY(readFile(named() + "/x-2.txt").contains("SECOND"));
    QCOMPARE(QDir(named()).entryList(QDir::Files, QDir::Name), (QStringList{"x-2.txt", "x.txt"}));
    // A new session claims afresh: the earlier session's file is not its own.
    v.reset();
    auto w = fresh(timeStamp);
    capture(*w, "x", "THIRD", 3);
    QVERIFY(readFile(named() + "/x-2.txt").contains("SECOND"));
    QVERIFY(readFile(named() + "/x-3.txt").contains("THIRD"));
}

void TestCaptureLanes::linkedNamedFolderIsRefused()
{
    const QString elsewhere = m_settings->dataDir() + "/elsewhere";
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QDir().mkpath(captureDir()));
    QVERIFY(QFile::link(elsewhere, named()));
    auto v = fresh(true);
    capture(*v, "OUT", "LINE A", 10);
    QVERIFY(QDir(elsewhere).isEmpty());
    QVERIFY(m_launcher.calls.isEmpty());
    bool told = false;
    QCoreApplication::processEvents();
    for (int i = 0; i < v->lines().size(); ++i)
        told = told || v->lines().view(i).contains("is a symbolic link");
    QVERIFY(told);
}

QTEST_GUILESS_MAIN(TestCaptureLanes)
#include "test_capture_lanes.moc"
