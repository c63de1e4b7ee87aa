/*
 * Runs one batch job in a session by sending host statements chosen from ravelin.ini, one at a
 * time, through the automation's SendStatement and WaitFor. Run reads the settings once and may
 * first run a QEDIT console pass. It then dispatches on the configured command: a plain @START,
 * the BUILD compile and map sequence, a @GETPRINT retrieval, or the general run, which assigns
 * output, sends the statement or a macro, handles abnormal ends, fetches queued prints and runs a
 * QEDIT pass afterwards. A failed send makes each step return false, and the job sends nothing
 * more. The end is reported by storing the errors in ravelin.ini and notifying the editor's window
 * or launching the test-queue tool.
 */
#include "BatchJob.h"

#include "app/Application.h"
#include "automation/Automation.h"
#include "input/Macros.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/ProgramLauncher.h"
#include "platform/Trace.h"
#include "platform/UserPort.h"
#include "platform/WindowBus.h"
#include "platform/Options.h"
#include "display/LineStore.h"
#include "interpret/QeditTrap.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cstdio>

namespace tolvek {

namespace {

const char kRavelin[] = "ravelin.ini";

// Reads one key of ravelin.ini, returning `def` when the key is absent.
QByteArray ravelin(const char *section, const char *key, const char *def)
{
    return Profile::getString(kRavelin, section, key, def, 3200);
}

// The first "." of `text` as a blank (host names "file.element" typed as "file element").
QByteArray firstDotToBlank(QByteArray text)
{
    // Only the first dot changes: "A*B.C.D" becomes "A*B C.D".
    const qsizetype p = text.indexOf('.');
    if (p >= 0)
        text[p] = ' ';
    return text;
}

// Exact, case-sensitive comparison against each listed word; an empty list gives false.
bool oneOf(const QByteArray &value, std::initializer_list<const char *> values)
{
    for (const char *x : values)
        if (value == x)
            return true;
    return false;
}

// A macro file as the runner wants it: each line followed by "\n". False with errno set.
bool readMacroFile(const QByteArray &name, QByteArray &text)
{
    // errno is cleared first so that a failed open with no cause still reports ENOENT to the
    // caller's message box.
    errno = 0;
    std::FILE *f = std::fopen(QFile::encodeName(Paths::fromWindows(name)).constData(), "rb");
    if (!f) {
        if (errno == 0)
            errno = ENOENT;
        return false;
    }
    QByteArray all;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        all.append(buf, qsizetype(n));
    std::fclose(f);
    text.clear();
    qsizetype from = 0;
    // Splits on "\n" and drops one trailing "\r" per line, so "A\r\nB" becomes "A\nB\n"; a last
    // line without a newline still gets one, and an empty file gives empty text.
    while (from < all.size()) {
        qsizetype end = all.indexOf('\n', from);
        const qsizetype next = end < 0 ? all.size() : end + 1;
        if (end < 0)
            end = all.size();
        QByteArray line = all.mid(from, end - from);
        if (line.endsWith('\r'))
            line.chop(1);
        text += line + "\n";
        from = next;
    }
    return true;
}

template <typename... Statements>
QCoro::Task<bool> sendAll(Automation &a, Statements... statements)
{
    // One after the other, each once the one before is answered. The co_awaits sit
    // in statements of their own, never in an operand of || or && nor beside a
    // braced list: GCC 12 gets those wrong in coroutines.
    const QByteArrayList list{QByteArray(statements)...};
    // Each argument has already become a QByteArray; the first statement that returns false ends
    // the loop, and the statements after it are never sent.
    for (const QByteArray &statement : list)
        if (!co_await a.SendStatement(statement))
            co_return false;
    co_return true;
}

} // namespace

// The job's settings: ravelin.ini as it is when the job starts.
struct BatchJob::Settings {
    QByteArray hostFile, member, command;
    QByteArray outFile, printFile, asg, sumType;
    QByteArray outputTo, action1, action2, action3;
    int fin = 1;
    QByteArray userId;

