// tolvek --headless as a program against the test host: it logs on with the
// password from an owner-only file, starts CONMON, reports message boxes on
// standard error and in its log, and on SIGTERM writes the capture and exits 0.
// What needs a person ends it with exit code 2; --help and --version need no display.
// The host's own time-out warning ends it with exit code 75, so that it is started
// again; a password given on the command line leaves the process list.
#include "TestHost.h"
#include "TestSupport.h"
#include "app/AppVersion.h"
#include "platform/Profile.h"
#include "security/PasswordStore.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>

#include <csignal>
#include <memory>
#include <vector>

using namespace tolvek;
using namespace tolvek::testhost;

namespace {
// Tolvek runs the built program in a QProcess. start copies the current environment, adds the
// extra entries, then removes the names in unset, so a name given in both ends up removed.
struct Tolvek {
    QProcess p;
    void start(const QStringList &args, const QHash<QString, QString> &extra = {}, const QStringList &unset = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TOLVEK_TIMER_SCALE", "0.05");
        for (auto it = extra.begin(); it != extra.end(); ++it)
            env.insert(it.key(), it.value());
        for (const QString &name : unset)
            env.remove(name);
        p.setProcessEnvironment(env);
        p.start(test::builtProgram("src/gui/tolvek"), args);
    }
    // Waits up to 30 seconds. It is false on a time-out or when the child did not exit normally,
    // so a child killed by a signal does not count as finished.
    bool finish() { return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit; }
};

// Returns empty for a file that cannot be opened, so callers can use contains() without checking
// first.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The test host's standard script for user oper1 with `password`.
HostScript operScript(const QByteArray &password)
{
    HostScript script = HostScript::standard();
    script.user = "oper1";
    script.password = password;
    return script;
}
} // namespace

// Each test starts the real program as a child against TestHost, which listens on a local port and
// records what each connection sends.
class TestHeadlessE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void recordsConsoleAndEndsOnSigterm();
    void needsAPersonEndsWithTwo_data();
    void needsAPersonEndsWithTwo();
    void noDisplayNeeded_data();
    void noDisplayNeeded();
    void passwordLeavesTheProcessList_data();
    void passwordLeavesTheProcessList();
    void hostEndedRunIsNotASuccess();
    void recordersStartedTogetherAllLogOn();

private:
    std::unique_ptr<test::TempSettings> m_settings;
    QTemporaryDir m_bus;
};

void TestHeadlessE2E::init()
{
    // The old fixture is destroyed before the new one is made, so two settings fixtures never
    // exist at once.
    m_settings.reset();
    m_settings = std::make_unique<test::TempSettings>();
    // This sets the variable in the test process; each child inherits it through
    // systemEnvironment() in Tolvek::start.
    qputenv("TOLVEK_BUS_DIR", m_bus.path().toLocal8Bit());
}

