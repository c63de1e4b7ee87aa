// The recorder without windows, in process: message boxes take their default
// answer and are logged with time and session title; a prompt ends the run with
// the "needs a person" code; the logon password from an owner-only file or the store.
#include "TestSupport.h"
#include "app/Application.h"
#include "headless/HeadlessRecorder.h"
#include "headless/HeadlessUserPort.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "security/PasswordStore.h"
#include "session/Session.h"

#include <QFile>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace tolvek;

// TestHeadless drives HeadlessUserPort and HeadlessRecorder inside the test process, with no child
// program. Slots that write the log build their own TempSettings, so each one reads a log that
// only its own calls produced.
class TestHeadless : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void messageBoxesTakeDefaultAndAreLogged();
    void promptNeedsAPerson();
    void passwordFile_data();
    void passwordFile();
    void logonPasswordSources();
    void logIsOwnerOnly_data();
    void logIsOwnerOnly();
    void recorderBoundsTheScrollback_data();
    void recorderBoundsTheScrollback();
};

void TestHeadless::cleanup()
{
    // QtTest runs cleanup after every test function. Here it puts back the system clock fixed by
    // messageBoxesTakeDefaultAndAreLogged and drops the file variable set by logonPasswordSources,
    // so neither carries into the next test.
    Clock::useSystem();
    qunsetenv("TOLVEK_PASSWORD_FILE");
}

void TestHeadless::messageBoxesTakeDefaultAndAreLogged()
{
    test::TempSettings settings;
    // The zone is set to UTC, and tzset() makes the C library re-read it, so the local time built
    // below prints with the same digits on any machine.
    qputenv("TZ", "UTC");
    tzset();
    // With the clock fixed, every box is logged with one known timestamp, so the whole log can be
    // compared byte for byte.
    Clock::setFixed(Clock::makeLocal(2026, 3, 4, 5, 6, 7));
    QString title = QStringLiteral("CONMON (OPER1-mf1)");
    // TitledPort keeps a reference to title rather than a copy. Clearing title later therefore
    // changes what sessionTitle() returns for the third box, without building a new port.
    struct TitledPort : HeadlessUserPort {
        explicit TitledPort(const QString &shown) : title(shown) {}
        QString sessionTitle() const override { return title; }
        const QString &title;
    } port(title);

    // No person answers, so each box returns its default button: Yes for Yes/No/Cancel, and OK for
    // OK and OK/Cancel. The button taken is logged in brackets.
    QCOMPARE(port.messageBox("Save?", MbYesNoCancel, IconQuestion, QString()), int(IdYes));
    // A caption comes before the text as "Network: ", and the CR LF inside the text becomes a
    // newline plus four spaces of indent, as the expected log shows.
    QCOMPARE(port.messageBox("Connection lost\r\nretrying", MbOk, IconError, "Network"), int(IdOk));
    title.clear(); // before the first session: the program's own name
    QCOMPARE(port.messageBox("Go on?", MbOkCancel, IconNone, QString()), int(IdOk));

    // The log sits in the data folder of the temporary settings, so the file read here holds only
    // this test's three lines.
    QFile log(settings.dataDir() + "/headless.log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(),
             QByteArray("2026-03-04 05:06:07 CONMON (OPER1-mf1): Save? [Yes]\n"
                        "2026-03-04 05:06:07 CONMON (OPER1-mf1): Network: Connection lost\n"
                        "    retrying [OK]\n"
                        "2026-03-04 05:06:07 tolvek: Go on? [OK]\n"));
    // Answering boxes leaves m_needsPerson unset; in promptNeedsAPerson, by contrast, a prompt
    // sets it.
    QVERIFY(!port.m_needsPerson);
}

void TestHeadless::promptNeedsAPerson()
{
    test::TempSettings settings;
    QList<int> exits;
    // ExitRecorder overrides requestExit to record the code instead of ending the test process. It
    // keeps the list by reference, so the test can read it afterwards.
    struct ExitRecorder : HeadlessUserPort {
        explicit ExitRecorder(QList<int> &codes) : exits(codes) {}
        void requestExit(int code) override { exits.append(code); }
        QList<int> &exits;
    } port(exits);
    int answers = 0;
    std::optional<QString> value;
    // The default "kept" is not handed back as the answer: the callback gets an empty optional. A
    // message box, by contrast, does take its default.
    port.openPrompt("Macro Parameter", "JOBNAME", QStringLiteral("kept"), [&](std::optional<QString> v) {
        ++answers;
        value = v;
    });
    // Answered at once, as cancelled.
    QCOMPARE(answers, 1);
    QVERIFY(!value);
    // Exactly one exit is requested, with kNeedsPersonExit, which the log reports as "exit code
    // 2".
    QCOMPARE(exits, QList<int>{HeadlessUserPort::kNeedsPersonExit});
    QVERIFY(port.m_needsPerson);
    QFile log(settings.dataDir() + "/headless.log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY2(text.contains("\"Macro Parameter\" asks for \"JOBNAME\"") && text.contains("exit code 2"), text);
}

