// The stand-in mainframe, driven over real loopback TCP by a plain socket client.
#include "TestHost.h"
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

using namespace tolvek::testhost;

namespace {

// Starts TestHost servers from HostScript settings and drives them with Client, a QTcpSocket that
// records every read, checking byte for byte what the server sends in each phase: negotiation,
// sign-on, statements and replies, handler dialogues, CONMON, interval replay, QEDIT listings,
// bursts and paced streams. Each test builds a script, calls listen and connects, then waits on
// the client's collected data or on the host's own waitFor helpers, since both sides share one
// event loop. Sessions are addressed by index in connection order, so session(1) is the second
// client. The built tolvek-testhost program is run as a child process and checked the same way.
const QByteArray kWillEcho("\xff\xfb\x01", 3);
// The three bytes the client sends back; tests compare them with what the host records as the
// negotiation answer.
const QByteArray kDoEcho("\xff\xfd\x01", 3);
// Fixed clock shared by the script and the expected text, so every DATE/TIME line in the
// assertions is a known string.
const QDateTime kClock(QDate(2011, 3, 4), QTime(5, 6, 7));

// A terminal stand-in: keeps every chunk it reads.
class Client : public QObject {
public:
    // Public so tests can read peerAddress and state directly and disconnect the socket.
    QTcpSocket socket;
    // One entry per readyRead, so a test can check that a block arrived as a read of its own.
    QByteArrayList chunks;
    // Everything read so far, in order; the waits search it from an offset.
    QByteArray data;

    Client()
    {
        // Each readyRead drains the socket, so data grows only while the event loop runs, which
        // the wait loops below provide.
        connect(&socket, &QTcpSocket::readyRead, this, [this] {
            const QByteArray b = socket.readAll();
            chunks.append(b);
            data += b;
        });
    }
    bool connectTo(const QHostAddress &address, quint16 port)
    {
        socket.connectToHost(address, port);
        // Blocks for up to five seconds; false means the connection did not complete.
        return socket.waitForConnected(5000);
    }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        // flush pushes the bytes out now rather than leaving them for the event loop to write.
        socket.flush();
    }
    // Polls instead of blocking on the socket so the host, running in the same thread, can act.
    // The from offset skips output already present, so an earlier copy of the needle does not
    // count.
    bool waitFor(const QByteArray &needle, qsizetype from = 0, int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (data.indexOf(needle, from) < 0 && !deadline.hasExpired())
            QTest::qWait(5);
        // Searches once more after the loop, so a needle that arrives on the last pass is still
        // found.
        return data.indexOf(needle, from) >= 0;
    }
    // Used for bursts, where the size is known but the content is not; the default allows 30 s for
    // large transfers.
    bool waitForBytes(qint64 n, int timeoutMs = 30000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (data.size() < n && !deadline.hasExpired())
            QTest::qWait(5);
        return data.size() >= n;
    }
};

// Script for fast, predictable runs: no logon reply delay, a fixed user and password, and a clock
// that does not advance.
HostScript quickScript()
{
    HostScript s;
    s.negotiationWaitMs = 2000; // the tests answer the negotiation themselves
    s.logonReplyDelayMs = 0;
    s.user = "BOB";
    s.password = "pw";
    s.clock = kClock;
    // With the clock stopped, every clock line prints kClock, which the expected strings rely on.
    s.clockRuns = false;
    return s;
}

// Connects, answers the negotiation and waits for the user-id question.
bool signOnReady(TestHost &host, Client &c)
{
    // The host sends its negotiation first and holds back the banner until the answer arrives or
    // negotiationWaitMs runs out.
    if (!c.connectTo(host.serverAddress(), host.serverPort()) || !c.waitFor(kWillEcho))
        return false;
    c.send(kDoEcho);
    // Takes the question text from the host's script rather than hard-coding it.
    return c.waitFor(host.script().userIdQuestion);
}

bool loggedOn(TestHost &host, Client &c)
{
    if (!signOnReady(host, c))
        return false;
    c.send("bob/pw\r");
    // Both the client-side prompt and the host's own logon state must show, so a test starts on a
    // session that is fully logged on.
    return c.waitFor("\r\n>") && host.waitForLogon();
}

} // namespace

class TestTestHost : public QObject {
    Q_OBJECT
private slots:
    void negotiationGoesOutAlone();
    void bannerFollowsWithoutAnswer();
    void signOn_data();
    void signOn();
    void passwordChangeCarriesToLaterLogons();
    void echoStatementsAndReplies();
    void handlersAndDialogues();
    void finSignsOff();
    void consoleColumns_data();
    void consoleColumns();
    void conmonStream();
    void replayFilteredByInterval_data();
    void replayFilteredByInterval();
    void warningsOnDemandAndByTiming();
    void burstIsExactAndEndsOnLine();
    void burstOnConnectThenClose();
    void steadyStream();
    void severalHostsOnLoopbackAddresses();
    void programListensAndServes();
    void qeditListsConsoleMessages();
};

void TestTestHost::negotiationGoesOutAlone()
{
    TestHost host(quickScript());
    QVERIFY(host.listen());
    Client c;
    QVERIFY(c.connectTo(host.serverAddress(), host.serverPort()));
    QVERIFY(c.waitFor(kWillEcho));
    // Gives the host time to send more; with a 2000 ms negotiation wait nothing else may arrive
    // yet.
    QTest::qWait(50);
    // The negotiation must come as a read of its own, not joined to later text.
    QCOMPARE(c.chunks.first(), kWillEcho);
    QCOMPARE(c.data, kWillEcho); // banner held back until the answer

    c.send(kDoEcho);
    QVERIFY(c.waitFor("Enter user-id/password:"));
    // Once the answer arrives, the banner follows right after the negotiation bytes.
    QVERIFY(c.data.startsWith(kWillEcho + "TEST HOST"));
    QVERIFY(host.waitForReceived(kDoEcho));
    // The host records exactly the bytes the client answered with and moves the session to the
    // SignOn phase.
    QCOMPARE(host.session(0)->negotiationAnswer(), kDoEcho);
    QCOMPARE(host.session(0)->phase(), HostSession::Phase::SignOn);
    // mid(3) skips the three negotiation bytes the host sent first.
    QVERIFY(!c.data.mid(3).contains('\xff')); // the answer is not echoed
}

