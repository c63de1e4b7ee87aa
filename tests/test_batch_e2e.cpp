// Batch jobs end to end over loopback: a session logged on in batch mode runs the
// job described in ravelin.ini against the test host. The tables list what the host
// receives after the logon, statement by statement with the line end each was sent
// with. The job tells the editor's window (a bus window of this process) at the end.
#include "TestHost.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/ProgramLauncher.h"
#include "platform/UserPort.h"
#include "platform/WindowBus.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace tolvek;
using namespace tolvek::testhost;

// Registered so HostScript can be a QTest data column.
Q_DECLARE_METATYPE(tolvek::testhost::HostScript)

namespace {

constexpr int kWait = 20000; // safety net only
// What the client sends to log on; jobInput cuts the traffic after its first occurrence.
const QByteArray kLogon = "user/pw\r";

using Settings = QList<QByteArrayList>; // {section, key, value}

// What the client sent after its logon, cut after each line end ("\r" or "\n").
QByteArrayList jobInput(const QByteArray &received)
{
    // Only the first logon is cut off, so a second logon after "@FIN" stays in the list, as
    // kFinAndLogon expects.
    const qsizetype at = received.indexOf(kLogon);
    QByteArrayList out;
    if (at < 0)
        return out;
    QByteArray rest = received.mid(at + kLogon.size());
    while (!rest.isEmpty()) {
        qsizetype end = 0;
        // Each piece runs to the first CR or LF and keeps it: "A\r\nB" becomes "A\r", "\n" and
        // "B", so a trailing piece without a line end is kept bare.
        while (end < rest.size() && rest[end] != '\r' && rest[end] != '\n')
            ++end;
        out.append(rest.left(end + 1));
        rest = rest.mid(end + 1);
    }
    return out;
}

// Makes line ends visible in failure messages; each string is a copy, so replace leaves the list
// untouched.
QByteArray show(const QByteArrayList &list)
{
    QByteArray out;
    for (QByteArray s : list)
        out += "  " + s.replace("\r", "\\r").replace("\n", "\\n") + "\n";
    return out;
}

// The print routing of a job with output target "E" and action 1 "STD".
QByteArrayList routingBefore(const QByteArray &out = "QVOUT")
{
    // Assigns, frees, catalogues and uses the output file, then sends print breakpoints to it;
    // QVOUT unless the job names another.
    return {"@ASG,AYE " + out + "\r", "@FREE,D " + out + "\r", "@CAT,P " + out + ".,F///2000\r",
            "@USE OUTF," + out + ".\r", "@BRKPT PRINT$/" + out + "\r"};
}
const QByteArrayList kBreakpoints = {"@BRKPT PRINT$\r", "@BRKPT PRINT$\r", "@BRKPT PRINT$\r"};
const QByteArrayList kCopyPrint = {"@DELETE,S KPZ*LIBQV1.KPZ*QV.TEST/PRINT\r",
                                   "@COPY,I OUTF,KPZ*LIBQV1.KPZ*QV.TEST/PRINT\r"};
const QByteArrayList kFree = {"@FREE OUTF\r", "@EOF\r"};
// The sign-off, an empty line, then the logon again.
const QByteArrayList kFinAndLogon = {"@FIN\r", "\r", kLogon};

HostScript batchHost()
{
    HostScript s;
    s.userIdQuestion = "Enter user-id/password:\r\n";
    s.logonReplyDelayMs = 20;
    // Lets the host count LF followed by CR as one line end.
    s.lfCrIsOneLineEnd = true;
    return s;
}

// A session in batch mode, the editor's window and a recording launcher.
struct JobRig {
    explicit JobRig(const Settings &settings)
    {
        for (const QByteArrayList &s : settings)
            Profile::writeString("ravelin.ini", s[0], s[1], s[2]);
        ProgramLauncher::install(&launcher);
    }
    ~JobRig() { ProgramLauncher::install(nullptr); }

    // Starts the session; with an editor window, keeps what the host had received when it was told.
    Session *start(test::SessionRig &rig, TestHost &host, bool editorWindow = true)
    {
        rig.app->m_startArg = "user/pw";
        rig.app->m_startMode = 1;
        rig.app->m_nextHost = "127.0.0.1:" + QByteArray::number(host.serverPort());
        rig.app->SetMaskPassword();
        if (editorWindow) {
            editor = std::make_unique<BusWindow>(QStringLiteral("Ravelin Desk"));
            // Snapshots what the host had received at the moment the editor is told, so later
            // traffic such as a new logon stays out of the comparison.
            QObject::connect(editor.get(), &BusWindow::commandReceived, [this, &host](int id) {
                commands.append(id);
                receivedWhenTold = host.received(0);
            });
        }
        view = rig.newView();
        return view;
    }
    bool waitTold()
    {
        return QTest::qWaitFor([this] { return !commands.isEmpty(); }, kWait);
    }
    bool waitJobEnded(TestHost &host)
    {
        // The first condition keeps this from passing before the job has sent anything, when the
        // batch part is not running yet.
        return host.waitUntil(
                [&] { return !host.statements(0).isEmpty() && !SessionTestAccess::batch(*view).isRunning(); }, kWait);
    }

    RecordingLauncher launcher;
    std::unique_ptr<BusWindow> editor;
    QList<int> commands;
    QByteArray receivedWhenTold;
    Session *view = nullptr;
};

} // namespace

class TestBatchE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void jobStatements_data();
    void jobStatements();
    void getPrint_data();
    void getPrint();
    void queueFetchWindow_data();
    void queueFetchWindow();
    void reportAndLocalCopy();
    void consoleTrapPasses();
    void consoleTrapCopiesBeforeFin();
    void consoleTrapWithEmptyConsole();
    void macroFileMissing();
    void lostConnectionIsReported();
    void secondStartWhileRunning();
    void editorMissingAndTestQueue();
    void programRunsJobAndTellsEditor();

private:
    std::unique_ptr<test::SessionRig> m_rig;
    QTemporaryDir m_busDir;
};

void TestBatchE2E::initTestCase()
{
    qputenv("TOLVEK_TIMER_SCALE", "0.01");
    qputenv("TOLVEK_BUS_DIR", m_busDir.path().toLocal8Bit());
}

void TestBatchE2E::init()
{
    // Every case gets a new rig with m_iInterval2 set to 1; cases needing more settings rebuild
    // it.
    m_rig = std::make_unique<test::SessionRig>(QList<QPair<QByteArray, int>>{{"m_iInterval2", 1}});
}

void TestBatchE2E::cleanup() { m_rig.reset(); }

