/*
 * Drives the session's output path with bytes as a host would send them and checks what ends up in
 * the line buffer. This covers time-stamp prefixes, highlight markers, filtering, control-byte
 * display, trimming, password masking, replayed lines, observers and pattern lists. Each case gets
 * a new Application and Session from fresh(), reads and tweaks internals through
 * SessionTestAccess, feeds text through ShowText and compares stored lines. The clock is fixed for
 * the whole run, so a local stamp always reads "~09:08:07 " (ten characters: marker, time, blank).
 * The checks rely on that, often with mid(10).
 */
#include "TestSupport.h"
#include "app/Application.h"
#include "display/PatternList.h"
#include "platform/Clock.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace tolvek;

class TestOutputPipeline : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void lineWithTimeStampAndRepeatedLineEnds();
    void firstLineCarriesNoTimeStamp();
    void backspaceRemovesCharacter();
    void backspaceTellsWatchersTheCut();
    void controlBytesInHex_data();
    void controlBytesInHex();
    void trimmingAt150();
    void highlightMarkers();
    void listEntries_data();
    void listEntries();
    void filteredSlotIsReused();
    void timeStampsOff();
    void hostClockPrefix();
    void masking_data();
    void masking();
    void maskingAcrossReads_data();
    void maskingAcrossReads();
    void typedPasswordIsMasked_data();
    void typedPasswordIsMasked();
    void replayStripsEachLineOnce();
    void trimKeepsSelectionOnItsText();
    void overlongLineContinuesOnNewLine();
    void tenCharacterReplayLineIsNotEmpty();
    void typedAheadTextIsConsumed();
    void patternLists_data();
    void patternLists();
    void quitDropsEverything();
    void interpreterSeesPartialAndCompleteLines();
    void longLineAppendsStayLinear();
    void garbageFromTheHost();

private:
    // Kept for the whole run so each Application built here reads its settings from the same
    // temporary store.
    std::unique_ptr<test::TempSettings> m_settings;
    std::unique_ptr<Application> m_app;
    // Applications replaced by fresh() are parked here rather than destroyed, because a session a
    // test still holds was built on one of them.
    std::vector<std::unique_ptr<Application>> m_earlierApps;
    std::unique_ptr<Session> fresh();
    // The open (unfinished) line, which is always the one at lastLine().
    QByteArray last(Session &v) { return v.lines().at(v.lastLine()); }
    // A closed line counted back from the open one: 1 is the line just finished, 2 the one before
    // it.
    QByteArray line(Session &v, int back) { return v.lines().at(v.lastLine() - back); }
};

void TestOutputPipeline::initTestCase()
{
    // UTC plus tzset makes the local-time conversion of the fixed clock the same on every machine,
    // so the stamps expected below match.
    qputenv("TZ", "UTC");
    tzset();
    m_settings = std::make_unique<test::TempSettings>();
    // From here on Clock::now() returns this fixed instant, which formats as 09:08:07.
    Clock::setFixed(Clock::makeLocal(2026, 12, 16, 9, 8, 7));
}

void TestOutputPipeline::cleanupTestCase() { Clock::useSystem(); }

// Returns a session whose setup lines and one "first" line are already done. After OnInitialUpdate
// lastLine is 30, so "first\r\n" leaves it at 31, with a stamped empty line open.
std::unique_ptr<Session> TestOutputPipeline::fresh()
{
    // A test may keep an earlier session: its application lives on until the end.
    if (m_app)
        m_earlierApps.push_back(std::move(m_app));
    m_app = std::make_unique<Application>();
    auto v = std::make_unique<Session>(*m_app);
    v->OnInitialUpdate();
    v->ShowText("first\r\n"); // the first line is special; most cases start after it
    return v;
}

void TestOutputPipeline::lineWithTimeStampAndRepeatedLineEnds()
{
    auto v = fresh();
    const int before = v->lastLine();
    v->ShowText("ABC\r\n");
    // The finished line keeps its stamp, and the new open line is created already carrying the
    // next stamp.
    QCOMPARE(line(*v, 1), QByteArray("~09:08:07 ABC"));
    QCOMPARE(last(*v), QByteArray("~09:08:07 "));
    // The open line holds only its prefix. Further CR/LF bytes in any order close nothing, so
    // exactly one line was added for "ABC".
    v->ShowText("\r\n\r\n\n\r");
    QCOMPARE(v->lastLine(), before + 1);
    // The column sits right after the ten-character prefix, where the next host byte goes.
    QCOMPARE(SessionTestAccess::output(*v).m_curCol, 10);
}

