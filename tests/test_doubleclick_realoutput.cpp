// Double-click and command recall on output that came the way the host sends it:
// through a logged-on test host and the session's receive path, with time stamps
// on and off and lines split across reads. Covers the element reference of a
// listing (form feed stored in its shown form), the Action dialog on highlighted
// and console lines, and host text sent again exactly as it stands.
#include "TestHost.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "automation/ActionModel.h"
#include "input/Macros.h"
#include "platform/Clipboard.h"
#include "platform/Profile.h"
#include "platform/ProgramLauncher.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QtTest>

using namespace tolvek;
using namespace tolvek::testhost;

// Each test logs on by itself through logOn, so init only installs the recorders that later checks
// read: m_port collects messages and prompts, m_launcher collects program launches.
class TestDoubleClickRealOutput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void elementReferenceFromAListing_data();
    void elementReferenceFromAListing();
    void actionDialogPicksTheNameFromTheText_data();
    void actionDialogPicksTheNameFromTheText();
    void hostLineIsSentAgainLiterally_data();
    void hostLineIsSentAgainLiterally();
    void recalledLineIsTypedLiterally_data();
    void recalledLineIsTypedLiterally();
    void pasteStillExpands();

private:
    // Starts the test host, connects the session to it, answers the user-id prompt and waits for
    // the '>' prompt; every other helper needs m_view and m_host from here.
    void logOn(bool stamps);
    // Host output through the connection; split = each piece in a read of its own.
    void hostSends(const QByteArrayList &pieces);
    int lineContaining(const QByteArray &text) const;
    // The newest stored line, which is where the prompt and anything still being written sit.
    QByteArray currentLine() const { return m_view->lines().at(m_view->lastLine()); }
    // What the host got from `from` on, once `needle` arrived.
    QByteArray receivedAfter(qsizetype from, const QByteArray &needle);

    std::unique_ptr<test::TempSettings> m_settings;
    RecordingUserPort m_port;
    RecordingLauncher m_launcher;
    std::unique_ptr<TestHost> m_host;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<Session> m_view;
    // Started only at the end of logOn; when it fires, RequestQuit makes pending waits give up,
    // and cleanup then fails the test.
    QTimer m_watchdog;
};

void TestDoubleClickRealOutput::init()
{
    // A prompt that never comes would hang a wait: give up as the application would on quitting.
    m_watchdog.setSingleShot(true);
    // 20000 ms, well above the 5000 ms the host waits in receivedAfter use.
    m_watchdog.setInterval(20000);
    m_watchdog.callOnTimeout([] { Automation::RequestQuit(); });
    m_settings = std::make_unique<test::TempSettings>();
    // Fresh recorders for each test, so records from an earlier test never reach this test's
    // checks.
    m_port = RecordingUserPort();
    m_launcher = RecordingLauncher();
    UserPort::install(&m_port);
    ProgramLauncher::install(&m_launcher);
}

void TestDoubleClickRealOutput::cleanup()
{
    // Stopped before the check so it cannot fire during teardown and mark a quit that belongs to
    // no wait.
    m_watchdog.stop();
    QVERIFY2(!Automation::AppQuitting(), "a wait for a prompt never ended");
    // Clears the quit flag so the next test's waits are not ended at once.
    Automation::ResetQuit();
    // The session holds a reference to the application, so it goes first; the recorders are
    // uninstalled only after everything that could call them is gone.
    m_view.reset();
    m_app.reset();
    m_host.reset();
    ProgramLauncher::install(nullptr);
    UserPort::install(nullptr);
    m_settings.reset();
}