// Each row gives the ravelin.ini settings of the job, the host script and the statements the host
// must receive after the logon.
void TestBatchE2E::jobStatements_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<HostScript>("script");
    QTest::addColumn<QByteArrayList>("expected");
    const HostScript plain = batchHost();
    const Settings none;

    // Default settings: output E with action STD give routing, the run, three breakpoints, the
    // print copy, the free and a sign-off with a new logon.
    QTest::newRow("general run, output E, action STD")
            << Settings{{"Command", "Command", "@ADD KPZ*QV.PAYROL"}} << plain
            << routingBefore() + QByteArrayList{"@ADD KPZ*QV.PAYROL\r"} + kBreakpoints + kCopyPrint + kFree
                    + kFinAndLogon;
    // ASG as action 1 keeps the routing, on the named file OUT2, but drops the breakpoints;
    // actions 2 and 3 follow the run; m_bFin 0 drops sign-off and logon.
    QTest::newRow("actions ASG, then two statements, no finish")
            << Settings{{"Command", "Command", "@ADD KPZ*QV.PAYROL"},
                        {"AddAction", "strAction1", "ASG"},
                        {"AddAction", "strAction2", "@SYM PRINT$,,PR1"},
                        {"AddAction", "strAction3", "@LOG DONE"},
                        {"SaveHost2", "m_bFin", "0"},
                        {"Command", "strOutFile", "OUT2"}}
            << plain
            << QByteArrayList{"@ASG,AYE OUT2\r",
                              "@FREE,D OUT2\r",
                              "@CAT,P OUT2.,F///2000\r",
                              "@USE OUTF,OUT2.\r",
                              "@ADD KPZ*QV.PAYROL\r",
                              "@SYM PRINT$,,PR1\r",
                              "@LOG DONE\r",
                              "@DELETE,S KPZ*LIBQV1.KPZ*QV.TEST/PRINT\r",
                              "@COPY,I OUTF,KPZ*LIBQV1.KPZ*QV.TEST/PRINT\r"}
                    + kFree;
    // NONE drops the routing before the run and uses the output file only afterwards.
    QTest::newRow("action NONE uses the output file after the run")
            << Settings{{"Command", "Command", "@ADD KPZ*QV.PAYROL"},
                        {"AddAction", "strAction1", "NONE"},
                        {"SaveHost2", "m_bFin", "0"}}
            << plain << QByteArrayList{"@ADD KPZ*QV.PAYROL\r", "@USE OUTF,QVOUT.\r"} + kCopyPrint + kFree;
    // Output P without QEDIT sends no routing and no print copy.
    QTest::newRow("output P without QEDIT")
            << Settings{{"Command", "Command", "@ADD KPZ*QV.PAYROL"}, {"SaveHost", "m_strOutputTo", "P"}} << plain
            << QByteArrayList{"@ADD KPZ*QV.PAYROL\r"} + kFree + kFinAndLogon;
    // The second dot of the element name is sent as a blank: "PROG.ABS" becomes "PROG ABS".
    QTest::newRow("two dots: the second is a blank") << Settings{{"Command", "Command", "@ADD KPZ*QV.PROG.ABS"},
                                                                 {"SaveHost", "m_strOutputTo", "X"},
                                                                 {"AddAction", "strAction1", "OTHER"},
                                                                 {"SaveHost2", "m_bFin", "0"}}
                                                     << plain << QByteArrayList{"@ADD KPZ*QV.PROG ABS\r"} + kFree;
    // With "@PDP" the name keeps its dots and an "@EOF" sent with LF follows.
    QTest::newRow("two dots with @PDP stay, then @EOF")
            << Settings{{"Command", "Command", "@PDP,IL KPZ*QV.PROG.ABS"},
                        {"SaveHost", "m_strOutputTo", "X"},
                        {"AddAction", "strAction1", "OTHER"},
                        {"SaveHost2", "m_bFin", "0"}}
            << plain << QByteArrayList{"@PDP,IL KPZ*QV.PROG.ABS\r", "@EOF\n"} + kFree;
    // The summary element is built from m_strSumType.
    QTest::newRow("@ED,R prints the summary")
            << Settings{{"Command", "Command", "@ED,R KPZ*QV.LIST"},
                        {"SaveHost", "m_strOutputTo", "X"},
                        {"AddAction", "strAction1", "OTHER"},
                        {"SaveHost2", "m_bFin", "0"},
                        {"Command", "m_strSumType", "LAST50"}}
            << plain << QByteArrayList{"@ED,R KPZ*QV.LIST\r", "@ADD,LP KPZ*QV.SUMMARY/LAST50\n"} + kFree;
    // START sends one statement, the host file and member joined with the member's dot as a blank,
    // and nothing after it, even without m_bFin set to 0.
    QTest::newRow("START with a member holding a dot") << Settings{{"Command", "Command", "START"},
                                                                   {"SaveHost", "m_strHostFile", "QV*SRC"},
                                                                   {"SaveHost", "m_strMember", "PAYROL.ABS"}}
                                                       << plain << QByteArrayList{"@START QV*SRC.PAYROL ABS\r"};

    // A run that stops on a question or is redirected: "@EOF" and "N", then "@EOF"
    // while the waits keep ending abnormally (at most four in all), action 2 twice.
    const Settings abnormalJob{{"Command", "Command", "@ADD KPZ*QV.RUN"},
                               {"AddAction", "strAction2", "@SYM PRINT$,,PR1"},
                               {"SaveHost2", "m_bFin", "0"}};
    // A host answering the run statement with `count` abnormal prompts of the given kind.
    const auto abnormalHost = [](AbnormalPrompt kind, int count) {
        HostScript s = batchHost();
        s.abnormalReplies = {{"@ADD KPZ*QV.RUN", kind, count}};
        return s;
    };
    // Action 2 is sent twice after an abnormal run, before breakpoints, print copy and free.
    const QByteArrayList afterAbnormal =
            QByteArrayList{"@SYM PRINT$,,PR1\r", "@SYM PRINT$,,PR1\r"} + kBreakpoints + kCopyPrint + kFree;
    // Five abnormal prompts still get one "N" and four "@EOF" in all.
    QTest::newRow("redirected throughout: four @EOF, one N")
            << abnormalJob << abnormalHost(AbnormalPrompt::Redirected, 5)
            << routingBefore() + QByteArrayList{"@ADD KPZ*QV.RUN\r", "@EOF\r", "N\r", "@EOF\r", "@EOF\r", "@EOF\r"}
                    + afterAbnormal;
    QTest::newRow("redirected once: one @EOF, one N")
            << abnormalJob << abnormalHost(AbnormalPrompt::Redirected, 1)
            << routingBefore() + QByteArrayList{"@ADD KPZ*QV.RUN\r", "@EOF\r", "N\r"} + afterAbnormal;
    QTest::newRow("recovery question once")
            << abnormalJob << abnormalHost(AbnormalPrompt::AutoRecovery, 1)
            << routingBefore() + QByteArrayList{"@ADD KPZ*QV.RUN\r", "@EOF\r", "N\r"} + afterAbnormal;
    QTest::newRow("KXR screen twice") << abnormalJob << abnormalHost(AbnormalPrompt::Kxr, 3)
                                      << routingBefore()
                    + QByteArrayList{"@ADD KPZ*QV.RUN\r", "@EOF\r", "N\r", "@EOF\r"} + afterAbnormal;

    // The print fetched through the queues: page on until the entry shows or the
    // listing stops changing; not in the first queue, it is moved to PRZ and fetched there.
    HostScript queues = batchHost();
    // The host lists print queues three lines per page.
    queues.queuePageLines = 3;
    queues.printQueues["QUE1"] = {
            "001-TIP$*OTHER*LIST     OTHER  0004 PAGES", "002-TIP$*MORE*LIST      MORE   0001 PAGES",
            "003-TIP$*THIRD*LIST     THIRD  0002 PAGES", "004-TIP$*OTHER*SUM      OTHER  0009 PAGES"};
    queues.printQueues["PRZ"] = {"017-TIP$*ANOTHER*ONE    ANOTH  0001 PAGES"};
    queues.printQueues["HOLD"] = {"012-TIP$*QVOUT*LIST      QVOUT  0012 PAGES"}; // listed nowhere
    HostScript dots = queues;
    dots.printQueues["QUE2"] = queues.printQueues["QUE1"];
    dots.printQueues["QUE2"].append("..5-TIP$*QVOUT*LIST      QVOUT  0012 PAGES");
    // Fetching an entry: its number, then assigning, freeing and copying the print file, then
    // moving the entry to PRZ and waiting.
    const QByteArrayList fetched = {"012\n",
                                    "@ASG,UP PRT*QVOUT.,F///1000\n",
                                    "@FREE PRT*QVOUT.\n",
                                    "@ASG,AX PRT*QVOUT.\n",
                                    "@FREE PRT*QVOUT.\n",
                                    "@COPY,I $QEDIT$.,PRT*QVOUT.LIST\n",
                                    "@@CONS SQ TIP$ TIP$*QVOUT*LIST QTO PRZ\n",
                                    "@WAIT 1\n"};
    HostScript inFirst = queues;
    // Inserted as the fourth line, so with three lines a page it is on the second page.
    inFirst.printQueues["QUE1"].insert(3, "012-TIP$*QVOUT*LIST      QVOUT  0012 PAGES");
    const Settings qeditJob{{"Command", "Command", "@QEDIT QUE1!SEARCH!TIP$*QVOUT*LIST"},
                            {"SaveHost", "m_strOutputTo", "P"},
                            {"SaveHost2", "m_bFin", "0"}};
    QTest::newRow("output P with QEDIT, found on the second page")
            << qeditJob << inFirst << QByteArrayList{"@QEDIT QUE1\n", "\r", "+1\n", "+1\n"} + fetched + kFree;
    // Four pages on without finding the entry, then it is moved to PRZ, PRZ is opened and paged
    // once before the fetch.
    QTest::newRow("output P with QEDIT, moved to PRZ") << qeditJob << queues
                                                       << QByteArrayList{"@QEDIT QUE1\n",
                                                                         "\r",
                                                                         "+1\n",
                                                                         "+1\n",
                                                                         "+1\n",
                                                                         "+1\n",
                                                                         "@@CONS SQ TIP$ TIP$*QVOUT*LIST QTO PRZ\n",
                                                                         "@EOF\n",
                                                                         "@QEDIT PRZ\n",
                                                                         "+1\n"}
                    + fetched + kFree;
    QByteArrayList fetchedDots = fetched;
    fetchedDots[0] = "5\n"; // up to two leading dots go
    QTest::newRow("output P with QEDIT, entry number with dots")
            << Settings{{"Command", "Command", "@QEDIT QUE2!SEARCH!TIP$*QVOUT*LIST"},
                        {"SaveHost", "m_strOutputTo", "P"},
                        {"SaveHost2", "m_bFin", "0"}}
            << dots << QByteArrayList{"@QEDIT QUE2\n", "\r", "+1\n", "+1\n"} + fetchedDots + kFree;
    // Without a search the queue statement ends in CR, not LF as with a search.
    QTest::newRow("output P with QEDIT of PRZ itself, no search: ten pages at most")
            << Settings{{"Command", "Command", "@QEDIT PRZ"},
                        {"SaveHost", "m_strOutputTo", "P"},
                        {"SaveHost2", "m_bFin", "0"}}
            << queues << QByteArrayList{"@QEDIT PRZ\r", "+1\n", "+1\n", "+1\n"} + kFree;

    // Builds.
    const QByteArrayList buildStart = {"@ASG,AYE QVOUT\r",         "@FREE,D QVOUT\r",   "@CAT,P QVOUT.,F///2000\r",
                                       "@USE OUTF,QVOUT.\r",       "@ASG,AYE BVOUT\r",  "@FREE,D BVOUT\r",
                                       "@CAT,P BVOUT.,F///2000\r", "@USE OUTB,BVOUT.\r"};
    const QByteArrayList mapStep = {"@BRKPT PRINT$/BVOUT\r", "@ADD KPZ*QV.MAPJCLERROR\r", "@BRKPT PRINT$\r",
                                    "@DELETE,S COBOL.KPZ*QV.MAPJCLOUTPUT\r",
                                    "@COPY,I OUTB,COBOL.KPZ*QV.MAPJCLOUTPUT\r"};
    const QByteArrayList buildEnd = {"@BRKPT PRINT$\r", "@DELETE,S COBOL.KPZ*QV.TEST/PRINT\r",
                                     "@COPY,I OUTF,COBOL.KPZ*QV.TEST/PRINT\r", "@FREEM\r"};
    const QByteArrayList mapCheck = {"@ED,R COBOL.KPZ*QV.MAPJCLOUTPUT\r", "@ADD KPZ*QV.CHKBLDERROR/MAPCHECK\r"};
    const QByteArrayList compCheck = {"@ED,R COBOL.KPZ*QV.COMPJCLOUTPUT\r", "@ADD KPZ*QV.CHKBLDERROR/COMPCHECK\r"};
    const Settings build{{"Command", "Command", "BUILD"},
                         {"SaveHost", "m_strHostFile", "QV*SRC"},
                         {"SaveHost", "m_strMember", "PROG"}};
    QTest::newRow("build with the default flags") << build << plain
                                                  << buildStart
                    + QByteArrayList{"@BRKPT PRINT$/BVOUT\r",
                                     "@ASG,AX KPZ*QV.\r",
                                     "@FREE KPZ*QV.\r",
                                     "@ADD KPZ*QV.CHKBLDERROR/COMPHDR\r",
                                     "@COPY,S QV*SRC.PROG,TPF$.PROG\r",
                                     "@COPY,S COBOL,TPF$.COMPJCL\r",
                                     "@ED,U TPF$.COMPJCL\r",
                                     "NO\r",
                                     "C !SOURCE!PROG!A\r",
                                     "EXI\r",
                                     "@COPY,SC SYTSYM.COBOL,TPF$.\r",
                                     "@COPY,SC COPYPROCLIB.COBOL,TPF$.\r",
                                     "@ADD TPF$.COMPJCL\r",
                                     "@COPY,RC TPF$.,COBOL.\r",
                                     "@BRKPT PRINT$\r",
                                     "@ASG,AX COBOL.\r",
                                     "@FREE COBOL.\r",
                                     "@DELETE,S COBOL.KPZ*QV.COMPJCLOUTPUT\r",
                                     "@COPY,I OUTB,COBOL.KPZ*QV.COMPJCLOUTPUT\r"}
                    + mapStep + QByteArrayList{"@BRKPT PRINT$/QVOUT\r"} + mapCheck + compCheck + buildEnd;
    // Without compile the compile block goes; SUPUR adds its step and check, m_bCompList the
    // COMPLIST check.
    QTest::newRow("build without compile, with SUPUR and the list check")
            << build + Settings{{"Build", "m_bCompile", "0"}, {"Build", "m_bSUPUR", "1"}, {"Build", "m_bCompList", "1"}}
            << plain
            << buildStart + mapStep
                    + QByteArrayList{"@BRKPT PRINT$/BVOUT\r",
                                     "@ADD KPZ*QV.SUPURJCLERROR\r",
                                     "@BRKPT PRINT$\r",
                                     "@DELETE,S COBOL.KPZ*QV.SUPUROUTPUT\r",
                                     "@COPY,I OUTB,COBOL.KPZ*QV.SUPUROUTPUT\r",
                                     "@BRKPT PRINT$/QVOUT\r"}
                    + mapCheck
                    + QByteArrayList{"@ED,R COBOL.KPZ*QV.SUPUROUTPUT\r", "@ADD KPZ*QV.CHKBLDERROR/SUPURCHECK\r",
                                     "@ED,R COBOL.KPZ*QV.COMPJCLOUTPUT\r", "@ADD KPZ*QV.CHKBLDERROR/COMPLIST\r"}
                    + buildEnd;
    // The second file swaps the first character of the output name for B: QVOUT gives BVOUT, Q
    // gives B; m_strAsg reaches only that file's catalogue statement. Both lists are split on
    // commas: the empty base entry is kept, the members are trimmed and the empty last one
    // dropped.
    QTest::newRow("build: one-character output file, check stream without dot, lists")
            << build
                    + Settings{{"Command", "strOutFile", "Q"},
                               {"Command", "m_strAsg", "F//POS/99"},
                               {"Build", "m_bMap", "0"},
                               {"Build", "m_strErrorCheckJCL", "CHKSTREAM"},
                               {"Build", "m_strBaseCopyprocList", "B1,,B 3"},
                               {"Build", "Member", " CP1 , CP2,"},
                               {"Build", "Output", "QV*OBJ"},
                               {"SaveHost", "m_strMember", "PROG.V2"}}
            << plain
            << QByteArrayList{"@ASG,AYE Q\r",
                              "@FREE,D Q\r",
                              "@CAT,P Q.,F///2000\r",
                              "@USE OUTF,Q.\r",
                              "@ASG,AYE B\r",
                              "@FREE,D B\r",
                              "@CAT,P B.,F//POS/99\r",
                              "@USE OUTB,B.\r",
                              "@BRKPT PRINT$/B\r",
                              "@ASG,AX CHKSTREAM.\r",
                              "@FREE CHKSTREAM.\r",
                              "@ADD CHKSTREAM/COMPHDR\r",
                              "@COPY,S QV*SRC.PROG V2,TPF$.PROG V2\r",
                              "@COPY,S COBOL,TPF$.COMPJCL\r",
                              "@ED,U TPF$.COMPJCL\r",
                              "NO\r",
                              "C !SOURCE!PROG V2!A\r",
                              "EXI\r",
                              "@COPY,SC SYTSYM.B1,TPF$.\r",
                              "@COPY,SC SYTSYM.,TPF$.\r",
                              "@COPY,SC SYTSYM.B 3,TPF$.\r",
                              "@COPY,SC COPYPROCLIB.CP1,TPF$.\r",
                              "@COPY,SC COPYPROCLIB.CP2,TPF$.\r",
                              "@ADD TPF$.COMPJCL\r",
                              "@COPY,RC TPF$.,QV*OBJ.\r",
                              "@BRKPT PRINT$\r",
                              "@ASG,AX QV*OBJ.\r",
                              "@FREE QV*OBJ.\r",
                              "@DELETE,S QV*OBJ.KPZ*QV.COMPJCLOUTPUT\r",
                              "@COPY,I OUTB,QV*OBJ.KPZ*QV.COMPJCLOUTPUT\r",
                              "@BRKPT PRINT$/Q\r",
                              "@ED,R QV*OBJ.KPZ*QV.COMPJCLOUTPUT\r",
                              "@ADD CHKSTREAM/COMPCHECK\r",
                              "@BRKPT PRINT$\r",
                              "@DELETE,S QV*OBJ.KPZ*QV.TEST/PRINT\r",
                              "@COPY,I OUTF,QV*OBJ.KPZ*QV.TEST/PRINT\r",
                              "@FREEM\r"};
    Q_UNUSED(none);
}