    // Settings are read once per Run, so ravelin.ini edits made while a job runs take effect only
    // for the next job.
    static Settings read()
    {
        Settings s;
        s.hostFile = ravelin("SaveHost", "m_strHostFile", "KPZ*LIBQV1");
        s.member = firstDotToBlank(ravelin("SaveHost", "m_strMember", "KPZ*LIBQV1"));
        s.command = ravelin("Command", "Command", "KPZ*LIBQV1");
        s.outFile = ravelin("Command", "strOutFile", "QVOUT");
        s.printFile = ravelin("Command", "strPrintFile", "KPZ*QV.TEST/PRINT");
        s.asg = ravelin("Command", "m_strAsg", "F///2000");
        s.sumType = ravelin("Command", "m_strSumType", "FIRST1000");
        s.outputTo = ravelin("SaveHost", "m_strOutputTo", "E");
        s.action1 = ravelin("AddAction", "strAction1", "STD");
        s.action2 = ravelin("AddAction", "strAction2", "");
        s.action3 = ravelin("AddAction", "strAction3", "");
        // Nonzero m_bFin makes the general run sign off with @FIN and log on again after the job.
        s.fin = Profile::getInt(kRavelin, "SaveHost2", "m_bFin", 1);
        s.userId = ravelin("SaveHost", "m_strUserid", "");
        return s;
    }
};

BatchJob::BatchJob(Port &port, HostPort &host, Automation &automation, QeditTrap &qedit, const Options &options,
                   Application &app)
    : m_port(port), m_host(host), m_auto(automation), m_qedit(qedit), m_options(options), m_app(app)
{}

// Every job statement passes through the automation, so it is shown, sent and answered by the ">"
// prompt before the caller goes on.
QCoro::Task<bool> BatchJob::send(QByteArray statement) { return m_auto.SendStatement(std::move(statement)); }

QList<QByteArray> BatchJob::SplitList(QByteArray list)
{
    QList<QByteArray> items;
    // "A,B,C" gives A, B, C; "A,,B" gives an empty middle item; a trailing comma adds nothing,
    // since the loop ends once the rest is empty; empty input gives an empty list.
    while (!list.isEmpty()) {
        const qsizetype p = list.indexOf(',');
        if (p < 0) {
            items.append(list);
            break;
        }
        items.append(list.left(p));
        list = list.mid(p + 1);
    }
    return items;
}

QCoro::Task<> BatchJob::Run()
{
    // A second Run in the same session returns at once and leaves the running job untouched.
    if (m_running) {
        trace("RunBatch: a job is running in this session\n");
        co_return;
    }
    m_running = true;
    // Its waits end without touching a closed session: this job is part of it.
    const auto alive = m_auto.lifeToken();
    // The flag is cleared on every exit, but only while the session still exists, because after a
    // close this object may be gone.
    const auto running = qScopeGuard([this, alive] {
        if (*alive)
            m_running = false;
    });

    // A job stopped by a lost connection still reports, so the editor does not wait
    // for it; one stopped by the program quitting or its session closing does not.
    const auto stopped = [this, alive] {
        // Only a lost connection produces a report; a quit or a closed session ends the job
        // silently.
        if (*alive && m_port.connectionWasLost() && !Automation::AppQuitting())
            reportConnectionLost();
    };
    const Settings s = Settings::read();
    // Only the START branch sends this statement; the other commands build their own.
    const QByteArray statement = (s.command == "START" ? "@START " : "@ADD ") + s.hostFile + "." + s.member + "\r";
    // Read with the others, whatever the command: the pass after the job uses it.
    m_qedit.m_autoQeditTrap = ravelin("Command", "m_strConsolTrap", "");
    // The pass before the job runs only when m_strConsolTrap is set; the same value also decides
    // whether qeditPassAfter runs.
    if (!m_qedit.m_autoQeditTrap.isEmpty()) {
        if (!co_await qeditPassBefore(m_qedit.m_autoQeditTrap))
            co_return stopped();
    }

    if (s.command == "START") {
        if (!co_await send(statement))
            co_return stopped();
    } else if (s.command == "BUILD") {
        if (!co_await build(s))
            co_return stopped();
    } else if (s.command.startsWith("@GETPRINT")) {
        // It tells the editor itself when it gets to the end.
        if (!co_await GetPrint(s.command))
            stopped();
        co_return;
    } else if (!co_await generalRun(s, s.command)) {
        co_return stopped();
    }
    finalReport();
}

QCoro::Task<bool> BatchJob::qeditPassBefore(QByteArray trap)
{
    // The trap is reset to FIND mode with no command and no last id, so this pass only notes where
    // the console listing stands.
    QeditTrap &q = m_qedit;
    q.m_qeditCmd.clear();
    q.m_qeditActive = true;
    q.m_qeditMatch = trap;
    q.m_qeditMode = "FIND";
    q.m_qeditLastId.clear();
    // With its own line end: while a job runs the QEDIT steps send no empty line to
    // complete it, and this pass needs nothing else sent.
    if (!co_await send("@MSG !QEDIT!\r"))
        co_return false;
    // The QEDIT statement goes to the host directly, without SendStatement's wait for a prompt;
    // the trap's pass-end text ends the wait instead.
    const QByteArray consol = "@QEDIT CONSOL\n";
    m_host.ShowText(consol + " !!!!!");
    m_host.SendToHost(consol);
    // Meanwhile the trap notes the highest id of the listing.
    co_return co_await m_auto.WaitFor(QeditTrap::kPassEnd);
}

QCoro::Task<bool> BatchJob::generalRun(Settings s, QByteArray command)
{
    Automation &a = m_auto;
    // The first line of this job's output, used later as the start of the capture file.
    const int startLine = m_port.lastLine();
    const QByteArray &of = s.outFile;

    // Output files are assigned only when output does not go to the print queue ("P") and action1
    // is one of STD, ASG or ASGD.
    if (s.outputTo != "P" && oneOf(s.action1, {"STD", "ASG", "ASGD"})) {
        if (!co_await sendAll(m_auto, "@ASG,AYE " + of + "\r", "@FREE,D " + of + "\r", "@CAT,P " + of + ".,F///2000\r",
                              "@USE OUTF," + of + ".\r"))
            co_return false;
        if (s.action1 == "STD") {
            if (!co_await send("@BRKPT PRINT$/" + of + "\r"))
                co_return false;
        }
    }
    // qeditPassAfter searches back for this "-%%-" marker to find where the job's QEDIT capture
    // starts; macro runs get no marker.
    if (!command.contains("MACRO "))
        m_host.ShowText("-%%- ABOUT TO PERFORM @ADD -%%-\n"); // where the QEDIT capture starts

    QByteArray search;
    const qsizetype marker = command.indexOf("!SEARCH!");
    if (marker >= 0) {
        // The eight characters of "!SEARCH!" are skipped: "X !SEARCH!ABC" gives search "ABC" and
        // command "X " followed by "\n".
        search = command.mid(marker + 8);
        command = command.left(marker) + "\n";
    }
    QByteArray statement = command;
    const qsizetype dot1 = statement.indexOf('.');
    const qsizetype dot2 = dot1 < 0 ? -1 : statement.indexOf('.', dot1 + 1);
    // The second dot becomes a blank unless the statement is a @PDP one: "@ADD A*B.C.D" is sent as
    // "@ADD A*B.C D".
    if (dot2 >= 0 && !statement.contains("@PDP"))
        statement[dot2] = ' ';

    bool macro = false;
    // A statement "MACRO name" runs the named local file through the macro runner instead of
    // sending it to the host.
    if (statement.size() > 6 && statement.startsWith("MACRO ")) {
        const QByteArray file = statement.mid(6);
        QByteArray text;
        if (!readMacroFile(file, text)) {
            const int cause = errno;
            UserPort::instance()->messageBox(QString::fromLatin1(file)
                                             + QStringLiteral(" open error code %1").arg(cause));
            co_return false;
        }
        // RunMacro returns no result, so the life token is the only way to know whether the
        // session survived the macro.
        const auto alive = m_auto.lifeToken();
        co_await RunMacro(m_host, text);
        if (!*alive)
            co_return false;
        macro = true; // the macro assigns its own print file
    } else {
        statement += "\r";
        if (!co_await send(statement))
            co_return false;
    }
    if (statement.contains("@PDP")) {
        if (!co_await send("@EOF\n"))
            co_return false;
    }
    if (statement.contains("@ED,R")) {
        if (!co_await send("@ADD,LP KPZ*QV.SUMMARY/" + s.sumType + "\n"))
            co_return false;
    }
    // Where the job's own statement output ends; the print queue search starts from here.
    const int afterLine = m_port.lastLine();

    if (s.outputTo != "P") {
        // The run stopped on a recovery question or its output was redirected.
        bool abnormal = false;
        // m_waitAbnormal reflects the last prompt received; an abnormal end is answered with @EOF
        // and "N" first.
        if (a.m_waitAbnormal) {
            abnormal = true;
            if (!co_await sendAll(m_auto, "@EOF\r", "N\r"))
                co_return false;
        }
        // Up to three more @EOF statements are sent while each prompt still comes back abnormal.
        for (int i = 0; i < 3 && a.m_waitAbnormal; ++i)
            if (!co_await send("@EOF\r"))
                co_return false;
        if (!s.action2.isEmpty()) {
            if (!co_await send(s.action2 + "\r"))
                co_return false;
            // After an abnormal end action2 is sent twice, one right after the other.
            if (abnormal) {
                if (!co_await send(s.action2 + "\r"))
                    co_return false;
            }
        }
        if (!s.action3.isEmpty()) {
            if (!co_await send(s.action3 + "\r"))
                co_return false;
        }
        if (s.action1 == "STD")
            for (int i = 0; i < 3; ++i)
                if (!co_await send("@BRKPT PRINT$\r"))
                    co_return false;
    } else if (statement.contains("QEDIT")) {
        // The print is fetched through the print queue.
        bool again = true;
        int fromLine = afterLine;
        if (!co_await queueRounds(search, fromLine, again))
            co_return false;
        const QByteArray &qto = m_options.m_qtoQueue;
        // A second search runs through the configured QTO queue only when the first found nothing
        // and the statement did not already name that queue.
        if (again && !statement.contains(qto)) {
            if (!search.isEmpty()) {
                if (!co_await sendAll(m_auto, "@@CONS SQ TIP$ " + search + " QTO " + qto + "\n", "@EOF\n"))
                    co_return false;
            }
            // The search restarts after the current last line so that matches from the first
            // listing are not found again.
            fromLine = m_port.lastLine() + 1;
            if (!co_await send("@QEDIT " + qto + "\n"))
                co_return false;
            if (!co_await queueRounds(search, fromLine, again))
                co_return false;
        }
    }

    if (s.action1 == "NONE") {
        if (!co_await send("@USE OUTF," + of + ".\r"))
            co_return false;
    }
    // With output to an element ("E"), the OUTF file is copied into hostFile.printFile after any
    // older copy is deleted.
    if (s.outputTo == "E" && oneOf(s.action1, {"STD", "NONE", "ASG", "ASGD"})) {
        const QByteArray element = s.hostFile + "." + s.printFile;
        if (!co_await sendAll(m_auto, "@DELETE,S " + element + "\r", "@COPY,I OUTF," + element + "\r"))
            co_return false;
    }
    // A macro assigns its own print file, so OUTF is freed only for statements sent directly.
    if (!macro) {
        if (!co_await sendAll(m_auto, "@FREE OUTF\r", "@EOF\r"))
            co_return false;
    }
    if (!co_await qeditPassAfter())
        co_return false;

    // ExpectRelogon is called before the start argument is sent, so the sign-on questions that
    // follow log the session on again instead of leaving it idle.
    if (s.fin) {
        if (!co_await sendAll(m_auto, "@FIN\r", "\r"))
            co_return false;
        a.ExpectRelogon(); // logged on again, ready for the next job
        if (!co_await a.SendStatement(m_app.m_startArg + "\r", true))
            co_return false;
    }

    // The capture file is named after the configured user id: user id "ABC" gives "\ABC.TXT",
    // holding lines startLine to the current last line.
    const QByteArray name = "\\" + s.userId + ".TXT";
    const int last = m_port.lastLine();
    trace("WriteFile(" + name + "," + QByteArray::number(startLine) + "," + QByteArray::number(last) + ")\n");
    m_port.writeCaptureFile(name, startLine, last, false);
    co_return true;
}

QCoro::Task<bool> BatchJob::queueRounds(QByteArray search, int &fromLine, bool &again)
{
    // previous starts as "XXX" so that the first round never stops on an unchanged listing.
    QByteArray previous = "XXX";
    QByteArray current;
    // Until the entry is found or the listing stops changing.
    for (int round = 0; round < 10 && again && current != previous; ++round) {
        if (!co_await send("+1\n"))
            co_return false;
        if (!search.isEmpty()) {
            // -1 means a send failed and the job stops; 0 means the entry was not found, so
            // another "+1" round follows.
            const int found = co_await fetchFromQueue(search, fromLine);
            if (found < 0)
                co_return false;
            again = found == 0;
        }
        fromLine = m_port.lastLine();
        previous = current;
        current = m_auto.LastLines();
    }
    co_return true;
}

QCoro::Task<bool> BatchJob::qeditPassAfter()
{
    QeditTrap &q = m_qedit;
    if (q.m_autoQeditTrap.isEmpty())
        co_return true;
    Automation &a = m_auto;
    q.m_qeditDone.clear();
    q.m_qeditCmd.clear();
    q.m_qeditActive = true;
    q.m_qeditMatch = q.m_autoQeditTrap;
    // The pass after the job uses the configured QEDIT mode, unlike the pass before, which always
    // uses FIND.
    q.m_qeditMode = q.m_autoQeditMode;
    const QByteArray consol = "@QEDIT CONSOL\r";
    m_host.ShowText(consol);
    m_host.SendToHost(consol);
    // Each new message the trap finds is copied by the QEDIT steps, which then scan
    // again; the pass is over when a scan ends with no copy under way. Only then does
    // the job go on: "@FIN" and a new logon would cut a copy off.
    do {
        if (!co_await a.WaitFor(QeditTrap::kPassEnd))
            co_return false;
    } while (a.QeditCopyRunning());
    // The QEDIT output from the job's start marker on.
    const LineStore &lines = m_port.storedLines();
    const int last = m_port.lastLine();
    int from = 0;
    for (int i = qMin(last - 2, lines.size() - 1); i >= 0; --i) {
        if (lines.view(i).contains("-%%-")) {
            from = i;
            break;
        }
    }
    m_port.writeHostCapture(q.m_autoQeditFile, from, last, true);
    m_port.showCapture(q.m_autoQeditFile, "3-notepad.exe ");
    co_return true;
}

QCoro::Task<bool> BatchJob::QtoFetch(QByteArray search, int fromLine)
{
    // True only when the entry was found and its copy statements were all answered.
    const int found = co_await fetchFromQueue(std::move(search), fromLine);
    co_return found > 0;
}

QCoro::Task<int> BatchJob::fetchFromQueue(QByteArray search, int fromLine)
{
    const LineStore &lines = m_port.storedLines();
    const int last = qMin(m_port.lastLine(), lines.size() - 1);
    QByteArray line;
    // At most the 40 lines before the last are searched, starting no earlier than fromLine, and
    // the search stops at the first line containing `search`.
    for (int i = qMax(0, qMax(fromLine, last - 40)); i < last && !line.contains(search); ++i)
        line = lines.at(i);
    if (!line.contains(search))
        co_return 0;
    // `search` needs two asterisks: "A*B*C" gives "B" for the PRT file and "C" for the copied
    // element name.
    const qsizetype star1 = search.indexOf('*');
    if (star1 < 0)
        co_return 0;
    const QByteArray rest = search.mid(star1 + 1);
    const qsizetype star2 = rest.indexOf('*');
    if (star2 < 0)
        co_return 0;
    const QByteArray second = rest.left(star2);
    const QByteArray third = rest.mid(star2 + 1);
    const qsizetype dash = line.indexOf('-');
    // A matching line of 20 characters or fewer, or one starting with "-", is not treated as an
    // entry.
    if (line.size() <= 20 || dash == 0)
        co_return 0;
    // The entry's number: the three characters before its "-".
    QByteArray name = dash < 3 ? line.left(3) : line.mid(dash - 3, 3);
    for (int i = 0; i < 2 && name.startsWith('.'); ++i)
        name.remove(0, 1);

    const QByteArray prt = "PRT*" + second + ".";
    // The entry number is answered first, then the PRT file is assigned, freed, reassigned and
    // copied from $QEDIT$.
    const QByteArrayList copy = {name + "\n",           "@ASG,UP " + prt + ",F///1000\n",
                                 "@FREE " + prt + "\n", "@ASG,AX " + prt + "\n",
                                 "@FREE " + prt + "\n", "@COPY,I $QEDIT$.," + prt + third + "\n"};
    for (const QByteArray &st : copy)
        if (!co_await send(st))
            co_return -1;
    const QByteArray &qto = m_options.m_qtoQueue;
    // A TIP$ search is also queued to the QTO queue when one is configured, followed by a
    // one-second host wait.
    if (!qto.isEmpty() && search.contains("TIP$")) {
        if (!co_await sendAll(m_auto, "@@CONS SQ TIP$ " + search + " QTO " + qto + "\n", "@WAIT 1\n"))
            co_return -1;
    }
    co_return 1;
}

QCoro::Task<bool> BatchJob::build(Settings s)
{
    const QByteArray &of = s.outFile;
    if (!co_await sendAll(m_auto, "@ASG,AYE " + of + "\r", "@FREE,D " + of + "\r", "@CAT,P " + of + ".,F///2000\r",
                          "@USE OUTF," + of + ".\r"))
        co_return false;

    const auto buildInt = [](const char *key, int def) { return Profile::getInt(kRavelin, "Build", key, def); };
    const auto buildString = [](const char *key, const char *def) { return ravelin("Build", key, def); };
    const bool compList = buildInt("m_bCompList", 0);
    const bool compile = buildInt("m_bCompile", 1);
    const bool map = buildInt("m_bMap", 1);
    const bool supur = buildInt("m_bSUPUR", 0);
    const QByteArray compOut = buildString("m_strCompOutFile", "KPZ*QV.COMPJCLOUTPUT");
    const QByteArray mapJcl = buildString("m_strMapJCL", "KPZ*QV.MAPJCLERROR");
    const QByteArray mapOut = buildString("m_strMapOutFile", "KPZ*QV.MAPJCLOUTPUT");
    const QByteArray supurJcl = buildString("m_strSUPURJCL", "KPZ*QV.SUPURJCLERROR");
    const QByteArray supurOut = buildString("m_strSUPUROutFile", "KPZ*QV.SUPUROUTPUT");
    const QByteArray check = buildString("m_strErrorCheckJCL", "KPZ*QV.CHKBLDERROR");
    const QByteArray compType = buildString("m_strCompType", "COBOL");
    const QByteArray copyLib = buildString("m_strCopyprocLib", "COPYPROCLIB");
    const QByteArray members = buildString("Member", "COBOL");
    const QByteArray output = buildString("Output", "COBOL");
    const QByteArray baseList = buildString("m_strBaseCopyprocList", "COBOL");

    // The second output file swaps the first letter for B: the default "QVOUT" gives "BVOUT".
    const QByteArray outB = "B" + of.mid(1);
    if (!co_await sendAll(m_auto, "@ASG,AYE " + outB + "\r", "@FREE,D " + outB + "\r",
                          "@CAT,P " + outB + ".," + s.asg + "\r", "@USE OUTB," + outB + ".\r"))
        co_return false;

    if (compile) {
        const qsizetype dot = check.indexOf('.');
        // Only the file part is kept: "KPZ*QV.CHKBLDERROR" gives "KPZ*QV.", and a name without a
        // dot gets one appended.
        const QByteArray chk = dot < 0 ? check + "." : check.left(dot + 1);
        if (!co_await sendAll(m_auto, "@BRKPT PRINT$/" + outB + "\r", "@ASG,AX " + chk + "\r", "@FREE " + chk + "\r",
                              "@ADD " + check + "/COMPHDR\r",
                              "@COPY,S " + s.hostFile + "." + s.member + ",TPF$." + s.member + "\r"))
            co_return false;
        // The copied job control stream compiles this member.
        if (!co_await sendAll(m_auto, "@COPY,S " + compType + ",TPF$.COMPJCL\r", "@ED,U TPF$.COMPJCL\r", "NO\r",
                              "C !SOURCE!" + s.member + "!A\r", "EXI\r"))
            co_return false;
        // Each base list item is copied from SYTSYM, and each member item, trimmed, from the copy
        // library, one statement per item.
        for (const QByteArray &item : SplitList(baseList))
            if (!co_await send("@COPY,SC SYTSYM." + item + ",TPF$.\r"))
                co_return false;
        for (const QByteArray &item : SplitList(members))
            if (!co_await send("@COPY,SC " + copyLib + "." + item.trimmed() + ",TPF$.\r"))
                co_return false;
        if (!co_await sendAll(m_auto, "@ADD TPF$.COMPJCL\r", "@COPY,RC TPF$.," + output + ".\r", "@BRKPT PRINT$\r",
                              "@ASG,AX " + output + ".\r", "@FREE " + output + ".\r",
                              "@DELETE,S " + output + "." + compOut + "\r",
                              "@COPY,I OUTB," + output + "." + compOut + "\r"))
            co_return false;
    }
    // The map and SUPUR streams share this sequence: the listing goes to OUTB and is copied into
    // the output file's element.
    const auto stream = [&](const QByteArray &jcl, const QByteArray &listing) -> QCoro::Task<bool> {
        co_return co_await sendAll(m_auto, "@BRKPT PRINT$/" + outB + "\r", "@ADD " + jcl + "\r", "@BRKPT PRINT$\r",
                                   "@DELETE,S " + output + "." + listing + "\r",
                                   "@COPY,I OUTB," + output + "." + listing + "\r");
    };
    if (map) {
        if (!co_await stream(mapJcl, mapOut))
            co_return false;
    }
    if (supur) {
        if (!co_await stream(supurJcl, supurOut))
            co_return false;
    }
    if (!co_await send("@BRKPT PRINT$/" + of + "\r"))
        co_return false;
    // Each check edits the listing read-only and adds the check stream's version; the compile
    // check and compile list both read the compile listing.
    const auto checkListing = [&](const QByteArray &element, const char *version) -> QCoro::Task<bool> {
        co_return co_await sendAll(m_auto, "@ED,R " + output + "." + element + "\r", "@ADD " + check + version + "\r");
    };
    if (map) {
        if (!co_await checkListing(mapOut, "/MAPCHECK"))
            co_return false;
    }
    if (supur) {
        if (!co_await checkListing(supurOut, "/SUPURCHECK"))
            co_return false;
    }
    if (compile) {
        if (!co_await checkListing(compOut, "/COMPCHECK"))
            co_return false;
    }
    if (compList) {
        if (!co_await checkListing(compOut, "/COMPLIST"))
            co_return false;
    }
    co_return co_await sendAll(m_auto, "@BRKPT PRINT$\r", "@DELETE,S " + output + "." + s.printFile + "\r",
                               "@COPY,I OUTF," + output + "." + s.printFile + "\r", "@FREEM\r");
}

QCoro::Task<bool> BatchJob::GetPrint(QByteArray command)
{
    QByteArray argument;
    QByteArray statement = command;
    if (command.startsWith("@GETPRINT")) {
        // Nine characters skip "@GETPRINT": "@GETPRINT COMP12-A5" gives argument " COMP12-A5";
        // with no blank, the rest alone is sent as the statement.
        const QByteArray rest = command.mid(9);
        const qsizetype blank = rest.indexOf(' ');
        if (blank >= 0) {
            argument = rest.mid(blank);
            statement = "@ADD REL*REL.GET/PRINT";
        } else {
            statement = rest;
        }
    }
    if (!co_await send(statement + "\r"))
        co_return false;
    // With no argument the job ends here, without @CONMON and without notifying the editor.
    if (argument.isEmpty())
        co_return true;

    QByteArray listing;
    QByteArray choice = "X";
    qsizetype p;
    if ((p = argument.indexOf("COMP")) >= 0) {
        listing = argument.mid(p + 4);
        choice = "1";
    } else if ((p = argument.indexOf("MAP")) >= 0) {
        listing = argument.mid(p + 3);
        choice = "2";
    }
    // Two characters follow COMP or MAP: " COMP12-A5" gives listing "12", choice "1", library
    // "ACT" and item "5"; without two characters no answers are sent.
    listing = listing.left(2);
    if (listing.size() == 2) {
        QByteArray library = "SYT";
        QByteArray item = "X";
        if ((p = argument.indexOf("-A")) >= 0) {
            library = "ACT";
            item = argument.mid(p + 2);
        } else if ((p = argument.indexOf('-')) >= 0) {
            item = argument.mid(p + 1);
        }
        const QByteArrayList answers = {listing, library, choice, item, QByteArray("X"), QByteArray("X")};
        for (const QByteArray &answer : answers)
            if (!co_await send(answer + "\r"))
                co_return false;
    }
    // The retrieval program ends with "RAXION FIN" on the console.
    const QByteArray conmon = "@CONMON\r";
    // @CONMON goes to the host directly; the wait ends on "RAXION FIN", not on a prompt.
    m_host.ShowText(conmon);
    m_host.SendToHost(conmon);
    if (!co_await m_auto.WaitFor("RAXION FIN"))
        co_return false;
    if (!co_await send("@EOF\r"))
        co_return false;
    NotifyFinished();
    co_return true;
}

void BatchJob::reportConnectionLost()
{
    // runErrors is extended in place, with a blank between any earlier errors and the
    // lost-connection text.
    QByteArray report = m_port.runErrors();
    if (!report.isEmpty())
        report += ' ';
    report += kConnectionLost;
    m_port.runErrors() = report;
    finalReport();
}

void BatchJob::finalReport()
{
    Profile::writeString("Ravelin.ini", "Command", "m_strError", m_port.runErrors());
    NotifyFinished();
}

void BatchJob::NotifyFinished()
{
    // The session is told first; the editor is then notified either through the window bus or by
    // the test-queue tool.
    m_port.jobEnded(m_port.runErrors());
    if (!m_app.m_testQueue) {
        // Another program's window answers through the event loop; the session may
        // have closed by then.
        [](HostPort *view, std::shared_ptr<const bool> alive) -> QCoro::Task<> {
            WindowBus *bus = WindowBus::instance();
            // Titles are tried in this order, and command 1 goes to the first window found; if
            // none is found, the message is shown in the session.
            for (const char *title : {"Ravelin Desk", "ravelin", "kerrowlink"}) {
                const QString t = QString::fromLatin1(title);
                const bool found = co_await bus->findWindow(t);
                if (!*alive)
                    co_return;
                if (found) {
                    const bool sent = co_await bus->sendCommand(t, 1);
                    Q_UNUSED(sent);
                    co_return;
                }
            }
            // The bus keeps no error number of its own: 0 stands in for the platform's.
            view->ShowText("\rRavelin desk not found 0 \r>");
        }(&m_host, m_auto.lifeToken());
        return;
    }
    // The test-queue tool: from the program's folder when it is there, else on the path.
    const QString local = Paths::programDirectory() + QStringLiteral("trosset");
    // A failed start is shown in the session; success shows nothing.
    const QString program = QFileInfo(local).isFile() ? local : QStringLiteral("trosset");
    const int r = ProgramLauncher::instance()->start(program, {});
    const QString failure = ProgramLauncher::failureText(QStringLiteral("trosset"), r);
    if (!failure.isEmpty())
        m_host.ShowText(failure.toLatin1());
}

} // namespace tolvek
