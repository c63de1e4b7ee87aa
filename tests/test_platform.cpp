// The platform seams: window bus between processes, program launcher, timers, clock.
#include "TestSupport.h"
#include "platform/ArgvScrub.h"
#include "platform/Clock.h"
#include "platform/ProgramLauncher.h"
#include "platform/SessionTimers.h"
#include "platform/WindowBus.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QtTest>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tolvek;

// Each private slot is one test case; init runs before each of them, so every case finds the bus
// pointed at the same throwaway folder.
class TestPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void busBetweenProcesses();
    void busToOwnWindowAndMissingWindow();
    void silentPeerTimesOutWithoutBlocking();
    void staleSocketIsTakenOver();
    void launcherResults();
    void launcherPassesArgumentsWithoutShell();
    void timersRearmAndScale();
    void timerIntervals_data();
    void timerIntervals();
    void clockFormatsLocalTime();
    void argvPasswordsAreWiped_data();
    void argvPasswordsAreWiped();

private:
    // Lives as long as the test object, so every socket file the bus makes goes here and is
    // removed with it.
    QTemporaryDir m_busDir;
};

void TestPlatform::init() { qputenv("TOLVEK_BUS_DIR", m_busDir.path().toLocal8Bit()); }

// The bus's answer, waited for in the test only.
static bool answer(QCoro::Task<bool> delivery) { return QCoro::waitFor(std::move(delivery)); }

// The helper program listens under a title, prints "ready" and then prints one line for each
// message it gets. Titles match exactly: a lower-case fragment of the title is not found.
void TestPlatform::busBetweenProcesses()
{
    QProcess peer;
    peer.start(test::builtProgram("tools/tolvek-buspeer"), {"listen", "Ravelin Desk"});
    // The ten-second limit only covers the helper's start-up; the "ready" line shows it is
    // listening before any lookup.
    QVERIFY(peer.waitForReadyRead(10000));
    QCOMPARE(peer.readLine().trimmed(), QByteArray("ready"));

    QVERIFY(answer(WindowBus::instance()->findWindow("Ravelin Desk")));
    QVERIFY(!answer(WindowBus::instance()->findWindow("ravelin")));
    QVERIFY(answer(WindowBus::instance()->sendCommand("Ravelin Desk", 1)));
    // The answer is awaited with the event loop running: the peer's output may be read already.
    QTRY_VERIFY(peer.canReadLine() || peer.waitForReadyRead(100));
    QCOMPARE(peer.readLine().trimmed(), QByteArray("command 1"));

    QVERIFY(answer(WindowBus::instance()->setWindowText("Ravelin Desk", "TEST")));
    QTRY_VERIFY(peer.canReadLine() || peer.waitForReadyRead(100));
    QCOMPARE(peer.readLine().trimmed(), QByteArray("title TEST"));
    // Retried, because the helper may print its line before it listens under the new title.
    QTRY_VERIFY(answer(WindowBus::instance()->findWindow("TEST")));
    QVERIFY(!answer(WindowBus::instance()->findWindow("Ravelin Desk")));

    QVERIFY(answer(WindowBus::instance()->sendCommand("TEST", 57665)));
    // The helper ends after this command, which is how the test lets it finish.
    QTRY_VERIFY(peer.state() == QProcess::NotRunning || peer.waitForFinished(100));
}

// A BusWindow in this process gets the command through its signal before sendCommand returns. A
// title that no one holds gives false, and the helper program can find the local window too.
void TestPlatform::busToOwnWindowAndMissingWindow()
{
    BusWindow own("tolvek - Tolvek1");
    QSignalSpy spy(&own, &BusWindow::commandReceived);
    QCoro::Task<bool> delivery = WindowBus::instance()->sendCommand("tolvek - Tolvek1", 57665);
    // A window of this program is told at once.
    QVERIFY(delivery.isReady());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 57665);
    QVERIFY(answer(std::move(delivery)));
    QVERIFY(!answer(WindowBus::instance()->sendCommand("kerrowlink", 1)));
    // Another program sees it too.
    QProcess p;
    p.start(test::builtProgram("tools/tolvek-buspeer"), {"find", "tolvek - Tolvek1"});
    // A blocking wait would stop this process's event loop, and `own` could then never accept the
    // helper's connection; polling with processEvents lets it answer.
    while (!p.waitForFinished(20))
        QCoreApplication::processEvents();
    QCOMPARE(p.exitCode(), 0);
}