void TestTestHost::bannerFollowsWithoutAnswer()
{
    HostScript s = quickScript();
    // A 50 ms wait runs out without an answer, and the banner is sent anyway.
    s.negotiationWaitMs = 50;
    TestHost host(s);
    QVERIFY(host.listen());
    Client c;
    QVERIFY(c.connectTo(host.serverAddress(), host.serverPort()));
    QVERIFY(c.waitFor("Enter user-id/password:"));
    QCOMPARE(c.chunks.first(), kWillEcho);

    // With an empty negotiation the banner starts the output; setScript takes effect for the
    // connection opened after it.
    s.negotiation.clear();
    host.setScript(s);
    Client c2;
    QVERIFY(c2.connectTo(host.serverAddress(), host.serverPort()));
    QVERIFY(c2.waitFor("Enter user-id/password:"));
    QVERIFY(c2.data.startsWith("TEST HOST"));
}

void TestTestHost::signOn_data()
{
    QTest::addColumn<bool>("identifier");
    QTest::addColumn<bool>("account");
    QTest::addColumn<QByteArrayList>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("expectedTail");

    // Shared echo and welcome: the typed line comes back with CR LF, followed by the session line
    // and the fixed clock line.
    const QByteArray welcome = "bob/pw\r\n*SESSION OPENED\r\nDATE: 2011-03-04 TIME: 05:06:07\r\n";
    QTest::newRow("plain") << false << false << QByteArrayList{"bob/pw\r"} << true << (welcome + ">");
    // The user-id is matched without regard to case, and a lone LF ends a line just as CR does;
    // the echo still uses CR LF.
    QTest::newRow("user in capitals, LF end")
            << false << false << QByteArrayList{"BOB/pw\n"} << true
            << QByteArray("BOB/pw\r\n*SESSION OPENED\r\nDATE: 2011-03-04 TIME: 05:06:07\r\n>");
    // Each answer is a separate send, waited on before the next, so the identifier and account
    // questions appear in order after the welcome.
    QTest::newRow("identifier and account")
            << true << true << QByteArrayList{"bob/pw\r", "QUAL\r", "1\r"} << true
            << (welcome + "Enter your identifier:QUAL\r\nEnter your account index:1\r\n>");
    QTest::newRow("account only") << false << true << QByteArrayList{"bob/pw\r", "7\r"} << true
                                  << (welcome + "Enter your account index:7\r\n>");
    // A refused sign-on prints the error and asks the user-id question again, with no prompt.
    QTest::newRow("wrong password") << false << false << QByteArrayList{"bob/xx\r"} << false
                                    << QByteArray(
                                               "bob/xx\r\n*ERROR: INVALID USER-ID/PASSWORD\r\nEnter user-id/password:");
    QTest::newRow("no slash") << false << false << QByteArrayList{"bobpw\r"} << false
                              << QByteArray("bobpw\r\n*ERROR: INVALID USER-ID/PASSWORD\r\nEnter user-id/password:");
    // An empty line gets only its echo and the question again, without the error.
    QTest::newRow("empty line asks again")
            << false << false << QByteArrayList{"\r"} << false << QByteArray("\r\nEnter user-id/password:");
}

void TestTestHost::signOn()
{
    QFETCH(bool, identifier);
    QFETCH(bool, account);
    QFETCH(QByteArrayList, typed);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, expectedTail);

    HostScript s = quickScript();
    s.askIdentifier = identifier;
    s.askAccount = account;
    TestHost host(s);
    QVERIFY(host.listen());
    Client c;
    QVERIFY(signOnReady(host, c));
    // start marks where sign-on output begins, so the comparison ignores the negotiation and the
    // banner.
    const qsizetype start = c.data.size();
    for (const QByteArray &t : typed) {
        const qsizetype before = c.data.size();
        c.send(t);
        // Every typed string ends with one line-end byte; dropping it and adding CR LF gives the
        // echo, e.g. "QUAL\r" waits for "QUAL\r\n". Waiting per answer keeps the host from
        // receiving the next answer before it asks for it.
        QVERIFY(c.waitFor(t.left(t.size() - 1) + "\r\n", before));
    }
    QVERIFY(c.waitFor(expectedTail, start));
    // Lets any trailing output arrive, so the exact comparison would catch extra bytes.
    QTest::qWait(20);
    QCOMPARE(c.data.mid(start), expectedTail);
    HostSession *session = host.session(0);
    QCOMPARE(session->isLoggedOn(), accepted);
    if (accepted) {
        // Compared in capitals because the user-id may be typed in either case.
        QCOMPARE(session->user().toUpper(), QByteArray("BOB"));
        QCOMPARE(session->identifierAnswer(), identifier ? QByteArray("QUAL") : QByteArray());
        // The account answer is the last typed string without its CR, e.g. "7\r" gives "7".
        QCOMPARE(session->accountAnswer(), account ? typed.last().chopped(1) : QByteArray());
        QVERIFY(session->statements().isEmpty()); // sign-on answers are not statements
    }
}