void TestOutputPipeline::firstLineCarriesNoTimeStamp()
{
    m_app = std::make_unique<Application>();
    Session v(*m_app);
    // Before OnInitialUpdate the buffer holds the placeholder line; afterwards there are 30 setup
    // lines and the open line at index 30.
    QCOMPARE(v.lines().at(0), QByteArray("Line1"));
    v.OnInitialUpdate();
    QCOMPARE(v.lastLine(), 30);
    QCOMPARE(v.lines().size(), 31);
    v.ShowText("ABC\r\n");
    // The session's first host line gets a blank marker and no time; only the line opened after it
    // is stamped.
    QCOMPARE(v.lines().at(30), QByteArray(" ABC"));
    QCOMPARE(v.lines().at(31), QByteArray("~09:08:07 "));
    // A long first line keeps all of its text.
    Session u(*m_app);
    u.OnInitialUpdate();
    // A line end written as LF then CR still ends the line once, and the whole text, spaces
    // included, is stored after the one-character marker.
    u.ShowText("Connect  host.example port 23   a\n\r");
    QCOMPARE(u.lines().at(30), QByteArray(" Connect  host.example port 23   a"));
}

void TestOutputPipeline::backspaceRemovesCharacter()
{
    auto v = fresh();
    // The backspace takes the B back before C is written, and the lone CR closes the line.
    v->ShowText("AB\bC\r");
    QCOMPARE(line(*v, 1), QByteArray("~09:08:07 AC"));
}

void TestOutputPipeline::backspaceTellsWatchersTheCut()
{
    // A watcher that keeps nothing of the line sees a cut as a rewrite; one that
    // keeps track is told the new length instead.
    struct Plain : OutputPipeline::LineObserver {
        int rewritten = 0;
        void LineChanged() override {}
        void LineRewritten() override { ++rewritten; }
    };
    // Also overrides LineTruncated; the test expects such an observer to get no rewrites for a
    // cut, only the new sizes.
    struct Tracking : Plain {
        QList<qsizetype> cuts;
        void LineTruncated(qsizetype newSize) override { cuts.append(newSize); }
    };
    auto v = fresh();
    Plain plain;
    Tracking tracking;
    OutputPipeline &output = SessionTestAccess::output(*v);
    output.addObserver(&plain);
    output.addObserver(&tracking);
    v->ShowText("ABC\b");
    // Trace of the lengths: "~09:08:07 ABC" is 13, the first backspace cuts to 12, the next to 11,
    // D brings it back to 12 and the last backspace cuts to 11. That gives cuts {12, 11, 11}, and
    // three rewrites for the plain observer.
    v->ShowText("\bD\b");
    output.removeObserver(&plain);
    output.removeObserver(&tracking);
    QCOMPARE(v->lines().last(), QByteArray("~09:08:07 A"));
    QCOMPARE(plain.rewritten, 3);
    QCOMPARE(tracking.rewritten, 0);
    QCOMPARE(tracking.cuts, (QList<qsizetype>{12, 11, 11}));
}

void TestOutputPipeline::controlBytesInHex_data()
{
    // Each row gives the host bytes, the trace option and the text expected after the stamp on the
    // open line.
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<int>("trace");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("tab") << QByteArray("a\tb") << 1 << QByteArray("a{ 9}b");
    // With trace on, a byte outside the shown range is written as two hex digits in braces; a tab
    // gets a blank-padded " 9".
    QTest::newRow("200") << QByteArray("\xc8") << 1 << QByteArray("{c8}");
    // The pound byte and the printable punctuation row pass through unchanged even with trace on.
    QTest::newRow("pound") << QByteArray("\xa3"
                                         "5")
                           << 1
                           << QByteArray("\xa3"
                                         "5");
    QTest::newRow("esc") << QByteArray("\x1b") << 1 << QByteArray("{1b}");
    QTest::newRow("iac") << QByteArray("\xff") << 1 << QByteArray("{ff}");
    // Only when traced does the backquote appear as its hex code plus the character in quotes.
    QTest::newRow("backquote traced") << QByteArray("`") << 1 << QByteArray("{60'`'}");
    QTest::newRow("backquote plain") << QByteArray("`") << 0 << QByteArray("`");
    QTest::newRow("punctuation") << QByteArray("!\"#$%&'()*+,-./:;<=>?@[\\]^_{|}~") << 1
                                 << QByteArray("!\"#$%&'()*+,-./:;<=>?@[\\]^_{|}~");
    // The vertical tab ends the line, so only "y" is left on the open line.
    QTest::newRow("vt is a line end") << QByteArray("x\x0by") << 1 << QByteArray("y");
}

