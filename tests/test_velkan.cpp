// The CONMON launcher, run as a program: start failures are reported on the
// console and in its log, a start does not wait, and the exit code is always 0.
#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

using namespace tolvek;

namespace {
struct Run {
    // These defaults remain when velkan does not finish within 30 s, so the callers' checks for
    // NormalExit and 0 fail.
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out;
};

Run runVelkan(const QString &dir, const QString &dataDir, const QStringList &args = {})
{
    QProcess p;
    // Tests put ./tolvek here, so the working directory decides which tolvek velkan finds.
    p.setWorkingDirectory(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // velkan.log is then written into dataDir, where the tests read it.
    env.insert("TOLVEK_DATA_DIR", dataDir);
    p.setProcessEnvironment(env);
    p.start(test::builtProgram("src/launcher/velkan"), args);
    Run r;
    if (!p.waitForFinished(30000))
        return r;
    r.exitCode = p.exitCode();
    r.status = p.exitStatus();
    r.out = p.readAllStandardOutput();
    return r;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeProgram(const QString &path, const QByteArray &content, QFile::Permissions perms)
{
    QFile f(path);
    // QVERIFY here records the failure and returns only from this helper; QTest still reports the
    // test as failed.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    QVERIFY(f.setPermissions(perms));
}
} // namespace

class TestVelkan : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startFailures_data();
    void startFailures();
    void startsTolvekWithoutWaiting();
};

void TestVelkan::startFailures_data()
{
    // A null array (QByteArray()) means no file is written; an empty one would still create it.
    QTest::addColumn<QByteArray>("program"); // content of ./tolvek; null: none
    QTest::addColumn<bool>("executable");
    QTest::addColumn<int>("error");
    QTest::newRow("no tolvek here") << QByteArray() << false << ENOENT;
    // The file exists but lacks the owner's execute bit, so the start fails with EACCES.
    QTest::newRow("not executable") << QByteArray("#!/bin/sh\nexit 0\n") << false << EACCES;
    // Executable text without a #! line cannot be run, giving ENOEXEC.
    QTest::newRow("not a program") << QByteArray("just some text\n") << true << ENOEXEC;
}

void TestVelkan::startFailures()
{
    QFETCH(QByteArray, program);
    QFETCH(bool, executable);
    QFETCH(int, error);
    QTemporaryDir dir, data;
    if (!program.isNull())
        writeProgram(dir.path() + "/tolvek", program,
                     QFile::ReadOwner | QFile::WriteOwner | (executable ? QFile::ExeOwner : QFile::Permissions()));

    // Extra arguments do not change the outcome: a failed start still exits 0.
    const Run r = runVelkan(dir.path(), data.path(), {"CONMON", "extra"});
    QCOMPARE(r.status, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 0);
    // For ENOENT on Linux this reads "Failed to start tolvek.  GetLastError=2. No such file or
    // directory".
    const QByteArray expected = "Failed to start tolvek.  GetLastError=" + QByteArray::number(error) + ". "
            + QByteArray(std::strerror(error));
    // Standard output holds exactly this message and nothing else.
    QCOMPARE(r.out, expected + "\n");
    const QByteArray log = readFile(data.path() + "/velkan.log");
    QVERIFY2(log.contains(expected + "\n"), log.constData());
    // Where it looked is in the log.
    QVERIFY2(log.contains(QFile::encodeName(QDir(dir.path()).canonicalPath()) + "\n"), log.constData());
    QVERIFY(!log.contains("Successfully"));
}

void TestVelkan::startsTolvekWithoutWaiting()
{
    QTemporaryDir dir, data;
    // The stand-in records its arguments and pid, then waits to be released: velkan
    // must have finished while it is still running.
    writeProgram(dir.path() + "/tolvek",
                 "#!/bin/sh\n"
                 "echo $$ > pid.txt\n"
                 "printf '%s\\n' \"$#\" \"$@\" > args.tmp && mv args.tmp args.txt\n"
                 "i=0\n"
                 "while [ ! -f release ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
                 "echo done > done.txt\n",
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // A tolvek on the search path must not be the one started.
    QTemporaryDir elsewhere;
    // This decoy creates wrong.txt in the directory it runs in; the last check looks for it in
    // dir.
    writeProgram(elsewhere.path() + "/tolvek", "#!/bin/sh\ntouch wrong.txt\n",
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // runVelkan reads the environment when it is called, so the child sees the decoy first on
    // PATH; PATH is restored right after.
    qputenv("PATH", QFile::encodeName(elsewhere.path()) + ":" + oldPath);
    const Run r = runVelkan(dir.path(), data.path(), {"ignored", "arguments"});
    qputenv("PATH", oldPath);

    QCOMPARE(r.status, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 0);
    // A successful start prints nothing.
    QCOMPARE(r.out, QByteArray());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.path() + "/args.txt"), 30000);
    // args.txt exists but done.txt does not, so velkan exited while the script was still waiting:
    // it did not wait for it.
    QVERIFY(!QFile::exists(dir.path() + "/done.txt"));
    // The script writes $# and then each argument, so tolvek got exactly one argument, CONMON,
    // whatever velkan was given.
    QCOMPARE(readFile(dir.path() + "/args.txt"), QByteArray("1\nCONMON\n"));

    const QByteArray pid = readFile(dir.path() + "/pid.txt").trimmed();
    const QByteArray log = readFile(data.path() + "/velkan.log");
    // $$ is the script's own pid, so the logged process id must be the one velkan started.
    QVERIFY2(log.contains("Successfully started tolvek.  Process-id=" + pid + ".\n"), log.constData());

    QFile release(dir.path() + "/release");
    // An empty release file ends the script's wait loop, which would otherwise give up after 600
    // rounds of 0.1 s.
    QVERIFY(release.open(QIODevice::WriteOnly));
    release.close();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.path() + "/done.txt"), 30000);
    QVERIFY(!QFile::exists(dir.path() + "/wrong.txt"));
}

QTEST_GUILESS_MAIN(TestVelkan)
#include "test_velkan.moc"