void TestPlatform::silentPeerTimesOutWithoutBlocking()
{
    // A window that accepts the connection but never answers.
    QLocalServer silent;
    // The server listens on the path the bus computes for this title, so sendCommand connects here
    // and then never gets a reply.
    QVERIFY(silent.listen(WindowBus::socketPathFor("Silent Peer")));
    QList<QLocalSocket *> accepted;
    connect(&silent, &QLocalServer::newConnection, this, [&] {
        while (QLocalSocket *c = silent.nextPendingConnection())
            accepted.append(c);
    });
    // The ticker fires every 50 ms only while the event loop runs, so `ticks` shows whether
    // waiting for the delivery blocked it.
    QTimer ticker;
    int ticks = 0;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(50);
    QElapsedTimer elapsed;
    elapsed.start();
    QCoro::Task<bool> delivery = WindowBus::instance()->sendCommand("Silent Peer", 1);
    // The call returned without waiting for the answer.
    QVERIFY(!delivery.isReady());
    QVERIFY(elapsed.elapsed() < 1000);
    // No tick yet: sendCommand returned before any event was processed.
    QCOMPARE(ticks, 0);
    QVERIFY(!answer(std::move(delivery)));
    // The time-out of a delivery, with the event loop running meanwhile.
    QVERIFY(elapsed.elapsed() >= 1900);
    // A wait of about 1900 ms or more would give around 38 ticks; asking for 10 leaves a margin
    // and still shows the loop kept running.
    QVERIFY2(ticks >= 10, QByteArray::number(ticks).constData());
    QCOMPARE(accepted.size(), 1);
    QTRY_VERIFY(accepted.first()->canReadLine());
    // The command reached the peer as one newline-ended line, even though the delivery counted as
    // failed.
    QCOMPARE(accepted.first()->readLine(), QByteArray("command 1\n"));
}

void TestPlatform::staleSocketIsTakenOver()
{
    // A socket file left by a program that died: a new window takes its title at once.
    const QString path = WindowBus::socketPathFor("Left Behind");
    // A socket bound and then closed without listen leaves its file on disk, which is what a
    // crashed program leaves behind.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // `sa{}` zeroes the struct, so the copied path stays NUL-terminated as long as it is shorter
    // than sun_path.
    std::memcpy(sa.sun_path, name.constData(), size_t(name.size()));
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0);
    ::close(fd); // bound, never listened: a connect is refused
    QElapsedTimer elapsed;
    elapsed.start();
    BusWindow window("Left Behind");
    QVERIFY(window.isListening());
    // Under 150 ms: the refused connect is noticed straight away, with no wait on a time-out.
    QVERIFY(elapsed.elapsed() < 150);
    QVERIFY(answer(WindowBus::instance()->findWindow("Left Behind")));
}

// start returns an int: one of the failure values, or 32 or more when the program started. A
// missing file, a missing folder, a name not found anywhere and a plain non-program file each give
// their own value.
void TestPlatform::launcherResults()
{
    QTemporaryDir dir;
    ProgramLauncher l;
    QCOMPARE(l.start(dir.path() + "/nope", {}), int(ProgramLauncher::FileNotFound));
    QCOMPARE(l.start(dir.path() + "/nodir/x", {}), int(ProgramLauncher::PathNotFound));
    QCOMPARE(l.start("no-such-program-anywhere-xyz", {}), int(ProgramLauncher::FileNotFound));
    QFile f(dir.path() + "/plain.txt");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QCOMPARE(l.start(f.fileName(), {}), int(ProgramLauncher::BadFormat));
    // "true" is given without a path, so it is found by search; any result of 32 or more counts as
    // a start.
    QVERIFY(l.start("true", {}) >= 32);
    // failureText puts the program name and a colon before the text for the code.
    QCOMPARE(ProgramLauncher::failureText("trosset", 2), QString("trosset:The specified file was not found."));
    QCOMPARE(ProgramLauncher::failureText("x", 11),
             QString("x:The .EXE file is invalid (non-Win32 .EXE or error in .EXE image)."));
}

// The arguments go to the program as a list, with the third parameter of start as its working
// folder. Under a shell the semicolon would split the name into two commands, but cp gets it as
// one file name.
void TestPlatform::launcherPassesArgumentsWithoutShell()
{
    QTemporaryDir dir;
    const QString hostile = "out; touch pwned";
    ProgramLauncher l;
    QVERIFY(l.start("cp", {"/dev/null", hostile}, dir.path()) >= 32);
    // Retried, because start returns before cp has finished.
    QTRY_VERIFY(QFile::exists(dir.path() + "/" + hostile));
    QVERIFY(!QFile::exists(dir.path() + "/pwned"));
}

// With scale 0.1, id 1 set to 500 ms is armed at 50 ms, and id 3 set to 15 ms is armed shorter
// than that, so 3 fires first. The slot kills each timer, so each id fires once.
void TestPlatform::timersRearmAndScale()
{
    SessionTimers t;
    t.setScale(0.1);
    QList<int> fired;
    connect(&t, &SessionTimers::timeout, this, [&](int id) {
        fired.append(id);
        t.kill(id);
    });
    t.set(1, 500);
    QCOMPARE(t.interval(1), 50);
    t.set(3, 15);
    QVERIFY(t.isActive(3));
    QTRY_VERIFY(fired.size() == 2);
    QCOMPARE(fired, (QList<int>{3, 1}));
    QVERIFY(!t.isActive(1));
}

