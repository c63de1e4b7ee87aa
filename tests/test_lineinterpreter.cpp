// The line interpreter on a headless session: the trigger table in order, the host
// clock, duplicate lines, the gate, the prompt watch, QEDIT hand-over and run ids,
// marked captures, and the incremental search that keeps long lines cheap.
#include "TestSupport.h"
#include "app/Application.h"
#include "interpret/LineScanner.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "platform/ProgramLauncher.h"
#include "platform/UserPort.h"
#include "platform/WindowBus.h"
#include "session/Session.h"
#include "SessionHostRig.h"
#include "SessionTestAccess.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <ctime>

using namespace tolvek;

// Qt test class that adds the rig's session fixture to the QObject test slots. Each `_data` slot
// supplies the rows for the test slot of the same name, and Qt runs that test once per row.
class TestLineInterpreter : public QObject, public test::SessionHostRig {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void triggerTable_data();
    void triggerTable();
    void promptInLogonStateIsNotInterpretedFurther();
    void runErrors();
    void ioErrorCopyFollowsGrowingLine();
    void ioErrorCopyNeverMixesLines();
    void questionInReusedSlotIsSeen();
    void hostClock_data();
    void hostClock();
    void dialogFeedsGetEachLineOnceWhole();
    void diagGate();
    void waitEndsOnPromptOrAbnormalText_data();
    void waitEndsOnPromptOrAbnormalText();
    void waitForOtherText();
    void quittingEndsWait();
    void qeditHandOverAndRunIds_data();
    void qeditHandOverAndRunIds();
    void qeditHandOverNeedsDelimiters();
    void markedCaptureAndRepeat();
    void endMarkerSplitAcrossReads_data();
    void endMarkerSplitAcrossReads();
    void endMarkerWithoutStartFallsThrough();
    void captureNameCannotLeaveFolder();
    void pokeSiblingEditor();
    void needlesAcrossAppendsAndEdits();
    void timeoutWarningOnlyFromHost_data();
    void timeoutWarningOnlyFromHost();
    void scannerMatchesPlainSearch();
    void longLineStaysCheap();

private:
    // Builds a session through the rig and writes one local line, "first", so every test starts
    // with a closed line behind the open one and lastLine()-based offsets have something to point
    // at.
    std::unique_ptr<Session> fresh();
    // Returns the line `back` places before the last one. After host text that ends in "\r\n", the
    // last line is the new open one, so the tests use back 1 for the line just ended.
    QByteArray line(Session &v, int back) { return v.lines().at(v.lastLine() - back); }
};

// The whole case runs from one fixed local time passed to startCase. The host clock checks compare
// against Clock::now() and against time stamps, which only works if that time stays fixed.
void TestLineInterpreter::initTestCase() { startCase(Clock::makeLocal(2026, 12, 16, 9, 8, 7)); }

void TestLineInterpreter::cleanupTestCase() { endCase(); }

// Runs before and after each row. endMarkerSplitAcrossReads also calls init and cleanup itself, to
// get a clean session for every cut inside one row.
void TestLineInterpreter::init() { startTest(); }

void TestLineInterpreter::cleanup() { endTest(); }

std::unique_ptr<Session> TestLineInterpreter::fresh()
{
    auto v = SessionHostRig::fresh();
    v->ShowText("first\r\n");
    return v;
}

// Each row gives a start state, the application's CONMON mode, one line of host text, the state
// expected afterwards, and whether the step timer should then be armed. Taken together, the rows
// show the order of the table. The timeout warning comes before everything else except in CONMON
// mode. IO ERROR and %COBCONT! end the search before the user-id row. The identifier row wins over
// the account row when both words appear. Every row acts only in the states that expect it.
void TestLineInterpreter::triggerTable_data()
{
    QTest::addColumn<AutoState>("state");
    QTest::addColumn<int>("conmonMode");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<AutoState>("stateAfter");
    QTest::addColumn<bool>("armed");

    QTest::newRow("timeout warning") << AutoState::Idle << 0 << QByteArray("*TIMEOUT WARNING* SESSION ENDS")
                                     << AutoState::LeaveOnTimeout << true;
    // In CONMON mode the warning row is passed over, so an idle session stays idle and nothing is
    // armed.
    QTest::newRow("timeout warning in CONMON mode")
            << AutoState::Idle << 1 << QByteArray("*TIMEOUT WARNING*") << AutoState::Idle << false;
    // The warning is passed over here too, but the search goes on, and the user-id row further
    // down still matches in LogOn.
    QTest::newRow("CONMON mode: user-id still seen")
            << AutoState::LogOn << 1 << QByteArray("*TIMEOUT WARNING* user-id") << AutoState::LogOn << true;
    QTest::newRow("user-id while connecting")
            << AutoState::LogOn << 0 << QByteArray("Enter user-id/password:") << AutoState::LogOn << true;
    QTest::newRow("user-id when idle") << AutoState::Idle << 0 << QByteArray("Enter user-id/password:")
                                       << AutoState::Idle << false;
    QTest::newRow("identifier, CONMON logon") << AutoState::StartConmon << 0 << QByteArray("Enter your identifier:")
                                              << AutoState::IdentifierForConmon << true;
    QTest::newRow("identifier, batch logon")
            << AutoState::Batch << 0 << QByteArray("Enter your identifier:") << AutoState::IdentifierForBatch << true;
    QTest::newRow("identifier, re-logon") << AutoState::LoggedOnAgain << 0 << QByteArray("Enter your identifier:")
                                          << AutoState::IdentifierAfterRelogon << true;
    QTest::newRow("identifier when idle")
            << AutoState::Idle << 0 << QByteArray("Enter your identifier:") << AutoState::Idle << false;
    // "WHO GOES" is set as the configured identifier in triggerTable, and it matches as part of
    // the longer host text.
    QTest::newRow("configured identifier text")
            << AutoState::StartConmon << 0 << QByteArray("WHO GOES THERE?") << AutoState::IdentifierForConmon << true;
    QTest::newRow("account index, CONMON") << AutoState::StartConmon << 0 << QByteArray("Enter your account index:")
                                           << AutoState::AccountForConmon << true;
    QTest::newRow("account index, batch")
            << AutoState::Batch << 0 << QByteArray("Enter your account index:") << AutoState::AccountForBatch << true;
    QTest::newRow("account number, re-logon")
            << AutoState::LoggedOnAgain << 0 << QByteArray("Enter your account number")
            << AutoState::AccountAfterRelogon << true;
    // "BUDGET" is the configured account text set in triggerTable.
    QTest::newRow("configured account text")
            << AutoState::Batch << 0 << QByteArray("WHICH BUDGET") << AutoState::AccountForBatch << true;
    // A line holding both words moves to the identifier state, so the identifier row is checked
    // before the account row.
    QTest::newRow("identifier before account")
            << AutoState::StartConmon << 0 << QByteArray("identifier or account index")
            << AutoState::IdentifierForConmon << true;
    // A prompt arms the step timer but keeps the current state.
    QTest::newRow("prompt, CONMON start")
            << AutoState::StartConmon << 0 << QByteArray(">") << AutoState::StartConmon << true;
    QTest::newRow("prompt, batch") << AutoState::Batch << 0 << QByteArray(">") << AutoState::Batch << true;
    QTest::newRow("prompt when idle") << AutoState::Idle << 0 << QByteArray(">") << AutoState::Idle << false;
    // These two rows come before user-id and stop the search there, so the session stays in LogOn
    // with nothing armed.
    QTest::newRow("IO ERROR stops before user-id")
            << AutoState::LogOn << 0 << QByteArray("IO ERROR user-id") << AutoState::LogOn << false;
    QTest::newRow("COBCONT stops before user-id")
            << AutoState::LogOn << 0 << QByteArray("%COBCONT! user-id") << AutoState::LogOn << false;
    QTest::newRow("nothing") << AutoState::StartConmon << 0 << QByteArray("SOME CONSOLE TEXT") << AutoState::StartConmon
                             << false;
}