void TestBatchE2E::jobStatements()
{
    QFETCH(Settings, settings);
    QFETCH(HostScript, script);
    QFETCH(QByteArrayList, expected);
    TestHost host(script);
    QVERIFY2(host.listen(), qPrintable(host.errorString()));
    JobRig job(settings);
    Session *v = job.start(*m_rig, host);
    QVERIFY(job.waitTold());
    // The editor is told once, with command 1.
    QCOMPARE(job.commands, QList<int>{1});
    const QByteArrayList got = jobInput(job.receivedWhenTold);
    QVERIFY2(got == expected, ("got:\n" + show(got) + "expected:\n" + show(expected)).constData());
    // With "@FIN" the session is logged on again and waits for the next job.
    const bool fin = expected.endsWith(kLogon);
    QTRY_VERIFY_WITH_TIMEOUT(!SessionTestAccess::batch(*v).isRunning(), kWait);
    QCOMPARE(SessionTestAccess::automation(*v).state(), fin ? AutoState::LoggedOnAgain : AutoState::Idle);
    QVERIFY(host.session(0)->isLoggedOn());
    QVERIFY(m_rig->port.messages.isEmpty());
}

// told says whether the editor receives command 1 at the end.
void TestBatchE2E::getPrint_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArrayList>("expected");
    QTest::addColumn<bool>("told");
    const QByteArray start = "@ADD REL*REL.GET/PRINT\r";
    // Without an argument only an empty line is sent.
    QTest::newRow("no argument") << QByteArray("@GETPRINT") << QByteArrayList{"\r"} << false;
    QTest::newRow("no blank: the rest is the statement")
            << QByteArray("@GETPRINT@ADD,QV*REL.PRINT") << QByteArrayList{"@ADD,QV*REL.PRINT\r"} << false;
    QTest::newRow("compile listing from the ACT library")
            << QByteArray("@GETPRINT X COMPAB-AQV1")
            << QByteArrayList{start, "AB\r", "ACT\r", "1\r", "QV1\r", "X\r", "X\r", "@CONMON\r", "@EOF\r"} << true;
    QTest::newRow("map listing, item after the dash")
            << QByteArray("@GETPRINT MAPCD-7")
            << QByteArrayList{start, "CD\r", "SYT\r", "2\r", "7\r", "X\r", "X\r", "@CONMON\r", "@EOF\r"} << true;
    QTest::newRow("COMP with one character: straight to the end")
            << QByteArray("@GETPRINT COMPA") << QByteArrayList{start, "@CONMON\r", "@EOF\r"} << true;
    QTest::newRow("neither COMP nor MAP")
            << QByteArray("@GETPRINT LISTING") << QByteArrayList{start, "@CONMON\r", "@EOF\r"} << true;
}

