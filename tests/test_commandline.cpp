/*
 * Checks how CommandLine reads program arguments into an Application and into the settings files.
 * Each test builds a temporary settings scope first, then an Application, then a CommandLine
 * wrapped around that Application. The CommandLine may also get a logon callback, which the CONMON
 * switch calls. A test feeds it a whole argument list through ParseCommandLine, or single words
 * through ParseParam. It then checks the Application members, the CommandLine flags and the
 * ravelin.ini and tolvek.ini keys read back through Profile. In each data-driven pair, the _data
 * slot declares columns and rows, and the slot of the same name fetches a row and compares results
 * with QTEST against the named column.
 */
#include "TestSupport.h"
#include "app/CommandLine.h"
#include "app/Application.h"
#include "platform/HostSpec.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"

#include <QtTest>

using namespace tolvek;

namespace {
// How the Conmon Logon stand-in answers.
enum Logon { NoDialog, LogonOk, LogonCancel };

// Stands in for the Conmon Logon dialog: on OK it fills the members the dialog fills.
CommandLine::ConmonLogon logonStub(Logon how, int *calls)
{
    // With NoDialog the callback is empty, so CommandLine has no dialog to call. The "CONMON
    // without a logon dialog" row then expects conmon mode set, an empty start argument and no
    // calls.
    if (how == NoDialog)
        return {};
    // how and the counter pointer are captured by value. The counter is a local of the test slot,
    // and it outlives the parse, which calls this synchronously.
    return [how, calls](Application &app, CommandLine::LogonAnswered answered) {
        ++*calls;
        // Cancel answers false and touches no members. The "cancelled logon stops parsing" row
        // relies on this: the start argument stays empty and m_cancelled ends up true.
        if (how == LogonCancel)
            return answered(false);
        // These are the members the real dialog fills. The rows then expect start mode 2, prefix
        // JSMIT and mask NEWPW, taken from the text after the last slash.
        app.m_startArg = "jsmith/secret/newpw";
        app.m_startMode = 2;
        app.m_userPrefix = "JSMIT";
        // The answer comes before the callback returns, so the switches after CONMON are read
        // within the same ParseCommandLine call.
        answered(true);
    };
}

QByteArray ravelin(const char *section, const char *key)
{
    // The "<absent>" default tells a missing key apart from a key stored with an empty value. The
    // TLS rows depend on this to show that a key was removed.
    return Profile::getString("ravelin.ini", section, key, "<absent>");
}
} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void switches_data();
    void switches();
    void fileListing_data();
    void fileListing();
    void fileListingKeepsOtherSettings();
    void outAndPrintNames_data();
    void outAndPrintNames();
    void hostIsStoredForLaterRuns();
    void tlsHostIsStoredForLaterRuns_data();
    void tlsHostIsStoredForLaterRuns();
    void helpAndVersionComeFirst_data();
    void helpAndVersionComeFirst();
    void parseParamIgnoresFlagForOwnSwitches();
    void eightBitArguments();
    void logonSwitchOutsideLatin1IsRefused();
    void logonAnsweredLaterReadsOn_data();
    void logonAnsweredLaterReadsOn();
};