void TestOutputPipeline::controlBytesInHex()
{
    QFETCH(QByteArray, in);
    QFETCH(int, trace);
    QFETCH(QByteArray, shown);
    auto v = fresh();
    SessionTestAccess::options(*v).m_trace = trace;
    v->ShowText(in);
    QCOMPARE(last(*v), "~09:08:07 " + shown);
}

void TestOutputPipeline::trimmingAt150()
{
    auto v = fresh();
    SessionTestAccess::options(*v).m_maxLines = 100;
    // fresh() leaves lastLine at 31, so this adds lines until it reaches 150 without any trim yet.
    while (v->lastLine() < 150)
        v->ShowText("line\r\n");
    QCOMPARE(v->lastLine(), 150);
    v->ShowText("one more\r\n");
    // The next line takes lastLine to 151, which starts a trim of 100 lines: 151 - 100 = 51, with
    // 52 entries counting the open line.
    QCOMPARE(v->lastLine(), 51);
    QCOMPARE(v->lines().size(), 52);
    QCOMPARE(line(*v, 1), QByteArray("~09:08:07 one more"));

    auto u = fresh();
    // With a limit of 0 nothing is trimmed: 31 plus 300 lines gives 331.
    SessionTestAccess::options(*u).m_maxLines = 0;
    for (int i = 0; i < 300; ++i)
        u->ShowText("line\r\n");
    QCOMPARE(u->lastLine(), 331);
}

void TestOutputPipeline::highlightMarkers()
{
    auto v = fresh();
    // These rely on the Application's default lists. A warning line gets "*", a good line "!", and
    // both get three trailing blanks.
    v->ShowText("AN ERROR HERE\r\n");
    QCOMPARE(line(*v, 1), QByteArray("*09:08:07 AN ERROR HERE   "));
    v->ShowText("RUN FIN\r\n");
    QCOMPARE(line(*v, 1), QByteArray("!09:08:07 RUN FIN   "));
    v->ShowText("ABORT FIN\r\n"); // both lists: the warning wins
    QCOMPARE(line(*v, 1), QByteArray("*09:08:07 ABORT FIN   "));
    // A line matching the default filter is dropped, so the last closed line is still the ABORT
    // one.
    v->ShowText("POLLGEN 1\r\n"); // default filter
    QCOMPARE(line(*v, 1), QByteArray("*09:08:07 ABORT FIN   "));
}

void TestOutputPipeline::listEntries_data()
{
    // Which list is set (the others keep matching nothing), the list, the host line,
    // and how it is stored (empty: dropped).
    QTest::addColumn<QByteArray>("which");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("filter entry without %;")
            << QByteArray("filter") << QByteArray("POLLGEN") << QByteArray("POLLGEN 1") << QByteArray();
    QTest::newRow("filter entry without %; keeps others")
            << QByteArray("filter") << QByteArray("POLLGEN") << QByteArray("RUN START") << QByteArray(" RUN START");
    QTest::newRow("filter ; separated, second")
            << QByteArray("filter") << QByteArray("ABC;DEF") << QByteArray("x def") << QByteArray();
    QTest::newRow("filter ; separated, neither")
            << QByteArray("filter") << QByteArray("ABC;DEF") << QByteArray("anything") << QByteArray(" anything");
    QTest::newRow("empty filter") << QByteArray("filter") << QByteArray("") << QByteArray("anything")
                                  << QByteArray(" anything");
    QTest::newRow("filter of empty entries")
            << QByteArray("filter") << QByteArray(";%;  %;") << QByteArray("any thing") << QByteArray(" any thing");
    QTest::newRow("empty warning list") << QByteArray("warning") << QByteArray("") << QByteArray("anything")
                                        << QByteArray(" anything");
    QTest::newRow("warning entry without %;") << QByteArray("warning") << QByteArray("PAYROL")
                                              << QByteArray("R1 payrol START") << QByteArray("*R1 payrol START   ");
    QTest::newRow("good entry, last without %;") << QByteArray("good") << QByteArray("FIN%;END OF RUN")
                                                 << QByteArray("R1 END OF RUN") << QByteArray("!R1 END OF RUN   ");
}