// Runs one row. It sets the mode and the configured texts, drives the automation to the start
// state through test::reachState, and feeds a single host read with no line end. So every trigger
// here has to be found in the open line.
void TestLineInterpreter::triggerTable()
{
    QFETCH(AutoState, state);
    QFETCH(int, conmonMode);
    QFETCH(QByteArray, text);
    QFETCH(AutoState, stateAfter);
    QFETCH(bool, armed);
    auto v = fresh();
    m_app->m_conmonMode = conmonMode;
    // The configured texts are matched as substrings of the host text. The rows named "configured
    // identifier text" and "configured account text" depend on these values.
    SessionTestAccess::options(*v).m_identifier = "WHO GOES";
    SessionTestAccess::options(*v).m_accountIndex = "BUDGET";
    test::reachState(SessionTestAccess::automation(*v), state);
    host(*v, text);
    QCOMPARE(SessionTestAccess::automation(*v).state(), stateAfter);
    QCOMPARE(SessionTestAccess::automation(*v).m_stepTimerOn, armed);
    // The automation's flag and the session's StepTimer are checked separately, and every row
    // expects them to agree. When armed, the interval must be StepIntervals::kStep.
    QCOMPARE(SessionTestAccess::timers(*v).isActive(Session::StepTimer), armed);
    if (armed)
        QCOMPARE(SessionTestAccess::timers(*v).interval(Session::StepTimer), StepIntervals::kStep);
}

// After OnBatchTimer the automation waits in a logon state. There a prompt arms the step timer and
// ends interpretation of the line, so the "IO ERROR" on the same line is neither fed to the
// summary nor collected as a run error. Once the automation stops and the line is closed by
// "\r\n", both happen.
void TestLineInterpreter::promptInLogonStateIsNotInterpretedFurther()
{
    auto v = fresh();
    QByteArrayList fed;
    connect(v.get(), &Session::summaryLineClosed, this, [&](const QByteArray &l) { fed.append(l); });
    SessionTestAccess::automation(*v).OnBatchTimer();
    host(*v, "IO ERROR>");
    QVERIFY(SessionTestAccess::automation(*v).m_stepTimerOn);
    QVERIFY(fed.isEmpty());
    QVERIFY(SessionTestAccess::interp(*v).m_runErrors.isEmpty());
    SessionTestAccess::automation(*v).Stop();
    host(*v, "\r\nNEXT\r\n");
    QVERIFY(!fed.isEmpty());
    // The line is fed when it closes, and by then the automation is stopped.
    QVERIFY(fed.first().endsWith("IO ERROR>")); // at its line end, when idle
    QVERIFY(SessionTestAccess::interp(*v).m_runErrors.endsWith("IO ERROR>"));
}

// m_runErrors collects error lines, each with a leading space. A second line of a kind already
// held (MAX BRK FILES) is not added again until the buffer is cleared. A line with IO ERROR
// replaces the whole buffer with that line alone, with no leading space.
void TestLineInterpreter::runErrors()
{
    auto v = fresh();
    host(*v, "MAX BRK FILES EXCEEDED\r\n");
    const QByteArray first = line(*v, 1);
    host(*v, "MAX BRK FILES AGAIN\r\n");
    // Only the first MAX BRK FILES line is held. The "AGAIN" line is dropped.
    QCOMPARE(SessionTestAccess::interp(*v).m_runErrors, " " + first);
    host(*v, "FAC STATUS 000000000000\r\n");
    const QByteArray fac = line(*v, 1);
    host(*v, "ATTEMPT TO WRITE IN UNASSIGNED AREA\r\n");
    const QByteArray attempt = line(*v, 1);
    QCOMPARE(SessionTestAccess::interp(*v).m_runErrors, " " + first + " " + fac + " " + attempt);
    // Collected by the batch work, which clears it; the next of a kind is taken again.
    SessionTestAccess::interp(*v).m_runErrors.clear();
    host(*v, "MAX BRK FILES ONCE MORE\r\n");
    QCOMPARE(SessionTestAccess::interp(*v).m_runErrors, " " + line(*v, 1));
    host(*v, "R1 IO ERROR ON TP03\r\n");
    // The IO ERROR line replaces the three collected lines. It is not appended to them.
    QCOMPARE(SessionTestAccess::interp(*v).m_runErrors, line(*v, 1));
    // The time-out warning goes on to the later rows.
    host(*v, "*TIMEOUT WARNING* IO ERROR\r\n");
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::LeaveOnTimeout);
    // The warning row moved the state to LeaveOnTimeout and still let the IO ERROR row take the
    // same line.
    QCOMPARE(SessionTestAccess::interp(*v).m_runErrors, line(*v, 1));
}

