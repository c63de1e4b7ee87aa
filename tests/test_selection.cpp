// Mouse selection, copy and paste, code tooltips and the double-click actions of a
// session, on a headless session whose buffer the tests fill.
#include "TestSupport.h"
#include "app/Application.h"
#include "platform/Clipboard.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QtTest>

using namespace tolvek;

namespace {
// Shorthand for the word finder that doubleClick uses to build the text it expects as the second
// part of an Action request.
QByteArray WordAt(const QByteArray &line, int col) { return SelectionTools::WordAt(line, col); }

// Records what the mouse tools would run or send; everything else reaches the session.
struct SentRecorder : test::KeyboardPortRelay {
    // Both lists belong to the test object and outlive the recorder, which cleanup frees after the
    // rig.
    SentRecorder(KeyboardPort &session, QByteArrayList &sentMacros, QByteArrayList &sentLiterals)
        : KeyboardPortRelay(session), sent(sentMacros), literal(sentLiterals)
    {}
    // A macro is recorded in place of being run, so a test can compare exactly what the mouse
    // tools passed to the macro runner.
    void runMacro(const QByteArray &t) override { sent.append(t); }
    // Host text sent unchanged is kept apart from macros, so doubleClick can check that it never
    // reaches the macro runner.
    void sendLiteral(const QByteArray &t) override { literal.append(t); }
    QByteArrayList &sent;
    QByteArrayList &literal;
};
} // namespace

namespace {
// One step of a mouseSelection row: a drag step goes to OnMouseMove and any other step to
// OnLButtonDown; line -1 stands for no line under the mouse.
struct Click {
    int line;
    // Read only for button presses; OnMouseMove takes no shift flag.
    bool shift;
    bool drag; // a move with the button held
};
} // namespace

// Lets QTest hold a QList<Click> in a data column; addColumn<QList<Click>> needs a registered
// metatype.
Q_DECLARE_METATYPE(QList<Click>)

class TestSelection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void mouseSelection_data();
    void mouseSelection();
    void copyJoinsTheSelectedLines();
    void paste_data();
    void paste();
    void releaseSetsThePrimarySelection();
    void middleClickPastesThePrimarySelection_data();
    void middleClickPastesThePrimarySelection();
    void selectAllAndClearSelection();
    void tooltipText_data();
    void tooltipText();
    void tooltipHidesWhenTheWordChanges();
    void doubleClick_data();
    void doubleClick();
    void doubleClickBuildsAnElementReference_data();
    void doubleClickBuildsAnElementReference();
    void hostFileTestReadsTheLineText_data();
    void hostFileTestReadsTheLineText();

private:
    // Appends lines after the initial blank ones; returns the index of the first.
    int addLines(const QByteArrayList &lines);

    // Owns the application and the session; init builds a new one for each test function.
    std::unique_ptr<test::SessionRig> m_rig;
    // Points into the rig's session and is not owned here.
    Session *m_view = nullptr;
    // One object serves every test function, so init reassigns it to clear the write counts and
    // contents left by the last test.
    RecordingClipboard m_clipboard;
    QByteArrayList m_sent;    // through the macro runner
    QByteArrayList m_literal; // host text sent as it stands
    // Each entry is {host, line}, as carried by a Session::actionRequested signal.
    QList<QByteArrayList> m_actions;
    std::unique_ptr<SentRecorder> m_recorder;
};

void TestSelection::init()
{
    m_rig = std::make_unique<test::SessionRig>();
    m_view = m_rig->newView();
    // Must come before install, so the installed clipboard starts with no writes, no text and no
    // failures.
    m_clipboard = RecordingClipboard();
    Clipboard::install(&m_clipboard);
    m_sent.clear();
    m_literal.clear();
    m_actions.clear();
    // The recorder wraps the session's own keyboard port, so only the two overridden calls are
    // caught and the rest still reach the session.
    m_recorder = std::make_unique<SentRecorder>(*m_view, m_sent, m_literal);
    // From here on, every macro or literal the selection tools send lands in m_sent or m_literal.
    SessionTestAccess::tools(*m_view).setPort(*m_recorder);
    // The connection is tied to the view, so it goes when the rig is reset.
    connect(m_view, &Session::actionRequested, this, [this](const QByteArray &host, const QByteArray &line) {
        m_actions.append({host, line});
    });
    // doubleClick expects this name as the first element of every Action request.
    SessionTestAccess::conn(*m_view).m_host = "host1";
    // The tooltip and double-click rows rely on E123 having this explanation; any other word has
    // none unless a test adds it.
    m_rig->app->m_codes.insert("E123", "Bad thing");
}