void TestDoubleClickRealOutput::logOn(bool stamps)
{
    m_host = std::make_unique<TestHost>(HostScript::nonEchoing());
    QVERIFY(m_host->listen(QHostAddress::LocalHost));
    m_app = std::make_unique<Application>();
    // Set before the session is made and connected: the address is only known once the host
    // listens and reports its port.
    m_app->m_nextHost = "127.0.0.1:" + QByteArray::number(m_host->serverPort());
    m_view = std::make_unique<Session>(*m_app);
    // Timers run at a hundredth of their interval, which keeps the QTRY waits short.
    SessionTestAccess::timers(*m_view).setScale(0.01);
    SessionTestAccess::options(*m_view).m_interval2 = 1;
    SessionTestAccess::options(*m_view).m_filterOn = 0;
    // Decides the stored prefix the tests check: 10 characters with stamps, 1 without.
    SessionTestAccess::options(*m_view).m_timeStamp = stamps ? 1 : 0;
    // Lines matching these patterns are stored highlighted, with '*' as their first character,
    // which the Action dialog test checks for the ERROR rows.
    m_app->m_lineFilters.setHighlight1("ERROR%;");
    m_app->m_lineFilters.setHighlight2("GOOD RESULT%;");
    m_view->OnInitialUpdate();
    SessionTestAccess::conn(*m_view).ConnectToHost();
    // QTRY_VERIFY polls until the host's prompt shows or its timeout ends.
    QTRY_VERIFY(currentLine().contains("user-id"));
    m_view->TypeText("USER1/SECRET\r");
    QVERIFY(m_host->waitForLogon());
    QTRY_VERIFY(currentLine().endsWith('>'));
    // Set only after logon, so the resend tests can check that neither the user id nor the
    // password from this logon text goes out or appears on screen.
    m_app->m_startArg = "USER1/SECRET";
    // The logon above is bounded by the QTRY timeouts; the watchdog covers only the test body.
    m_watchdog.start();
}

void TestDoubleClickRealOutput::hostSends(const QByteArrayList &pieces)
{
    for (const QByteArray &piece : pieces) {
        // The wait ends when a new line appears or the current line changes, so a piece without a
        // line break still counts; a piece that changes nothing on screen makes the wait time out
        // and fails the test.
        const int lines = m_view->lastLine();
        const QByteArray before = currentLine();
        m_host->send(piece);
        // The next piece only after this one was shown: a read of its own.
        QTRY_VERIFY(m_view->lastLine() != lines || currentLine() != before);
    }
}

int TestDoubleClickRealOutput::lineContaining(const QByteArray &text) const
{
    for (int i = m_view->lastLine(); i >= 0; --i) {
        if (m_view->lines().at(i).contains(text))
            return i;
    }
    return -1;
}

QByteArray TestDoubleClickRealOutput::receivedAfter(qsizetype from, const QByteArray &needle)
{
    // Waits for needle in what the host got past offset from; the sentinel text makes a failed
    // QCOMPARE show that nothing arrived instead of an empty array.
    if (!m_host->waitForReceived(needle, 5000, -1, from))
        return "<nothing arrived>";
    QTest::qWait(50); // anything sent after it would show too
    // Returns everything past from, not just up to the needle, so any extra byte, such as a
    // carriage return, makes the comparison fail.
    return m_host->received().mid(from);
}

// ---- element reference

void TestDoubleClickRealOutput::elementReferenceFromAListing_data()
{
    QTest::addColumn<bool>("stamps");
    QTest::addColumn<QByteArrayList>("pieces");
    // The listing's text: form feed and "TOC", the qualifier line, then entries with
    // the element from the fourth character and the version after a blank.
    auto entry = [](const QByteArray &element, const QByteArray &version) {
        // Three blanks, the element padded to 16, then the version, so with a 1-character prefix
        // the element starts at stored column 4 and the version at column 20; the line is padded
        // to 60 and ends with X.
        return ("   " + element.leftJustified(16, ' ') + version).leftJustified(60, ' ') + "X\r\n";
    };
    // The leading line break puts the listing on a line of its own after the prompt.
    const QByteArray listing = "\r\n\fTOC   LISTING\r\nQUAL*SRC.\r\n" + entry("PROG1", "V2") + entry("PROG2", "");
    for (bool stamps : {true, false}) {
        const QByteArray s = stamps ? " stamps on" : " stamps off";
        QTest::newRow(("one read," + s).constData()) << stamps << QByteArrayList{listing};
        // The form feed alone at the end of a read, the entry cut in its element.
        const qsizetype ff = listing.indexOf('\f') + 1;
        const qsizetype cut = listing.indexOf("PROG1") + 2;
        QTest::newRow(("split reads," + s).constData())
                << stamps << QByteArrayList{listing.left(ff), listing.mid(ff, cut - ff), listing.mid(cut)};
    }
}