// Column meanings: logon is a Logon value cast to int. logonCalls counts dialog invocations.
// cancelled is CommandLine::m_cancelled. maskPassword is the Application member as it stands after
// SetMaskPassword.
void TestCommandLine::switches_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("logon");
    QTest::addColumn<QByteArray>("startArg");
    QTest::addColumn<int>("startMode");
    QTest::addColumn<int>("testQueue");
    QTest::addColumn<int>("conmonMode");
    QTest::addColumn<QByteArray>("userPrefix");
    QTest::addColumn<QByteArray>("nextHost");
    QTest::addColumn<QStringList>("plainArgs");
    QTest::addColumn<int>("logonCalls");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QByteArray>("maskPassword");

    const QStringList none;
    //                         args                                 logon        startArg                 mode tq con prefix   host    plain                  calls cancel mask
    QTest::newRow("no arguments") << none << int(LogonOk) << QByteArray() << 0 << 0 << 0 << QByteArray() << QByteArray()
                                  << none << 0 << false << QByteArray();
    // A switch word with nothing after it is not a switch. ADD, TQ:, CON, ID, HOST and FILE:
    // written alone each land unchanged in the plain arguments, as the matching rows show.
    QTest::newRow("ADD alone is a file name")
            << QStringList{"ADD"} << int(LogonOk) << QByteArray() << 0 << 0 << 0 << QByteArray() << QByteArray()
            << QStringList{"ADD"} << 0 << false << QByteArray();
    // ADD followed by text puts that text in the start argument and sets start mode 1. ADDX gives
    // "X". With no slash in "X" the mask stays empty.
    QTest::newRow("ADDX") << QStringList{"ADDX"} << int(LogonOk) << QByteArray("X") << 1 << 0 << 0 << QByteArray()
                          << QByteArray() << none << 0 << false << QByteArray();
    // One leading dash or slash is stripped before matching. The "only one dash removed" row shows
    // "--ADDX" becoming "-ADDX", which is dropped as an unknown flag.
    QTest::newRow("-ADD batch text") << QStringList{"-ADD@RUN,TEST"} << int(LogonOk) << QByteArray("@RUN,TEST") << 1
                                     << 0 << 0 << QByteArray() << QByteArray() << none << 0 << false << QByteArray();
    // Switch words match case-sensitively, so lower-case forms fall through to the plain
    // arguments.
    QTest::newRow("add is case-sensitive")
            << QStringList{"addX"} << int(LogonOk) << QByteArray() << 0 << 0 << 0 << QByteArray() << QByteArray()
            << QStringList{"addX"} << 0 << false << QByteArray();
    QTest::newRow("TQ: alone is a file name")
            << QStringList{"TQ:"} << int(LogonOk) << QByteArray() << 0 << 0 << 0 << QByteArray() << QByteArray()
            << QStringList{"TQ:"} << 0 << false << QByteArray();
    // TQ: sets the start argument and mode 1 just as ADD does, and additionally sets the
    // test-queue flag.
    QTest::newRow("TQ:") << QStringList{"TQ:@ADD X.Y"} << int(LogonOk) << QByteArray("@ADD X.Y") << 1 << 1 << 0
                         << QByteArray() << QByteArray() << none << 0 << false << QByteArray();
    // Both batch switches write the start argument, so the later one wins: "Y", mode 1. The
    // test-queue flag set by TQ: stays on.
    QTest::newRow("later batch switch wins") << QStringList{"ADDX", "TQ:Y"} << int(LogonOk) << QByteArray("Y") << 1 << 1
                                             << 0 << QByteArray() << QByteArray() << none << 0 << false << QByteArray();
    // Only the exact word CONMON, with or without one dash or slash, calls the dialog. Here it is
    // called once, sets conmon mode to 1, and its answer gives mode 2. The mask "NEWPW" is the
    // uppercased text after the last slash.
    QTest::newRow("CONMON") << QStringList{"CONMON"} << int(LogonOk) << QByteArray("jsmith/secret/newpw") << 2 << 0 << 1
                            << QByteArray("JSMIT") << QByteArray() << none << 1 << false << QByteArray("NEWPW");
    QTest::newRow("-CONMON") << QStringList{"-CONMON"} << int(LogonOk) << QByteArray("jsmith/secret/newpw") << 2 << 0
                             << 1 << QByteArray("JSMIT") << QByteArray() << none << 1 << false << QByteArray("NEWPW");
    QTest::newRow("/CONMON") << QStringList{"/CONMON"} << int(LogonOk) << QByteArray("jsmith/secret/newpw") << 2 << 0
                             << 1 << QByteArray("JSMIT") << QByteArray() << none << 1 << false << QByteArray("NEWPW");
    QTest::newRow("CONMON without a logon dialog")
            << QStringList{"CONMON"} << int(NoDialog) << QByteArray() << 0 << 0 << 1 << QByteArray() << QByteArray()
            << none << 0 << false << QByteArray();
    // CONMONX is not the word CONMON, so it reads as CON with the text "MONX": start mode 2, no
    // dialog call, conmon mode 0, and no slash, hence no mask.
    QTest::newRow("CONMONX is CON with MONX")
            << QStringList{"CONMONX"} << int(LogonOk) << QByteArray("MONX") << 2 << 0 << 0 << QByteArray()
            << QByteArray() << none << 0 << false << QByteArray();
    QTest::newRow("conmon is case-sensitive")
            << QStringList{"conmon"} << int(LogonOk) << QByteArray() << 0 << 0 << 0 << QByteArray() << QByteArray()
            << QStringList{"conmon"} << 0 << false << QByteArray();
    QTest::newRow("CON alone is a file name")
            << QStringList{"CON"} << int(LogonOk) << QByteArray() << 0 << 0 << 0 << QByteArray() << QByteArray()
            << QStringList{"CON"} << 0 << false << QByteArray();
    // CON text becomes the start argument with mode 2. The mask is the last slash field
    // uppercased: "…/pw" gives "PW" and "…/pw/Fresh1" gives "FRESH1".
    QTest::newRow("CON user/password") << QStringList{"CONjsmith/pw"} << int(LogonOk) << QByteArray("jsmith/pw") << 2
                                       << 0 << 0 << QByteArray() << QByteArray() << none << 0 << false
                                       << QByteArray("PW");
    QTest::newRow("CON with new password")
            << QStringList{"CONjsmith/pw/Fresh1"} << int(LogonOk) << QByteArray("jsmith/pw/Fresh1") << 2 << 0 << 0
            << QByteArray() << QByteArray() << none << 0 << false << QByteArray("FRESH1");
    // Once CON or a batch switch has set the start argument, a later CON is skipped; see also the
    // row at 130. A later CONMON still overwrites it, as the next row shows.
    QTest::newRow("second CON ignored") << QStringList{"CONa/b", "CONc/d"} << int(LogonOk) << QByteArray("a/b") << 2
                                        << 0 << 0 << QByteArray() << QByteArray() << none << 0 << false
                                        << QByteArray("B");
    QTest::newRow("CONMON overwrites earlier CON")
            << QStringList{"CONa/b", "CONMON"} << int(LogonOk) << QByteArray("jsmith/secret/newpw") << 2 << 0 << 1
            << QByteArray("JSMIT") << QByteArray() << none << 1 << false << QByteArray("NEWPW");
    QTest::newRow("CON after CONMON ignored")
            << QStringList{"CONMON", "CONc/d"} << int(LogonOk) << QByteArray("jsmith/secret/newpw") << 2 << 0 << 1
            << QByteArray("JSMIT") << QByteArray() << none << 1 << false << QByteArray("NEWPW");
    QTest::newRow("CON after batch text ignored")
            << QStringList{"ADDX", "CONc/d"} << int(LogonOk) << QByteArray("X") << 1 << 0 << 0 << QByteArray()
            << QByteArray() << none << 0 << false << QByteArray();
    // The mask comes from the start argument whatever set it, so batch text "@ED a/b/c" yields
    // mask "C".
    QTest::newRow("batch text with slashes masks too")
            << QStringList{"ADD@ED a/b/c"} << int(LogonOk) << QByteArray("@ED a/b/c") << 1 << 0 << 0 << QByteArray()
            << QByteArray() << none << 0 << false << QByteArray("C");
    // After a cancelled dialog, parsing stops: ADDX and IDabc are not applied. Conmon mode stays
    // 1, and the return value is still Run.
    QTest::newRow("cancelled logon stops parsing")
            << QStringList{"CONMON", "ADDX", "IDabc"} << int(LogonCancel) << QByteArray() << 0 << 0 << 1 << QByteArray()
            << QByteArray() << none << 1 << true << QByteArray();
    // ID keeps at most five characters, uppercased: "abcdefg" gives "ABCDE" and "ab" gives "AB".
    // After CONMON it replaces the dialog's prefix; see the row at 146.
    QTest::newRow("IDabcdefg") << QStringList{"IDabcdefg"} << int(LogonOk) << QByteArray() << 0 << 0 << 0
                               << QByteArray("ABCDE") << QByteArray() << none << 0 << false << QByteArray();
    QTest::newRow("IDab short") << QStringList{"IDab"} << int(LogonOk) << QByteArray() << 0 << 0 << 0
                                << QByteArray("AB") << QByteArray() << none << 0 << false << QByteArray();
    QTest::newRow("ID alone is a file name")
            << QStringList{"ID"} << int(LogonOk) << QByteArray() << 0 << 0 << 0 << QByteArray() << QByteArray()
            << QStringList{"ID"} << 0 << false << QByteArray();
    QTest::newRow("ID after CONMON wins")
            << QStringList{"CONMON", "IDxyz"} << int(LogonOk) << QByteArray("jsmith/secret/newpw") << 2 << 0 << 1
            << QByteArray("XYZ") << QByteArray() << none << 1 << false << QByteArray("NEWPW");
    // HOST keeps the host text as written, case included, in m_nextHost.
    QTest::newRow("HOST") << QStringList{"HOSTmf2.example"} << int(LogonOk) << QByteArray() << 0 << 0 << 0
                          << QByteArray() << QByteArray("mf2.example") << none << 0 << false << QByteArray();
    QTest::newRow("HOST alone is a file name")
            << QStringList{"HOST"} << int(LogonOk) << QByteArray() << 0 << 0 << 0 << QByteArray() << QByteArray()
            << QStringList{"HOST"} << 0 << false << QByteArray();
    // Plain arguments keep their order, and any switches between them are taken out.
    QTest::newRow("plain arguments in order")
            << QStringList{"one.txt", "HOSTh", "two"} << int(LogonOk) << QByteArray() << 0 << 0 << 0 << QByteArray()
            << QByteArray("h") << QStringList{"one.txt", "two"} << 0 << false << QByteArray();
    // Unknown words starting with a dash or slash are dropped rather than kept as plain arguments.
    QTest::newRow("unknown flag ignored") << QStringList{"-x", "/nosuch"} << int(LogonOk) << QByteArray() << 0 << 0 << 0
                                          << QByteArray() << QByteArray() << none << 0 << false << QByteArray();
    QTest::newRow("only one dash removed") << QStringList{"--ADDX"} << int(LogonOk) << QByteArray() << 0 << 0 << 0
                                           << QByteArray() << QByteArray() << none << 0 << false << QByteArray();
    // FILE: with text changes no Application member. Its effect is on ravelin.ini, which
    // fileListing checks.
    QTest::newRow("FILE: leaves members alone")
            << QStringList{"FILE:A.B"} << int(LogonOk) << QByteArray() << 0 << 0 << 0 << QByteArray() << QByteArray()
            << none << 0 << false << QByteArray();
    QTest::newRow("FILE: alone is a file name")
            << QStringList{"FILE:"} << int(LogonOk) << QByteArray() << 0 << 0 << 0 << QByteArray() << QByteArray()
            << QStringList{"FILE:"} << 0 << false << QByteArray();
}