void TestOutputPipeline::listEntries()
{
    QFETCH(QByteArray, which);
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, stored);
    // Each row is run with stamps on and off; off leaves a one-character prefix, hence the
    // mid(stamps ? 10 : 1) below.
    for (const int stamps : {1, 0}) {
        auto v = fresh();
        SessionTestAccess::options(*v).m_timeStamp = stamps;
        // An open line keeps the prefix it was started with, so closing this line makes the next
        // open line follow the setting just made.
        v->ShowText("filler\r\n"); // the next line gets the prefix of this setting
        LineFilters &hl = m_app->m_lineFilters;
        // Only the list named by the row is set; the other two are emptied, so they match nothing.
        hl.setFilter(which == "filter" ? list : QByteArray());
        hl.setHighlight1(which == "warning" ? list : QByteArray());
        hl.setHighlight2(which == "good" ? list : QByteArray());
        const int before = v->lastLine();
        v->ShowText(text + "\r\n");
        // A filtered line leaves lastLine unchanged and its text never reaches the open line.
        if (stored.isEmpty()) {
            QCOMPARE(v->lastLine(), before);
            QVERIFY(!last(*v).contains(text));
            continue;
        }
        QCOMPARE(v->lastLine(), before + 1);
        const QByteArray got = line(*v, 1);
        // Marker (a plain line stamped with the local clock has "~"), then the text.
        const QByteArray marker = got.startsWith('~') ? QByteArray(" ") : got.left(1);
        QCOMPARE(marker + got.mid(stamps ? 10 : 1), stored);
    }
}

void TestOutputPipeline::filteredSlotIsReused()
{
    auto v = fresh();
    const int before = v->lastLine();
    // The POLLGEN line is filtered, and "real" takes its slot, so only one line is added. That
    // line is expected to carry the ";" marker.
    v->ShowText("POLLGEN noise\r\nreal\r\n");
    QCOMPARE(v->lastLine(), before + 1);
    QCOMPARE(line(*v, 1), QByteArray(";09:08:07 real"));
}

void TestOutputPipeline::timeStampsOff()
{
    auto v = fresh();
    // Turning stamps off here does not touch the line fresh() already opened with a stamp.
    SessionTestAccess::options(*v).m_timeStamp = 0;
    // The open line was started with a stamp; an empty line end does not close it.
    v->ShowText("\r\nA\r\nX\r\n");
    // The first CRLF meets an empty open line and adds nothing, so "A" lands on the stamped line.
    // Only the line opened after it is unstamped.
    QCOMPARE(line(*v, 2), QByteArray("~09:08:07 A"));
    QCOMPARE(line(*v, 1), QByteArray(" X"));
    QCOMPARE(last(*v), QByteArray(" "));
}

void TestOutputPipeline::hostClockPrefix()
{
    auto v = fresh();
    // Tells the pipeline the host's clock is known: 3605 seconds ahead of local time, read at the
    // fixed now, so stamps read 09:08:07 + 1:00:05 = 10:08:12.
    SessionTestAccess::output(*v).m_hostTimeKnown = true;
    SessionTestAccess::output(*v).m_hostTime = Clock::now() + 3600 + 5;
    SessionTestAccess::output(*v).m_hostTimeTakenAt = Clock::now();
    // The open line keeps the marker it was started with; the next one uses the host form.
    v->ShowText("H\r\nI\r\n");
    // The open line keeps its "~" marker but shows the host time; the line opened afterwards gets
    // the blank marker used for host time.
    QCOMPARE(line(*v, 2), QByteArray("~10:08:12 H"));
    QCOMPARE(line(*v, 1), QByteArray(" 10:08:12 I"));
}

void TestOutputPipeline::masking_data()
{
    QTest::addColumn<QByteArray>("mask");
    QTest::addColumn<QByteArray>("echo");
    QTest::addColumn<QByteArray>("shown");
    // The mask is compared without regard to case, and only text after a "/" is hidden, one star
    // per character. For the password change, "oldpw/newpw" is 11 characters and becomes 11 stars.
    QTest::newRow("logon echo") << QByteArray("SECRET") << QByteArray("user/secret\r") << QByteArray("user/******");
    QTest::newRow("any case, more after")
            << QByteArray("SECRET") << QByteArray("user/SeCrEt/new1\r") << QByteArray("user/**********");
    // Text after the slash that is not the password is left alone, as is the password with no
    // slash before it.
    QTest::newRow("other text after slash") << QByteArray("SECRET") << QByteArray("a/b") << QByteArray("a/b");
    QTest::newRow("no slash") << QByteArray("SECRET") << QByteArray("secret") << QByteArray("secret");
    QTest::newRow("no mask") << QByteArray() << QByteArray("user/secret") << QByteArray("user/secret");
    QTest::newRow("password change echo")
            << QByteArray("NEWPW") << QByteArray("user/oldpw/newpw\r") << QByteArray("user/***********");
}