void TestTestHost::passwordChangeCarriesToLaterLogons()
{
    TestHost host(quickScript());
    QVERIFY(host.listen());
    Client c;
    QVERIFY(signOnReady(host, c));
    // A third field after the password sets a new one; the change is written into the host's
    // script, so later sessions see it.
    c.send("bob/pw/newpw\r");
    QVERIFY(c.waitFor("\r\n>"));
    QVERIFY(host.session(0)->isLoggedOn());
    QCOMPARE(host.script().password, QByteArray("newpw"));

    Client old;
    // The second connection is session 1; the old password now fails and the new one works.
    QVERIFY(signOnReady(host, old));
    old.send("bob/pw\r");
    QVERIFY(old.waitFor("INVALID"));
    QVERIFY(!host.session(1)->isLoggedOn());
    old.send("bob/newpw\r");
    QVERIFY(old.waitFor("\r\n>"));
    QVERIFY(host.session(1)->isLoggedOn());

    HostScript fixed = quickScript();
    fixed.allowPasswordChange = false;
    // With changes disallowed, the three-field line is refused, and the replacement script keeps
    // the original password.
    host.setScript(fixed);
    Client refused;
    QVERIFY(signOnReady(host, refused));
    refused.send("bob/pw/other\r");
    QVERIFY(refused.waitFor("INVALID"));
    QCOMPARE(host.script().password, QByteArray("pw"));
}

void TestTestHost::echoStatementsAndReplies()
{
    HostScript s = quickScript();
    // Each reply names a statement, its lines, and whether a prompt follows; "@asg,a X." still
    // gets the "@ASG" reply, so the match ignores case and text after the name.
    s.replies = {{"@ASG", {"READY", "FACILITY WARNING"}, true}, {"@NOPROMPT", {"DONE"}, false}};
    // Lines sent for any statement that no reply matches.
    s.unknownReply = {"*ERROR*"};
    TestHost host(s);
    QVERIFY(host.listen());
    // Counts statementReceived emissions, including the one for the empty line.
    QSignalSpy statements(&host, &TestHost::statementReceived);
    Client c;
    QVERIFY(loggedOn(host, c));

    struct Case {
        QList<QByteArray> pieces;
        QByteArray statement;
        QByteArray answer;
    };
    // The backspace case shows that the echo passes the raw byte while the recorded statement
    // drops the character before it: "@AB\bSG" is recorded as "@ASG". The empty line is still
    // recorded as a statement, with empty text.
    const QList<Case> cases = {
            {{"@as", "g,a X.", "\r"}, "@asg,a X.", "@asg,a X.\r\nREADY\r\nFACILITY WARNING\r\n>"}, // typed in pieces
            {{"@EOF\n"}, "@EOF", "@EOF\r\n>"},
            {{"@WHAT\r\n"}, "@WHAT", "@WHAT\r\n*ERROR*\r\n>"}, // CR LF is one line end
            {{"@NOPROMPT\r"}, "@NOPROMPT", "@NOPROMPT\r\nDONE\r\n"},
            {{"@AB", "\b", "SG\r"}, "@ASG", "@AB\bSG\r\nREADY\r\nFACILITY WARNING\r\n>"}, // backspace
            {{"\r"}, "", "\r\n>"},
    };
    // Each case notes the output size and statement count before sending, so neither wait can be
    // satisfied by an earlier case.
    for (const Case &k : cases) {
        const qsizetype from = c.data.size();
        const qsizetype before = host.statements(0).size();
        for (const QByteArray &p : k.pieces) {
            c.send(p);
            // Short pauses let the pieces arrive as separate reads, testing that the host
            // assembles one line across them.
            QTest::qWait(10);
        }
        QVERIFY2(host.waitForStatement(k.statement, 5000, 0, before), k.statement.constData());
        QVERIFY2(c.waitFor(k.answer, from), k.statement.constData());
        QTest::qWait(20);
        QCOMPARE(c.data.mid(from), k.answer);
        QCOMPARE(host.statements(0).last(), k.statement);
    }
    // Six cases give six signals; the first signal's first argument is the session index, 0 here.
    QCOMPARE(statements.size(), cases.size());
    QCOMPARE(statements.first().at(0).toInt(), 0);

    // Every byte the client sent is on record, negotiation answer included.
    QByteArray sent = kDoEcho + "bob/pw\r";
    // Rebuilds the byte stream the client wrote: negotiation answer, sign-on line, then each
    // case's pieces joined.
    for (const Case &k : cases)
        sent += k.pieces.join();
    // Waits for the last five bytes to reach the host before comparing the whole record.
    QVERIFY(host.waitForReceived(sent.right(5)));
    QCOMPARE(host.received(0), sent);
    // With a single connection, the record across all sessions equals session 0's.
    QCOMPARE(host.received(), sent);
}

void TestTestHost::handlersAndDialogues()
{
    HostScript s = quickScript();
    // A handler returns true to take over a statement; this one claims only lines starting with
    // "@QEDIT" and returns false for the rest, which then get ordinary handling.
    s.handlers.append([](HostSession &session, const QByteArray &statement) {
        if (!statement.startsWith("@QEDIT"))
            return false;
        session.sendLine("QEDIT 1R1");
        session.sendRaw("*");
        // While the dialogue is active every line goes to this callback; returning false ends it,
        // which is why EXIT sends its own prompt.
        session.enterDialogue([](HostSession &sess, const QByteArray &line) {
            if (line == "EXIT") {
                sess.sendLine("QEDIT terminated");
                sess.sendPrompt();
                return false;
            }
            sess.sendLine("GOT " + line);
            sess.sendRaw("*");
            return true;
        });
        return true;
    });
    TestHost host(s);
    QVERIFY(host.listen());
    Client c;
    QVERIFY(loggedOn(host, c));
    const qsizetype from = c.data.size();
    c.send("@QEDIT CONSOL\r");
    QVERIFY(c.waitFor("QEDIT 1R1\r\n*", from));
    c.send("p 140\r");
    QVERIFY(c.waitFor("GOT p 140\r\n*", from));
    QVERIFY(host.session(0)->inDialogue());
    c.send("EXIT\r");
    QVERIFY(c.waitFor("QEDIT terminated\r\n>", from));
    QVERIFY(!host.session(0)->inDialogue());
    c.send("@FREE X\r"); // ordinary handling again
    QVERIFY(c.waitFor("@FREE X\r\n>", from));
    // Lines typed in the dialogue are recorded as statements too, alongside those handled
    // normally.
    QCOMPARE(host.statements(0), (QByteArrayList{"@QEDIT CONSOL", "p 140", "EXIT", "@FREE X"}));
}