// Every row, the cancelled one included, must parse to Request::Run. None of these arguments may
// set the embedded or automation flags.
void TestCommandLine::switches()
{
    QFETCH(QStringList, args);
    QFETCH(int, logon);
    test::TempSettings settings;
    Application app;
    int calls = 0;
    CommandLine info(app, logonStub(Logon(logon), &calls));

    QCOMPARE(info.ParseCommandLine(args), CommandLine::Request::Run);
    // The mask is not produced by parsing. SetMaskPassword derives it from m_startArg, so it must
    // run after ParseCommandLine and before the mask is read.
    app.SetMaskPassword();

    QTEST(app.m_startArg, "startArg");
    QTEST(app.m_startMode, "startMode");
    QTEST(int(app.m_testQueue), "testQueue");
    QTEST(int(app.m_conmonMode), "conmonMode");
    QTEST(app.m_userPrefix, "userPrefix");
    QTEST(app.m_nextHost, "nextHost");
    QStringList plain;
    // Plain arguments are stored as local 8-bit bytes. They are converted back so they can be
    // compared with the row's QStringList.
    for (const QByteArray &a : app.m_plainArgs)
        plain << QString::fromLocal8Bit(a);
    QTEST(plain, "plainArgs");
    QTEST(calls, "logonCalls");
    QTEST(info.m_cancelled, "cancelled");
    QTEST(app.m_maskPassword, "maskPassword");
    QVERIFY(!info.m_runEmbedded && !info.m_runAutomation);
}

