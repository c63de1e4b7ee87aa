// The Action dialog's logic: the file name picked out of a line, how the name is
// split for the editor, and the settings and program start of OK.
#include "TestSupport.h"
#include "automation/ActionModel.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/ProgramLauncher.h"

#include <QtTest>

using namespace tolvek;

// Each test runs between init and cleanup, which give it a new settings folder and new recording
// port and launcher, installed as the process-wide user port and program launcher.
class TestAction : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void picksTheName_data();
    void picksTheName();
    void okWritesAndStarts_data();
    void okWritesAndStarts();
    void noFileKeepsTheDialogOpen();
    void failedStartIsReported_data();
    void failedStartIsReported();

private:
    std::unique_ptr<test::TempSettings> m_settings;
    RecordingUserPort m_port;
    RecordingLauncher m_launcher;
};

void TestAction::init()
{
    m_settings = std::make_unique<test::TempSettings>();
    // Assigning new recorders clears whatever the previous test left in them before they are
    // installed again.
    m_port = RecordingUserPort();
    m_launcher = RecordingLauncher();
    UserPort::install(&m_port);
    ProgramLauncher::install(&m_launcher);
}

void TestAction::cleanup()
{
    // The recorders are uninstalled before the settings folder goes.
    ProgramLauncher::install(nullptr);
    UserPort::install(nullptr);
    m_settings.reset();
}

// Each row pairs a line with the file field expected after OnInitDialog. "typed" is the prefilled
// value, so expecting it means no name was picked.
void TestAction::picksTheName_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("after the marker, with a cycle")
            << QByteArray("E12 *12:00:00 ** QUAL*SRC.PROG1-3 CREATED") << QByteArray("QUAL*SRC.PROG1-3");
    QTest::newRow("first star without a marker")
            << QByteArray("X  12:00:00 SYS$*LIB$.ELT/V1 (x)") << QByteArray("SYS$*LIB$.ELT/V1");
    // The name stretches left from the star and stops at the dash, giving "B*C-D". The dash on the
    // right stays part of the name.
    QTest::newRow("left edge takes no dash") << QByteArray("A-B*C-D") << QByteArray("B*C-D");
    QTest::newRow("name at the first character") << QByteArray("Q*F.E rest") << QByteArray("Q*F.E");
    QTest::newRow("no star keeps the field") << QByteArray("no name here") << QByteArray("typed");
    // The double-click's text: word, a blank, any explanation and a line break, then
    // the stored line, whose warning marker "*" is no part of a name.
    const QByteArray warning = "ERROR OPENING QUAL*SRC.ELT1   ";
    // In "OPENING *12:00:01 ERROR OPENING QUAL*SRC.ELT1   ", the star before the time is a marker,
    // so the name found is QUAL*SRC.ELT1 without its trailing blanks.
    QTest::newRow("warning line, time stamp") << "OPENING *12:00:01 " + warning << QByteArray("QUAL*SRC.ELT1");
    QTest::newRow("warning line, no time stamp") << "OPENING *" + warning << QByteArray("QUAL*SRC.ELT1");
    QTest::newRow("warning line, no word") << " *" + warning << QByteArray("QUAL*SRC.ELT1");
    QTest::newRow("warning line, explained word")
            << "OPENING Opening a file\r\n*" + warning << QByteArray("QUAL*SRC.ELT1");
    QTest::newRow("stored line alone") << "*12:00:01 " + warning << QByteArray("QUAL*SRC.ELT1");
    // After the marker's star the line has no other star, so the field keeps "typed".
    QTest::newRow("marker only keeps the field") << QByteArray("ABORT *12:00:01 ABORT   ") << QByteArray("typed");
}

void TestAction::picksTheName()
{
    ActionModel a;
    QFETCH(QByteArray, line);
    a.m_line = line;
    // Prefilled so the result shows whether OnInitDialog replaced the field.
    a.m_file = "typed";
    a.OnInitDialog();
    QTEST(a.m_file, "file");
}