// While an open line holding IO ERROR grows over 50 reads, the copy must equal the whole current
// line after each read, time stamp included. Two later changes are checked: an outside write to
// the copy, and a rewrite of the line's stamp through Clock::advance. After either one, the next
// read must still leave a full, current copy.
void TestLineInterpreter::ioErrorCopyFollowsGrowingLine()
{
    auto v = fresh();
    host(*v, "R1 IO ERROR ");
    for (int i = 0; i < 50; ++i) {
        host(*v, QByteArray::number(i) + " ");
        QCOMPARE(SessionTestAccess::interp(*v).m_runErrors, v->lines().last());
    }
    // Someone else changes it: the next copy is whole again.
    SessionTestAccess::interp(*v).m_runErrors = "X";
    host(*v, "MORE");
    QCOMPARE(SessionTestAccess::interp(*v).m_runErrors, v->lines().last());
    Clock::advance(1); // the time stamp of the line is rewritten in place
    host(*v, "TAIL");
    QCOMPARE(SessionTestAccess::interp(*v).m_runErrors, v->lines().last());
    // Puts the fixed clock back for the later tests.
    Clock::advance(-1);
}

// The first line, with its IO ERROR, is closed and its length kept. Stamped lines carry 10 leading
// bytes (see longLineStaysCheap), so lengthA - 10 bytes of 'Z' bring the new open line to exactly
// lengthA. The test checks that the copy then holds the new line, not the earlier one with only
// the new tail added.
void TestLineInterpreter::ioErrorCopyNeverMixesLines()
{
    auto v = fresh();
    host(*v, "R1 IO ERROR X\r\n");
    const int lengthA = int(line(*v, 1).size());
    // The next line grows to the same length first, then gets its own IO ERROR.
    host(*v, QByteArray(lengthA - 10, 'Z'));
    host(*v, " IO ERROR 2");
    QCOMPARE(SessionTestAccess::interp(*v).m_runErrors, v->lines().last());
}

// With the filter on, the first line (24 'A' then 16 'B') matches "AAAA%" and is filtered out, and
// its slot is written by the next line. The user-id question that follows ends with the same 16
// 'B' bytes. The step timer must still arm, so the interpreter must not treat the slot as already
// seen.
void TestLineInterpreter::questionInReusedSlotIsSeen()
{
    auto v = fresh();
    SessionTestAccess::options(*v).m_filterOn = 1;
    m_app->m_lineFilters.setFilter("AAAA%");
    SessionTestAccess::automation(*v).ExpectLogon();
    // A filtered line leaves its slot to the next; the question written there ends
    // with the same bytes as the filtered line did.
    const QByteArray tail(16, 'B');
    host(*v, QByteArray(24, 'A') + tail + "\r\n");
    // The filtered line itself did not arm anything.
    QVERIFY(!SessionTestAccess::automation(*v).m_stepTimerOn);
    host(*v, "Enter user-id/password: " + tail);
    QVERIFY(SessionTestAccess::automation(*v).m_stepTimerOn);
}

// Each row is a host line with DATE and TIME fields, in either order and anywhere in the text,
// plus the time-stamp option and the expected local time. -1 means the host time must stay
// unknown. That covers a month of 13, hour 24, second 60, letters, a missing seconds field, and
// any reading taken while time stamps are off.
void TestLineInterpreter::hostClock_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("timeStamps");
    QTest::addColumn<qint64>("expected"); // -1: unchanged

    QTest::newRow("2011") << QByteArray("DATE: 2011-03-04 TIME: 05:06:07") << true
                          << Clock::makeLocal(2011, 3, 4, 5, 6, 7);
    QTest::newRow("1999") << QByteArray("X DATE: 1999-12-31 TIME: 23:59:59 Y") << true
                          << Clock::makeLocal(1999, 12, 31, 23, 59, 59);
    QTest::newRow("time first") << QByteArray("TIME: 00:00:00 DATE: 2050-01-01") << true
                                << Clock::makeLocal(2050, 1, 1, 0, 0, 0);
    QTest::newRow("month 13") << QByteArray("DATE: 2011-13-04 TIME: 05:06:07") << true << qint64(-1);
    QTest::newRow("hour 24") << QByteArray("DATE: 2011-03-04 TIME: 24:06:07") << true << qint64(-1);
    QTest::newRow("second 60") << QByteArray("DATE: 2011-03-04 TIME: 05:06:60") << true << qint64(-1);
    QTest::newRow("letters") << QByteArray("DATE: 2011-0A-04 TIME: 05:06:07") << true << qint64(-1);
    QTest::newRow("cut short") << QByteArray("DATE: 2011-03-04 TIME: 05:06") << true << qint64(-1);
    QTest::newRow("time stamps off") << QByteArray("DATE: 2011-03-04 TIME: 05:06:07") << false << qint64(-1);
}

// A valid reading sets m_hostTime and records Clock::now() as the moment it was taken. From then
// on, the stamp of the next line starts with a space instead of "~", followed by the host time.
// For the "2011" row that gives " 05:06:07 ", 10 bytes, because the clock has not moved. A second
// reading with an impossible date and time is ignored.
void TestLineInterpreter::hostClock()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, timeStamps);
    QFETCH(qint64, expected);
    auto v = fresh();
    SessionTestAccess::options(*v).m_timeStamp = timeStamps;
    host(*v, text + "\r\n");
    QCOMPARE(SessionTestAccess::output(*v).m_hostTimeKnown, expected >= 0);
    if (expected >= 0) {
        QCOMPARE(SessionTestAccess::output(*v).m_hostTime, expected);
        QCOMPARE(SessionTestAccess::output(*v).m_hostTimeTakenAt, Clock::now());
        // The time stamps now show the host's clock, without the local "~".
        host(*v, "NEXT\r\n");
        QCOMPARE(line(*v, 1).left(10), " " + Clock::format(expected, "%H:%M:%S "));
    }
    // A second, invalid reading leaves the first in place.
    const qint64 before = SessionTestAccess::output(*v).m_hostTime;
    host(*v, "DATE: 2011-02-30 TIME: 99:00:00\r\n");
    QCOMPARE(SessionTestAccess::output(*v).m_hostTime, before);

    qint64 t = 0;
    // Called directly on text with a date but no time, the parser reports failure.
    QVERIFY(!LineInterpreter::ParseHostClock("DATE: 2011-03-04", 0, -1, t));
}