// Each row writes content with a given mode, optionally reached through a symbolic link. It then
// expects either the password or an error that contains why.
void TestHeadless::passwordFile_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("symlink");
    QTest::addColumn<QByteArray>("password"); // null: refused
    QTest::addColumn<QString>("why");
    // Only the first line counts, and its CR LF is removed: "s3cret\r\nignored\n" yields "s3cret".
    QTest::newRow("owner only, first line")
            << QByteArray("s3cret\r\nignored\n") << 0600 << false << QByteArray("s3cret") << "";
    // A file without a final newline still gives its whole text. Mode 0400 shows that the owner
    // does not need write permission.
    QTest::newRow("read-only for the owner") << QByteArray("pw") << 0400 << false << QByteArray("pw") << "";
    // Any group or other permission bit gets the file refused, whether it grants read or write:
    // 0640, 0604 and 0620 all fail.
    QTest::newRow("group may read") << QByteArray("pw\n") << 0640 << false << QByteArray() << "refused";
    QTest::newRow("others may read") << QByteArray("pw\n") << 0604 << false << QByteArray() << "refused";
    QTest::newRow("group may write") << QByteArray("pw\n") << 0620 << false << QByteArray() << "refused";
    // A link to a file with the right mode fails with "cannot open" rather than "refused", so the
    // link is not followed when the file is opened.
    QTest::newRow("through a link") << QByteArray("pw\n") << 0600 << true << QByteArray() << "cannot open";
    QTest::newRow("missing") << QByteArray() << 0600 << false << QByteArray() << "cannot open";
    // An empty first line is refused even though a later line holds "pw".
    QTest::newRow("empty first line") << QByteArray("\npw\n") << 0600 << false << QByteArray() << "no password";
}

void TestHeadless::passwordFile()
{
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(bool, symlink);
    QFETCH(QByteArray, password);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString real = dir.filePath("real");
    // Null content leaves no file at all, which gives the "missing" row. chmod after writing sets
    // exactly the wanted bits, whatever the umask.
    if (!content.isNull()) {
        QFile f(real);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        QVERIFY(::chmod(QFile::encodeName(real).constData(), mode_t(mode)) == 0);
    }
    // For link rows, path names the link, so ReadPasswordFile is handed the link and not the real
    // file.
    const QString path = symlink ? dir.filePath("link") : real;
    if (symlink)
        QVERIFY(QFile::link(real, path));
    QByteArray got;
    QString error;
    const bool ok = HeadlessRecorder::ReadPasswordFile(path, got, error);
    // A null expected password marks a row that must fail.
    QCOMPARE(ok, !password.isNull());
    if (ok) {
        QCOMPARE(got, password);
    } else {
        // On failure the error must name both the reason and the path it was given.
        QVERIFY2(error.contains(why) && error.contains(path), qPrintable(error));
        // A refused or unreadable file leaves got empty, so the caller receives no partial text.
        QVERIFY(got.isEmpty());
    }
}

// The order checked here is this. A password already after "/" is kept. Otherwise the file named
// by TOLVEK_PASSWORD_FILE is used, and only when that variable is unset does the stored password
// count.
void TestHeadless::logonPasswordSources()
{
    test::CipherSettings fixture;
    QTemporaryDir dir;
    QByteArray arg = "oper1/given";
    QString error;
    // An argument that already holds "user/password" comes back unchanged.
    QVERIFY(HeadlessRecorder::CompleteLogonPassword(arg, error)); // on the command line already
    QCOMPARE(arg, QByteArray("oper1/given"));

    arg = "oper1";
    // With no variable and nothing stored, the call fails, leaves arg bare, and names the variable
    // in its error.
    QVERIFY(!HeadlessRecorder::CompleteLogonPassword(arg, error)); // nowhere
    QVERIFY2(error.contains("TOLVEK_PASSWORD_FILE"), qPrintable(error));
    QCOMPARE(arg, QByteArray("oper1"));

    {
        // The store object is destroyed at the end of this scope, so CompleteLogonPassword reads
        // the saved settings, not this object.
        PasswordStore s;
        s.m_keepPassword = true;
        s.m_password = "Stored1";
        s.Save();
    }
    // The stored password is appended after a "/": "oper1" becomes "oper1/Stored1".
    QVERIFY(HeadlessRecorder::CompleteLogonPassword(arg, error));
    QCOMPARE(arg, QByteArray("oper1/Stored1"));

    // A named file wins over the store, and a refused one is not passed over for it.
    const QString file = dir.filePath("pw");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("FromFile\n");
    f.close();
    // Owner read and write only, so the file passes the permission check.
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    qputenv("TOLVEK_PASSWORD_FILE", QFile::encodeName(file));
    arg = "oper1";
    // The file is used even though the store still holds "Stored1".
    QVERIFY2(HeadlessRecorder::CompleteLogonPassword(arg, error), qPrintable(error));
    QCOMPARE(arg, QByteArray("oper1/FromFile"));
    // Adding read for others gets the same file refused. The call then fails rather than falling
    // back to "Stored1", and arg stays bare.
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    arg = "oper1";
    QVERIFY(!HeadlessRecorder::CompleteLogonPassword(arg, error));
    QCOMPARE(arg, QByteArray("oper1"));
}