void TestBatchE2E::getPrint()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArrayList, expected);
    QFETCH(bool, told);
    TestHost host(batchHost());
    QVERIFY(host.listen());
    JobRig job({{"Command", "Command", command}});
    Session *v = job.start(*m_rig, host);
    // Waits for the job to end rather than for the editor, since some rows never tell it.
    QVERIFY(job.waitJobEnded(host));
    const QByteArrayList got = jobInput(host.received(0));
    QVERIFY2(got == expected, ("got:\n" + show(got) + "expected:\n" + show(expected)).constData());
    QCOMPARE(job.commands, told ? QList<int>{1} : QList<int>{});
    if (told) // the program's end was seen
        QVERIFY(test::screen(*v).contains("RAXION FIN"));
    // The print retrieval reports no host errors.
    QVERIFY(Profile::getString("ravelin.ini", "Command", "m_strError", "none") == "none");
}

// Drives QtoFetch directly over lines shown on the session; name is the entry number expected as
// the first fetch statement.
void TestBatchE2E::queueFetchWindow_data()
{
    QTest::addColumn<int>("after");    // lines shown after the entry's line
    QTest::addColumn<int>("fromBack"); // fromLine: this many lines before the current one
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QByteArray>("search");
    QTest::addColumn<QByteArray>("name"); // empty: not found, nothing sent
    const QByteArray entry = "123-TIP$*QVOUT*LIST  QVOUT  0012 PAGES";
    const QByteArray search = "TIP$*QVOUT*LIST";
    // With 39 filler lines after the entry it is found, with 40 not: the search looks back only
    // that far from the current line.
    QTest::newRow("40th line back") << 39 << 100 << entry << search << QByteArray("123");
    QTest::newRow("41st line back") << 40 << 100 << entry << search << QByteArray();
    // fromLine is lastLine minus fromBack: with five fillers, 6 puts it on the entry's line and
    // finds it, 5 puts it after the entry.
    QTest::newRow("at fromLine") << 5 << 6 << entry << search << QByteArray("123");
    QTest::newRow("before fromLine") << 5 << 5 << entry << search << QByteArray();
    QTest::newRow("short line") << 0 << 10 << QByteArray("1-TIP$*QVOUT*LIST") << search << QByteArray();
    // A two-character entry number is padded to three characters with a leading blank.
    QTest::newRow("two characters before the dash")
            << 0 << 10 << QByteArray("12-TIP$*QVOUT*LIST  QVOUT  0012") << search << QByteArray(" 12");
    QTest::newRow("search without a second star") << 0 << 10 << entry << QByteArray("TIP$*QVOUT") << QByteArray();
    // Leading dots are dropped, and without TIP$ in the search no move to PRZ follows.
    QTest::newRow("other search, no TIP$: no move") << 0 << 10 << QByteArray("..7-LOC*QVOUT*LIST  QVOUT  0012 PAGES")
                                                    << QByteArray("LOC*QVOUT*LIST") << QByteArray("7");
}