// summaryLineClosed fires once for each closed line with its whole text. Equal lines each fire,
// and a line that arrives in pieces fires only at its end. The first byte of each fed line is its
// mark: a space for plain lines, "*" for highlighted ones, and "!" on the All Messages feed. Empty
// lines and filtered lines are not fed.
void TestLineInterpreter::dialogFeedsGetEachLineOnceWhole()
{
    auto v = fresh();
    SessionTestAccess::options(*v).m_timeStamp = 0;
    QByteArrayList fed;
    // Closes the line that was stamped before time stamps were turned off. The slot is connected
    // only afterwards, so the fed lines begin directly with the mark byte.
    host(*v, "X\n"); // the open line was stamped before time stamps went off
    connect(v.get(), &Session::summaryLineClosed, this, [&](const QByteArray &l) { fed.append(l); });
    // Every line once, repeated texts too: each is a console line of its own.
    host(*v, "ABC\nABC\n");
    QCOMPARE(fed, (QByteArrayList{" ABC", " ABC"}));
    // A line arriving in pieces is fed once, complete: half a START line is no run.
    fed.clear();
    host(*v, "R1     PAY");
    host(*v, "ROL    STA");
    QVERIFY(fed.isEmpty());
    host(*v, "RT\n");
    QCOMPARE(fed, QByteArrayList{" R1     PAYROL    START"});
    // Empty lines (CR LF) and filtered lines are no lines; marked lines carry their mark.
    fed.clear();
    SessionTestAccess::options(*v).m_filterOn = 1;
    v->app().m_lineFilters.setFilter("POLLGEN%;");
    v->app().m_lineFilters.setHighlight1("ABORT%;");
    v->app().m_lineFilters.setHighlight2("FIN%;");
    host(*v, "ABC\r\nPOLLGEN 1\r\nR2 ABORT FIN\r\n");
    // The POLLGEN line is filtered and the empty line is skipped. The R2 line matches the
    // highlight lists, so it carries "*".
    QCOMPARE(fed, (QByteArrayList{" ABC", "*R2 ABORT FIN   "}));

    // All Messages gets what passes its filter.
    QByteArrayList all;
    connect(v.get(), &Session::messageLineClosed, this, [&](const QByteArray &l) { all.append(l); });
    SessionTestAccess::interp(*v).m_allMsgFilter.setList("FIN%;");
    host(*v, "R1 START\nR1 FIN\n");
    // messageLineClosed sends only the lines that pass m_allMsgFilter. "R1 START" does not match
    // "FIN%;".
    QCOMPARE(all, QByteArrayList{"!R1 FIN   "});
}

// With m_diag1 at 0, the trigger table ignores local text from ShowText but acts on host text.
// There are two exceptions. While CONMON start is expected, local text is interpreted. And the
// prompt watch of WaitFor sees local text whatever the gate says. Turning m_diag1 on opens the
// gate for local text in general.
void TestLineInterpreter::diagGate()
{
    auto v = fresh();
    SessionTestAccess::options(*v).m_diag1 = 0;
    SessionTestAccess::automation(*v).ExpectLogon();
    v->ShowText("user-id (local text)\r\n");
    QVERIFY(!SessionTestAccess::automation(*v).m_stepTimerOn);
    host(*v, "user-id (from the host)\r\n");
    QVERIFY(SessionTestAccess::automation(*v).m_stepTimerOn);
    // While CONMON starts, local text is interpreted too.
    SessionTestAccess::automation(*v).ExpectConmonStart();
    v->ShowText("Enter your identifier:\r\n");
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::IdentifierForConmon);
    // The prompt watch runs before the gate.
    SessionTestAccess::automation(*v).Stop();
    bool result = false;
    // The zero-delay timer delivers the text only after WaitFor has begun waiting. QCoro::waitFor
    // runs the event loop until the coroutine ends.
    QTimer::singleShot(0, v.get(), [&] { v->ShowText("READY>"); });
    result = QCoro::waitFor(SessionTestAccess::automation(*v).WaitFor(">"));
    QVERIFY(result);
    // With Diag1 on, local text is interpreted.
    SessionTestAccess::options(*v).m_diag1 = 1;
    SessionTestAccess::automation(*v).ExpectLogon();
    // The timer and its flag are reset so that only a fresh arming by the local line can pass the
    // final check.
    SessionTestAccess::timers(*v).kill(Session::StepTimer);
    SessionTestAccess::automation(*v).m_stepTimerOn = false;
    // The leading "\r\n" ends the open "READY>" line, so the user-id text starts a line of its
    // own.
    v->ShowText("\r\nuser-id (local text)\r\n");
    QVERIFY(SessionTestAccess::automation(*v).m_stepTimerOn);
}

// Each row is text that ends a statement wait, and whether that end counts as abnormal. A prompt,
// alone or after other text, ends it normally. The redirect notice, the $KXR sequence, the auto
// recovery question and RS ESC end it abnormally.
void TestLineInterpreter::waitEndsOnPromptOrAbnormalText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("abnormal");
    QTest::newRow("prompt") << QByteArray("\r\n>") << false;
    QTest::newRow("prompt after text") << QByteArray("@ADD DONE\r\nOK >") << false;
    QTest::newRow("redirected") << QByteArray("RE-DIRECTED VIA SQ KEYIN\r\n") << true;
    QTest::newRow("KXR") << QByteArray("$KXR\x1b \x11..\r\n") << true;
    QTest::newRow("auto recovery") << QByteArray("Do you want auto recovery? (Y/N)") << true;
    QTest::newRow("RS ESC") << QByteArray("\x1e\x1b") << true;
}

// Two timers feed the host while SendStatement waits. At 0 ms comes output that leaves "MORE" as
// an open line, and at 5 ms comes the row's text. Afterwards the wait must be over with the
// abnormal flag matching the row. The echoed statement sits two or three lines back, depending on
// how many line ends the row's text adds.
void TestLineInterpreter::waitEndsOnPromptOrAbnormalText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, abnormal);
    auto v = fresh();
    QTimer::singleShot(0, v.get(), [&] { host(*v, "SOME OUTPUT\r\nMORE"); });
    QTimer::singleShot(5, v.get(), [&] { host(*v, text); });
    QVERIFY(QCoro::waitFor(SessionTestAccess::automation(*v).SendStatement("@ADD X\r")));
    QVERIFY(SessionTestAccess::automation(*v).m_waitDone);
    QCOMPARE(SessionTestAccess::automation(*v).m_waitAbnormal, abnormal);
    QVERIFY(!SessionTestAccess::automation(*v).isWaiting());
    QVERIFY(line(*v, 2).endsWith("@ADD X") || line(*v, 3).endsWith("@ADD X"));
}