void TestTestHost::finSignsOff()
{
    TestHost host(quickScript());
    QVERIFY(host.listen());
    Client c;
    QVERIFY(loggedOn(host, c));
    qsizetype from = c.data.size();
    c.send("@FIN\r");
    // @FIN sends the inactive notice and a prompt, and returns the session to the SignOn phase.
    QVERIFY(c.waitFor("*TERMINAL INACTIVE*\r\n>", from));
    QCOMPARE(host.session(0)->phase(), HostSession::Phase::SignOn);
    from = c.data.size();
    // After sign-off, an empty line is answered with its echo and a prompt.
    c.send("\r");
    QVERIFY(c.waitFor("\r\n>", from));
    from = c.data.size();
    // Signing on again works within the same connection, with no new negotiation.
    c.send("bob/pw\r");
    QVERIFY(c.waitFor("*SESSION OPENED", from));
    QVERIFY(c.waitFor(">", from));
    QVERIFY(host.session(0)->isLoggedOn());
}

void TestTestHost::consoleColumns_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QByteArray>("expected");
    // Columns follow from the six-character run id: it fills 0 to 5, five spaces pad to column 11
    // where the six-character name starts, and after one more space the action word starts at 18,
    // e.g. "RUN001     PAYROL START".
    const QByteArray id = "RUN001", name = "PAYROL";
    QTest::newRow("whole start") << console::start(id, name) << 0 << QByteArray("RUN001     PAYROL START");
    QTest::newRow("start name") << console::start(id, name) << 11 << QByteArray("PAYROL START");
    // FIN is padded with spaces to five characters, the width of START.
    QTest::newRow("fin") << console::fin(id, name) << 18 << QByteArray("FIN  ");
    QTest::newRow("abort") << console::abortFin(id, name) << 18 << QByteArray("ABORT FIN");
    // A short name is padded to six characters, so "AB" is followed by five spaces before ERROR.
    QTest::newRow("error") << console::errorFin(id, "AB") << 11 << QByteArray("AB     ERROR FIN");
    QTest::newRow("fac error") << console::facErrorFin(id, name) << 18 << QByteArray("FAC ERROR FIN");
    // Names longer than six characters are cut, "LONGNAMES" becoming "LONGNA".
    QTest::newRow("long name cut") << console::start(id, "LONGNAMES") << 11 << QByteArray("LONGNA START");
    // The question digit sits at column 7, after the run id and one space, and three spaces bring
    // the name to column 11.
    QTest::newRow("question number") << console::question(id, '3', name, "ENTER FORMAT") << 7
                                     << QByteArray("3   PAYROL ENTER FORMAT");
    QTest::newRow("message") << console::userMessage(id, "USER1", "!S%\\OUT!") << 11
                             << QByteArray("*MSG TO USER1 !S%\\OUT!");
    QTest::newRow("clock") << console::clockLine(kClock) << 0 << QByteArray("DATE: 2011-03-04 TIME: 05:06:07");
    QTest::newRow("kxr") << console::abnormalPrompt(AbnormalPrompt::Kxr) << 0 << QByteArray("$KXR\x1b \x11..");
    QTest::newRow("rs esc") << console::abnormalPrompt(AbnormalPrompt::RsEscape) << 0 << QByteArray("\x1e\x1b");
}

void TestTestHost::consoleColumns()
{
    QFETCH(QByteArray, line);
    QFETCH(int, column);
    QFETCH(QByteArray, expected);
    // mid(column) checks both the field's position and everything after it.
    QCOMPARE(line.mid(column), expected);
}