void TestSelection::cleanup()
{
    // Uninstalled first, so nothing writes to the member clipboard once the test is over.
    Clipboard::install(nullptr);
    // The session goes before the recorder it calls into, so its tools never reach a freed port.
    m_rig.reset();
    m_recorder.reset();
}

int TestSelection::addLines(const QByteArrayList &lines)
{
    // The buffer's lines run up to lastLine, so new text starts one past it.
    const int first = m_view->lastLine() + 1;
    for (const QByteArray &l : lines) {
        m_view->lines().append(l);
        // Keeps lastLine in step with the buffer; a line past lastLine would count as not yet
        // output.
        SessionTestAccess::output(*m_view).m_lastLine += 1;
    }
    // A fresh open line below, as after the host's last line end.
    m_view->lines().append(" ");
    SessionTestAccess::output(*m_view).m_lastLine += 1;
    return first;
}

void TestSelection::mouseSelection_data()
{
    QTest::addColumn<QList<Click>>("clicks");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    // A plain click selects just the clicked line: start and end are both 20.
    QTest::newRow("click") << QList<Click>{{20, false, false}} << 20 << 20;
    QTest::newRow("shift-click above extends upwards")
            << QList<Click>{{20, false, false}, {15, true, false}} << 15 << 20;
    QTest::newRow("shift-click below extends downwards")
            << QList<Click>{{20, false, false}, {25, true, false}} << 20 << 25;
    QTest::newRow("plain click collapses")
            << QList<Click>{{20, false, false}, {15, true, false}, {18, false, false}} << 18 << 18;
    // Clicking the line where the selection starts keeps the whole range 20 to 25 rather than
    // collapsing it.
    QTest::newRow("click on the first selected line changes nothing")
            << QList<Click>{{20, false, false}, {25, true, false}, {20, false, false}} << 20 << 25;
    // After dragging from 20 to 23, moving back to 21 still leaves the end at 23.
    QTest::newRow("drag only widens") << QList<Click>{{20, false, false}, {23, false, true}, {21, false, true}} << 20
                                      << 23;
    QTest::newRow("drag upwards") << QList<Click>{{20, false, false}, {17, false, true}} << 17 << 20;
    // Neither a press nor a move with no line under the mouse changes the selection.
    QTest::newRow("no line under the mouse")
            << QList<Click>{{20, false, false}, {-1, false, false}, {-1, false, true}} << 20 << 20;
    // With no selection to extend, shift-click acts like a plain click.
    QTest::newRow("shift-click without a selection selects the line") << QList<Click>{{12, true, false}} << 12 << 12;
}

void TestSelection::mouseSelection()
{
    QFETCH(QList<Click>, clicks);
    // Steps are replayed in row order, because each press or move depends on the selection the
    // earlier steps left.
    for (const Click &c : clicks) {
        if (c.drag)
            SessionTestAccess::tools(*m_view).OnMouseMove(c.line);
        else
            SessionTestAccess::tools(*m_view).OnLButtonDown(c.line, c.shift);
    }
    QFETCH(int, start);
    QFETCH(int, end);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, start);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selEnd, end);
}

void TestSelection::copyJoinsTheSelectedLines()
{
    // Nothing selected: the clipboard is left alone.
    SessionTestAccess::tools(*m_view).OnEditCopy();
    // writes counts clipboard writes; zero shows that Copy wrote nothing.
    QCOMPARE(m_clipboard.writes, 0);

    const int fillers = 39 - m_view->lastLine();
    const int first = addLines(QByteArrayList(fillers, " filler")
                               + QByteArrayList{"*12:00:00 FORTY", " 12:00:01 FORTY-ONE", ";12:00:02 FORTY-TWO"});
    // first is lastLine + 1, so first + fillers is always 40, whatever the rig's initial line
    // count.
    QCOMPARE(first + fillers, 40);
    SessionTestAccess::tools(*m_view).OnLButtonDown(40, false);
    SessionTestAccess::tools(*m_view).OnLButtonDown(42, true);
    SessionTestAccess::tools(*m_view).OnEditCopy();
    // Lines are joined with CRLF and no CRLF follows the last; the first character of each line
    // ('*', ' ', ';') is copied as it stands.
    QCOMPARE(m_clipboard.content, QByteArray("*12:00:00 FORTY\r\n 12:00:01 FORTY-ONE\r\n;12:00:02 FORTY-TWO"));

    // A clipboard that cannot be written is no error.
    m_clipboard.failWrites = true;
    SessionTestAccess::tools(*m_view).OnEditCopy();
    // A failed clipboard write must not bring up a message on the user port.
    QCOMPARE(m_rig->port.messages, QStringList());
}