// WaitFor with its own text is not ended by a prompt. The 5 ms callback checks that the wait is
// still running after "NOT YET>", and only "PRINT COMPLETE" ends it.
void TestLineInterpreter::waitForOtherText()
{
    auto v = fresh();
    QTimer::singleShot(0, v.get(), [&] { host(*v, "NOT YET>\r\n"); });
    QTimer::singleShot(5, v.get(), [&] {
        QVERIFY(!SessionTestAccess::automation(*v).m_waitDone);
        host(*v, "PRINT COMPLETE\r\n");
    });
    QVERIFY(QCoro::waitFor(SessionTestAccess::automation(*v).WaitFor("COMPLETE")));
    QVERIFY(SessionTestAccess::automation(*v).m_waitDone);
}

// RequestQuit is called on Automation itself, not on a session, and it ends the running
// SendStatement with false and sets the session's quit flag. From then on, waits end at once with
// false, and ShowText adds no lines. ResetQuit clears that state so it does not carry into the
// next tests.
void TestLineInterpreter::quittingEndsWait()
{
    auto v = fresh();
    QTimer::singleShot(0, [] { Automation::RequestQuit(); });
    QVERIFY(!QCoro::waitFor(SessionTestAccess::automation(*v).SendStatement("@HOLD\r")));
    QVERIFY(SessionTestAccess::quit(*v));
    QVERIFY(SessionTestAccess::automation(*v).m_waitDone);
    // Once quitting, later waits end at once and nothing more is shown.
    QVERIFY(!QCoro::waitFor(SessionTestAccess::automation(*v).WaitFor(">")));
    const int lines = v->lastLine();
    v->ShowText("DROPPED\r\n");
    QCOMPARE(v->lastLine(), lines);
    Automation::ResetQuit();
}

// The hand-over and run-id checks run with time stamps on and off, because the "*" column they
// look for moves with the stamp.
void TestLineInterpreter::qeditHandOverAndRunIds_data()
{
    QTest::addColumn<int>("stamps");
    QTest::newRow("time stamps on") << 1;
    QTest::newRow("time stamps off") << 0;
}

// In start mode 2, a "*MSG TO USER1 !C%PRD,DBU!" message hands over the PRD and DBU names. It sets
// m_prd, clears m_runIds, and writes DBU, PRD and an empty IDS into the qedit section of
// qedit.ini. The keys check shows that IDS is present but empty, not missing.
void TestLineInterpreter::qeditHandOverAndRunIds()
{
    QFETCH(int, stamps);
    auto v = fresh();
    SessionTestAccess::options(*v).m_timeStamp = stamps;
    m_app->m_startMode = 2;
    m_app->m_userPrefix = "USER1";
    m_app->m_runIds = "OLD%;";
    host(*v, "R10002     *MSG TO USER1 !C%PRD1,DBU1!\r\n");
    QCOMPARE(m_app->m_prd, QByteArray("PRD1"));
    QCOMPARE(m_app->m_runIds, QByteArray());
    QCOMPARE(Profile::getString("qedit.ini", "qedit", "DBU", "none"), QByteArray("DBU1"));
    QCOMPARE(Profile::getString("qedit.ini", "qedit", "PRD", "none"), QByteArray("PRD1"));
    QCOMPARE(Profile::getString("qedit.ini", "qedit", "IDS", "none"), QByteArray());
    QVERIFY(Profile::keys("qedit.ini", "qedit").contains("IDS"));

    // The first text column (after the marker and any time stamp) is "*": a run of the PRD.
    host(*v, "*RUN42    PRD1 PROCESSING STARTED\r\n");
    QCOMPARE(m_app->m_runIds, QByteArray("RUN42%;"));
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::StoreRunIds);
    QVERIFY(SessionTestAccess::automation(*v).m_stepTimerOn);
    v->OnTimer(Session::StepTimer);
    QCOMPARE(Profile::getString("qedit.ini", "qedit", "IDS", "none"), QByteArray("RUN42%;"));
    QCOMPARE(SessionTestAccess::automation(*v).state(),
             AutoState::StoreRunIds); // storing the ids leaves the state as it is

    // The same id again is not added; another one is.
    SessionTestAccess::automation(*v).Stop();
    SessionTestAccess::automation(*v).m_stepTimerOn = false;
    SessionTestAccess::timers(*v).kill(Session::StepTimer);
    host(*v, "*RUN42    PRD1 STILL RUNNING ON\r\n");
    QCOMPARE(m_app->m_runIds, QByteArray("RUN42%;"));
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::Idle);
    host(*v, "*RUN7     PRD1 PROCESSING STARTED\r\n");
    QCOMPARE(m_app->m_runIds, QByteArray("RUN42%;RUN7%;"));
    // Not "*" in the first text column, too short, or not the PRD: nothing.
    host(*v, " *RUN8    PRD1 PROCESSING STARTED\r\n");
    host(*v, "*RUN9 PRD1\r\n");
    host(*v, "*RUN10    PRD2 PROCESSING STARTED\r\n");
    QCOMPARE(m_app->m_runIds, QByteArray("RUN42%;RUN7%;"));
    // Outside console mode the ids are not collected.
    m_app->m_startMode = 0;
    host(*v, "*RUN11    PRD1 PROCESSING STARTED\r\n");
    QCOMPARE(m_app->m_runIds, QByteArray("RUN42%;RUN7%;"));
}