// Rows: no log yet, an older log that others can read, and a symbolic link where the log goes.
void TestHeadless::logIsOwnerOnly_data()
{
    QTest::addColumn<QByteArray>("before"); // "none", "0644": an older log, "symlink"
    QTest::newRow("new log") << QByteArray("none");
    QTest::newRow("older log others can read") << QByteArray("0644");
    QTest::newRow("symlink in its place") << QByteArray("symlink");
}

void TestHeadless::logIsOwnerOnly()
{
    QFETCH(QByteArray, before);
    test::TempSettings settings;
    QTemporaryDir elsewhere;
    const QString logPath = settings.dataDir() + "/headless.log";
    const QString target = elsewhere.filePath("target");
    // The data folder is first opened to 0755, so the check below shows that logging narrows it to
    // 0700 and did not just find it that way.
    QVERIFY(::chmod(QFile::encodeName(settings.dataDir()).constData(), 0755) == 0);
    if (before == "0644") {
        QFile f(logPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("older line\n");
        f.close();
        // The older log is written with 0644; it must end at 0600 with its line kept.
        QVERIFY(::chmod(QFile::encodeName(logPath).constData(), 0644) == 0);
    } else if (before == "symlink") {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // The link points outside the data folder at an empty file, so any write through it would
        // show up there.
        QVERIFY(QFile::link(target, logPath));
    }
    HeadlessUserPort port;
    // A single log call must set both the folder mode and the file mode; no separate setup is
    // called first.
    port.log("entry");

    struct stat st = {};
    // lstat, not stat, so that for the link row the link itself is examined rather than its
    // target.
    QCOMPARE(::lstat(QFile::encodeName(settings.dataDir()).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);
    QCOMPARE(::lstat(QFile::encodeName(logPath).constData(), &st), 0);
    if (before == "symlink") {
        // Not followed: whatever it points at stays as it was.
        QVERIFY(S_ISLNK(st.st_mode));
        QFile t(target);
        QVERIFY(t.open(QIODevice::ReadOnly));
        QVERIFY(t.readAll().isEmpty());
        // For the link row the mode checks below do not apply; the test ends once the target is
        // shown to be untouched.
        return;
    }
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // A plain HeadlessUserPort logs under the program name, "tolvek".
    QVERIFY(text.endsWith("tolvek: entry\n"));
    // The log is appended to, not truncated: "older line" stays first exactly when there was an
    // older log.
    QCOMPARE(text.startsWith("older line\n"), before == "0644");
}

void TestHeadless::recorderBoundsTheScrollback_data()
{
    QTest::addColumn<int>("stored"); // -1: no MaxLines setting
    QTest::addColumn<int>("used");
    // A missing setting and a stored 0 both give kRecorderMaxLines; a positive value is used as it
    // stands.
    QTest::newRow("not set") << -1 << HeadlessRecorder::kRecorderMaxLines;
    QTest::newRow("0 (no limit)") << 0 << HeadlessRecorder::kRecorderMaxLines;
    QTest::newRow("set") << 5000 << 5000;
}

void TestHeadless::recorderBoundsTheScrollback()
{
    QFETCH(int, stored);
    QFETCH(int, used);
    test::TempSettings settings;
    QTemporaryDir bus;
    // The old value is saved so it can be put back after this run points the variable at a
    // temporary folder.
    const QByteArray oldBus = qgetenv("TOLVEK_BUS_DIR");
    qputenv("TOLVEK_BUS_DIR", QFile::encodeName(bus.path()));
    if (stored >= 0)
        Profile::writeInt("tolvek.ini", "Options", "MaxLines", stored);
    QList<int> exits;
    struct ExitRecorder : HeadlessUserPort {
        explicit ExitRecorder(QList<int> &codes) : exits(codes) {}
        void requestExit(int code) override { exits.append(code); }
        QList<int> &exits;
    } port(exits);
    // The port becomes the global UserPort only for the inner scope. It is uninstalled before
    // port, a local object, goes away.
    UserPort::install(&port);
    {
        // The scope destroys the recorder and Application before the port is uninstalled.
        Application app;
        HeadlessRecorder recorder(app, port);
        Session *s = recorder.newSession();
        QVERIFY(s);
        QCOMPARE(s->options().m_maxLines, used);
    }
    UserPort::install(nullptr);
    // An empty saved value is treated as unset, so a variable that was set but empty comes back
    // unset.
    if (oldBus.isEmpty())
        qunsetenv("TOLVEK_BUS_DIR");
    else
        qputenv("TOLVEK_BUS_DIR", oldBus);
    // The bound is for the run only: what is stored stays.
    QCOMPARE(Profile::getInt("tolvek.ini", "Options", "MaxLines", -1), stored);
}

QTEST_GUILESS_MAIN(TestHeadless)
#include "test_headless.moc"
