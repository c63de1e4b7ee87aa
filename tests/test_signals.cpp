// Ending on signals: SIGTERM during a CONMON session ends the program as the Exit
// command does (the capture is written, exit code 0), with windows and without;
// a second signal ends it at once.
#include "TestHost.h"
#include "TestSupport.h"
#include "app/AppVersion.h"
#include "platform/Profile.h"
#include "platform/SignalHandler.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace tolvek;
using namespace tolvek::testhost;

class TestSignals : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secondSignalEndsAtOnce_data();
    void secondSignalEndsAtOnce();
    void sigtermDuringConmonWritesCapture_data();
    void sigtermDuringConmonWritesCapture();
    void sigtermDuringConmonLogonDialogEndsCleanly();
};

void TestSignals::secondSignalEndsAtOnce_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("SIGTERM twice") << int(SIGTERM) << int(SIGTERM);
    QTest::newRow("SIGHUP then SIGINT") << int(SIGHUP) << int(SIGINT);
}

void TestSignals::secondSignalEndsAtOnce()
{
    QFETCH(int, first);
    QFETCH(int, second);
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
        _exit(92); // still here: the second signal did not end the program
    }
    int status = 0;
    QCOMPARE(waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), SignalHandler::immediateExitCode(second));
}

void TestSignals::sigtermDuringConmonWritesCapture_data()
{
    QTest::addColumn<bool>("headless");
    QTest::newRow("with windows") << false;
    QTest::newRow("headless") << true;
}

void TestSignals::sigtermDuringConmonWritesCapture()
{
    QFETCH(bool, headless);
    test::TempSettings settings;
    QTemporaryDir bus;
    Profile::writeString("ravelin.ini", "TolvekVersion", "strVersion", GetProgramVersion());
    TestHost host(HostScript::standard());
    QVERIFY(host.listen());

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TOLVEK_TIMER_SCALE", "0.05");
    env.insert("TOLVEK_BUS_DIR", bus.path());
    p.setProcessEnvironment(env);
    QStringList args{"CONuser1/secret", "IDUSER1", "HOST127.0.0.1:" + QString::number(host.serverPort())};
    if (headless)
        args.prepend("--headless");
    p.start(test::builtProgram("src/gui/tolvek"), args);
    QVERIFY(p.waitForStarted());
    if (!host.waitForStatement("@CONMON", 60000))
        QFAIL(p.readAllStandardError().constData());

    const QString captures = settings.dataDir() + "/temp";
    QVERIFY(QDir(captures).entryList({"*CONMON*.txt"}, QDir::Files).isEmpty()); // not before the end
    ::kill(pid_t(p.processId()), SIGTERM);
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
#include "test_signals.moc"