// A message without a "," hands over nothing. With the "," but no closing "!", the PRD is still
// taken, yet qedit.ini is not written at all. A message addressed to another user prefix is
// ignored.
void TestLineInterpreter::qeditHandOverNeedsDelimiters()
{
    auto v = fresh();
    m_app->m_startMode = 2;
    m_app->m_userPrefix = "USER1";
    host(*v, "R1     *MSG TO USER1 !C%PRD1\r\n"); // no ","
    QCOMPARE(m_app->m_prd, QByteArray());
    host(*v, "R1     *MSG TO USER1 !C%PRD2,DBU2\r\n"); // no "!" after the ","
    QCOMPARE(m_app->m_prd, QByteArray("PRD2"));
    QVERIFY(!QFile::exists(Profile::pathFor("qedit.ini")));
    // Another user's message is not handed over.
    host(*v, "R1     *MSG TO USER2 !C%PRD3,DBU3!\r\n");
    QCOMPARE(m_app->m_prd, QByteArray("PRD2"));
}

// "!S%\OUT!" opens a capture, and "!E%\OUT,X!" closes it. The second field leaves "\OUT" pending
// for a repeat. startLine is the S line, because the last line is the new open one. So the file
// holds the S line, LINE A and LINE B, each ended by "\r\n", and the launcher is asked to open it.
void TestLineInterpreter::markedCaptureAndRepeat()
{
    auto v = fresh();
    m_app->m_startMode = 2;
    m_app->m_userPrefix = "USER1";
    host(*v, "R1     *MSG TO USER1 !S%\\OUT!\r\n");
    QVERIFY(SessionTestAccess::capture(*v).m_captureOpen);
    const int startLine = v->lastLine() - 1;
    host(*v, "R1     LINE A\r\nR1     LINE B\r\n");
    host(*v, "R1     *MSG TO USER1 !E%\\OUT,X!\r\n");
    QVERIFY(!SessionTestAccess::capture(*v).m_captureOpen);
    QCOMPARE(SessionTestAccess::capture(*v).m_capturePending, QByteArray("\\OUT"));
    QCOMPARE(SessionTestAccess::capture(*v).m_captureName, QByteArray("\\OUT"));
    // Host-named captures keep to their own sub-folder, always as text.
    const QString path = SessionTestAccess::options(*v).captureDirPath() + QStringLiteral("/named/OUT.txt");
    const auto content = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QByteArray expected;
    for (int i = startLine; i < startLine + 3; ++i)
        expected += v->lines().at(i) + "\r\n";
    QCOMPARE(content(), expected);
    bool opened = false;
    for (const auto &c : std::as_const(m_launcher.calls))
        opened = opened || c.args.contains(path);
    QVERIFY(opened);

    // The run ends: the same name again, now with the END OF PROCESS line.
    host(*v, "R1     OTHER LINE\r\n");
    host(*v, "R1     MYRUN END OF PROCESS\r\n");
    QCOMPARE(SessionTestAccess::capture(*v).m_capturePending, QByteArray());
    expected.clear();
    for (int i = startLine; i < v->lastLine(); ++i)
        expected += v->lines().at(i) + "\r\n";
    QCOMPARE(content(), expected);

    // Without Notepad nothing is opened.
    m_launcher.calls.clear();
    // With the m_notepad option off, the file is still written but the launcher is not called.
    SessionTestAccess::options(*v).m_notepad = 0;
    host(*v, "R1     *MSG TO USER1 !S%\\TWO!\r\nR1     *MSG TO USER1 !E%\\TWO!\r\n");
    QVERIFY(QFile::exists(SessionTestAccess::options(*v).captureDirPath() + QStringLiteral("/named/TWO.txt")));
    QVERIFY(m_launcher.calls.isEmpty());
    QCOMPARE(SessionTestAccess::capture(*v).m_capturePending, QByteArray()); // no second field: no repeat
}

// Each row is an end line, with or without its closing "!", and the file it must produce. Without
// the "!", the name runs to the line's end less one character, so "REPORTX" still gives
// REPORT.txt.
void TestLineInterpreter::endMarkerSplitAcrossReads_data()
{
    QTest::addColumn<bool>("timeStamps");
    QTest::addColumn<QByteArray>("endLine");
    QTest::addColumn<QString>("file");
    QTest::newRow("stamps, closing !") << true << QByteArray("R1     *MSG TO USER1 !E%\\REPORT!\r\n") << "REPORT.txt";
    QTest::newRow("no stamps, closing !")
            << false << QByteArray("R1     *MSG TO USER1 !E%\\REPORT!\r\n") << "REPORT.txt";
    // Without the closing "!" the name runs to the line's end, less its last character.
    QTest::newRow("stamps, line end") << true << QByteArray("R1     *MSG TO USER1 !E%\\REPORTX\r\n") << "REPORT.txt";
    QTest::newRow("no stamps, line end") << false << QByteArray("R1     *MSG TO USER1 !E%\\REPORTX\r\n")
                                         << "REPORT.txt";
}

// Each cut splits the end line between two reads. The cuts start just after "!E%" and run up to
// the byte before "\r\n".
void TestLineInterpreter::endMarkerSplitAcrossReads()
{
    QFETCH(bool, timeStamps);
    QFETCH(QByteArray, endLine);
    QFETCH(QString, file);
    // Every cut inside the name: the capture is written once, under the whole name.
    for (qsizetype cut = endLine.indexOf("!E%") + 3; cut < endLine.size() - 2; ++cut) {
        // A fresh session for every cut needs its own init and cleanup, because Qt does that only
        // once for the whole row.
        init();
        auto v = fresh();
        SessionTestAccess::options(*v).m_timeStamp = timeStamps;
        m_app->m_startMode = 2;
        m_app->m_userPrefix = "USER1";
        host(*v, "R1     *MSG TO USER1 !S%\\REPORT!\r\nR1     LINE A\r\n");
        QVERIFY(SessionTestAccess::capture(*v).m_captureOpen);
        host(*v, endLine.left(cut));
        // The first part alone must not close the capture, whatever partial name it holds. After
        // the rest arrives, exactly one file must exist, so a close on a partial name would show
        // up as a second or wrong file.
        QVERIFY2(SessionTestAccess::capture(*v).m_captureOpen, qPrintable(QStringLiteral("cut %1").arg(cut)));
        host(*v, endLine.mid(cut));
        QVERIFY(!SessionTestAccess::capture(*v).m_captureOpen);
        const QDir named(SessionTestAccess::options(*v).captureDirPath() + QStringLiteral("/named"));
        QCOMPARE(named.entryList(QDir::Files), QStringList{file});
        cleanup();
    }
}