void TestOutputPipeline::masking()
{
    QFETCH(QByteArray, mask);
    QFETCH(QByteArray, echo);
    QFETCH(QByteArray, shown);
    auto v = fresh();
    // The passwords to hide are kept on the Application, so every session built on it masks them.
    m_app->m_maskPassword = mask;
    if (!mask.isEmpty())
        m_app->m_maskOldPassword = "OLDPW";
    v->ShowText(echo);
    // An echo ending in CR closes its line while one without stays open, so both the open and the
    // last closed line are searched.
    const QByteArray all = last(*v) + line(*v, 1);
    QVERIFY2(all.contains(shown), all.constData());
    // Where stars are expected, neither password may appear anywhere, in any case.
    if (!mask.isEmpty() && shown.contains('*'))
        QVERIFY(!all.toUpper().contains(mask) && !all.toUpper().contains("OLDPW"));
}

void TestOutputPipeline::maskingAcrossReads_data()
{
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QByteArrayList>("lines"); // completed lines, oldest first
    // The reads split the echo at different points; masking still has to cover characters that
    // arrive in a later read.
    QTest::newRow("echo split in the password")
            << QByteArrayList{"user/sec", "ret\r\n"} << QByteArrayList{"user/******"};
    QTest::newRow("split right after the slash")
            << QByteArrayList{"user/", "SECRET\r\n>"} << QByteArrayList{"user/******"};
    QTest::newRow("lines after the echo stay visible")
            << QByteArrayList{"user/secret\r\n*SESSION OPENED\r\n"} << QByteArrayList{"user/******", "*SESSION OPENED"};
    // "oldpw/secret" arrives in three reads and becomes 12 stars, hiding both the old and the new
    // password.
    QTest::newRow("both passwords of a change")
            << QByteArrayList{"user/old", "pw/secr", "et\r\n"} << QByteArrayList{"user/************"};
    // "se" could start "secret" until "nd" arrives; the test expects the finished text to be shown
    // unmasked.
    QTest::newRow("not a password after all")
            << QByteArrayList{"@ASG,A X/se", "nd\r\n"} << QByteArrayList{"@ASG,A X/send"};
}

void TestOutputPipeline::maskingAcrossReads()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(QByteArrayList, lines);
    auto v = fresh();
    m_app->m_maskPassword = "SECRET";
    m_app->m_maskOldPassword = "OLDPW";
    for (const QByteArray &r : reads)
        v->ShowText(r);
    QByteArray all;
    for (int i = 0; i <= v->lastLine(); ++i)
        all += v->lines().at(i) + "\n";
    // No line in the whole buffer, open or closed, may hold either password in any case.
    QVERIFY2(!all.toUpper().contains("SECRET") && !all.toUpper().contains("OLDPW"), all.constData());
    // The line end still ends the line; the prompt after it is shown.
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(line(*v, int(lines.size()) - i).mid(10), lines[i]);
    if (reads.last().endsWith('>'))
        QCOMPARE(last(*v).mid(10), QByteArray(">"));
}

namespace {
// The key a user presses for `c` (letters, digits, "/" and Return are enough here).
int keyFor(char c)
{
    // Maps a character to the Qt key code that types it, with letters of either case going to the
    // same key. Any other character gives 0.
    if (c >= 'a' && c <= 'z')
        return Qt::Key_A + (c - 'a');
    if (c >= 'A' && c <= 'Z')
        return Qt::Key_A + (c - 'A');
    if (c >= '0' && c <= '9')
        return Qt::Key_0 + (c - '0');
    if (c == '/')
        return Qt::Key_Slash;
    return c == '\r' ? Qt::Key_Return : 0;
}
} // namespace

void TestOutputPipeline::typedPasswordIsMasked_data()
{
    QTest::addColumn<QByteArrayList>("question"); // as it arrives, read by read
    QTest::addColumn<QByteArray>("typed");
    // "local" turns on local echo and the host sends nothing back. "per key" echoes each key as it
    // is pressed. "after the line" has the host send the typed line in two reads split after eight
    // bytes.
    QTest::addColumn<QByteArray>(
            "echo"); // "local", "per key" (the host's), "after the line" (the host's, in two reads)
    QTest::addColumn<QByteArray>("shown");
    const QByteArrayList question{"Enter user-id/password:"};
    const QByteArrayList splitQuestion{"Enter user-", "id/password:"};
    QTest::newRow("local echo") << question << QByteArray("oper1/secret\r") << QByteArray("local")
                                << QByteArray("oper1/******");
    QTest::newRow("host echo per key") << question << QByteArray("oper1/secret\r") << QByteArray("per key")
                                       << QByteArray("oper1/******");
    QTest::newRow("host echo after the line, split")
            << question << QByteArray("oper1/secret\r") << QByteArray("after the line") << QByteArray("oper1/******");
    QTest::newRow("password change") << question << QByteArray("OPER1/old1/new22\r") << QByteArray("per key")
                                     << QByteArray("OPER1/**********");
    // The question arrives in two reads, so recognising it cannot depend on one read holding all
    // of it.
    QTest::newRow("question split across reads")
            << splitQuestion << QByteArray("oper1/secret\r") << QByteArray("local") << QByteArray("oper1/******");
}