// FILE: splits its text into a host file and a member, and stores them in the SaveHost section of
// ravelin.ini. It also writes an "@ADD,LP file.element" command plus out and print file names to
// the Command section.
void TestCommandLine::fileListing_data()
{
    QTest::addColumn<QString>("arg");
    QTest::addColumn<QByteArray>("hostFile");
    QTest::addColumn<QByteArray>("member");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("outFile");
    QTest::addColumn<QByteArray>("printFile");

    // The file is the text before the first period; the member is the rest. For the out name, "*",
    // "/" and "#" are removed: QUALSRCPROGV1 has 13 characters, and its last 11 give
    // "OALSRCPROGV1". A member containing a slash gets "$P" appended.
    QTest::newRow("qualifier, file, element with version")
            << "FILE:QUAL*SRC.PROG/V1" << QByteArray("QUAL*SRC") << QByteArray("PROG/V1")
            << QByteArray("@ADD,LP QUAL*SRC.PROG/V1") << QByteArray("OALSRCPROGV1") << QByteArray("PROG/V1$P");
    // The slash-to-end part "/VERSIONLONG1" has 13 characters. That is 11 or more, so the print
    // name drops the last two characters: "PROG/VERSIONLON$P".
    QTest::newRow("long version loses two characters")
            << "FILE:QUAL*SRC.PROG/VERSIONLONG1" << QByteArray("QUAL*SRC") << QByteArray("PROG/VERSIONLONG1")
            << QByteArray("@ADD,LP QUAL*SRC.PROG/VERSIONLONG1") << QByteArray("OERSIONLONG1")
            << QByteArray("PROG/VERSIONLON$P");
    // With neither a period nor a slash, the whole text is the file and the member is empty. The
    // command then ends in a bare period, and the print name is just "/PRINT".
    QTest::newRow("neither period nor slash")
            << "FILE:QUAL*SRC" << QByteArray("QUAL*SRC") << QByteArray() << QByteArray("@ADD,LP QUAL*SRC.")
            << QByteArray("OQUALSRC") << QByteArray("/PRINT");
    // Without a period, the slash splits the file from the member. The member "V1" has no slash,
    // so its print name takes "/PRINT".
    QTest::newRow("slash separates when there is no period")
            << "FILE:SRC/V1" << QByteArray("SRC") << QByteArray("V1") << QByteArray("@ADD,LP SRC.V1")
            << QByteArray("OSRCV1") << QByteArray("V1/PRINT");
    // The member is stored in full as "ELT.ABS", but the command and both names use only the part
    // before the second period.
    QTest::newRow("element type after a second period is dropped")
            << "FILE:Q*F.ELT.ABS" << QByteArray("Q*F") << QByteArray("ELT.ABS") << QByteArray("@ADD,LP Q*F.ELT")
            << QByteArray("OQFELT") << QByteArray("ELT/PRINT");
    QTest::newRow("white space trimmed") << "FILE: QUAL*SRC . PROG/V1 " << QByteArray("QUAL*SRC")
                                         << QByteArray("PROG/V1") << QByteArray("@ADD,LP QUAL*SRC.PROG/V1")
                                         << QByteArray("OALSRCPROGV1") << QByteArray("PROG/V1$P");
    QTest::newRow("hash dropped from the output name")
            << "FILE:A#B.C" << QByteArray("A#B") << QByteArray("C") << QByteArray("@ADD,LP A#B.C") << QByteArray("OABC")
            << QByteArray("C/PRINT");
    QTest::newRow("empty file before the period")
            << "FILE:.ELT" << QByteArray() << QByteArray("ELT") << QByteArray("@ADD,LP .ELT") << QByteArray("OELT")
            << QByteArray("ELT/PRINT");
    QTest::newRow("written with a leading slash")
            << "/FILE:Q*F.E/V" << QByteArray("Q*F") << QByteArray("E/V") << QByteArray("@ADD,LP Q*F.E/V")
            << QByteArray("OQFEV") << QByteArray("E/V$P");
}