void TestHeadlessE2E::recordsConsoleAndEndsOnSigterm()
{
    // The password appears only in the host script and in the owner-only file, never on the
    // command line.
    HostScript script = operScript("Fil3Pw");
    TestHost host(script);
    QVERIFY(host.listen());
    QTemporaryDir secrets;
    const QString pwFile = secrets.filePath("password");
    QVERIFY(test::writeOwnerOnly(pwFile, "Fil3Pw\n"));

    Tolvek t;
    // No display of any kind: nothing may need one.
    t.start({"--headless", "CONoper1", "IDOPER1", "HOST127.0.0.1:" + QString::number(host.serverPort())},
            {{"TOLVEK_PASSWORD_FILE", pwFile}, {"QT_QPA_PLATFORM", "xcb"}}, {"DISPLAY", "WAYLAND_DISPLAY"});
    QVERIFY(t.p.waitForStarted());
    // On a time-out, the child's standard error becomes the failure message.
    if (!host.waitForStatement("@CONMON", 60000))
        QFAIL(t.p.readAllStandardError().constData());
    // The host saw user/password ending in CR, so the file's first line was sent without its
    // newline.
    QVERIFY(host.received().contains("oper1/Fil3Pw\r"));
    ::kill(pid_t(t.p.processId()), SIGTERM);
    QVERIFY(t.finish());
    QCOMPARE(t.p.exitCode(), 0);

    const QString captures = m_settings->dataDir() + "/temp";
    const QStringList files = QDir(captures).entryList({"*CONMON*.txt"}, QDir::Files);
    // There must be exactly one CONMON capture in the data folder's temp subfolder.
    QCOMPARE(files.size(), 1);
    const QByteArray capture = readAll(captures + "/" + files.first());
    QVERIFY(capture.contains("@CONMON"));
    // The capture holds the console text but not the password.
    QVERIFY(!capture.contains("Fil3Pw"));

    // A fresh settings folder: the new-version question is a message box, taken with
    // its default answer and reported with the time and the title.
    const QByteArray err = t.p.readAllStandardError();
    const QRegularExpression box(
            "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d tolvek: This is a new version of the program\\.  Would you like "
            "to read the Release Notes\\? \\[Yes\\]\n");
    QVERIFY2(box.match(QString::fromLocal8Bit(err)).hasMatch(), err.constData());
    // Later lines carry the session's title, which names the console monitor's system.
    const QString conmonTitle = "CONMON (OPER1-127.0.0.1:" + QString::number(host.serverPort()) + ")";
    QVERIFY2(err.contains((conmonTitle + ": signal 15").toLatin1()), err.constData());
    const QByteArray log = readAll(m_settings->dataDir() + "/headless.log");
    QVERIFY(log.contains("Would you like to read the Release Notes? [Yes]"));
    QVERIFY(log.contains((conmonTitle + ": signal 15").toLatin1()));
    // The password appears neither on standard error nor in the log.
    QVERIFY(!err.contains("Fil3Pw") && !log.contains("Fil3Pw"));
}

void TestHeadlessE2E::needsAPersonEndsWithTwo_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("pwFileMode"); // 0: no TOLVEK_PASSWORD_FILE
    QTest::addColumn<QByteArray>("message");
    // A bare CONMON switch needs the logon dialog, which the recorder reports instead of showing.
    // Mode 0 means no password file is set.
    QTest::newRow("CONMON switch") << QStringList{"--headless", "CONMON"} << 0 << QByteArray("Conmon Logon dialog");
    QTest::newRow("no password anywhere")
            << QStringList{"--headless", "CONoper1", "HOST127.0.0.1:1"} << 0 << QByteArray("no password for the logon");
    // A refused password file ends the run with code 2 as well.
    QTest::newRow("password file others can read")
            << QStringList{"--headless", "CONoper1", "HOST127.0.0.1:1"} << 0644 << QByteArray("is refused");
}

void TestHeadlessE2E::needsAPersonEndsWithTwo()
{
    QFETCH(QStringList, args);
    QFETCH(int, pwFileMode);
    QFETCH(QByteArray, message);
    QTemporaryDir secrets;
    QHash<QString, QString> env{{"QT_QPA_PLATFORM", "xcb"}};
    if (pwFileMode) {
        const QString pwFile = secrets.filePath("password");
        QFile f(pwFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("pw\n");
        f.close();
        // chmod after writing sets exactly the row's mode, whatever the umask.
        QVERIFY(::chmod(QFile::encodeName(pwFile).constData(), mode_t(pwFileMode)) == 0);
        env.insert("TOLVEK_PASSWORD_FILE", pwFile);
    }
    Tolvek t;
    t.start(args, env, {"DISPLAY", "WAYLAND_DISPLAY"});
    QVERIFY(t.finish());
    QCOMPARE(t.p.exitCode(), 2);
    const QByteArray err = t.p.readAllStandardError();
    QVERIFY2(err.contains(message) && err.contains("needs a person"), err.constData());
    // The same message that went to standard error is also in the log.
    QVERIFY(readAll(m_settings->dataDir() + "/headless.log").contains(message));
}

void TestHeadlessE2E::noDisplayNeeded_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("--version") << QStringList{"--version"} << 0 << QByteArray("tolvek Version ") << QByteArray();
    // --help is honoured even when it follows another switch.
    QTest::newRow("--help after switches")
            << QStringList{"CONMON", "--help"} << 0 << QByteArray("--headless") << QByteArray();
    // Without --headless, a run that needs windows exits with 1 and points to the headless form on
    // standard error.
    QTest::newRow("windows without a display")
            << QStringList{"CONoper1/pw"} << 1 << QByteArray() << QByteArray("tolvek --headless");
    // A CON switch with a character it refuses is rejected with exit code 1 before any display is
    // needed.
    QTest::newRow("refused switch without a display")
            << QStringList{QString::fromUtf8("CONoper1/p\u20ac")} << 1 << QByteArray()
            << QByteArray("tolvek: The CON switch holds a character that cannot be sent to the host");
}