void TestTestHost::conmonStream()
{
    HostScript s = quickScript();
    // Entries are sent 5 ms apart.
    s.conmonPaceMs = 5;
    s.conmon = {ConsoleEntry::clockLine(), ConsoleEntry::line(console::start("RUN001", "PAYROL")),
                ConsoleEntry::line(console::userMessage("RUN001", "BOB", "!S%\\OUT!"), 0),
                ConsoleEntry::line(console::fin("RUN001", "PAYROL"))};
    TestHost host(s);
    QVERIFY(host.listen());
    QSignalSpy started(&host, &TestHost::conmonStarted);
    Client c;
    QVERIFY(loggedOn(host, c));
    // Spies on the session, which exists only after logon, so the spy is created after loggedOn.
    QSignalSpy finished(host.session(0), &HostSession::conmonFinished);
    const qsizetype from = c.data.size();
    c.send("@CONMON\r");
    const QByteArray expected =
            "@CONMON\r\nCONMON - CONSOLE MONITOR ACTIVE\r\nDATE: 2011-03-04 TIME: 05:06:07\r\n"
            "RUN001     PAYROL START\r\nRUN001     *MSG TO BOB !S%\\OUT!\r\nRUN001     PAYROL FIN  \r\n";
    QVERIFY(c.waitFor(expected, from));
    // conmonFinished fires once the last entry has been sent, and the session stays in the Conmon
    // phase afterwards.
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(started.size(), 1);
    QCOMPARE(host.session(0)->phase(), HostSession::Phase::Conmon);

    // Typed lines are echoed and recorded, not answered.
    c.send("@@CONS T\r");
    QVERIFY(host.waitForStatement("@@CONS T"));
    QVERIFY(c.waitFor("@@CONS T\r\n", from));
    QTest::qWait(20);
    // No prompt follows the echo during CONMON: the data ends with the echoed line.
    QVERIFY(c.data.endsWith("@@CONS T\r\n"));

    // Stopping the monitor for session 0 sends the prompt that was held back.
    host.stopConmon(0);
    QVERIFY(c.waitFor("@@CONS T\r\n>", from));

    // A repeating stream keeps going.
    HostScript r = s;
    r.conmonRepeat = true;
    r.conmonPaceMs = 1;
    host.setScript(r);
    Client c2;
    QVERIFY(loggedOn(host, c2));
    c2.send("@CONMON\r");
    // With repeat on, the clock line and START follow the FIN line, so the list starts over.
    QVERIFY(c2.waitFor("PAYROL FIN  \r\nDATE: 2011-03-04 TIME: 05:06:07\r\nRUN001     PAYROL START"));
}

void TestTestHost::replayFilteredByInterval_data()
{
    QTest::addColumn<QByteArrayList>("statements");
    QTest::addColumn<QByteArray>("expected");
    // INTERVAL keeps timed entries from 04:30 through 05:06:07, so A0430, the 05:00 clock line and
    // A0500 appear while A0400 and A0600 do not; the untimed entry appears in every row.
    QTest::newRow("interval") << QByteArrayList{"@SLUT,L\n", "INTERVAL 110304,043000,110304,050607\n", "@EOF\n"}
                              << QByteArray("A0430\r\nDATE: 2011-03-04 TIME: 05:00:00\r\nA0500\r\nUNTIMED\r\n>");
    QTest::newRow("no interval")
            << QByteArrayList{"@SLUT,L\r", "@EOF\r"}
            << QByteArray("A0400\r\nA0430\r\nDATE: 2011-03-04 TIME: 05:00:00\r\nA0500\r\nUNTIMED\r\nA0600\r\n>");
    // An interval that fails to parse leaves the replay unfiltered.
    QTest::newRow("bad interval")
            << QByteArrayList{"@SLUT,L\n", "INTERVAL 11030X,043000\n", "@EOF\n"}
            << QByteArray("A0400\r\nA0430\r\nDATE: 2011-03-04 TIME: 05:00:00\r\nA0500\r\nUNTIMED\r\nA0600\r\n>");
    // An end before the start excludes every timed entry, leaving only the untimed one.
    QTest::newRow("to before from") << QByteArrayList{"@SLUT,L\n", "INTERVAL 110304,050000,110304,040000\n", "@EOF\n"}
                                    << QByteArray("UNTIMED\r\n>");
}

void TestTestHost::replayFilteredByInterval()
{
    QFETCH(QByteArrayList, statements);
    QFETCH(QByteArray, expected);
    // Builds times on the same day as the script's clock.
    const auto at = [](int h, int m) { return QDateTime(QDate(2011, 3, 4), QTime(h, m)); };
    HostScript s = quickScript();
    s.history = {ConsoleEntry::line("A0400", 0, at(4, 0)),
                 ConsoleEntry::line("A0430", 0, at(4, 30)),
                 ConsoleEntry::clockLine(0, at(5, 0)),
                 ConsoleEntry::line("A0500", 0, at(5, 0)),
                 ConsoleEntry::line("UNTIMED"),
                 ConsoleEntry::line("A0600", 0, at(6, 0))};
    TestHost host(s);
    QVERIFY(host.listen());
    Client c;
    QVERIFY(loggedOn(host, c));
    qsizetype from = 0;
    for (const QByteArray &st : statements) {
        from = c.data.size();
        c.send(st);
        // Waiting for a prompt after each statement keeps the steps in order; from ends at the
        // start of the @EOF step.
        QVERIFY(c.waitFor(">", from)); // each step gets its prompt
    }
    QVERIFY(c.waitFor(expected, from));
    QTest::qWait(20);
    QCOMPARE(c.data.mid(from + 6), expected); // after the "@EOF\r\n" echo
    // Only the "interval" row checks the stored bounds: 043000 gives 04:30 and 050607 gives
    // 05:06:07.
    if (QTest::currentDataTag() == QByteArray("interval")) {
        QCOMPARE(host.session(0)->intervalFrom(), at(4, 30));
        QCOMPARE(host.session(0)->intervalTo(), QDateTime(QDate(2011, 3, 4), QTime(5, 6, 7)));
    }
    // Outside the dialogue everything is ordinary again.
    from = c.data.size();
    c.send("@$*$.FREEM\r");
    // This statement gets a fixed completion line before its prompt.
    QVERIFY(c.waitFor("@$*$.FREEM\r\nFREEM COMPLETE\r\n>", from));
}