void TestBatchE2E::queueFetchWindow()
{
    QFETCH(int, after);
    QFETCH(int, fromBack);
    QFETCH(QByteArray, entry);
    QFETCH(QByteArray, search);
    QFETCH(QByteArray, name);
    TestHost host(batchHost());
    QVERIFY(host.listen());
    JobRig job({{"Command", "Command", "START"}});
    Session *v = job.start(*m_rig, host);
    QVERIFY(job.waitTold()); // a finished job: the session is idle and logged on
    // Traffic up to here belongs to the finished job; only bytes after this offset are compared.
    const qsizetype before = host.received(0).size();
    SessionTestAccess::options(*v).m_timeStamp = 0; // the line lengths below are the stored ones

    // The leading CRLF starts the entry on a line of its own.
    v->ShowText("\r\n" + entry + "\r\n");
    for (int i = 0; i < after; ++i)
        v->ShowText("FILLER LINE " + QByteArray::number(i) + "\r\n");
    const int fromLine = v->lastLine() - fromBack;
    const bool found = QCoro::waitFor(SessionTestAccess::batch(*v).QtoFetch(search, fromLine));
    QCOMPARE(found, !name.isEmpty());
    QByteArrayList expected;
    if (found) {
        // The search's second and third star-separated parts name the print file and its element:
        // QVOUT and LIST.
        const QByteArray second = search.split('*').at(1);
        const QByteArray third = search.split('*').at(2);
        expected = {name + "\n",
                    "@ASG,UP PRT*" + second + ".,F///1000\n",
                    "@FREE PRT*" + second + ".\n",
                    "@ASG,AX PRT*" + second + ".\n",
                    "@FREE PRT*" + second + ".\n",
                    "@COPY,I $QEDIT$.,PRT*" + second + "." + third + "\n"};
        if (search.contains("TIP$"))
            expected += QByteArrayList{"@@CONS SQ TIP$ " + search + " QTO PRZ\n", "@WAIT 1\n"};
    }
    // Prefixing the logon lets jobInput, which cuts after the logon, split just the new bytes.
    const QByteArrayList got = jobInput(kLogon + host.received(0).mid(before));
    QVERIFY2(got == expected, ("got:\n" + show(got) + "expected:\n" + show(expected)).constData());
}

void TestBatchE2E::reportAndLocalCopy()
{
    HostScript script = batchHost();
    // The host answers the run with an error line and a completion line.
    script.replies = {{"@ADD KPZ*QV.PAYROL", {"PAYROL FAC STATUS 040000000000 ON QV*WORK.", "ADD COMPLETE"}, true}};
    TestHost host(script);
    QVERIFY(host.listen());
    // A stale error from an earlier job, which must be replaced, not kept.
    Profile::writeString("ravelin.ini", "Command", "m_strError", "LEFT FROM THE LAST JOB");
    // The user id names the local copy, QVUSER.TXT.
    JobRig job({{"Command", "Command", "@ADD KPZ*QV.PAYROL"}, {"SaveHost", "m_strUserid", "QVUSER"}});
    Session *v = job.start(*m_rig, host);
    QVERIFY(job.waitTold());

    // The host's error line goes back to the editor, nothing older.
    const QByteArray error = Profile::getString("ravelin.ini", "Command", "m_strError", "");
    QVERIFY2(error.contains("PAYROL FAC STATUS 040000000000"), error.constData());
    QVERIFY(!error.contains("LEFT FROM"));
    // The local copy: the session output from the job's start to the new logon.
    QFile copy(Paths::fromWindows(SessionTestAccess::options(*v).m_captureDir) + "/QVUSER.TXT");
    QVERIFY2(copy.open(QIODevice::ReadOnly), qPrintable(copy.fileName()));
    const QByteArray text = copy.readAll();
    QVERIFY(text.contains("@ASG,AYE QVOUT"));
    QVERIFY(text.contains("-%%- ABOUT TO PERFORM @ADD -%%-"));
    QVERIFY(text.contains("ADD COMPLETE"));
    QVERIFY(text.contains("RUN FINISHED"));
    QVERIFY(!text.contains("pw")); // the new logon is not shown
    QVERIFY(!text.contains("Enter user-id"));
}