void TestSelection::paste_data()
{
    QTest::addColumn<bool>("hasText");
    QTest::addColumn<QByteArray>("clip");
    QTest::addColumn<QByteArrayList>("sent");
    QTest::newRow("text") << true << QByteArray("@FREEM\nX") << QByteArrayList{"@FREEM\nX"};
    // Text past the first zero byte is dropped, so "ab\0cd" sends just "ab".
    QTest::newRow("cut at a zero byte") << true << QByteArray("ab\0cd", 5) << QByteArrayList{"ab"};
    // A zero byte first leaves empty text, which, like an empty clipboard, sends nothing.
    QTest::newRow("zero byte first") << true << QByteArray("\0cd", 3) << QByteArrayList{};
    QTest::newRow("empty") << true << QByteArray() << QByteArrayList{};
    // hasText false must win over the content still sitting in the recorder.
    QTest::newRow("no text on the clipboard") << false << QByteArray("x") << QByteArrayList{};
}

void TestSelection::paste()
{
    QFETCH(bool, hasText);
    QFETCH(QByteArray, clip);
    m_clipboard.hasText = hasText;
    m_clipboard.content = clip;
    SessionTestAccess::tools(*m_view).OnEditPaste();
    // Pasted text goes through the macro runner as one macro, not as literal host text.
    QTEST(m_sent, "sent");
}

void TestSelection::releaseSetsThePrimarySelection()
{
    // A release without a selection leaves the primary selection alone.
    SessionTestAccess::tools(*m_view).OnLButtonUp();
    // selectionWrites counts writes to the primary selection, kept apart from writes.
    QCOMPARE(m_clipboard.selectionWrites, 0);

    // Read before ShowText, so the press lands on the first line the shown text uses.
    const int first = m_view->lastLine();
    SessionTestAccess::output(*m_view).ShowText("ALPHA ONE\r\nBETA TWO\r\nGAMMA THREE\r\n");
    SessionTestAccess::tools(*m_view).OnLButtonDown(first, false);
    // The drag widens the selection to two lines, so the text holds one CRLF and ends with the
    // second line.
    SessionTestAccess::tools(*m_view).OnMouseMove(first + 1);
    SessionTestAccess::tools(*m_view).OnLButtonUp();
    QCOMPARE(m_clipboard.selectionWrites, 1);
    QVERIFY(m_clipboard.selection.endsWith("BETA TWO"));
    QCOMPARE(m_clipboard.selection, SessionTestAccess::tools(*m_view).SelectedText());
    QCOMPARE(m_clipboard.selection.count("\r\n"), 1);
    // The clipboard itself is only written by Copy.
    QCOMPARE(m_clipboard.writes, 0);
    // The release leaves the selection in place; only its text goes to the primary selection.
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, first);
}

void TestSelection::middleClickPastesThePrimarySelection_data()
{
    QTest::addColumn<bool>("hasSelection");
    QTest::addColumn<QByteArray>("primary");
    QTest::addColumn<QByteArrayList>("sent");
    QTest::newRow("text") << true << QByteArray("@ASG,T X.") << QByteArrayList{"@ASG,T X."};
    QTest::newRow("cut at a zero byte") << true << QByteArray("ab\0cd", 5) << QByteArrayList{"ab"};
    QTest::newRow("empty") << true << QByteArray() << QByteArrayList{};
    QTest::newRow("no primary selection") << false << QByteArray("x") << QByteArrayList{};
}

void TestSelection::middleClickPastesThePrimarySelection()
{
    QFETCH(bool, hasSelection);
    QFETCH(QByteArray, primary);
    m_clipboard.hasSelection = hasSelection;
    m_clipboard.selection = primary;
    // The clipboard is not what the middle button pastes.
    m_clipboard.hasText = true;
    m_clipboard.content = "CLIPBOARD";
    SessionTestAccess::tools(*m_view).OnMiddleClick();
    // The sent list must match the primary selection's rules, never the "CLIPBOARD" text set just
    // above.
    QTEST(m_sent, "sent");
}