void TestTestHost::warningsOnDemandAndByTiming()
{
    HostScript s = quickScript();
    // With a 100 ms setting, the warning arrives without being asked for.
    s.timeoutWarningAfterMs = 100;
    TestHost host(s);
    QVERIFY(host.listen());
    Client c;
    QVERIFY(loggedOn(host, c));
    QVERIFY(c.waitFor("*TIMEOUT WARNING*"));

    // script() is changed in place before the next connection; that session's warnings below are
    // sent on demand.
    host.script().timeoutWarningAfterMs = 0;
    Client quiet;
    QVERIFY(loggedOn(host, quiet));
    qsizetype from = quiet.data.size();
    // The index argument picks session 1, the second connection.
    host.sendTimeoutWarning(1);
    QVERIFY(quiet.waitFor("*TIMEOUT WARNING* SESSION WILL BE TERMINATED IN 2 MINUTES\r\n", from));
    host.sendAbnormal(AbnormalPrompt::AutoRecovery, 1);
    QVERIFY(quiet.waitFor("Do you want auto recovery? (Y/N)", from));
    host.sendAbnormal(AbnormalPrompt::Redirected, 1);
    QVERIFY(quiet.waitFor("RE-DIRECTED VIA SQ KEYIN\r\n", from));
    host.sendClockLine(1);
    QVERIFY(quiet.waitFor("DATE: 2011-03-04 TIME: 05:06:07\r\n", from));

    // sendToAll reaches every open connection.
    host.sendToAll("HELLO ALL\r\n");
    QVERIFY(c.waitFor("HELLO ALL"));
    QVERIFY(quiet.waitFor("HELLO ALL"));
    // Two connections are open before the disconnect; afterwards openConnectionCount drops to 1
    // while connectionCount still counts both.
    QCOMPARE(host.openConnectionCount(), 2);
    c.socket.disconnectFromHost();
    QVERIFY(host.waitForClosed(0));
    QCOMPARE(host.openConnectionCount(), 1);
    QCOMPARE(host.connectionCount(), 2);
}

void TestTestHost::burstIsExactAndEndsOnLine()
{
    TestHost host(quickScript());
    QVERIFY(host.listen());
    Client c;
    QVERIFY(loggedOn(host, c));
    const qsizetype start = c.data.size();
    // 3 * 64 KiB + 1234 = 197842 bytes, not a multiple of 64 KiB, so the exact size check covers a
    // final partial piece.
    const qint64 bytes = 3 * 64 * 1024 + 1234;
    host.sendBurst(bytes, 0);
    // Waits on the host side first, then on the client for start + bytes.
    QVERIFY(host.waitForBurstFinished(0));
    QVERIFY(c.waitForBytes(start + bytes));
    QTest::qWait(20);
    const QByteArray burst = c.data.mid(start);
    QCOMPARE(burst.size(), bytes);
    QVERIFY(burst.endsWith("\r\n"));
    QVERIFY(burst.contains(" START\r\n"));
    QVERIFY(burst.contains("DATE: "));
    // The burst contains START and clock lines and no 0xFF byte.
    QVERIFY(!burst.contains('\xff'));
}