void TestHeadlessE2E::noDisplayNeeded()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    Tolvek t;
    t.start(args, {{"QT_QPA_PLATFORM", "xcb"}}, {"DISPLAY", "WAYLAND_DISPLAY"});
    QVERIFY(t.finish());
    QCOMPARE(t.p.exitCode(), exitCode);
    // An empty expected QByteArray makes contains() true, so a row with empty out or err places no
    // demand on that stream.
    QVERIFY(t.p.readAllStandardOutput().contains(out));
    QVERIFY(t.p.readAllStandardError().contains(err));
    // Nothing was started: no dialog, no session, no settings written.
    QVERIFY(QDir(m_settings->dir()).isEmpty());
}

void TestHeadlessE2E::passwordLeavesTheProcessList_data()
{
    QTest::addColumn<bool>("headless");
    QTest::addColumn<QString>("logon");
    // Both the CON and -CON forms, with and without --headless, and an ADD switch in the windowed
    // case.
    QTest::newRow("recorder, CON") << true << "CONoper1/s3cret";
    QTest::newRow("recorder, -CON") << true << "-CONoper1/s3cret";
    QTest::newRow("windows, CON") << false << "CONoper1/s3cret";
    QTest::newRow("windows, ADD") << false << "ADDoper1/s3cret";
}

void TestHeadlessE2E::passwordLeavesTheProcessList()
{
    QFETCH(bool, headless);
    QFETCH(QString, logon);
    HostScript script = operScript("s3cret");
    TestHost host(script);
    QVERIFY(host.listen());
    Tolvek t;
    QStringList args{logon, "IDOPER1", "HOST127.0.0.1:" + QString::number(host.serverPort())};
    if (headless)
        args.prepend("--headless");
    // The offscreen platform lets the windowed rows run without a display.
    t.start(args, {{"QT_QPA_PLATFORM", "offscreen"}});
    QVERIFY(t.p.waitForStarted());
    // The arguments are wiped before the first connection is made.
    if (logon.contains("CON")) {
        if (!host.waitForReceived("oper1/s3cret\r", 60000))
            QFAIL(t.p.readAllStandardError().constData());
    } else {
        QVERIFY2(host.waitForConnections(1, 60000), t.p.readAllStandardError().constData());
    }
    // /proc/<pid>/cmdline is the argument list as the process list shows it, with arguments
    // separated by NUL bytes.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(t.p.processId()));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    const QByteArray shown = cmdline.readAll();
    QVERIFY2(!shown.contains("s3cret"), shown.constData());
    // Only the text after "/" is wiped; the user name stays visible.
    QVERIFY(shown.contains("oper1/"));
    QVERIFY(shown.contains("IDOPER1")); // the other arguments stay readable
    ::kill(pid_t(t.p.processId()), SIGTERM);
    QVERIFY(t.finish());
}