// Only the settings carry the result; the start argument, the mode and the plain arguments must
// stay empty.
void TestCommandLine::fileListing()
{
    QFETCH(QString, arg);
    test::TempSettings settings;
    Application app;
    CommandLine info(app);
    info.ParseCommandLine({arg});

    QTEST(ravelin("SaveHost", "m_strHostFile"), "hostFile");
    QTEST(ravelin("SaveHost", "m_strMember"), "member");
    QTEST(ravelin("Command", "Command"), "command");
    QTEST(ravelin("Command", "strOutFile"), "outFile");
    QTEST(ravelin("Command", "strPrintFile"), "printFile");
    QVERIFY(app.m_startArg.isEmpty());
    QCOMPARE(app.m_startMode, 0);
    QVERIFY(app.m_plainArgs.isEmpty());
}

void TestCommandLine::fileListingKeepsOtherSettings()
{
    test::TempSettings settings;
    // The pre-seeded keys cover both sections FILE: writes to, plus an unrelated section. This
    // proves that only the keys FILE: owns get replaced.
    settings.write("ravelin.ini",
                   "[SaveHost]\nm_strHostTCP=mf1\nm_strUserid=jsmith\n"
                   "[Command]\nm_strError=old error\nCommand=@OLD\n[Options]\nDebug=1\n");
    Application app;
    CommandLine info(app);
    // The second argument tells whether the word was written as a flag. FILE: is one of
    // CommandLine's own switches and applies either way.
    info.ParseParam("FILE:Q*F.E", false, true);
    QCOMPARE(ravelin("Command", "Command"), QByteArray("@ADD,LP Q*F.E"));
    QCOMPARE(ravelin("SaveHost", "m_strHostTCP"), QByteArray("mf1"));
    QCOMPARE(ravelin("SaveHost", "m_strUserid"), QByteArray("jsmith"));
    QCOMPARE(ravelin("Command", "m_strError"), QByteArray("old error"));
    QCOMPARE(Profile::getInt("ravelin.ini", "Options", "Debug", 0), 1);
}