void TestSelection::selectAllAndClearSelection()
{
    SessionTestAccess::output(*m_view).ShowText("ALPHA ONE\r\nBETA TWO\r\n");
    SessionTestAccess::tools(*m_view).SelectAll();
    // Select All starts at the oldest line FindModel searches and ends at the current last line.
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, FindModel::kOldestSearched);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selEnd, m_view->lastLine());
    // Select All also writes the primary selection, but not the clipboard.
    QVERIFY(m_clipboard.selection.contains("ALPHA ONE\r\n"));
    QCOMPARE(m_clipboard.selection, SessionTestAccess::tools(*m_view).SelectedText());
    QCOMPARE(m_clipboard.writes, 0);

    SessionTestAccess::tools(*m_view).ClearSelection();
    QVERIFY(!m_view->selection().hasSelection());
    // Clearing marks no selection with end -1.
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selEnd, -1);
    // The primary selection stays as the desktop knows it.
    QVERIFY(m_clipboard.selection.contains("BETA TWO"));
}

void TestSelection::tooltipText_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("col");
    QTest::addColumn<QByteArray>("tip");
    // In this line E123 takes columns 16 to 19, column 15 is the blank before it, column 11 lies
    // in ERROR and column 40 is past the 27 characters.
    const QByteArray l = " 12:00:00 ERROR E123 IN RUN";
    QTest::newRow("first character of the word") << l << 16 << QByteArray("Bad thing");
    QTest::newRow("last character of the word") << l << 19 << QByteArray("Bad thing");
    // Column 4 falls inside "e123"; it still finds E123's explanation, so the lookup does not
    // depend on letter case.
    QTest::newRow("lower case word") << QByteArray(" x e123") << 4 << QByteArray("Bad thing");
    // Column 13 is E123's last character and the line's last character too.
    QTest::newRow("word at the line's end") << QByteArray(" 12:00:00 E123") << 13 << QByteArray("Bad thing");
    QTest::newRow("word at the line's start") << QByteArray("E123 x") << 0 << QByteArray("Bad thing");
    QTest::newRow("on the blank") << l << 15 << QByteArray();
    QTest::newRow("unknown word") << l << 11 << QByteArray();
    QTest::newRow("beyond the line") << l << 40 << QByteArray();
}

void TestSelection::tooltipText()
{
    QFETCH(QByteArray, line);
    QFETCH(int, col);
    const int at = addLines({line});
    QTEST(SessionTestAccess::tools(*m_view).TooltipTextAt(at, col), "tip");
    // Line 0 never has a tooltip.
    m_view->lines().set(0, line);
    QCOMPARE(SessionTestAccess::tools(*m_view).TooltipTextAt(0, col), QByteArray());
}

void TestSelection::tooltipHidesWhenTheWordChanges()
{
    m_rig->app->m_codes.insert("E456", "Other thing");
    // E123 takes columns 10 to 13, column 14 is the blank, and E456 takes 15 to 18.
    const int at = addLines({" 12:00:00 E123 E456"});
    SelectionTools &t = SessionTestAccess::tools(*m_view);
    // TooltipMoved reports true when the word under the mouse differs from the word at its
    // previous call.
    QVERIFY(t.TooltipMoved(at, 10));  // new text: any tooltip showing goes
    QVERIFY(!t.TooltipMoved(at, 12)); // same word: it stays
    QVERIFY(t.TooltipMoved(at, 16));  // another word
    QVERIFY(t.TooltipMoved(at, 14));  // the blank between
    // TooltipRequested returns the explanation and keeps it in m_tipText.
    QCOMPARE(t.TooltipRequested(at, 17), QByteArray("Other thing"));
    QCOMPARE(t.m_tipText, QByteArray("Other thing"));
}