void TestOutputPipeline::typedPasswordIsMasked()
{
    QFETCH(QByteArrayList, question);
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, echo);
    QFETCH(QByteArray, shown);
    auto v = fresh();
    QTemporaryDir captures;
    // Captures go to a temporary directory, so the written file can be read back and searched.
    SessionTestAccess::options(*v).m_captureDir = QFile::encodeName(captures.path());
    SessionTestAccess::options(*v).m_localEcho = echo == "local" ? 1 : 0;
    for (const QByteArray &r : question)
        v->ShowText(r);
    for (const char c : typed) {
        SessionTestAccess::keyboard(*v).keyPress(keyFor(c), Qt::NoModifier, QByteArray(1, c));
        // A CR typed by the user comes back from the host as CRLF, closing the line as a real echo
        // would.
        if (echo == "per key")
            v->ShowText(c == '\r' ? QByteArray("\r\n") : QByteArray(1, c));
    }
    if (echo == "after the line") {
        v->ShowText(typed.left(8));
        v->ShowText(typed.mid(8) + "\n");
    }
    // The host's confirmation closes the logon line and leaves a ">" prompt open, so the logon
    // line is two back.
    v->ShowText("*SESSION OPENED 12/05\r\n>");
    const QByteArray entered = line(*v, 2);
    // The answer is shown on the question's line, right after its ":", with the masked text.
    QVERIFY2(entered.endsWith(":" + shown), entered.constData());
    // The host's own "/" (in the question and after it) is shown as it is.
    QCOMPARE(line(*v, 1).mid(10), QByteArray("*SESSION OPENED 12/05"));
    // The capture holds what the screen shows.
    QVERIFY(SessionTestAccess::capture(*v).WriteCaptureFile("logon.txt", 0, v->lastLine() + 1, false));
    QFile file(captures.filePath(QStringLiteral("logon.txt")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The capture is upper-cased so the secrets below are found whatever case they were typed in.
    const QByteArray captured = file.readAll().toUpper();
    QVERIFY2(captured.contains(shown.toUpper()), captured.constData());
    for (const char *secret : {"SECRET", "OLD1", "NEW22"})
        QVERIFY2(!captured.contains(secret), captured.constData());
    // Typing after the logon is shown as typed.
    for (const char c : QByteArray("@a/b"))
        SessionTestAccess::keyboard(*v).keyPress(keyFor(c), Qt::NoModifier, QByteArray(1, c));
    // Only local echo shows the typed text by itself; otherwise the host's echo has to be fed in.
    if (echo != "local")
        v->ShowText("@a/b");
    // After logon, a slash no longer starts masking: "@a/b" appears as typed after the prompt.
    QVERIFY2(last(*v).endsWith(">@a/b"), last(*v).constData());
}

void TestOutputPipeline::replayStripsEachLineOnce()
{
    auto v = fresh();
    // Marks the session as replaying stored console output, where each line brings its own time.
    SessionTestAccess::output(*v).m_inInterval = true;
    // A replayed console line carries its own time; it arrives in three reads.
    v->ShowText("04:05:06 RUN ST");
    v->ShowText("ART  ABCD");
    v->ShowText("1234\r\n");
    // The replayed line is stored as received, without a marker or a stamp of the pipeline, even
    // though its time arrived split across reads.
    QCOMPARE(line(*v, 1), QByteArray("04:05:06 RUN START  ABCD1234"));
    SessionTestAccess::output(*v).m_inInterval = false;
    v->ShowText("LIVE\r\n");
    QCOMPARE(line(*v, 1), QByteArray("~09:08:07 LIVE"));
}

void TestOutputPipeline::trimKeepsSelectionOnItsText()
{
    auto v = fresh();
    SessionTestAccess::options(*v).m_maxLines = 100;
    for (int i = 0; i < 140; ++i)
        v->ShowText("L" + QByteArray::number(i) + "\r\n");
    const int sel = v->lastLine() - 3;
    // A one-line selection close to the end, recorded as line indices.
    SessionTestAccess::selection(*v).m_selStart = sel - 1;
    SessionTestAccess::selection(*v).m_selEnd = sel;
    const QByteArray a = v->lines().at(sel - 1), b = v->lines().at(sel);
    // The loop stops as soon as a trim brings lastLine to 100 or below, at most 20 lines later.
    for (int i = 0; i < 20 && v->lastLine() > 100; ++i)
        v->ShowText("M\r\n");
    QVERIFY(v->lastLine() < 150); // trimmed
    // The trim moved the selection indices down with the lines, so they still point at the same
    // text.
    QCOMPARE(v->lines().at(SessionTestAccess::selection(*v).m_selStart), a);
    QCOMPARE(v->lines().at(SessionTestAccess::selection(*v).m_selEnd), b);
}

void TestOutputPipeline::overlongLineContinuesOnNewLine()
{
    auto v = fresh();
    // Sets the limit below the 2000 bytes sent, so a line has to be split at the limit; the limit
    // counts the prefix too.
    SessionTestAccess::options(*v).m_maxLineLength = 1000;
    const int before = v->lastLine();
    QByteArray text;
    for (int i = 0; i < 250; ++i)
        text += QByteArray::number(1000 + i); // 1000 bytes, no line end
    v->ShowText(text.left(300));
    v->ShowText(text.mid(300));
    v->ShowText(text + "\r\n");
    QByteArray joined;
    for (int i = before; i < v->lastLine(); ++i) {
        QVERIFY(v->lines().at(i).size() <= 1000);
        // Each piece starts with its own ten-character stamp, which is stripped before joining.
        joined += v->lines().at(i).mid(10);
    }
    // Both the split-up first copy and the one-read second copy come back whole and in order.
    QCOMPARE(joined, text + text); // nothing lost, in order
}

void TestOutputPipeline::tenCharacterReplayLineIsNotEmpty()
{
    auto v = fresh();
    SessionTestAccess::output(*v).m_inInterval = true;
    const int before = v->lastLine();
    // The replay stamp check must not treat a ten-character line as if it were only a time stamp
    // and drop it.
    v->ShowText("ABCDEFGHIJ\r\n"); // as long as a time stamp once the stamp goes
    QCOMPARE(v->lastLine(), before + 1);
    QCOMPARE(line(*v, 1), QByteArray("ABCDEFGHIJ"));
}

void TestOutputPipeline::typedAheadTextIsConsumed()
{
    auto v = fresh();
    // Text ahead of the cursor left from typing ahead, which host output is expected to consume.
    SessionTestAccess::output(*v).m_afterCursor = "WXYZ";
    // In overwrite mode each host character takes one typed-ahead character: "ab" consumes "WX"
    // and leaves "YZ".
    v->ShowText("ab");
    QCOMPARE(SessionTestAccess::output(*v).m_afterCursor, QByteArray("YZ"));
    // In insert mode the host text goes in before the typed-ahead text, which stays.
    SessionTestAccess::output(*v).m_insertMode = true;
    v->ShowText("c");
    QCOMPARE(SessionTestAccess::output(*v).m_afterCursor, QByteArray("YZ"));
    // A line end drops whatever typed-ahead text is left.
    v->ShowText("\r");
    QVERIFY(SessionTestAccess::output(*v).m_afterCursor.isEmpty());
}

void TestOutputPipeline::patternLists_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("match");
    // Items end at "%;"; a line matches if it contains, in any case, the part of an item before
    // its first "%".
    QTest::newRow("contains key") << QByteArray("ERR%;ABORT%;") << QByteArray("~12:00:00 an error") << true;
    QTest::newRow("no key") << QByteArray("ERR%;ABORT%;") << QByteArray("fine") << false;
    // An item with no "%" is used whole as the key, including any blank.
    QTest::newRow("item without %: contained") << QByteArray("X%;whole line") << QByteArray("a WHOLE LINE b") << true;
    QTest::newRow("item without %: not contained") << QByteArray("X%;whole line") << QByteArray("whole lin") << false;
    // Only "ab" is the key here, so "xaby" matches without "cd".
    QTest::newRow("key before the first %") << QByteArray("ab%cd") << QByteArray("xaby") << true;
    QTest::newRow("empty key matches nothing") << QByteArray("%abc") << QByteArray("anything") << false;
    QTest::newRow("list without % is a key") << QByteArray("abc") << QByteArray("zzz") << false;
    QTest::newRow("list without %, contained") << QByteArray("abc") << QByteArray("zabcz") << true;
    QTest::newRow("empty list matches nothing") << QByteArray("") << QByteArray("zzz") << false;
    // A key of only blanks matches nothing, but a key holding a blank next to other text still
    // matches.
    QTest::newRow("blank key matches nothing") << QByteArray(" %;") << QByteArray("a b") << false;
    QTest::newRow("key with a blank") << QByteArray(" >%;") << QByteArray("~12:00:00 >@ADD") << true;
    // A plain ";" also separates items, so the list still has "abc" as a key.
    QTest::newRow("leading semicolon") << QByteArray(";abc") << QByteArray("zzz") << false;
    QTest::newRow("trailing empty item") << QByteArray("X%;") << QByteArray("") << false;
    QTest::newRow("one-character key") << QByteArray("Q%;") << QByteArray("xxq") << true;
    // Enough keys for the pair table instead of the few-probe scan.
    QTest::newRow("many keys") << QByteArray("AA;BB;CC;DD;EE;FF;GG;HH;II;JJ;KK") << QByteArray("zzkkz") << true;
    // "zakbz" holds "a" and "k" but neither "AA" nor "KK", so no key matches.
    QTest::newRow("many keys, none") << QByteArray("AA;BB;CC;DD;EE;FF;GG;HH;II;JJ;KK") << QByteArray("zakbz") << false;
}