// An end marker with no open capture is not taken as a marker. The table goes on, and the user-id
// later on the same line arms the step timer. No file named OUT appears in the capture folder.
void TestLineInterpreter::endMarkerWithoutStartFallsThrough()
{
    auto v = fresh();
    m_app->m_startMode = 2;
    m_app->m_userPrefix = "USER1";
    SessionTestAccess::automation(*v).ExpectLogon();
    host(*v, "R1     *MSG TO USER1 !E%\\OUT! user-id\r\n");
    QVERIFY(SessionTestAccess::automation(*v).m_stepTimerOn); // went on to the user-id row
    QVERIFY(!QFile::exists(SessionTestAccess::options(*v).captureDirPath() + QStringLiteral("/OUT")));
}

// A capture name made of "..\..\EVIL" writes nothing two folders up. Only its last part is used,
// as named/EVIL.txt, and every launcher call received only that path.
void TestLineInterpreter::captureNameCannotLeaveFolder()
{
    auto v = fresh();
    m_app->m_startMode = 2;
    m_app->m_userPrefix = "USER1";
    host(*v, "R1     *MSG TO USER1 !S%..\\..\\EVIL!\r\n");
    host(*v, "R1     *MSG TO USER1 !E%..\\..\\EVIL!\r\n");
    QVERIFY(!SessionTestAccess::capture(*v).m_captureOpen);
    QVERIFY(!QFile::exists(
            QDir(SessionTestAccess::options(*v).captureDirPath()).absoluteFilePath(QStringLiteral("../../EVIL"))));
    // Only the last part of the name counts, and it stays in the named sub-folder.
    const QString kept = SessionTestAccess::options(*v).captureDirPath() + QStringLiteral("/named/EVIL.txt");
    QVERIFY(QFile::exists(kept));
    for (const auto &c : std::as_const(m_launcher.calls))
        QCOMPARE(c.args, QStringList{kept});
}

// A %COBCONT! line with no bus window present writes a notice into the session, and no message box
// goes through m_port. QTRY_VERIFY is needed because the notice is written only after the output
// is processed.
void TestLineInterpreter::pokeSiblingEditor()
{
    auto v = fresh();
    host(*v, "R1 %COBCONT! DONE\r\n");
    // Said in the session once the output is processed, never as a box that would
    // stop the receive path.
    QVERIFY(m_port.messages.isEmpty());
    QTRY_VERIFY(line(*v, 1).contains("Neither Ravelin Desk or kerrowlink Found"));
    {
        // While a bus window of this name exists, it receives one command with 1 as its first
        // argument.
        BusWindow kerrowlink(QStringLiteral("kerrowlink"));
        QSignalSpy got(&kerrowlink, &BusWindow::commandReceived);
        host(*v, "R2 %COBCONT! DONE\r\n");
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first().first().toInt(), 1);
        // The editor comes first when both are there.
        BusWindow ravelin(QStringLiteral("ravelin"));
        QSignalSpy gotEditor(&ravelin, &BusWindow::commandReceived);
        host(*v, "R3 %COBCONT! DONE\r\n");
        QCOMPARE(gotEditor.size(), 1);
        QCOMPARE(got.size(), 1);
    }
    QVERIFY(m_port.messages.isEmpty());
}

// A warning split across two reads matches once the halves join. Backspaces shorten the open line.
// "user-ix\bd" becomes "user-id" and matches. After "user-i" and "x\b", the line is "user-i" and
// does not match, and the later "d" must be searched again from the cut.
void TestLineInterpreter::needlesAcrossAppendsAndEdits()
{
    auto v = fresh();
    // A warning split over two reads.
    host(*v, "*TIMEOUT WAR");
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::Idle);
    host(*v, "NING* LATER\r\n");
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::LeaveOnTimeout);
    SessionTestAccess::automation(*v).ExpectLogon();
    SessionTestAccess::automation(*v).m_stepTimerOn = false;
    SessionTestAccess::timers(*v).kill(Session::StepTimer);
    // Backspaces shorten the line; the text that follows is searched again.
    host(*v, "user-ix\bd");
    QVERIFY(SessionTestAccess::automation(*v).m_stepTimerOn);
    SessionTestAccess::automation(*v).m_stepTimerOn = false;
    SessionTestAccess::timers(*v).kill(Session::StepTimer);
    host(*v, "\r\nuser-i");
    host(*v, "x\b");
    QVERIFY(!SessionTestAccess::automation(*v).m_stepTimerOn);
    host(*v, "d");
    QVERIFY(SessionTestAccess::automation(*v).m_stepTimerOn);
}

// Each row gives host reads, the session's CONMON flag, whether the automation should leave on
// time-out, and the stamp option. The warning counts where it begins the line's text: on its own
// line, after a lone ">" read, or after backspaces take "JOB" back to the start. It does not count
// after a space, inside a console line or after "A>". It never counts in a CONMON session.
void TestLineInterpreter::timeoutWarningOnlyFromHost_data()
{
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<bool>("conmon");
    QTest::addColumn<bool>("leaves");
    QTest::addColumn<bool>("timeStamps");
    const QByteArrayList own = {"*TIMEOUT WARNING* SESSION ENDS\r\n"};
    const QByteArrayList ownSplit = {"*TIME", "OUT WARNING", "* SESSION ENDS\r\n"};
    const QByteArrayList console = {"R1  JOB7   *TIMEOUT WARNING* SESSION ENDS\r\n"};
    const QByteArrayList consoleSplit = {"R1  JOB7   *TIMEOUT W", "ARNING* SESSION ENDS\r\n"};
    const QByteArrayList afterSpace = {" *TIMEOUT WARNING*\r\n"};
    const QByteArrayList afterPrompt = {">", "*TIMEOUT WARNING*\r\n"};
    const QByteArrayList afterText = {"A>*TIMEOUT WARNING*\r\n"};
    // Typed back to the line's start, then the warning: it begins the line's text then.
    const QByteArrayList takenBack = {"JOB\b\b\b*TIMEOUT WARNING*\r\n"};
    for (const bool stamps : {true, false}) {
        const char *s = stamps ? "stamps" : "no stamps";
        QTest::addRow("own line, %s", s) << own << false << true << stamps;
        QTest::addRow("own line split, %s", s) << ownSplit << false << true << stamps;
        QTest::addRow("inside a console line, %s", s) << console << false << false << stamps;
        QTest::addRow("inside a console line split, %s", s) << consoleSplit << false << false << stamps;
        QTest::addRow("after a space, %s", s) << afterSpace << false << false << stamps;
        QTest::addRow("after the prompt, %s", s) << afterPrompt << false << true << stamps;
        QTest::addRow("after text and a prompt, %s", s) << afterText << false << false << stamps;
        QTest::addRow("after backspaces, %s", s) << takenBack << false << true << stamps;
        QTest::addRow("own line in a CONMON session, %s", s) << own << true << false << stamps;
        QTest::addRow("console line in a CONMON session, %s", s) << consoleSplit << true << false << stamps;
    }
}