void TestSelection::doubleClick_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("col");
    QTest::addColumn<QByteArrayList>("literal");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("actions");
    QTest::addColumn<bool>("selected");
    const QByteArray prompt = " 12:00:00 >@FREEM";
    // A line holding a command prompt is sent back whole as literal text, the time stamp included,
    // and selects nothing.
    QTest::newRow("command line is sent again") << prompt << 3 << QByteArrayList{prompt} << QStringList{} << 0 << false;
    const QByteArray code = " 12:00:00 ERROR E123 IN RUN";
    QTest::newRow("code word explained") << code << 17 << QByteArrayList{}
                                         << QStringList{"E123 Bad thing\n" + QString::fromLatin1(code)} << 0 << true;
    QTest::newRow("word without explanation")
            << code << 11 << QByteArrayList{} << QStringList{"ERROR " + QString::fromLatin1(code)} << 0 << true;
    // Column 15 is a blank, so the message starts with an empty word.
    QTest::newRow("no word") << code << 15 << QByteArrayList{} << QStringList{" " + QString::fromLatin1(code)} << 0
                             << true;
    const QByteArray file = " 12:00:00 FILE QUAL*SRC.ELT1 NOT FOUND";
    // Column 11 is in FILE, not the qualifier*file name, yet it still opens the Action dialog.
    QTest::newRow("host file opens the Action dialog") << file << 11 << QByteArrayList{} << QStringList{} << 1 << true;
    QTest::newRow("host file after the marker")
            << QByteArray(" 12:00:00 ** QUAL*SRC.E-1 CREATED") << 30 << QByteArrayList{} << QStringList{} << 1 << true;
    QTest::newRow("star without a name beside it")
            << QByteArray(" 12:00:00 ** ALERT") << 11 << QByteArrayList{} << QStringList{} << 0 << true;
    QTest::newRow("warning marker is no host file") << QByteArray("*12:00:00 ABORT") << 11 << QByteArrayList{}
                                                    << QStringList{"ABORT *12:00:00 ABORT"} << 0 << true;
}

void TestSelection::doubleClick()
{
    QFETCH(QByteArray, line);
    QFETCH(int, col);
    const int at = addLines({line});
    SessionTestAccess::tools(*m_view).OnLButtonDblClk(at, col);
    // Host text never goes through the macro runner.
    QCOMPARE(m_sent, QByteArrayList());
    QTEST(m_literal, "literal");
    QTEST(m_rig->port.messages, "messages");
    QFETCH(int, actions);
    QCOMPARE(m_actions.size(), actions);
    if (actions) {
        QCOMPARE(m_actions.front().at(0), QByteArray("host1"));
        // The second element is the word under the click, a blank, then the whole line.
        QCOMPARE(m_actions.front().at(1), WordAt(line, col) + " " + line);
    }
    QFETCH(bool, selected);
    // A double-click that selects takes just the clicked line; otherwise both ends stay -1.
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, selected ? at : -1);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selEnd, selected ? at : -1);

    // The current line, and no line at all, do nothing.
    m_rig->port.messages.clear();
    // lastLine is the open line addLines put below, which a double-click ignores.
    SessionTestAccess::tools(*m_view).OnLButtonDblClk(m_view->lastLine(), 0);
    SessionTestAccess::tools(*m_view).OnLButtonDblClk(-1, 0);
    QCOMPARE(m_rig->port.messages, QStringList());
}

void TestSelection::doubleClickBuildsAnElementReference_data()
{
    QTest::addColumn<int>("stamps");
    QTest::newRow("time stamps on") << 1;
    QTest::newRow("time stamps off") << 0;
}