// Anything below 1 ms is raised to a 10 ms minimum, and the scale is applied after that: 0 becomes
// 10, and then 20 at scale 2.0. setImmediate arms 0 whatever the scale.
void TestPlatform::timerIntervals_data()
{
    QTest::addColumn<bool>("atOnce"); // armed with setImmediate, ms unused
    QTest::addColumn<int>("ms");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("armed");
    QTest::newRow("zero is the minimum") << false << 0 << 1.0 << 10;
    QTest::newRow("below zero is the minimum") << false << -5 << 1.0 << 10;
    QTest::newRow("one stays one") << false << 1 << 1.0 << 1;
    QTest::newRow("read delay") << false << 15 << 1.0 << 15;
    QTest::newRow("minimum scaled like the rest") << false << 0 << 2.0 << 20;
    QTest::newRow("at once") << true << 0 << 1.0 << 0;
    QTest::newRow("at once, whatever the scale") << true << 0 << 2.0 << 0;
}

void TestPlatform::timerIntervals()
{
    QFETCH(bool, atOnce);
    QFETCH(int, ms);
    QFETCH(double, scale);
    QFETCH(int, armed);
    SessionTimers t;
    t.setScale(scale);
    // set and setImmediate both return true when they arm the timer.
    QVERIFY(atOnce ? t.setImmediate(3) : t.set(3, ms));
    QVERIFY(t.isActive(3));
    QCOMPARE(t.interval(3), armed);
}

void TestPlatform::clockFormatsLocalTime()
{
    // TZ=UTC together with tzset makes local time equal UTC, so the formatted text does not depend
    // on the machine's zone.
    qputenv("TZ", "UTC");
    tzset();
    const qint64 t = Clock::makeLocal(2011, 3, 4, 5, 6, 7);
    QCOMPARE(Clock::format(t, "%Y-%m-%d %H:%M:%S"), QByteArray("2011-03-04 05:06:07"));
    // Month 13 does not exist, so makeLocal gives -1.
    QCOMPARE(Clock::makeLocal(2011, 13, 4, 5, 6, 7), qint64(-1));
    Clock::setFixed(t);
    // While the clock is fixed, advance moves it by the given seconds: t becomes t + 120.
    Clock::advance(120);
    QCOMPARE(Clock::now(), t + 120);
    Clock::useSystem();
    // Back on the system clock, now is later than the fixed moment.
    QVERIFY(Clock::now() > t);
}

// For CON and ADD, with or without a leading - or /, everything after the first slash is removed
// and the user part is kept. Arguments with no slash, CONMON, HOST and lower-case text are left
// unchanged.
void TestPlatform::argvPasswordsAreWiped_data()
{
    QTest::addColumn<QByteArray>("arg");
    QTest::addColumn<QByteArray>("shown"); // what the process list shows afterwards
    QTest::newRow("CON user/password") << QByteArray("CONoper1/s3cret") << QByteArray("CONoper1/");
    QTest::newRow("CON with a new password") << QByteArray("CONoper1/old/new") << QByteArray("CONoper1/");
    QTest::newRow("-CON") << QByteArray("-CONoper1/s3cret") << QByteArray("-CONoper1/");
    QTest::newRow("/CON") << QByteArray("/CONoper1/s3cret") << QByteArray("/CONoper1/");
    QTest::newRow("ADD batch text") << QByteArray("ADDoper1/s3cret") << QByteArray("ADDoper1/");
    QTest::newRow("CON user only") << QByteArray("CONoper1") << QByteArray("CONoper1");
    QTest::newRow("CONMON") << QByteArray("CONMON") << QByteArray("CONMON");
    QTest::newRow("HOST") << QByteArray("HOSTtls:mf1/x") << QByteArray("HOSTtls:mf1/x");
    QTest::newRow("lower case is no switch") << QByteArray("conoper1/pw") << QByteArray("conoper1/pw");
}

void TestPlatform::argvPasswordsAreWiped()
{
    QFETCH(QByteArray, arg);
    QFETCH(QByteArray, shown);
    // As the kernel lays argv out: one block, each argument ending in NUL.
    QByteArray block = QByteArray("tolvek") + '\0' + arg + '\0' + QByteArray("IDOPER1") + '\0';
    // "tolvek\0" takes 7 bytes, so argv[1] starts at 7 and argv[2] at 8 + arg.size(). For
    // "CONoper1/s3cret" (15 bytes), argv[2] is at 23 and the block is 31 bytes.
    char *argv[] = {block.data(), block.data() + 7, block.data() + 8 + arg.size(), nullptr};
    // In these rows scrub returns 1 when it changed the argument and 0 when it left it alone.
    QCOMPARE(ArgvScrub::scrub(3, argv), shown == arg ? 0 : 1);
    QCOMPARE(QByteArray(argv[1]), shown);
    QVERIFY(!block.contains("s3cret") && !block.contains("old"));
    QCOMPARE(QByteArray(argv[2]), QByteArray("IDOPER1"));
    // The block keeps its size and argv[2] still reads "IDOPER1": the password bytes are
    // overwritten where they are, and no later argument moves.
    QCOMPARE(block.size(), 8 + arg.size() + 8); // wiped in place, nothing moved
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "test_platform.moc"