void TestDoubleClickRealOutput::elementReferenceFromAListing()
{
    QFETCH(bool, stamps);
    QFETCH(QByteArrayList, pieces);
    logOn(stamps);
    hostSends(pieces);
    const int toc = lineContaining("TOC   LISTING");
    // Greater than zero because the logon lines come before the listing.
    QVERIFY(toc > 0);
    // The form feed is stored in its shown form, right before "TOC".
    QVERIFY(m_view->lines().at(toc).contains("{ c}TOC "));
    const int prog1 = lineContaining("PROG1"), prog2 = lineContaining("PROG2");
    // The qualifier line sits between TOC and PROG1, so each line break makes exactly one stored
    // line even when a read splits the line.
    QCOMPARE(prog1, toc + 2);
    QCOMPARE(prog2, toc + 3);
    // Every line from TOC to PROG2 has the same prefix whatever the reads were: " 12:00:00 " is 10
    // characters, without stamps one.
    for (int i = toc; i <= prog2; ++i)
        QCOMPARE(OutputPipeline::PrefixLength(m_view->lines().at(i)), stamps ? 10 : 1);

    qsizetype before = m_host->received().size();
    // Column 20 is in stored-line coordinates: without stamps it falls on the version V2, with
    // stamps (prefix 10, element at 13 to 17) on the blanks after the element; both give the same
    // reference.
    SessionTestAccess::tools(*m_view).OnLButtonDblClk(prog1, 20);
    // Qualifier line, element, slash and version, with no carriage return: the reference is typed,
    // not submitted.
    QCOMPARE(receivedAfter(before, "PROG1"), QByteArray("QUAL*SRC.PROG1/V2"));
    // Without a version: qualifier and element only.
    m_view->TypeText("\r");
    QVERIFY(m_host->waitForStatement("QUAL*SRC.PROG1/V2"));
    QTRY_VERIFY(currentLine().endsWith('>'));
    before = m_host->received().size();
    SessionTestAccess::tools(*m_view).OnLButtonDblClk(prog2, 20);
    QCOMPARE(receivedAfter(before, "PROG2"), QByteArray("QUAL*SRC.PROG2"));
    QVERIFY(m_port.messages.isEmpty());

    // A command line between the entry and the listing: no reference, the line is explained.
    m_view->TypeText("\r");
    QTRY_VERIFY(currentLine().endsWith('>'));
    // The same entry shape as the lambda above, now after a command line instead of the listing.
    hostSends({"\r\n" + ("   " + QByteArray("PROG3").leftJustified(16, ' ') + "V1").leftJustified(60, ' ') + "X\r\n"});
    before = m_host->received().size();
    SessionTestAccess::tools(*m_view).OnLButtonDblClk(lineContaining("PROG3"), 20);
    // Gives any send time to arrive before checking that nothing was sent.
    QTest::qWait(50);
    QCOMPARE(m_host->received().mid(before), QByteArray());
    // Exactly one message: the line's explanation.
    QCOMPARE(m_port.messages.size(), 1);
}

// ---- Action dialog

void TestDoubleClickRealOutput::actionDialogPicksTheNameFromTheText_data()
{
    QTest::addColumn<bool>("stamps");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("clickOn");
    QTest::addColumn<bool>("warning");
    // file is what the dialog shows; hostFile and member are what OnOK saves to the profile.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("hostFile");
    QTest::addColumn<QByteArray>("member");
    for (bool stamps : {true, false}) {
        const QByteArray s = stamps ? ", stamps on" : ", stamps off";
        QTest::newRow(("warning line, click on the name" + s).constData())
                << stamps << QByteArray("ERROR OPENING QUAL*SRC.ELT1\r\n") << QByteArray("QUAL") << true
                << QByteArray("QUAL*SRC.ELT1") << QByteArray("QUAL*SRC") << QByteArray("ELT1");
        // OPENING gets an explanation in the test below, so this row checks that a click on an
        // explained word still opens the dialog.
        QTest::newRow(("warning line, click on an explained word" + s).constData())
                << stamps << QByteArray("ERROR OPENING QUAL*SRC.ELT1\r\n") << QByteArray("OPENING") << true
                << QByteArray("QUAL*SRC.ELT1") << QByteArray("QUAL*SRC") << QByteArray("ELT1");
        QTest::newRow(("warning line, click on a blank" + s).constData())
                << stamps << QByteArray("ERROR OPENING QUAL*SRC.ELT1\r\n") << QByteArray(" QUAL") << true
                << QByteArray("QUAL*SRC.ELT1") << QByteArray("QUAL*SRC") << QByteArray("ELT1");
        QTest::newRow(("warning line with a created marker" + s).constData())
                << stamps << QByteArray("** ERROR Q1*F.E-3 CREATED\r\n") << QByteArray("Q1") << true
                << QByteArray("Q1*F.E-3") << QByteArray("Q1*F") << QByteArray("E-3");
        // A console line starts with \x0f and is not highlighted; its host file is fixed and the
        // member is the whole name.
        QTest::newRow(("console message, split read" + s).constData())
                << stamps << QByteArray("\x0f 0042 OPS QUAL*SRC.ELT1 DONE\r\n") << QByteArray("QUAL") << false
                << QByteArray("QUAL*SRC.ELT1") << QByteArray("QEDIT*CONSOL") << QByteArray("QUAL*SRC.ELT1");
    }
}