void TestBatchE2E::consoleTrapPasses()
{
    HostScript script = batchHost();
    // One console message waits on the host before the job starts.
    script.qeditMessages = {{101, "TRP*K0101", "PAYROL DISK OFFLINE"}};
    TestHost host(script);
    QVERIFY(host.listen());
    JobRig job({{"Command", "Command", "@ADD KPZ*QV.PAYROL"},
                {"Command", "m_strConsolTrap", "TRP*"},
                {"SaveHost", "m_strOutputTo", "P"},
                {"SaveHost2", "m_bFin", "0"}});
    Session *v = job.start(*m_rig, host);
    SessionTestAccess::qedit(*v).m_autoQeditFile = "QEDOUT.TXT"; // as an earlier "!AUTOQEDIT!" message left it
    QVERIFY(job.waitTold());
    // No empty lines between the job's statements: the prompt for one would end the
    // wait of a later statement before the host answered it.
    const QByteArrayList got = jobInput(job.receivedWhenTold);
    const QByteArrayList expected = {"@MSG !QEDIT!\r", "@QEDIT CONSOL\n", "@ADD KPZ*QV.PAYROL\r",
                                     "@FREE OUTF\r",   "@EOF\r",          "@QEDIT CONSOL\r"};
    QVERIFY2(got == expected, ("got:\n" + show(got) + "expected:\n" + show(expected)).constData());
    // The trap setting becomes the session's QEDIT match.
    QCOMPARE(SessionTestAccess::qedit(*v).m_qeditMatch, QByteArray("TRP*"));
    QVERIFY(test::screen(*v).contains(" !!!!!"));
    // The QEDIT output from the job's marker on, in the named sub-folder as text, opened in the text viewer.
    const QString path = Paths::fromWindows(SessionTestAccess::options(*v).m_captureDir) + "/named/QEDOUT.txt";
    QFile capture(path);
    QVERIFY(capture.open(QIODevice::ReadOnly));
    const QByteArray text = capture.readAll();
    QVERIFY(text.contains("-%%- ABOUT TO PERFORM @ADD -%%-"));
    QVERIFY(!text.contains("@MSG !QEDIT!"));
    QVERIFY(text.contains("QEDIT terminated"));
    QCOMPARE(job.launcher.calls.size(), 1);
    // The launcher is started once, with the capture file as its only argument.
    QCOMPARE(job.launcher.calls[0].args, QStringList{path});
}

// A console message that turns up during the job is copied by the pass after it, all
// its steps before the job signs off with "@FIN" and logs on again.
void TestBatchE2E::consoleTrapCopiesBeforeFin()
{
    m_rig.reset();
    // This case needs the m_bQEDIT option, so the rig is rebuilt with it.
    m_rig = std::make_unique<test::SessionRig>(QList<QPair<QByteArray, int>>{{"m_iInterval2", 1}, {"m_bQEDIT", 1}});
    HostScript script = batchHost();
    script.qeditMessages = {{101, "TRP*K0101", "PAYROL DISK OFFLINE"}};
    TestHost host(script);
    QVERIFY(host.listen());
    // When the run arrives, a second message joins the host's console, so it turns up while the
    // job runs.
    connect(&host, &TestHost::statementReceived, this, [&host](int c, const QByteArray &statement) {
        if (statement == "@ADD KPZ*QV.PAYROL")
            host.session(c)->script().qeditMessages.append({102, "TRP*K0102", "LEDGER NEEDS OPERATOR"});
    });
    JobRig job({{"Command", "Command", "@ADD KPZ*QV.PAYROL"}, {"Command", "m_strConsolTrap", "TRP*"}});
    Session *v = job.start(*m_rig, host);
    SessionTestAccess::qedit(*v).m_autoQeditFile = "QEDOUT.TXT";
    QVERIFY(job.waitTold());

    const QByteArrayList copy = {"@QEDIT CONSOL\r",
                                 "00102\r",
                                 "rem!  ***************CONSOL OUTPUT****************************************\r",
                                 "p 140\r",
                                 "rem!  ************************ SEE FILE BELOW FOR FULL OUTPUT  *******\r",
                                 "@COPY,I $QEDIT$.,TRPK0102 \r",
                                 "@QEDIT CONSOL\r"};
    const QByteArrayList expected = QByteArrayList{"@MSG !QEDIT!\r", "@QEDIT CONSOL\n"} + routingBefore()
            + QByteArrayList{"@ADD KPZ*QV.PAYROL\r"} + kBreakpoints + kCopyPrint + kFree + copy + kFinAndLogon;
    const QByteArrayList got = jobInput(job.receivedWhenTold);
    QVERIFY2(got == expected, ("got:\n" + show(got) + "expected:\n" + show(expected)).constData());
    QCOMPARE(SessionTestAccess::qedit(*v).m_qeditDone, QSet<QByteArray>{"TRPK0102 "});
    QCOMPARE(SessionTestAccess::qedit(*v).m_qeditLastId, QByteArray("K0101"));
    QVERIFY(!SessionTestAccess::qedit(*v).m_qeditActive);
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::LoggedOnAgain);
    // The QEDIT capture holds the copy steps.
    QFile capture(Paths::fromWindows(SessionTestAccess::options(*v).m_captureDir) + "/named/QEDOUT.txt");
    QVERIFY(capture.open(QIODevice::ReadOnly));
    QVERIFY(capture.readAll().contains("@COPY,I $QEDIT$.,TRPK0102"));
    // Nothing more is sent once the job is over.
    const QByteArray all = host.received(0);
    QTest::qWait(100);
    QCOMPARE(host.received(0), all);
}

// A console that holds no message: the passes end on "No Files" and the job goes on.
void TestBatchE2E::consoleTrapWithEmptyConsole()
{
    TestHost host(batchHost());
    QVERIFY(host.listen());
    JobRig job({{"Command", "Command", "@ADD KPZ*QV.PAYROL"},
                {"Command", "m_strConsolTrap", "TRP*"},
                {"SaveHost", "m_strOutputTo", "P"},
                {"SaveHost2", "m_bFin", "0"}});
    Session *v = job.start(*m_rig, host);
    QVERIFY(job.waitTold());
    const QByteArrayList expected = {"@MSG !QEDIT!\r", "@QEDIT CONSOL\n", "@ADD KPZ*QV.PAYROL\r",
                                     "@FREE OUTF\r",   "@EOF\r",          "@QEDIT CONSOL\r"};
    const QByteArrayList got = jobInput(job.receivedWhenTold);
    QVERIFY2(got == expected, ("got:\n" + show(got) + "expected:\n" + show(expected)).constData());
    // Both passes list the console and find nothing.
    QCOMPARE(host.session(0)->qeditListings(), 2);
    QCOMPARE(test::screen(*v).count("No Files"), 2);
}