// The automation's m_conmon is set here, which is separate from the application's m_conmonMode
// used in triggerTable. The leave case must show in both the state and the step timer flag.
void TestLineInterpreter::timeoutWarningOnlyFromHost()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(bool, conmon);
    QFETCH(bool, leaves);
    QFETCH(bool, timeStamps);
    auto v = fresh();
    SessionTestAccess::options(*v).m_timeStamp = timeStamps;
    host(*v, "NEXT\r\n"); // a line stamped as the option now says
    SessionTestAccess::automation(*v).m_conmon = conmon;
    for (const QByteArray &read : reads)
        host(*v, read);
    QCOMPARE(SessionTestAccess::automation(*v).state(), leaves ? AutoState::LeaveOnTimeout : AutoState::Idle);
    QCOMPARE(SessionTestAccess::automation(*v).m_stepTimerOn, leaves);
}

// LineScanner keeps needles by the id that add returns. It reports the first position of each
// needle in the line given to update, keyed by line index. The reference is QByteArray::indexOf,
// with -1 when the needle is absent and 0 for an empty needle. The fixed seed makes any failure
// repeat, and the message names the step.
void TestLineInterpreter::scannerMatchesPlainSearch()
{
    // Random edits of the kinds a line goes through (appends, time stamp rewrites,
    // backspaces, replaced slots, new lines) against a plain search.
    QRandomGenerator rng(12345);
    const QByteArrayList texts = {"ab", "aba", "b", "ca", "abcab", "~1", ":", "cc", ""};
    LineScanner s;
    QList<int> ids;
    for (const QByteArray &t : texts)
        ids.append(s.add(t));
    // index counts lines. The line starts as a 10-byte stamp, so needles such as "~1" and ":" also
    // meet stamp bytes.
    int index = 0;
    QByteArray line = "~00:00:00 ";
    const auto randomText = [&](int n) {
        QByteArray out;
        for (int i = 0; i < n; ++i)
            out.append("abc:~1 "[rng.bounded(7)]);
        return out;
    };
    for (int step = 0; step < 20000; ++step) {
        const int op = rng.bounded(100);
        if (op < 60) {
            // 60 of every 100 steps append 1 to 11 random bytes, since bounded(1, 12) excludes 12.
            line += randomText(rng.bounded(1, 12));
        } else if (op < 70) {
            // Rewrites bytes 1 to 9 in place, as a new time stamp does, and keeps the first byte.
            for (int i = 1; i < qMin<qsizetype>(10, line.size()); ++i)
                line[i] = "0123456789:"[rng.bounded(11)];
        } else if (op < 78) {
            if (!line.isEmpty())
                line.chop(rng.bounded(1, int(qMin<qsizetype>(4, line.size())) + 1));
            // Told as a cut (as a backspace is), or left for the update to notice.
            if (rng.bounded(2))
                s.truncate(index, line);
            // A cut line may be re-stamped before it grows again.
            if (rng.bounded(4) == 0)
                for (int i = 1; i < qMin<qsizetype>(10, line.size()); ++i)
                    line[i] = "0123456789:"[rng.bounded(11)];
        } else if (op < 82) {
            // A line starting with ";" stands for a slot written by a different line under the
            // same index.
            line = ";" + randomText(rng.bounded(0, 12));
        } else if (op < 90) {
            // Moves on to a new line index, starting again from a stamp.
            index += 1;
            line = "~00:00:00 ";
        } else if (op < 93) {
            // Replaces the text of the needle at ids[3], which starts as "ca", with 1 to 3 random
            // bytes.
            s.setText(ids[3], randomText(rng.bounded(1, 4)));
        } else {
            // nothing changed
        }
        s.update(index, line);
        for (int k = 0; k < ids.size(); ++k) {
            const QByteArray &t = s.text(ids[k]);
            const qsizetype expected = t.isEmpty() ? 0 : line.indexOf(t);
            if (s.first(ids[k]) != expected)
                QFAIL(qPrintable(QStringLiteral("step %1: '%2' in '%3': %4, expected %5")
                                         .arg(step)
                                         .arg(QString::fromLatin1(t), QString::fromLatin1(line))
                                         .arg(s.first(ids[k]))
                                         .arg(expected)));
        }
    }
}

// Feeds 10,000 reads of 1000 bytes with no line end. Each read holds "IO ERROR " at offset 500. 16
// << 20 is 16,777,216 bytes, above the 10,000,010 the line reaches, so the line stays whole. The
// expected size is the 10-byte stamp plus 10,000 × 1000 bytes, and both the run-error copy and the
// interpreter's own line must match it.
void TestLineInterpreter::longLineStaysCheap()
{
    // 10 MB without a line end in reads of 1000 bytes, the interpreter on: the line
    // is only looked at where it grew. (Quadratic work would not finish here.)
    auto v = fresh();
    SessionTestAccess::options(*v).m_maxLineLength = 16 << 20; // a site that allows lines this long
    QByteArray chunk(1000, 'x');
    chunk.replace(500, 9, "IO ERROR ");
    for (int i = 0; i < 10000; ++i)
        host(*v, chunk);
    QCOMPARE(v->lines().last().size(), qsizetype(10 + 10000 * 1000));
    QCOMPARE(SessionTestAccess::interp(*v).m_runErrors.size(), v->lines().last().size());
    QCOMPARE(SessionTestAccess::interp(*v).lastLine().size(), v->lines().last().size());
    // Closing the long line must still give a session with at least one line before the open one.
    host(*v, "\r\n");
    QCOMPARE(v->lastLine() > 0, true);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, whose event loop the timers,
// QCoro::waitFor and QTRY_VERIFY need.
QTEST_GUILESS_MAIN(TestLineInterpreter)
#include "test_lineinterpreter.moc"
