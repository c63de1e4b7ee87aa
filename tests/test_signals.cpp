// Ending on signals: SIGTERM during a CONMON session ends the program as the Exit
// command does (the capture is written, exit code 0), with windows and without;
// TERM or HUP during the clean exit are ignored, a second SIGINT ends it at once.
#include "TestHost.h"
#include "TestSupport.h"
#include "app/AppVersion.h"
#include "platform/Profile.h"
#include "platform/SignalHandler.h"

#include <QDir>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace tolvek;
using namespace tolvek::testhost;

namespace {

// The program logging on with CONMON to the test host, timers sped up, with a settings
// folder and window bus of its own.
struct ConmonRun {
    test::TempSettings settings;
    QTemporaryDir bus;
    TestHost host{HostScript::standard()};
    QProcess p;

    // Empty once the program has started the console monitor; else what went wrong.
    QByteArray start(bool headless)
    {
        Profile::writeString("ravelin.ini", "TolvekVersion", "strVersion", GetProgramVersion());
        if (!host.listen())
            return "the test host does not listen";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TOLVEK_TIMER_SCALE", "0.05");
        env.insert("TOLVEK_BUS_DIR", bus.path());
        p.setProcessEnvironment(env);
        QStringList args{"CONuser1/secret", "IDUSER1", "HOST127.0.0.1:" + QString::number(host.serverPort())};
        if (headless)
            args.prepend("--headless");
        p.start(test::builtProgram("src/gui/tolvek"), args);
        if (!p.waitForStarted())
            return "the program did not start: " + p.errorString().toLocal8Bit();
        if (!host.waitForStatement("@CONMON", 60000))
            return "no @CONMON from the program: " + p.readAllStandardError();
        return {};
    }
    QString captures() const { return settings.dataDir() + "/temp"; }
};

} // namespace

class TestSignals : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secondSignal_data();
    void secondSignal();
    void sigtermDuringConmonWritesCapture_data();
    void sigtermDuringConmonWritesCapture();
    void sigtermDuringConmonLogonDialogEndsCleanly();
    void sigtermDuringBackspaceStormWritesCapture();
};

void TestSignals::secondSignal_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<bool>("endsAtOnce");
    QTest::newRow("SIGTERM twice") << int(SIGTERM) << int(SIGTERM) << false;
    QTest::newRow("SIGTERM then SIGHUP") << int(SIGTERM) << int(SIGHUP) << false;
    QTest::newRow("SIGHUP then SIGTERM") << int(SIGHUP) << int(SIGTERM) << false;
    QTest::newRow("SIGINT then SIGTERM") << int(SIGINT) << int(SIGTERM) << false;
    QTest::newRow("SIGHUP then SIGINT") << int(SIGHUP) << int(SIGINT) << true;
    QTest::newRow("SIGTERM then SIGINT") << int(SIGTERM) << int(SIGINT) << true;
    QTest::newRow("SIGINT twice") << int(SIGINT) << int(SIGINT) << true;
}

void TestSignals::secondSignal()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(bool, endsAtOnce);
    // In a child process, with nothing between the two signals that could run the clean exit.
    const pid_t pid = fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        const int fd = SignalHandler::installHandlers();
        if (fd < 0)
            _exit(90);
        raise(first);
        unsigned char b = 0;
        if (read(fd, &b, 1) != 1 || b != first) // the first only wakes the event loop
            _exit(91);
        raise(second);
        if (read(fd, &b, 1) == 1) // an ignored signal must not ask for a second clean exit
            _exit(93);
        _exit(92); // still here: the clean exit goes on
    }
    int status = 0;
    QCOMPARE(waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), endsAtOnce ? SignalHandler::immediateExitCode(second) : 92);
}

void TestSignals::sigtermDuringConmonWritesCapture_data()
{
    QTest::addColumn<bool>("headless");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second"); // 0: none
    QTest::newRow("with windows") << false << int(SIGTERM) << 0;
    QTest::newRow("headless") << true << int(SIGTERM) << 0;
    QTest::newRow("headless, TERM then HUP") << true << int(SIGTERM) << int(SIGHUP);
    QTest::newRow("headless, HUP then TERM") << true << int(SIGHUP) << int(SIGTERM);
    QTest::newRow("with windows, TERM then HUP") << false << int(SIGTERM) << int(SIGHUP);
}

void TestSignals::sigtermDuringConmonWritesCapture()
{
    QFETCH(bool, headless);
    QFETCH(int, first);
    QFETCH(int, second);
    ConmonRun run;
    const QByteArray failed = run.start(headless);
    QVERIFY2(failed.isEmpty(), failed.constData());
    QProcess &p = run.p;

    const QString captures = run.captures();
    QVERIFY(QDir(captures).entryList({"*CONMON*.txt"}, QDir::Files).isEmpty()); // not before the end
    ::kill(pid_t(p.processId()), first);
    if (second)
        ::kill(pid_t(p.processId()), second);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);

    const QStringList files = QDir(captures).entryList({"*CONMON*.txt"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QFile f(captures + "/" + files.first());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY2(text.contains("@CONMON"), text.right(2000).constData());
    QVERIFY(!text.contains("secret"));
}

void TestSignals::sigtermDuringConmonLogonDialogEndsCleanly()
{
    test::TempSettings settings;
    QTemporaryDir bus;
    Profile::writeString("ravelin.ini", "TolvekVersion", "strVersion", GetProgramVersion());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TOLVEK_BUS_DIR", bus.path());
    p.setProcessEnvironment(env);
    p.start(test::builtProgram("src/gui/tolvek"), {"CONMON"}); // the Conmon Logon dialog waits
    QVERIFY(p.waitForStarted());
    QTest::qWait(1500);
    QCOMPARE(p.state(), QProcess::Running);
    ::kill(pid_t(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestSignals)
void TestSignals::sigtermDuringBackspaceStormWritesCapture()
{
    // A host that never stops editing a long open line must not starve the clean exit.
    ConmonRun run;
    const QByteArray failed = run.start(true);
    QVERIFY2(failed.isEmpty(), failed.constData());
    QProcess &p = run.p;
    TestHost &host = run.host;

    host.send(QByteArray(1 << 20, 'A'));
    QByteArray pairs;
    for (int i = 0; i < 16384; ++i)
        pairs += "X\b";
    QTimer storm;
    connect(&storm, &QTimer::timeout, &host, [&] { host.send(pairs); });
    storm.start(5);
    QTest::qWait(1500);
    QVERIFY(p.state() == QProcess::Running);
    ::kill(pid_t(p.processId()), SIGTERM);
    // Well inside the 10-second alarm that would end the run without its capture.
    QTRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning, 9000);
    storm.stop();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);

    const QString captures = run.captures();
    const QStringList files = QDir(captures).entryList({"*CONMON*.txt"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QFile f(captures + "/" + files.first());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("@CONMON"));
}

#include "test_signals.moc"