void TestBatchE2E::macroFileMissing()
{
    QTemporaryDir dir;
    // A path in a fresh folder, so the macro file does not exist in the first run.
    const QByteArray missing = QFile::encodeName(dir.path()) + "/JOB";
    {
        TestHost host(batchHost());
        QVERIFY(host.listen());
        JobRig job({{"Command", "Command", "MACRO " + missing}, {"SaveHost", "m_strOutputTo", "P"}});
        job.start(*m_rig, host);
        QTRY_VERIFY_WITH_TIMEOUT(!m_rig->port.messages.isEmpty(), kWait);
        QCOMPARE(m_rig->port.messages, QStringList{QString::fromLatin1(missing) + " open error code 2"});
        QTRY_VERIFY_WITH_TIMEOUT(!SessionTestAccess::batch(*job.view).isRunning(), kWait);
        QVERIFY(job.commands.isEmpty());
        // Nothing is sent after the logon when the macro cannot be opened.
        QVERIFY(jobInput(host.received(0)).isEmpty());
    }

    // The file there: its lines run as a macro, no print file freed at the end.
    QFile f(QString::fromLocal8Bit(missing));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Mixed line ends and a last line without one; each line reaches the host ending in LF.
    f.write("@ASG,A MY*FILE.\r\n@ADD MY*FILE.RUN\nLAST");
    f.close();
    // A new rig and host, so the first run leaves nothing behind.
    m_rig.reset();
    m_rig = std::make_unique<test::SessionRig>(QList<QPair<QByteArray, int>>{{"m_iInterval2", 1}});
    TestHost host2(batchHost());
    QVERIFY(host2.listen());
    JobRig job2({{"Command", "Command", "MACRO " + missing}, {"SaveHost2", "m_bFin", "0"}});
    job2.start(*m_rig, host2);
    QVERIFY(job2.waitTold());
    const QByteArrayList expected = routingBefore()
            + QByteArrayList{"@ASG,A MY*FILE.\n", "@ADD MY*FILE.RUN\n", "LAST\n"} + kBreakpoints + kCopyPrint;
    const QByteArrayList got = jobInput(job2.receivedWhenTold);
    QVERIFY2(got == expected, ("got:\n" + show(got) + "expected:\n" + show(expected)).constData());
    QVERIFY(!test::screen(*job2.view).contains("ABOUT TO PERFORM"));
}

void TestBatchE2E::lostConnectionIsReported()
{
    HostScript script = batchHost();
    // The host reports an error and goes away instead of answering the job's run.
    script.handlers.append([](HostSession &s, const QByteArray &statement) {
        if (!statement.startsWith("@ADD KPZ*QV.PAYROL"))
            return false;
        s.sendLine("PAYROL FAC STATUS 040000000000 ON QV*WORK.");
        s.close();
        return true;
    });
    TestHost host(script);
    QVERIFY(host.listen());
    Profile::writeString("ravelin.ini", "Command", "m_strError", "LEFT FROM THE LAST JOB");
    JobRig job({{"Command", "Command", "@ADD KPZ*QV.PAYROL"}, {"SaveHost", "m_strUserid", "QVUSER"}});
    Session *v = job.start(*m_rig, host);
    // The editor is told, with the errors seen and the lost connection in the report.
    QVERIFY(job.waitTold());
    QCOMPARE(job.commands, QList<int>{1});
    QTRY_VERIFY_WITH_TIMEOUT(!SessionTestAccess::batch(*v).isRunning(), kWait);
    const QByteArray error = Profile::getString("ravelin.ini", "Command", "m_strError", "none");
    // The report keeps the host's error line and ends with the lost connection.
    QVERIFY2(error.contains("PAYROL FAC STATUS 040000000000") && error.endsWith(" connection lost"), error.constData());
    QVERIFY(!error.contains("LEFT FROM"));
    QVERIFY(!QFile::exists(Paths::fromWindows(SessionTestAccess::options(*v).m_captureDir) + "/QVUSER.TXT"));
    QVERIFY(jobInput(host.received(0)).endsWith("@ADD KPZ*QV.PAYROL\r"));
    QCOMPARE(job.commands, QList<int>{1}); // once

    // A session closed while its job waits: the job ends without touching it.
    TestHost host2(script);
    QVERIFY(host2.listen());
    JobRig job2({{"Command", "Command", "@ADD KPZ*QV.PAYROL"}});
    // Clearing the views is queued to run after the handler returns, closing the session while its
    // job waits for the run.
    host2.script().handlers = {[this](HostSession &, const QByteArray &statement) {
        if (!statement.startsWith("@ADD KPZ*QV.PAYROL"))
            return false;
        QMetaObject::invokeMethod(
                this, [this] { m_rig->views.clear(); }, Qt::QueuedConnection);
        return true;
    }};
    job2.start(*m_rig, host2);
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->views.empty(), kWait);
    QTest::qWait(50);
    // A job whose session was closed never tells the editor.
    QVERIFY(job2.commands.isEmpty());
}

void TestBatchE2E::secondStartWhileRunning()
{
    // While the job waits for its run, the test (on a timer: the job's wait runs the
    // event loop) has the host report an error, starts the batch step again (the
    // batch command, timer 2) and only then lets the run end.
    Session *v = nullptr;
    // The poll lambda needs the host, which is made later, so it reaches it through this pointer.
    TestHost *hostPtr = nullptr;
    QTimer poll;
    poll.setInterval(5);
    int phase = 0;
    bool errorsKept = false;
    qsizetype sentBeforeRelease = -1;
    // Phase 0: once the host's error shows in the run errors, the batch step is started again.
    // Phase 1: once the batch timer is off, records whether the errors were kept and how much was
    // sent, then releases the prompt.
    connect(&poll, &QTimer::timeout, this, [&] {
        if (phase == 0 && SessionTestAccess::interp(*v).m_runErrors.contains("FAC STATUS")) {
            SessionTestAccess::automation(*v).OnStartBatch();
            phase = 1;
        } else if (phase == 1 && !SessionTestAccess::automation(*v).m_batchTimerOn) {
            errorsKept = SessionTestAccess::interp(*v).m_runErrors.contains("DURING THE RUN");
            sentBeforeRelease = hostPtr->statements(0).size();
            phase = 2;
            poll.stop();
            hostPtr->sendPrompt(0);
        }
    });
    HostScript script = batchHost();
    // Answers the held run with an error line and no prompt, and starts the polling.
    script.handlers.append([&](HostSession &s, const QByteArray &statement) {
        if (statement != "@ADD KPZ*QV.HOLD")
            return false;
        s.sendLine("FAC STATUS 000000000001 DURING THE RUN");
        poll.start();
        return true;
    });
    TestHost host(script);
    hostPtr = &host;
    QVERIFY(host.listen());
    JobRig job({{"Command", "Command", "@ADD KPZ*QV.HOLD"}, {"SaveHost2", "m_bFin", "0"}});
    v = job.start(*m_rig, host);
    QVERIFY(job.waitTold());
    QCOMPARE(phase, 2);
    QVERIFY(errorsKept);
    // Five routing statements and the run; the second start sent nothing.
    QCOMPARE(sentBeforeRelease, qsizetype(6)); // the routing and the run: nothing more
    const QByteArrayList expected =
            routingBefore() + QByteArrayList{"@ADD KPZ*QV.HOLD\r"} + kBreakpoints + kCopyPrint + kFree;
    QCOMPARE(jobInput(job.receivedWhenTold), expected);
    // The error seen during the run survives the second start and reaches the report.
    QVERIFY(Profile::getString("ravelin.ini", "Command", "m_strError", "").contains("DURING THE RUN"));
}