void TestDoubleClickRealOutput::actionDialogPicksTheNameFromTheText()
{
    QFETCH(bool, stamps);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, clickOn);
    QFETCH(bool, warning);
    logOn(stamps);
    // Gives OPENING an explanation.
    m_app->m_codes.insert("OPENING", "Opening a file");
    SessionTestAccess::conn(*m_view).m_host = "host1";
    QList<ActionModel> opened;
    // Builds the model as the dialog would and fills it with OnInitDialog, so m_file is the name
    // the dialog would show.
    connect(m_view.get(), &Session::actionRequested, this, [&](const QByteArray &host, const QByteArray &line) {
        ActionModel a;
        a.m_host = host;
        a.m_line = line;
        a.OnInitDialog();
        opened.append(a);
    });
    // The line arrives in two reads, cut inside the file name.
    const qsizetype cut = output.indexOf('*', 3) + 2;
    hostSends({"\r\n" + output.left(cut), output.mid(cut)});
    // Trimmed so the " QUAL" row finds its line by name.
    const int at = lineContaining(clickOn.trimmed());
    // Below the newest line: the line was finished and something came after it.
    QVERIFY(at > 0 && at < m_view->lastLine());
    const QByteArray stored = m_view->lines().at(at);
    QCOMPARE(stored.at(0) == '*', warning);
    QCOMPARE(OutputPipeline::PrefixLength(stored), stamps ? 10 : 1);
    if (output.startsWith('\x0f'))
        QVERIFY(stored.contains("{ f} 0042"));

    // The click column is where clickOn starts in the stored line; for " QUAL" that is the blank
    // before the name.
    SessionTestAccess::tools(*m_view).OnLButtonDblClk(at, int(stored.indexOf(clickOn)));
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.front().m_host, QByteArray("host1"));
    QVERIFY(opened.front().m_line.endsWith(stored));
    QTEST(opened.front().m_file, "file");
    // OnOK saves to the SaveHost section; the "absent" default makes a missing key fail the QTEST
    // instead of matching an empty value.
    QVERIFY(opened.front().OnOK());
    QTEST(Profile::getString("ravelin.ini", "SaveHost", "m_strHostFile", "absent"), "hostFile");
    QTEST(Profile::getString("ravelin.ini", "SaveHost", "m_strMember", "absent"), "member");
    QCOMPARE(m_launcher.calls.size(), 1);
    QVERIFY(m_port.messages.isEmpty());
}

// ---- host text sent again

void TestDoubleClickRealOutput::hostLineIsSentAgainLiterally_data()
{
    QTest::addColumn<bool>("stamps");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("sent");
    for (bool stamps : {true, false}) {
        const QByteArray s = stamps ? ", stamps on" : ", stamps off";
        // Expected text is everything after the '>', its leading blank included, with the codes as
        // written.
        QTest::newRow(("console key-in with the password code" + s).constData())
                << stamps << QByteArray("RESEND> @@CONS MSG OPS ACK PW=$PASSWORD$\r\n")
                << QByteArray(" @@CONS MSG OPS ACK PW=$PASSWORD$");
        QTest::newRow(("prompt and password code" + s).constData())
                << stamps << QByteArray("TEXT >$PASSWORD$ here\r\n") << QByteArray("$PASSWORD$ here");
        QTest::newRow(("user id, hex code, written line break, parameter" + s).constData())
                << stamps << QByteArray(">@ADD $USERID$ $0X41$\\n[FILE]\r\n")
                << QByteArray("@ADD $USERID$ $0X41$\\n[FILE]");
        // On a highlighted line the expected text keeps three trailing blanks, and the comparison
        // is exact.
        QTest::newRow(("highlighted line" + s).constData())
                << stamps << QByteArray("ERROR >@@CONS PW=$PASSWORD$\r\n") << QByteArray("@@CONS PW=$PASSWORD$   ");
    }
}

