// tolvek --headless --config FILE, as the packaged service unit starts it: the file gives
// the host, user, prefix, password file and capture folder, and settings of section
// Options (the log collector's) that are stored in tolvek.ini. A key it does not know,
// or a file it cannot read, needs a person (exit code 2) and stores nothing.
#include "TestHost.h"
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace tolvek;
using namespace tolvek::testhost;

class TestRecorderConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each test gets fresh temporary settings, and the old ones are dropped before the new ones
    // are made. The bus directory goes into this process's environment, which startRecorder copies
    // into the recorder's.
    void init();
    void cleanup();
    void configFileStartsTheRecorder();
    void badConfigNeedsAPerson_data();
    void badConfigNeedsAPerson();

private:
    void startRecorder(QProcess &p, const QStringList &args);
    std::unique_ptr<test::TempSettings> m_settings;
    // Holds the password file, the capture folder and the configuration files for every test
    // function, since it lives as long as the test object.
    QTemporaryDir m_dir;
    QTemporaryDir m_bus;
};

void TestRecorderConfig::init()
{
    m_settings.reset();
    m_settings = std::make_unique<test::TempSettings>();
    qputenv("TOLVEK_BUS_DIR", m_bus.path().toLocal8Bit());
}

void TestRecorderConfig::cleanup() { m_settings.reset(); }

// Starts the built program with this process's environment plus the timer scale and the offscreen
// platform. TOLVEK_PASSWORD_FILE is removed, so an inherited value cannot give the recorder a
// password and only the configuration file's PasswordFile can.
void TestRecorderConfig::startRecorder(QProcess &p, const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TOLVEK_TIMER_SCALE", "0.05");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("TOLVEK_PASSWORD_FILE");
    p.setProcessEnvironment(env);
    p.start(test::builtProgram("src/gui/tolvek"), args);
}

void TestRecorderConfig::configFileStartsTheRecorder()
{
    HostScript script = HostScript::standard();
    script.user = "oper1";
    script.password = "C0nfPw";
    TestHost host(script);
    QVERIFY(host.listen());
    const QString pwFile = m_dir.filePath("mf1.password");
    {
        QFile f(pwFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("C0nfPw\n");
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
    const QString captures = m_dir.filePath("captures");
    QVERIFY(QDir().mkpath(captures));
    const QString conf = m_dir.filePath("recorder-mf1.conf");
    {
        QFile f(conf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Besides plain Key=value lines, the file holds a comment line, a blank line and a key
        // with spaces around '='. The recorder must accept all of them for the run below to reach
        // CONMON.
        f.write("# the console of mf1\n\n"
                "Host = 127.0.0.1:"
                + QByteArray::number(host.serverPort())
                + "\n"
                  "User=oper1\n"
                  "Prefix=OPER1\n"
                  "PasswordFile="
                + pwFile.toLocal8Bit() + "\nCaptureFolder=" + captures.toLocal8Bit()
                + "\n"
                  "SyslogLines=all\n");
    }
    QProcess p;
    startRecorder(p, {"--headless", "--config", conf});
    QVERIFY(p.waitForStarted());
    // Allows up to 60 s for the recorder to log on and send @CONMON; on a timeout, its standard
    // error becomes the failure message.
    if (!host.waitForStatement("@CONMON", 60000))
        QFAIL(p.readAllStandardError().constData());
    // The password comes from the file without its trailing newline, sent after the user and a
    // slash and ended by a carriage return.
    QVERIFY(host.received().contains("oper1/C0nfPw\r"));
    ::kill(pid_t(p.processId()), SIGTERM);
    // After SIGTERM, the recorder must stop within 30 s with exit code 0 and leave exactly one
    // capture in the configured folder.
    QVERIFY(host.waitUntil([&p] { return p.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(QDir(captures).entryList({"*CONMON*.txt"}, QDir::Files).size(), 1);
    // The Options setting is stored as given, and CaptureFolder is stored under the key
    // CaptureDir.
    const QByteArray ini = m_settings->read("tolvek.ini");
    QVERIFY2(ini.contains("SyslogLines=all"), ini.constData());
    QVERIFY2(ini.contains("CaptureDir=" + captures.toLocal8Bit()), ini.constData());
}

void TestRecorderConfig::badConfigNeedsAPerson_data()
{
    // Empty content writes no file. The file is removed first, so an earlier row's bad.conf cannot
    // be read in its place.
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("unknown key") << QByteArray("SyslogLines=all\nColour=red\n")
                                 << QByteArray("line 2: \"Colour\" is not a setting of the recorder");
    QTest::newRow("line without a key") << QByteArray("User=oper1\njust words\n") << QByteArray("line 2");
    QTest::newRow("no file") << QByteArray() << QByteArray("cannot read the configuration file");
}

void TestRecorderConfig::badConfigNeedsAPerson()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, message);
    const QString conf = m_dir.filePath("bad.conf");
    QFile::remove(conf);
    if (!content.isEmpty()) {
        QFile f(conf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QProcess p;
    startRecorder(p, {"--headless", "--config", conf});
    QVERIFY(p.waitForFinished(30000));
    // In the first row, SyslogLines=all is read before the bad key, so the ini check below shows
    // that nothing is stored, even from lines that came before the error.
    QCOMPARE(p.exitCode(), 2);
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(err.contains(message), err.constData());
    // Nothing of a bad file is stored.
    QVERIFY(!m_settings->read("tolvek.ini").contains("SyslogLines"));
}

QTEST_GUILESS_MAIN(TestRecorderConfig)
#include "test_recorder_config.moc"