void TestTestHost::burstOnConnectThenClose()
{
    // Default script, not quickScript: the burst goes out on connect with no sign-on, and the host
    // closes the connection when it is done.
    HostScript s;
    s.burstOnConnect = 100000;
    s.closeAfterBurst = true;
    TestHost host(s);
    QVERIFY(host.listen());
    Client c;
    QVERIFY(c.connectTo(host.serverAddress(), host.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(c.socket.state(), QAbstractSocket::UnconnectedState, 10000);
    // Reads anything still buffered after the state change, so the count includes the last bytes.
    c.data += c.socket.readAll();
    QCOMPARE(c.data.size(), 100000);
    QVERIFY(c.data.endsWith("\r\n"));
}

void TestTestHost::steadyStream()
{
    // From connect, by count, with a question dropped in before a given line; no sign-on first.
    HostScript s = quickScript();
    s.streamStart = HostScript::StreamStart::OnConnect;
    s.streamPaceMs = 1;
    s.streamCount = 40;
    // The injected text is the user-id question, so the line sent after the stream is read as a
    // logon.
    s.streamInject = s.userIdQuestion;
    s.streamInjectAtLine = 25;
    TestHost host(s);
    QVERIFY(host.listen());
    Client c;
    QVERIFY(c.connectTo(host.serverAddress(), host.serverPort()));
    QVERIFY(host.waitForStreamFinished(0, 10000));
    HostSession *h = host.session(0);
    QByteArray expected;
    for (int n = 1; n <= 40; ++n)
        expected += (n == 25 ? s.userIdQuestion : QByteArray()) + console::streamLine(n) + "\r\n";
    QVERIFY(c.waitFor(expected));
    // With OnConnect the client receives only these lines, with nothing before them.
    QCOMPARE(c.data, expected);
    QCOMPARE(h->streamLinesSent(), 40);
    QCOMPARE(h->injectedBeforeLine(), 25);
    // The recorded times are in order: stream start, injection, stream end.
    QVERIFY(h->streamStartedAt() >= 0);
    QVERIFY(h->injectedAt() >= h->streamStartedAt());
    QVERIFY(h->streamEndedAt() >= h->injectedAt());
    QVERIFY(!h->streamRunning());
    // The answer is a logon, recorded with the time it was read.
    c.send("bob/pw\r");
    QVERIFY(host.waitForLogon(5000, 0));
    QCOMPARE(h->timedLines().size(), 1);
    QCOMPARE(h->timedLines().first().text, QByteArray("bob/pw"));
    // The logon line was read after the stream ended.
    QVERIFY(h->timedLines().first().atMs >= h->streamEndedAt());

    // From logon, by duration, stamped: the line count follows the schedule, not the timer's luck.
    HostScript t = quickScript();
    t.streamStart = HostScript::StreamStart::OnLogon;
    t.streamPaceMs = 2;
    // 101 ms at a 2 ms pace gives 51 lines, one at each 2 ms step from 0 through 100, whatever the
    // timer actually delivered.
    t.streamDurationMs = 101;
    t.streamStamps = true;
    host.setScript(t);
    Client c2;
    // Read before connecting, so every stamp must be at or after it.
    const qint64 before = console::monotonicUs();
    QVERIFY(loggedOn(host, c2));
    QVERIFY(host.waitForStreamFinished(1, 10000));
    QCOMPARE(host.session(1)->streamLinesSent(), 51);
    QTRY_VERIFY(c2.data.contains("STREAM 000051") && c2.data.endsWith(" STEADY CONSOLE OUTPUT\r\n"));
    // The stream follows the first prompt; +3 skips its CR LF and ">".
    const QByteArray afterPrompt = c2.data.mid(c2.data.indexOf("\r\n>") + 3);
    // chopped(2) drops the final CR LF, so splitting on LF gives exactly 51 lines, each still
    // ending in CR.
    const QByteArrayList lines = afterPrompt.chopped(2).split('\n');
    QCOMPARE(lines.size(), 51);
    qint64 previous = before;
    for (int i = 0; i < lines.size(); ++i) {
        QCOMPARE(console::streamNumber(lines.at(i)), i + 1);
        const qint64 stamp = console::streamStamp(lines.at(i));
        // Stamps never decrease, and after the loop the last one must not exceed the current
        // monotonic time.
        QVERIFY(stamp >= previous);
        previous = stamp;
    }
    QVERIFY(previous <= console::monotonicUs());

    // Found behind a terminal's prefix or joined text; a partial line has none.
    const QByteArray line = console::streamLine(7, true);
    // A number is still found after a prefix and joined text, as a terminal may show it.
    QCOMPARE(console::streamNumber(" 05:06:07 Enter user-id/password:" + line), 7);
    // Removing the last character makes the line partial, and both the number and the stamp come
    // back as -1.
    QCOMPARE(console::streamNumber(line.left(line.size() - 1)), -1);
    QCOMPARE(console::streamStamp(line.left(line.size() - 1)), -1);
    // An unstamped line has no stamp, yet its number is still read.
    QCOMPARE(console::streamStamp(console::streamLine(7)), -1);
    QCOMPARE(console::streamNumber(console::streamLine(7)), 7);
    // A long stream outgrows six digits (a ten-minute soak sends millions of lines).
    QCOMPARE(console::streamNumber(console::streamLine(2736277, true)), 2736277);
    QVERIFY(console::streamStamp(console::streamLine(2736277, true)) > 0);
}

void TestTestHost::severalHostsOnLoopbackAddresses()
{
    TestHost a(quickScript()), b(quickScript());
    // Skipped where the extra loopback address cannot be bound.
    if (!a.listen(QHostAddress(QStringLiteral("127.0.0.2"))))
        QSKIP("127.0.0.2 is not routed to this machine");
    // Same port on another address: the hosts are told apart by address alone.
    QVERIFY2(b.listen(QHostAddress(QStringLiteral("127.0.0.3")), a.serverPort()), qPrintable(b.errorString()));
    Client ca, cb;
    QVERIFY(loggedOn(a, ca));
    QVERIFY(loggedOn(b, cb));
    QCOMPARE(ca.socket.peerAddress(), QHostAddress(QStringLiteral("127.0.0.2")));
    QCOMPARE(cb.socket.peerAddress(), QHostAddress(QStringLiteral("127.0.0.3")));
    cb.send("@ONLY B\r");
    QVERIFY(b.waitForStatement("@ONLY B"));
    QCOMPARE(a.connectionCount(), 1);
    QCOMPARE(b.connectionCount(), 1);
    // The first host saw only its own connection and none of the second host's statements.
    QVERIFY(a.statements().isEmpty());
}

void TestTestHost::programListensAndServes()
{
    // Resolved through the test support helper; the test is skipped when the program is absent.
    const QString program = tolvek::test::builtProgram(QStringLiteral("tools/testhost/tolvek-testhost"));
    if (!QFileInfo::exists(program))
        QSKIP("tolvek-testhost not built");
    QProcess p;
    // Port 0 lets the system pick a free port, which the program reports on its first output line.
    p.start(program,
            {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--scenario"),
             QStringLiteral("demo"), QStringLiteral("--user"), QStringLiteral("ann"), QStringLiteral("--password"),
             QStringLiteral("pw"), QStringLiteral("--pace"), QStringLiteral("1")});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(p.canReadLine(), 10000);
    const QByteArray ready = p.readLine().trimmed();
    QVERIFY2(ready.startsWith("listening on 127.0.0.1:"), ready.constData());
    // The port is the text after the last colon of that line.
    const quint16 port = quint16(ready.mid(ready.lastIndexOf(':') + 1).toUInt());
    QVERIFY(port != 0);

    Client c;
    QVERIFY(c.connectTo(QHostAddress::LocalHost, port));
    QVERIFY(c.waitFor(kWillEcho));
    c.send(kDoEcho);
    QVERIFY(c.waitFor("user-id"));
    c.send("ann/pw\r");
    QVERIFY(c.waitFor("\r\n>"));
    c.send("@CONMON\r");
    QVERIFY(c.waitFor(" START\r\n"));
    QVERIFY(c.waitFor("*MSG TO ANN "));
    QVERIFY(c.waitFor("ERROR FIN\r\n"));
    // kill ends the server, and waitForFinished reaps it before the next run.
    p.kill();
    p.waitForFinished();

    // A steady stream from connect with a text dropped in.
    QProcess streaming;
    streaming.start(program,
                    {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--scenario"),
                     QStringLiteral("standard"), QStringLiteral("--stream-ms"), QStringLiteral("1"),
                     QStringLiteral("--stream-from"), QStringLiteral("connect"), QStringLiteral("--stream-lines"),
                     QStringLiteral("3"), QStringLiteral("--inject-at"), QStringLiteral("1"),
                     QStringLiteral("--inject"), QStringLiteral("ASKED:")});
    QVERIFY(streaming.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(streaming.canReadLine(), 10000);
    const QByteArray streamReady = streaming.readLine().trimmed();
    Client s;
    // Port found the same way as above.
    QVERIFY(s.connectTo(QHostAddress::LocalHost, quint16(streamReady.mid(streamReady.lastIndexOf(':') + 1).toUInt())));
    const QByteArray expected =
            console::streamLine(1) + "\r\nASKED:" + console::streamLine(2) + "\r\n" + console::streamLine(3) + "\r\n";
    QVERIFY(s.waitFor(expected));
    QCOMPARE(s.data, expected);
    streaming.kill();
    streaming.waitForFinished();

    QProcess bad;
    bad.start(program, {QStringLiteral("--listen"), QStringLiteral("nowhere")});
    QVERIFY(bad.waitForFinished(10000));
    // An unusable --listen value makes the program exit with code 2.
    QCOMPARE(bad.exitCode(), 2);
}

// "@QEDIT CONSOL" in a statement session and during CONMON: the listing with the message
// number where the terminal reads it, then QEDIT answers every line with the prompt.
void TestTestHost::qeditListsConsoleMessages()
{
    HostScript s = quickScript();
    // Each message holds a number, a key and a text; the first is listed with its number
    // zero-padded to five digits, "00043".
    s.qeditMessages = {{43, "TRP*K0003", "LEDGER NEEDS OPERATOR"}, {7, "OPR*K0007", "TAPE MOUNTED"}};
    TestHost host(s);
    QVERIFY(host.listen());
    Client c;
    QVERIFY(loggedOn(host, c));
    qsizetype from = c.data.size();
    c.send("@QEDIT CONSOL\r");
    const QByteArray first = console::qeditLine(s.qeditMessages.at(0));
    const QByteArray listing = "@QEDIT CONSOL\r\n" + first + "\r\n" + console::qeditLine(s.qeditMessages.at(1))
            + "\r\nQEDIT terminated\r\n>";
    QVERIFY(c.waitFor(listing, from));
    // The listing line starts with byte 0x0F and a space, then CONSOL, two spaces and the padded
    // number.
    QCOMPARE(first, QByteArray("\x0f CONSOL  00043 TRP*K0003 LEDGER NEEDS OPERATOR"));
    // As the terminal stores it: a ten-character stamp, 0x0F shown as "{ f}".
    const QByteArray stored = "~12:00:00 " + QByteArray(first).replace('\x0f', "{ f}");
    // Offset 23 follows from the stored form: 10 stamp characters, 4 for "{ f}", then 9 for "
    // CONSOL  ".
    QCOMPARE(stored.mid(23, 5), QByteArray("00043"));
    // Even after the listing and its "QEDIT terminated" line, the session is still in QEDIT.
    QVERIFY(host.session(0)->inQedit());

    // Each line, the empty one included, is answered with its echo and a prompt.
    for (const QByteArray &line :
         {QByteArray("00043"), QByteArray("p 140"), QByteArray("@COPY,I $QEDIT$.,K0003 "), QByteArray()}) {
        from = c.data.size();
        c.send(line + "\r");
        QVERIFY(c.waitFor(line + "\r\n>", from));
    }
    from = c.data.size();
    c.send("@QEDIT CONSOL\r");
    QVERIFY(c.waitFor(listing, from));
    c.send("EXIT\r");
    // EXIT, unlike the other lines, ends QEDIT.
    QVERIFY(c.waitFor("EXIT\r\nQEDIT terminated\r\n>", from));
    QVERIFY(!host.session(0)->inQedit());
    c.send("@FREE X\r"); // ordinary handling again
    QVERIFY(host.waitForStatement("@FREE X"));
    QCOMPARE(host.qeditLines(0),
             (QByteArrayList{"@QEDIT CONSOL", "00043", "p 140", "@COPY,I $QEDIT$.,K0003 ", "", "@QEDIT CONSOL",
                             "EXIT"}));
    // Two listings, one per "@QEDIT CONSOL".
    QCOMPARE(host.session(0)->qeditListings(), 2);

    // During CONMON, with nothing to list; QEDIT prompts although the stream's session does not.
    host.script().qeditMessages.clear();
    Client m;
    QVERIFY(loggedOn(host, m));
    m.send("@CONMON\r");
    QVERIFY(m.waitFor("CONMON - CONSOLE MONITOR ACTIVE\r\n"));
    from = m.data.size();
    m.send("@QEDIT CONSOL\r");
    // With nothing to list, the answer is "No Files" followed by a prompt.
    QVERIFY(m.waitFor("@QEDIT CONSOL\r\nNo Files\r\n>", from));
    m.send("00001\r");
    QVERIFY(m.waitFor("00001\r\n>", from));
    QCOMPARE(host.qeditLines(1), (QByteArrayList{"@QEDIT CONSOL", "00001"}));
    // QEDIT handled inside CONMON leaves the phase at Conmon.
    QCOMPARE(host.session(1)->phase(), HostSession::Phase::Conmon);

    // Switched off, "@QEDIT" is an ordinary statement.
    host.script().qeditConsol = false;
    Client o;
    QVERIFY(loggedOn(host, o));
    from = o.data.size();
    o.send("@QEDIT CONSOL\r");
    QVERIFY(o.waitFor("@QEDIT CONSOL\r\n>", from));
    QVERIFY(!host.session(2)->inQedit());
    QVERIFY(host.qeditLines(2).isEmpty());
}

QTEST_GUILESS_MAIN(TestTestHost)
#include "test_testhost.moc"