void TestSelection::doubleClickBuildsAnElementReference()
{
    QFETCH(int, stamps);
    SessionTestAccess::options(*m_view).m_timeStamp = stamps;
    // A table of contents listing as the host sends it: a form feed and "TOC", the
    // qualifier on the next line, the element from the text's fourth character and
    // the version after a blank; an entry's text is longer than 50 characters.
    auto entry = [](const QByteArray &element, const QByteArray &version, int length = 55) {
        // Each entry's text is exactly length characters: three blanks, the element padded to 16,
        // the version, blanks, and a final X.
        return ("   " + element.leftJustified(16, ' ') + version).leftJustified(length - 1, ' ') + "X\r\n";
    };
    // From the current line, line by line: an empty line, START, the TOC line, the qualifier line,
    // PROG1, PROG2, PROG4, PROG5, the command line, PROG3, and the open line last.
    SessionTestAccess::output(*m_view).ShowText(
            "\r\nSTART\r\n\fTOC  LIST\r\nQUAL*SRC.\r\n" + entry("PROG1", "V2") + entry("PROG2", "")
            + entry("PROG4", "V1", 50) + entry("PROG5XXXXXXXXXXX", "V1") + ">@PRT,T X\r\n" + entry("PROG3", "V1"));
    const int last = m_view->lastLine();
    QVERIFY(m_view->lines().at(last - 8).endsWith("{ c}TOC  LIST"));
    for (int i = last - 8; i < last; ++i)
        QCOMPARE(OutputPipeline::PrefixLength(m_view->lines().at(i)), stamps ? 10 : 1);
    // last - 6 is PROG1 and last - 5 is PROG2; PROG2 has no version, so its reference ends without
    // "/".
    SessionTestAccess::tools(*m_view).OnLButtonDblClk(last - 6, 14);
    SessionTestAccess::tools(*m_view).OnLButtonDblClk(last - 5, 14);
    QCOMPARE(m_literal, (QByteArrayList{"QUAL*SRC.PROG1/V2", "QUAL*SRC.PROG2"}));
    QCOMPARE(m_sent, QByteArrayList());
    QCOMPARE(m_rig->port.messages.size(), 0);
    // Text not longer than 50, or no blank before the version: no entry, the explanation.
    SessionTestAccess::tools(*m_view).OnLButtonDblClk(last - 4, 14);
    SessionTestAccess::tools(*m_view).OnLButtonDblClk(last - 3, 14);
    QCOMPARE(m_literal.size(), 2);
    QCOMPARE(m_rig->port.messages.size(), 2);
    // A command line between it and the table of contents: the explanation instead.
    SessionTestAccess::tools(*m_view).OnLButtonDblClk(last - 1, 14);
    QCOMPARE(m_literal.size(), 2);
    QCOMPARE(m_rig->port.messages.size(), 3);
}

void TestSelection::hostFileTestReadsTheLineText_data()
{
    QTest::addColumn<int>("stamps");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("actions");
    QTest::addColumn<int>("messages");
    // Every row is added twice, once with time stamps on and once with them off.
    for (int stamps : {1, 0}) {
        const QByteArray s = stamps ? ", stamps on" : ", stamps off";
        QTest::newRow(("warning line naming a file" + s).constData())
                << stamps << QByteArray("ERROR OPENING QUAL*SRC.ELT1") << 1 << 0;
        // The marker "*" right before the text's first letter is no qualifier*file.
        QTest::newRow(("warning line without a file" + s).constData())
                << stamps << QByteArray("ERROR IN RUN") << 0 << 1;
        QTest::newRow(("warning line starting with a star" + s).constData())
                << stamps << QByteArray("*ERROR IN RUN") << 0 << 0;
        // A lone "*" first in the text: no file, highlighted or not.
        QTest::newRow(("warning line with a lone star first" + s).constData())
                << stamps << QByteArray("* ERROR QUAL*SRC") << 0 << 0;
        QTest::newRow(("plain line with a lone star first" + s).constData())
                << stamps << QByteArray("* DONE QUAL*SRC") << 0 << 0;
        QTest::newRow(("plain line naming a file" + s).constData())
                << stamps << QByteArray("FILE QUAL*SRC NOT FOUND") << 1 << 0;
    }
}

void TestSelection::hostFileTestReadsTheLineText()
{
    QFETCH(int, stamps);
    QFETCH(QByteArray, output);
    SessionTestAccess::options(*m_view).m_timeStamp = stamps;
    // A line with ERROR matches the first highlight filter; the second filter matches no row.
    m_rig->app->m_lineFilters.setHighlight1("ERROR%;");
    m_rig->app->m_lineFilters.setHighlight2("NEVER SEEN%;");
    // The session's first line is never stamped: the line under test comes after it.
    SessionTestAccess::output(*m_view).ShowText("\r\nSTART\r\n" + output + "\r\n");
    const int at = m_view->lastLine() - 1;
    // A line that matches the highlight is stored with three trailing blanks, so the expected text
    // allows for them.
    QVERIFY(m_view->lines().at(at).endsWith(output.contains("ERROR") ? output + "   " : output));
    QCOMPARE(OutputPipeline::PrefixLength(m_view->lines().at(at)), stamps ? 10 : 1);
    // With four characters back from the end, "...ELT1   " puts the click on the 1 and "...NOT
    // FOUND" puts it on the O.
    SessionTestAccess::tools(*m_view).OnLButtonDblClk(at, int(m_view->lines().at(at).size()) - 4);
    QTEST(int(m_actions.size()), "actions");
    QTEST(int(m_rig->port.messages.size()), "messages");
}

QTEST_GUILESS_MAIN(TestSelection)
#include "test_selection.moc"