void TestCommandLine::outAndPrintNames_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QByteArray>("outFile");
    QTest::addColumn<QByteArray>("printFile");

    // Both names follow fixed rules. The out name is "O" plus the last 11 characters of file and
    // element with separators removed, so it is never longer than 12. The print name is the
    // element plus "$P" if it has a slash, otherwise "/PRINT".
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray("O") << QByteArray("/PRINT");
    QTest::newRow("exactly 11 kept") << QByteArray("ABCDEF") << QByteArray("GHIJK") << QByteArray("OABCDEFGHIJK")
                                     << QByteArray("GHIJK/PRINT");
    QTest::newRow("12 keeps the last 11")
            << QByteArray("ABCDEF") << QByteArray("GHIJKL") << QByteArray("OBCDEFGHIJKL") << QByteArray("GHIJKL/PRINT");
    // Separators are removed before counting: "Q#1*F" plus "E/V" gives "Q1FEV", well under 11
    // characters.
    QTest::newRow("separators dropped before counting")
            << QByteArray("Q#1*F") << QByteArray("E/V") << QByteArray("OQ1FEV") << QByteArray("E/V$P");
    // "/123456789" is 10 characters, so the version is kept whole. "/1234567890" is 11 characters,
    // so two are dropped: "E/12345678$P".
    QTest::newRow("slash to end is 10: kept") << QByteArray("F") << QByteArray("E/123456789")
                                              << QByteArray("OFE123456789") << QByteArray("E/123456789$P");
    QTest::newRow("slash to end is 11: two dropped") << QByteArray("F") << QByteArray("E/1234567890")
                                                     << QByteArray("OE1234567890") << QByteArray("E/12345678$P");
    // "FEABCDEFGHIJKL" has 14 characters, so the out name keeps the last 11. The 13-character
    // version loses two for "E/ABCDEFGHIJ$P".
    QTest::newRow("version of 12 stays within 12") << QByteArray("F") << QByteArray("E/ABCDEFGHIJKL")
                                                   << QByteArray("OBCDEFGHIJKL") << QByteArray("E/ABCDEFGHIJ$P");
}

void TestCommandLine::outAndPrintNames()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, element);
    QTEST(CommandLine::MakeOutFileName(file, element), "outFile");
    QTEST(CommandLine::MakePrintElementName(element), "printFile");
    QVERIFY(CommandLine::MakeOutFileName(file, element).size() <= 12);
}

void TestCommandLine::hostIsStoredForLaterRuns()
{
    test::TempSettings settings;
    // m_strMF2 is seeded to show that storing the host leaves the other SaveHost keys alone.
    settings.write("ravelin.ini", "[SaveHost]\nm_strHostTCP=old\nm_strMF2=sys2\n");
    Application app;
    CommandLine info(app);
    // With two HOST switches the later one wins, both in the member and in the stored
    // m_strHostTCP.
    info.ParseCommandLine({"HOSTnewhost", "HOSTlater"});
    QCOMPARE(app.m_nextHost, QByteArray("later"));
    QCOMPARE(ravelin("SaveHost", "m_strHostTCP"), QByteArray("later"));
    QCOMPARE(ravelin("SaveHost", "m_strMF2"), QByteArray("sys2"));
}