void TestHeadlessE2E::hostEndedRunIsNotASuccess()
{
    HostScript script = operScript("Fil3Pw");
    // The host itself warns, before the console monitor starts.
    script.welcome.append(script.timeoutWarning);
    TestHost host(script);
    QVERIFY(host.listen());
    QTemporaryDir secrets;
    const QString pwFile = secrets.filePath("password");
    QVERIFY(test::writeOwnerOnly(pwFile, "Fil3Pw\n"));
    Tolvek t;
    t.start({"--headless", "CONoper1", "IDOPER1", "HOST127.0.0.1:" + QString::number(host.serverPort())},
            {{"TOLVEK_PASSWORD_FILE", pwFile}, {"QT_QPA_PLATFORM", "offscreen"}});
    QVERIFY(t.p.waitForStarted());
    // The test host answers from this thread's event loop.
    const bool ended = host.waitUntil([&t] { return t.p.state() == QProcess::NotRunning; }, 60000);
    if (!ended) {
        ::kill(pid_t(t.p.processId()), SIGTERM);
        t.p.waitForFinished(30000);
    }
    const QByteArray err = t.p.readAllStandardError();
    QVERIFY2(ended, err.right(3000).constData());
    QCOMPARE(t.p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(host.received().contains("oper1/Fil3Pw\r"), err.constData());
    // 75 rather than 0: the run ended because of the host, not because of SIGTERM.
    QVERIFY2(t.p.exitCode() == 75, err.constData());
    QVERIFY2(err.contains("exit code 75"), err.constData());
}

// Eight recorders started at the same moment must each read the one stored password and log on
// with it.
void TestHeadlessE2E::recordersStartedTogetherAllLogOn()
{
    HostScript script = operScript("St0red");
    TestHost host(script);
    QVERIFY(host.listen());
    // The key file is written before saving, so the store and the children work with the same key.
    m_settings->write("tolvek.key", test::CipherSettings::kKeyHex);
    RecordingUserPort port;
    // The RecordingUserPort collects any message raised while saving; the check that follows
    // requires that there were none.
    UserPort::install(&port);
    {
        PasswordStore s; // encrypted for this login, as the recorders will read it
        s.m_keepPassword = true;
        s.m_password = "St0red";
        s.Save();
    }
    UserPort::install(nullptr);
    QVERIFY(port.messages.isEmpty());
    // The saved value is read back as stored, so the last check can show that no recorder rewrote
    // it.
    const QByteArray stored = Profile::getString("ravelin.ini", "Fennick", "m_strPassword", "", 999);
    QVERIFY(!stored.isEmpty());
    // The version is known, so no start asks about release notes and writes it.
    Profile::writeString("ravelin.ini", "TolvekVersion", "strVersion", GetProgramVersion());

    constexpr int kRecorders = 8;
    std::vector<std::unique_ptr<Tolvek>> runs;
    for (int i = 0; i < kRecorders; ++i) {
        auto t = std::make_unique<Tolvek>();
        t->start({"--headless", "CONoper1", "IDOPER1", "HOST127.0.0.1:" + QString::number(host.serverPort())},
                 {{"QT_QPA_PLATFORM", "offscreen"}, {"TOLVEK_BUS_DIR", m_bus.path()}}, {"TOLVEK_PASSWORD_FILE"});
        runs.push_back(std::move(t));
    }
    // Counts the connections whose received data holds the logon line; all eight must log on
    // within 60 seconds.
    const bool allOn = host.waitUntil(
            [&host] {
                int logons = 0;
                for (int c = 0; c < host.connectionCount(); ++c)
                    logons += host.received(c).contains("oper1/St0red\r") ? 1 : 0;
                return logons == kRecorders;
            },
            60000);
    // Every child is stopped whether or not the wait succeeded. The results are checked only after
    // that, so a failure still leaves no child running.
    for (auto &t : runs)
        ::kill(pid_t(t->p.processId()), SIGTERM);
    QByteArray errors;
    for (auto &t : runs) {
        QVERIFY(t->finish());
        errors += t->p.readAllStandardError();
    }
    QVERIFY2(allOn, errors.constData());
    QVERIFY2(!errors.contains("no password"), errors.constData());
    // The stored password is byte for byte what it was before the eight runs.
    QCOMPARE(Profile::getString("ravelin.ini", "Fennick", "m_strPassword", "", 999), stored);
}

QTEST_GUILESS_MAIN(TestHeadlessE2E)
#include "test_headless_e2e.moc"