void TestDoubleClickRealOutput::hostLineIsSentAgainLiterally()
{
    QFETCH(bool, stamps);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, sent);
    logOn(stamps);
    const QByteArray body = output.left(output.size() - 2);
    // Split at the middle: "TEXT >$PASSWORD$ here\r\n" is 23 bytes, so the first read is "TEXT
    // >$PASS", cut inside the code.
    hostSends({"\r\n" + output.left(output.size() / 2), output.mid(output.size() / 2)});
    // The last 8 characters of the body, here "RD$ here", find the line without matching the logon
    // lines.
    const int at = lineContaining(body.right(8));
    QVERIFY(at > 0 && at < m_view->lastLine());
    // Only lines shown after this point are scanned below.
    const int shownBefore = m_view->lastLine();

    const qsizetype before = m_host->received().size();
    // Column 1 is inside the time stamp when stamps are on, so the click need not be on the text.
    SessionTestAccess::tools(*m_view).OnLButtonDblClk(at, 1);
    // The received text must equal sent exactly: codes unexpanded, nothing added, no carriage
    // return.
    QCOMPARE(receivedAfter(before, sent.trimmed().right(6)), sent);
    // Nothing expanded, nothing asked, and the password is on no screen line.
    QVERIFY(m_port.prompts.isEmpty());
    QVERIFY(!m_host->received().mid(before).contains("SECRET"));
    QVERIFY(!m_host->received().mid(before).contains("USER1"));
    for (int i = shownBefore; i <= m_view->lastLine(); ++i)
        QVERIFY2(!m_view->lines().at(i).contains("SECRET"), m_view->lines().at(i).constData());
    QVERIFY(currentLine().endsWith(sent));
    // After sending, no line is left selected.
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, -1);
}

void TestDoubleClickRealOutput::recalledLineIsTypedLiterally_data()
{
    QTest::addColumn<bool>("stamps");
    QTest::newRow("stamps on") << true;
    QTest::newRow("stamps off") << false;
}

void TestDoubleClickRealOutput::recalledLineIsTypedLiterally()
{
    QFETCH(bool, stamps);
    logOn(stamps);
    // An earlier command line as the host showed it, then a fresh prompt.
    hostSends({"\r\n>@@CONS ACK PW=$PASS", "WORD$ $0X41$ [X]\r\nDONE\r\n>"});
    const int command = lineContaining("@@CONS ACK");
    QVERIFY(command > 0);
    // Up selects the earlier command line, as the next check shows.
    SessionTestAccess::keyboard(*m_view).keyPress(Qt::Key_Up, Qt::NoModifier, QByteArray());
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, command);
    const qsizetype before = m_host->received().size();
    SessionTestAccess::keyboard(*m_view).keyPress(Qt::Key_Return, Qt::NoModifier, "\r");
    // Sent as the host showed it after the '>', codes unexpanded.
    QCOMPARE(receivedAfter(before, "[X]"), QByteArray("@@CONS ACK PW=$PASSWORD$ $0X41$ [X]"));
    QVERIFY(m_port.prompts.isEmpty());
    QVERIFY(currentLine().endsWith(">@@CONS ACK PW=$PASSWORD$ $0X41$ [X]"));
}

void TestDoubleClickRealOutput::pasteStillExpands()
{
    // The user's own text keeps going through the macro runner.
    logOn(true);
    RecordingClipboard clipboard;
    clipboard.hasText = true;
    clipboard.content = "@@CONS X $0X41$";
    // Installed only for the paste and removed at once, because the clipboard is a local object.
    Clipboard::install(&clipboard);
    const qsizetype before = m_host->received().size();
    SessionTestAccess::tools(*m_view).OnEditPaste();
    Clipboard::install(nullptr);
    // Here $0X41$ was expanded to "A", unlike host text sent again above.
    QCOMPARE(receivedAfter(before, "X A"), QByteArray("@@CONS X A"));
}

QTEST_GUILESS_MAIN(TestDoubleClickRealOutput)
#include "test_doubleclick_realoutput.moc"