void TestOutputPipeline::patternLists()
{
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, text);
    QFETCH(bool, match);
    QCOMPARE(MatchesPatternList(text, list), match);
}

void TestOutputPipeline::quitDropsEverything()
{
    auto v = fresh();
    const QByteArray before = last(*v);
    // Setting the quit flag makes ShowText drop every incoming byte.
    SessionTestAccess::quit(*v) = true;
    v->ShowText("dropped\r\n");
    QCOMPARE(last(*v), before);
}

void TestOutputPipeline::interpreterSeesPartialAndCompleteLines()
{
    auto v = fresh();
    QList<QByteArray> seen;
    // The watcher records the open line on each change, so it shows both partial lines and
    // completed ones.
    test::LineWatch watch(SessionTestAccess::output(*v), [&] { seen.append(v->lines().at(v->lastLine())); });
    v->ShowText("ab");
    v->ShowText("c\r\n");
    // "ab" gives one update. "c" gives one, the line end gives one for the completed "abc", and
    // the new open line reports its bare stamp.
    QCOMPARE(seen, (QList<QByteArray>{"~09:08:07 ab", "~09:08:07 abc", "~09:08:07 abc", "~09:08:07 "}));
}

void TestOutputPipeline::longLineAppendsStayLinear()
{
    // 10 MB without a line end arrives in 1000-byte reads; the open line must just grow.
    auto v = fresh();
    // Raises the line limit above the 10,000,000 bytes sent, so the open line is never split.
    SessionTestAccess::options(*v).m_maxLineLength = 16 << 20; // a site that allows lines this long
    const QByteArray chunk(1000, 'x');
    for (int i = 0; i < 10000; ++i)
        v->ShowText(chunk);
    // Ten stamp characters plus the 10,000 reads of 1000 bytes each, still on one line after the
    // line end.
    QCOMPARE(last(*v).size(), qsizetype(10 + 10000 * 1000));
    v->ShowText("\r\n");
    QCOMPARE(line(*v, 1).size(), qsizetype(10 + 10000 * 1000));
}

void TestOutputPipeline::garbageFromTheHost()
{
    // Random bytes, interpreter included, with a small buffer limit so trimming runs too.
    auto v = fresh();
    // A low limit makes trimming happen many times during the 2000 reads.
    SessionTestAccess::options(*v).m_maxLines = 200;
    quint32 seed = 12345;
    // A fixed seed and linear congruential step make every run feed the same bytes.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int chunk = 0; chunk < 2000; ++chunk) {
        QByteArray bytes(int(next() % 1000) + 1, Qt::Uninitialized);
        for (char &c : bytes)
            c = char(next() >> 24);
        v->ShowText(bytes);
    }
    // Whatever arrived, the open line stays the buffer's last entry, and trimming keeps lastLine
    // at most one past the limit.
    QCOMPARE(v->lastLine(), v->lines().lastIndex());
    QVERIFY(v->lastLine() <= 200 + 1);
}

QTEST_GUILESS_MAIN(TestOutputPipeline)
#include "test_outputpipeline.moc"