// A "tls:" host stays whole in m_nextHost, but ravelin.ini keeps only the part after the prefix. A
// "1" under the same key name in tolvek.ini's Tls section records the prefix. A later plain HOST
// removes that key, which reads as "<absent>" rather than "0".
void TestCommandLine::tlsHostIsStoredForLaterRuns_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("next");
    QTest::addColumn<QByteArray>("plainStored"); // what the editor sees in ravelin.ini
    QTest::addColumn<QByteArray>("tick");
    QTest::newRow("name") << QStringList{"HOSTtls:mf1.example"} << QByteArray("tls:mf1.example")
                          << QByteArray("mf1.example") << QByteArray("1");
    QTest::newRow("address and port") << QStringList{"HOSTtls:127.0.0.1:2992"} << QByteArray("tls:127.0.0.1:2992")
                                      << QByteArray("127.0.0.1:2992") << QByteArray("1");
    QTest::newRow("plain after tls clears the tick")
            << QStringList{"HOSTtls:mf1.example", "HOSTmf2.example"} << QByteArray("mf2.example")
            << QByteArray("mf2.example") << QByteArray("<absent>");
}

void TestCommandLine::tlsHostIsStoredForLaterRuns()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, next);
    QFETCH(QByteArray, plainStored);
    QFETCH(QByteArray, tick);
    test::TempSettings settings;
    // The tick is seeded as "1" before parsing. The plain-host row can therefore only pass if the
    // key is removed, not merely left unwritten.
    settings.write("tolvek.ini", "[Tls]\nm_strHostTCP=1\n");
    settings.write("ravelin.ini", "[SaveHost]\nm_strHostTCP=old\n");
    Application app;
    CommandLine info(app);
    info.ParseCommandLine(args);
    QCOMPARE(app.m_nextHost, next);
    QCOMPARE(ravelin("SaveHost", "m_strHostTCP"), plainStored);
    QCOMPARE(Profile::getString("TOLVEK.INI", "Tls", "m_strHostTCP", "<absent>"), tick);
    // A later run without HOST connects the same way.
    QCOMPARE(HostSpec::savedHost("m_strHostTCP"), next);
}

void TestCommandLine::helpAndVersionComeFirst_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("request");

    // Help and version are exact words found anywhere in the list, so "--helpx" is an ordinary
    // run.
    QTest::newRow("--help") << QStringList{"--help"} << int(CommandLine::Request::Help);
    QTest::newRow("-h") << QStringList{"-h"} << int(CommandLine::Request::Help);
    QTest::newRow("/?") << QStringList{"/?"} << int(CommandLine::Request::Help);
    QTest::newRow("--version") << QStringList{"--version"} << int(CommandLine::Request::Version);
    QTest::newRow("help after switches") << QStringList{"CONMON", "ADDX", "--help"} << int(CommandLine::Request::Help);
    QTest::newRow("--helpx is not help") << QStringList{"--helpx"} << int(CommandLine::Request::Run);
    QTest::newRow("version after switches") << QStringList{"HOSTh", "--version"} << int(CommandLine::Request::Version);
}

void TestCommandLine::helpAndVersionComeFirst()
{
    QFETCH(QStringList, args);
    QFETCH(int, request);
    test::TempSettings settings;
    Application app;
    int calls = 0;
    CommandLine info(app, logonStub(LogonOk, &calls));
    // InfoRequest answers from the argument list alone. ParseCommandLine must give the same answer
    // without acting on any switch: CONMON in the list never reaches the dialog, and ravelin.ini
    // is never created.
    QCOMPARE(int(CommandLine::InfoRequest(args)), request);
    QCOMPARE(int(info.ParseCommandLine(args)), request);
    // Nothing was acted on: no dialog, no members, no settings written.
    QCOMPARE(calls, 0);
    QCOMPARE(app.m_conmonMode, false);
    QVERIFY(app.m_startArg.isEmpty());
    QVERIFY(app.m_nextHost.isEmpty());
    QVERIFY(!QFile::exists(settings.file("ravelin.ini")));
    QVERIFY(CommandLine::UsageText().contains("CONMON"));
}

void TestCommandLine::parseParamIgnoresFlagForOwnSwitches()
{
    test::TempSettings settings;
    Application app;
    CommandLine info(app);
    // ID and TQ: are CommandLine's own switches and apply whether or not the word was flagged.
    info.ParseParam("IDqwerty", true, false);
    info.ParseParam("TQ:run", true, true);
    QCOMPARE(app.m_userPrefix, QByteArray("QWERT"));
    QCOMPARE(app.m_startArg, QByteArray("run"));
    QCOMPARE(app.m_testQueue, true);
    // A framework switch is a flag; the same word without one is a file name.
    info.ParseParam("Embedding", true, false);
    info.ParseParam("Automation", false, true);
    QVERIFY(info.m_runEmbedded);
    QVERIFY(!info.m_runAutomation);
    QCOMPARE(app.m_plainArgs, QList<QByteArray>{"Automation"});
}