void TestBatchE2E::editorMissingAndTestQueue()
{
    {
        TestHost host(batchHost());
        QVERIFY(host.listen());
        JobRig job({{"Command", "Command", "START"}});
        // No editor window exists, so the session shows that the editor was not found and launches
        // nothing.
        Session *v = job.start(*m_rig, host, false);
        QTRY_VERIFY_WITH_TIMEOUT(test::screen(*v).contains("Ravelin desk not found 0 "), kWait);
        QVERIFY(job.launcher.calls.isEmpty());
    }
    // A test-queue job starts the test-queue tool instead; a failed start is said.
    for (const int result : {int(ProgramLauncher::Started), int(ProgramLauncher::FileNotFound)}) {
        m_rig.reset();
        m_rig = std::make_unique<test::SessionRig>(QList<QPair<QByteArray, int>>{{"m_iInterval2", 1}});
        TestHost host(batchHost());
        QVERIFY(host.listen());
        JobRig job({{"Command", "Command", "START"}});
        job.launcher.result = result;
        m_rig->app->m_testQueue = 1;
        Session *v = job.start(*m_rig, host);
        QTRY_COMPARE_WITH_TIMEOUT(job.launcher.calls.size(), 1, kWait);
        // The test-queue tool is started without arguments and the editor is not told.
        QVERIFY(job.launcher.calls[0].program.endsWith("trosset"));
        QVERIFY(job.launcher.calls[0].args.isEmpty());
        QVERIFY(job.commands.isEmpty());
        QCOMPARE(test::screen(*v).contains("trosset:The specified file was not found."),
                 result == ProgramLauncher::FileNotFound);
    }
}

// The program itself: "tolvek ADDuser/pw HOST<addr>" runs the job of ravelin.ini and
// tells a stand-in editor window of another process.
void TestBatchE2E::programRunsJobAndTellsEditor()
{
    HostScript script = batchHost();
    script.replies = {{"@ADD KPZ*QV.PAYROL", {"ATTEMPT TO WRITE IN UNASSIGNED AREA AT 001234"}, true}};
    TestHost host(script);
    QVERIFY(host.listen());
    QTemporaryDir config, data;
    // Each call appends a section header and one key, so a section may appear more than once in
    // the file.
    const auto write = [&](const char *section, const char *key, const QByteArray &value) {
        QFile f(config.path() + "/ravelin.ini");
        QVERIFY(f.open(QIODevice::Append));
        f.write(QByteArray("[") + section + "]\n" + key + "=" + value + "\n");
    };
    write("Command", "Command", "@ADD KPZ*QV.PAYROL");
    write("SaveHost", "m_strUserid", "QVUSER");
    write("Options", "Debug", "0");
    write("TolvekVersion", "strVersion", "999.0.0.0"); // no release notes question
    // The settings file must be readable and writable for its owner alone.
    QFile::setPermissions(config.path() + "/ravelin.ini", QFile::ReadOwner | QFile::WriteOwner);

    // The child gets its own config and data folders but shares the test's bus folder, so the peer
    // process and the program find each other.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TOLVEK_CONFIG_DIR", config.path());
    env.insert("TOLVEK_DATA_DIR", data.path());
    env.insert("TOLVEK_BUS_DIR", m_busDir.path());
    env.insert("TOLVEK_TIMER_SCALE", "0.01");
    env.insert("QT_QPA_PLATFORM", "offscreen");

    QProcess editor;
    editor.setProcessEnvironment(env);
    // A peer process listening as the editor's window; it prints "ready" once listening.
    editor.start(test::builtProgram("tools/tolvek-buspeer"), {"listen", "Ravelin Desk"});
    QVERIFY(editor.waitForReadyRead(10000));
    QCOMPARE(editor.readLine().trimmed(), QByteArray("ready"));

    QProcess tolvek;
    tolvek.setProcessEnvironment(env);
    tolvek.start(test::builtProgram("src/gui/tolvek"),
                 {"ADDuser/pw", "HOST127.0.0.1:" + QString::number(host.serverPort())});
    QVERIFY(tolvek.waitForStarted(10000));
    // Polls for up to a minute for a line from the peer; on failure the program's standard error
    // becomes the message.
    const bool told = QTest::qWaitFor(
            [&] { return editor.canReadLine() || (editor.waitForReadyRead(10) && editor.canReadLine()); }, 60000);
    QVERIFY2(told, tolvek.readAllStandardError().constData());
    QCOMPARE(editor.readLine().trimmed(), QByteArray("command 1"));

    // Logged on again after "@FIN".
    QVERIFY(host.waitUntil([&] { return host.received(0).count(kLogon) == 2 && host.session(0)->isLoggedOn(); },
                           kWait));
    const QByteArrayList got = jobInput(host.received(0));
    const QByteArrayList expected =
            routingBefore() + QByteArrayList{"@ADD KPZ*QV.PAYROL\r"} + kBreakpoints + kCopyPrint + kFree + kFinAndLogon;
    QVERIFY2(got == expected, ("got:\n" + show(got) + "expected:\n" + show(expected)).constData());

    QFile ini(config.path() + "/ravelin.ini");
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray settings = ini.readAll();
    // The program writes the error with a blank after the equals sign.
    QVERIFY2(settings.contains("m_strError= ") && settings.contains("ATTEMPT TO WRITE IN UNASSIGNED AREA AT 001234"),
             settings.constData());
    // The local copy goes to the temp folder below the data folder.
    QFile copy(data.path() + "/temp/QVUSER.TXT");
    QVERIFY2(copy.open(QIODevice::ReadOnly), qPrintable(copy.fileName()));
    QVERIFY(copy.readAll().contains("@ADD KPZ*QV.PAYROL"));

    // Both child processes are killed, and waited for, before the case ends.
    tolvek.kill();
    tolvek.waitForFinished(10000);
    editor.kill();
    editor.waitForFinished(10000);
}

QTEST_GUILESS_MAIN(TestBatchE2E)
#include "test_batch_e2e.moc"