// Rows give the file field and the host file and member expected under SaveHost in ravelin.ini.
// "QUAL*SRC.PROG1-3" splits at the dot into QUAL*SRC and PROG1-3, and a trailing dot gives member
// NONE.
void TestAction::okWritesAndStarts_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("hostFile");
    QTest::addColumn<QByteArray>("member");
    QTest::newRow("element and cycle") << QByteArray("x") << QByteArray("QUAL*SRC.PROG1-3") << QByteArray("QUAL*SRC")
                                       << QByteArray("PROG1-3");
    QTest::newRow("trailing dot") << QByteArray("x") << QByteArray("QUAL*DATA.") << QByteArray("QUAL*DATA")
                                  << QByteArray("NONE");
    // Character 0x0F as the pipeline stores it.
    QTest::newRow("console message") << QByteArray(" 12:00:00 { f} 123 A*B.C") << QByteArray("A*B.C")
                                     << QByteArray("QEDIT*CONSOL") << QByteArray("A*B.C");
    QTest::newRow("console message, no time stamp") << QByteArray("A { f}0042 A*B.C") << QByteArray("A*B.C")
                                                    << QByteArray("QEDIT*CONSOL") << QByteArray("A*B.C");
    QTest::newRow("warning line") << QByteArray("OPENING *12:00:01 ERROR OPENING QUAL*SRC.ELT1   ")
                                  << QByteArray("QUAL*SRC.ELT1") << QByteArray("QUAL*SRC") << QByteArray("ELT1");
    // The expected values are empty, not "absent", so both keys are written empty, and the OLD
    // member is overwritten as well.
    QTest::newRow("no dot") << QByteArray("x") << QByteArray("QUAL*FILE") << QByteArray() << QByteArray();
}

void TestAction::okWritesAndStarts()
{
    // Stale values from an earlier open must not survive.
    Profile::writeString("ravelin.ini", "SaveHost", "m_strMember", "OLD");
    ActionModel a;
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, file);
    a.m_line = line;
    a.m_file = file;
    QVERIFY(a.OnOK());
    QTEST(Profile::getString("ravelin.ini", "SaveHost", "m_strHostFile", "absent"), "hostFile");
    QTEST(Profile::getString("ravelin.ini", "SaveHost", "m_strMember", "absent"), "member");
    // Exactly one launch per OK.
    QCOMPARE(m_launcher.calls.size(), 1);
    // The program's folder is part of the program path, blanks and all; no shell, no arguments.
    QCOMPARE(m_launcher.calls.front().program, Paths::programDirectory() + QStringLiteral("fennick"));
    QCOMPARE(m_launcher.calls.front().args, QStringList());
    // A successful start shows no message.
    QCOMPARE(m_port.messages, QStringList());
}

void TestAction::noFileKeepsTheDialogOpen()
{
    ActionModel a;
    a.m_line = "no name here";
    a.OnInitDialog();
    // false keeps the dialog open: one message, nothing launched, and no host file written.
    QVERIFY(!a.OnOK());
    QCOMPARE(m_port.messages, QStringList{"No file selected"});
    QVERIFY(m_launcher.calls.isEmpty());
    QCOMPARE(Profile::getString("ravelin.ini", "SaveHost", "m_strHostFile", "absent"), QByteArray("absent"));
}

void TestAction::failedStartIsReported_data()
{
    // Rows pair the launcher's result with the messages expected. Result 5 stands for a failure
    // that shows no message.
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("resources") << 0 << QStringList{"fennick.exe :The system is out of memory or resources."};
    QTest::newRow("not a program")
            << 11 << QStringList{"fennick.exe :The .EXE file is invalid (non-Win32 .EXE or error in .EXE image)."};
    QTest::newRow("file") << 2 << QStringList{"fennick.exe :The specified file was not found."};
    QTest::newRow("path") << 3 << QStringList{"fennick.exe :The specified path was not found."};
    QTest::newRow("other failure") << 5 << QStringList{};
}

void TestAction::failedStartIsReported()
{
    QFETCH(int, result);
    m_launcher.result = result;
    ActionModel a;
    a.m_line = "x";
    a.m_file = "Q*F.E";
    QVERIFY(a.OnOK()); // closes after the message too
    QTEST(m_port.messages, "messages");
    // The settings stay written.
    QCOMPARE(Profile::getString("ravelin.ini", "SaveHost", "m_strMember", ""), QByteArray("E"));
}

QTEST_GUILESS_MAIN(TestAction)
#include "test_action.moc"