void TestCommandLine::eightBitArguments()
{
    test::TempSettings settings;
    Application app;
    CommandLine info(app);
    const QString arg = QStringLiteral("ADD@ED caf\u00e9");
    info.ParseCommandLine({arg});
    // The text after ADD is stored as local 8-bit bytes. Comparing against toLocal8Bit keeps the
    // check valid under any local encoding.
    QCOMPARE(app.m_startArg, QStringLiteral("@ED caf\u00e9").toLocal8Bit());
}

void TestCommandLine::logonSwitchOutsideLatin1IsRefused()
{
    test::TempSettings settings;
    RecordingUserPort port;
    // The recording port collects what CommandLine tells the user. It is removed right after
    // parsing because the port is a local of this test.
    UserPort::install(&port);
    Application app;
    CommandLine info(app);
    const QString secret = QStringLiteral("\u5bc6\u7801");
    // A CON password with characters outside Latin-1 cannot be passed on, so that switch alone is
    // dropped. IDabc after it still applies, and the parse still returns Run.
    QCOMPARE(info.ParseCommandLine({"-CONjsmith/" + secret, "IDabc"}), CommandLine::Request::Run);
    UserPort::install(nullptr);
    // No logon with a password nobody typed; the other switches still count.
    QVERIFY(app.m_startArg.isEmpty());
    QCOMPARE(app.m_startMode, 0);
    QCOMPARE(app.m_userPrefix, QByteArray("ABC"));
    QVERIFY(!info.m_cancelled);
    // Exactly one message is shown, and it is the fixed constant text, so the rejected password
    // never appears in it.
    QCOMPARE(port.messages, QStringList{QString::fromLatin1(CommandLine::kNotLatin1Message)});
    QVERIFY(!port.messages.first().contains(secret));
}

void TestCommandLine::logonAnsweredLaterReadsOn_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("startArg");
    QTest::addColumn<QByteArray>("userPrefix");
    QTest::newRow("OK") << true << QByteArray("jsmith/secret/newpw") << QByteArray("XYZ");
    QTest::newRow("Cancel") << false << QByteArray() << QByteArray();
}

// The Conmon Logon dialog answers from the event loop: the switches after CONMON wait
// for it, and the caller hears once that the line has been read.
void TestCommandLine::logonAnsweredLaterReadsOn()
{
    QFETCH(bool, accepted);
    test::TempSettings settings;
    Application app;
    CommandLine::LogonAnswered answer;
    // The callback keeps the answer for later instead of calling it. ParseCommandLine therefore
    // returns while the logon is still open.
    CommandLine info(app,
                     [&answer](Application &, CommandLine::LogonAnswered answered) { answer = std::move(answered); });
    int finished = 0;
    // HOSTh1 before CONMON is applied at once. IDxyz and CONc/d wait, so the prefix is still empty
    // and the finished callback has not run.
    QCOMPARE(info.ParseCommandLine({"HOSTh1", "CONMON", "IDxyz", "CONc/d"}, [&] { ++finished; }),
             CommandLine::Request::Run);
    QVERIFY(answer);
    QVERIFY(info.waitingForLogon());
    QCOMPARE(finished, 0);
    QCOMPARE(app.m_nextHost, QByteArray("h1"));
    QVERIFY(app.m_userPrefix.isEmpty());

    // The test plays the dialog here, filling the members before it answers OK.
    if (accepted) {
        app.m_startArg = "jsmith/secret/newpw";
        app.m_startMode = 2;
        app.m_userPrefix = "JSMIT";
    }
    // Answering reads the held switches. On OK, IDxyz replaces the prefix with "XYZ", and CONc/d
    // is skipped because CONMON already set the start argument. On Cancel both are dropped and
    // m_cancelled is set.
    answer(accepted);
    QVERIFY(!info.waitingForLogon());
    QCOMPARE(finished, 1);
    QCOMPARE(info.m_cancelled, !accepted);
    QTEST(app.m_startArg, "startArg");
    QTEST(app.m_userPrefix, "userPrefix");
    // A second answer (the dialog closing after its button) changes nothing.
    answer(!accepted);
    QCOMPARE(finished, 1);
    QCOMPARE(info.m_cancelled, !accepted);
}

// The test class is declared in this .cpp with Q_OBJECT, so the generated moc file must be
// included here. QTEST_GUILESS_MAIN runs the suite without a GUI application.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_commandline.moc"
