// The Find dialog's backward search through a session's buffer: where it starts,
// the wrap to the newest line with its message, the lines never searched and the
// column window.
#include "TestSupport.h"
#include "app/Application.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QtTest>

using namespace tolvek;

// Lines are added by hand to a SessionRig view instead of arriving from a host; every scroll
// target the session asks for is recorded in m_scrolledTo.
class TestFind : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void findWalksBackAndWraps();
    void quietSearchSaysNothing();
    void oldestLinesAreNeverSearched();
    void columnWindow_data();
    void columnWindow();
    void findNextWithoutTheDialogUsesTheLastText();

private:
    // Appends the line, advances the last-line index and tells the selection about it; all three
    // must change together, or the search and the buffer disagree on where the newest line is.
    int addLine(const QByteArray &line);

    std::unique_ptr<test::SessionRig> m_rig;
    Session *m_view = nullptr;
    QList<int> m_scrolledTo;
};

void TestFind::init()
{
    m_rig = std::make_unique<test::SessionRig>();
    m_view = m_rig->newView();
    m_scrolledTo.clear();
    connect(m_view, &Session::scrollRequested, this, [this](int line) { m_scrolledTo.append(line); });
}

void TestFind::cleanup() { m_rig.reset(); }

int TestFind::addLine(const QByteArray &line)
{
    m_view->lines().append(line);
    SessionTestAccess::output(*m_view).m_lastLine += 1;
    SessionTestAccess::selection(*m_view).OnNewLine(m_view->lastLine());
    return m_view->lastLine();
}

void TestFind::findWalksBackAndWraps()
{
    const int a = addLine(" 12:00:00 first abc");
    addLine(" 12:00:01 other");
    const int b = addLine(" 12:00:02 second ABC");
    // A prompt line as the newest, as on a live console.
    addLine(" 12:00:03 >");
    FindModel &f = SessionTestAccess::tools(*m_view).m_findDlg;
    f.m_text = "abc";
    // The hit is b, whose text is "ABC": the match ignores case.
    QVERIFY(f.OnFind());
    // OnFind adds "%;" to the text and stores it in the history.
    QCOMPARE(f.m_text, QByteArray("abc%;"));
    QCOMPARE(f.m_history, QByteArrayList{"abc%;"});
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, b);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selEnd, b);
    // The scroll target is four lines above the hit.
    QCOMPARE(m_scrolledTo.last(), b - 4);
    QVERIFY(f.OnFind());
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, a);
    QCOMPARE(m_rig->port.messages, QStringList());
    // Past the oldest searchable line: again from the newest, and said so.
    QVERIFY(f.OnFind());
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, b);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_findLine, b);
    QCOMPARE(m_rig->port.messages, QStringList{"Started again at the bottom"});
    // No hit anywhere: nothing changes, nothing is said.
    f.m_text = "XYZ";
    // On a miss the selection keeps b.
    QVERIFY(!f.OnFind());
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, b);
    QCOMPARE(m_rig->port.messages.size(), 1);
    // A miss still enters the history, newest first.
    QCOMPARE(f.m_history, (QByteArrayList{"XYZ%;", "abc%;"}));
}

void TestFind::quietSearchSaysNothing()
{
    const int a = addLine(" 12:00:00 abc");
    addLine(" 12:00:01 x");
    FindModel &f = SessionTestAccess::tools(*m_view).m_findDlg;
    // With the last argument true, no message is recorded.
    QVERIFY(f.FindBackward("ABC%;", a - 1, true));
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, a);
    QCOMPARE(m_rig->port.messages, QStringList());
}

void TestFind::oldestLinesAreNeverSearched()
{
    for (int i : {0, 5, 10})
        m_view->lines().set(i, " 12:00:00 ABC");
    m_view->lines().set(11, " 12:00:00 ABC");
    FindModel &f = SessionTestAccess::tools(*m_view).m_findDlg;
    QVERIFY(f.FindBackward("ABC%;", -1, false));
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, 11);
    // Again four lines above the hit: 11 - 4 = 7.
    QCOMPARE(m_scrolledTo.last(), 7);
    m_view->lines().set(11, " ");
    SessionTestAccess::selection(*m_view).clear();
    QVERIFY(!f.FindBackward("ABC%;", -1, false));
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, -1);
}

void TestFind::columnWindow_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("hit");
    // Start Col 10, End Col 20: characters 10 to 20 of the stored line.
    QTest::newRow("at column 10") << QByteArray("0123456789ABC") << true;
    // ABC at 18 to 20 fits the window; in the next row it runs to 21 and misses, and in the row
    // after it starts at 9.
    QTest::newRow("ends at column 20") << QByteArray("012345678901234567ABC") << true;
    QTest::newRow("runs past column 20") << QByteArray("0123456789012345678ABC") << false;
    QTest::newRow("starts at column 9") << QByteArray("012345678ABC") << false;
    QTest::newRow("no longer than the start column") << QByteArray("0123456789") << false;
}

void TestFind::columnWindow()
{
    QFETCH(QByteArray, line);
    addLine(line);
    addLine(" ");
    FindModel &f = SessionTestAccess::tools(*m_view).m_findDlg;
    f.m_startCol = 10;
    f.m_endCol = 20;
    f.m_text = "ABC";
    QTEST(f.OnFind(), "hit");
}

void TestFind::findNextWithoutTheDialogUsesTheLastText()
{
    const int a = addLine(" 12:00:00 JOB1 END");
    const int b = addLine(" 12:00:01 JOB2 END");
    addLine(" ");
    FindModel &f = SessionTestAccess::tools(*m_view).m_findDlg;
    // Empty text: nothing to find, nothing selected.
    QVERIFY(!f.OnFindNext());
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, -1);
    f.m_text = "END%;";
    // Find Next starts from this line, so setting it to the newest line makes the walk begin at
    // the bottom.
    SessionTestAccess::selection(*m_view).m_searchLine = m_view->lastLine();
    QVERIFY(f.OnFindNext());
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, b);
    QVERIFY(f.OnFindNext());
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, a);
    // OnFindNext leaves the text unchanged; it already ends with "%;".
    QCOMPARE(f.m_text, QByteArray("END%;"));
}

QTEST_GUILESS_MAIN(TestFind)
#include "test_find.moc"
