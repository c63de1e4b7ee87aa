// Screen layout of a session (which line goes in which row, the divider while
// scrolled back, the caret, hit testing) and the screen font record with its settings.
#include "TestSupport.h"
#include "display/LogFont.h"
#include "display/ScreenLayout.h"
#include "platform/Profile.h"

#include <QtTest>

using namespace tolvek;

namespace {
// A window of `rows` rows of height 10 showing lines 0..last, scrolled back by `back` rows.
ScreenLayout layout(int last, int clientHeight, int back = 0, bool userScrolled = true, int divPos = 5)
{
    ScreenLayout l;
    l.lastLine = last;
    l.lineHeight = 10;
    l.clientHeight = clientHeight;
    l.totalHeight = qint64(10) * last;
    l.scrollPos = qMax<qint64>(0, l.totalHeight - clientHeight) - qint64(10) * back;
    l.userScrolled = userScrolled;
    l.divPos = divPos;
    l.compute();
    return l;
}
} // namespace

class TestScreenLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { m_settings = std::make_unique<test::TempSettings>(); }
    void cleanup() { m_settings.reset(); }

    void anchoredAtTheBottom_data();
    void anchoredAtTheBottom();
    void shortBufferLeavesTopRowsBlank();
    void scrolledBackShowsOlderLinesAboveTheDivider_data();
    void scrolledBackShowsOlderLinesAboveTheDivider();
    void scrollBackNeedsTheUserToScroll();
    void visibleRowsOnlyWhateverTheBufferSize_data();
    void visibleRowsOnlyWhateverTheBufferSize();
    void lineAtPoint_data();
    void lineAtPoint();
    void caretPlacement();
    void inputRowIsTheBottomRow();
    void inputScrollKeepsTheCaretInView_data();
    void inputScrollKeepsTheCaretInView();
    void newOutputMarkerBottomRight();

    void fontDefaultsWithoutSettings();
    void fontRoundTrip();
    void fontWithHeightZeroSavesOnlyHeight();
    void fontFaceNameIsCut();
    void autoResize_data();
    void autoResize();

private:
    std::unique_ptr<test::TempSettings> m_settings;
};

void TestScreenLayout::anchoredAtTheBottom_data()
{
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("clientHeight");
    QTest::newRow("fresh session") << 30 << 200;
    QTest::newRow("long buffer") << 5000 << 200;
    QTest::newRow("partial top row") << 300 << 205;
}

void TestScreenLayout::anchoredAtTheBottom()
{
    QFETCH(int, last);
    QFETCH(int, clientHeight);
    const ScreenLayout l = layout(last, clientHeight);
    QCOMPARE(l.scrollBack, 0);
    // The current line two rows above the bottom edge, older lines upwards, nothing below it.
    QCOMPARE(l.slot(last).y, clientHeight - 20);
    QCOMPARE(l.slot(last).line, last);
    QCOMPARE(l.slot(last - 1).y, clientHeight - 30);
    QCOMPARE(l.slot(last - 1).line, last - 1);
    QVERIFY(!l.slot(last - 5).divider);
    QCOMPARE(l.first, qMax(0, last - (int(l.scrollPos) + clientHeight) / 10 + 2));
}

void TestScreenLayout::shortBufferLeavesTopRowsBlank()
{
    // Five lines in a 20-row window: laid out from slot 0, which sits 7 rows above the bottom.
    const ScreenLayout l = layout(5, 200);
    QCOMPARE(l.first, 0);
    QCOMPARE(l.firstVisible(), 0);
    QCOMPARE(l.slot(0).y, 130);
    QCOMPARE(l.lineAtPoint(125), -1);
    QCOMPARE(l.lineAtPoint(135), 0);
}

void TestScreenLayout::scrolledBackShowsOlderLinesAboveTheDivider_data()
{
    QTest::addColumn<int>("back");
    QTest::addColumn<int>("divPos");
    QTest::newRow("7 rows, divider 5") << 7 << 5;
    QTest::newRow("1 row, divider 2") << 1 << 2;
    QTest::newRow("40 rows, divider 15") << 40 << 15;
}

void TestScreenLayout::scrolledBackShowsOlderLinesAboveTheDivider()
{
    QFETCH(int, back);
    QFETCH(int, divPos);
    const int last = 1000;
    const ScreenLayout l = layout(last, 300, back, true, divPos);
    QCOMPARE(l.scrollBack, back);
    const int d = last - divPos;
    // The divider sits in slot L - divPos: the (divPos + 1)-th row counted up from the current line.
    QVERIFY(l.slot(d).divider);
    QCOMPARE(l.slot(d).line, -1);
    QCOMPARE(l.slot(d).y, 300 - (divPos + 2) * 10);
    // The newest divPos lines stay below it, unchanged.
    for (int i = d + 1; i <= last; ++i) {
        QCOMPARE(l.slot(i).line, i);
        QVERIFY(!l.slot(i).divider);
    }
    // Older lines above it, shifted back.
    QCOMPARE(l.slot(d - 1).line, d - 1 - back);
    QCOMPARE(l.slot(l.firstVisible()).line, l.firstVisible() - back);
    QCOMPARE(ScreenLayout::divider(), QByteArray(200, '*'));
}

void TestScreenLayout::scrollBackNeedsTheUserToScroll()
{
    // The same scroll position without the user's scrolling shows no divider.
    const ScreenLayout l = layout(1000, 300, 7, false);
    QCOMPARE(l.scrollBack, 0);
    QVERIFY(!l.slot(995).divider);
    // Scrolled to the very end (total height equals the bottom): no divider either.
    const ScreenLayout atEnd = layout(1000, 300, 0, true);
    QCOMPARE(atEnd.scrollBack, 0);
    // Scrolled back beyond the top: slots clamp to line 0.
    ScreenLayout top = layout(100, 300, 0, true);
    top.scrollPos = 0;
    top.compute();
    QCOMPARE(top.scrollBack, 70);
    QCOMPARE(top.slot(top.firstVisible()).line, qMax(0, top.firstVisible() - 70));
}

void TestScreenLayout::visibleRowsOnlyWhateverTheBufferSize_data()
{
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("back");
    QTest::newRow("thousand") << 1000 << 0;
    QTest::newRow("million") << 1000000 << 0;
    QTest::newRow("million scrolled back") << 1000000 << 500000;
}

void TestScreenLayout::visibleRowsOnlyWhateverTheBufferSize()
{
    QFETCH(int, last);
    QFETCH(int, back);
    const ScreenLayout l = layout(last, 400, back);
    const int from = l.firstVisible();
    QVERIFY(last - from + 1 <= 400 / 10 + 2);
    // Every row that reaches into the window is among them; the one before is off the top.
    QVERIFY(l.slot(from).y + 10 <= 10);
    if (from > l.first)
        QVERIFY(l.slot(from - 1).y + 10 <= 0);
}

void TestScreenLayout::lineAtPoint_data()
{
    QTest::addColumn<int>("back");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("expected");
    // 300 px high, L = 1000: the current line occupies 280..290.
    QTest::newRow("current line") << 0 << 285 << 1000;
    QTest::newRow("row above") << 0 << 275 << 999;
    QTest::newRow("row boundary") << 0 << 280 << -1;
    QTest::newRow("bottom row") << 0 << 295 << -1;
    QTest::newRow("below the window") << 0 << 305 << -1;
    QTest::newRow("top row") << 0 << 5 << 972;
    QTest::newRow("divider row") << 7 << 235 << -1;
    QTest::newRow("newest rows while back") << 7 << 245 << 996;
    QTest::newRow("older rows while back") << 7 << 225 << 994 - 7;
}

void TestScreenLayout::lineAtPoint()
{
    QFETCH(int, back);
    QFETCH(int, y);
    QFETCH(int, expected);
    const ScreenLayout l = layout(1000, 300, back);
    QCOMPARE(l.lineAtPoint(y), expected);
}

void TestScreenLayout::caretPlacement()
{
    ScreenLayout l;
    l.lineHeight = 16;
    l.clientHeight = 400;
    QCOMPARE(l.caretY(), 400 - 28); // 9 x 16 / 5 truncates to 28
    QCOMPARE(l.caretX(8, 12), 96);
    QCOMPARE(ScreenLayout::kCaretWidth, 5);
    QCOMPARE(ScreenLayout::kCaretHeight, 10);
    // The caret lies inside the current line's row.
    l.lastLine = 40;
    QVERIFY(l.caretY() >= l.slotY(40) && l.caretY() + 10 <= l.slotY(40) + 16);
}

void TestScreenLayout::inputRowIsTheBottomRow()
{
    ScreenLayout l = layout(40, 300);
    // Below the current line's row, and no line is ever found there.
    QCOMPARE(l.inputRowY(), 290);
    QCOMPARE(l.slotY(40) + l.lineHeight, l.inputRowY());
    for (int y = l.inputRowY(); y < 300; ++y)
        QCOMPARE(l.lineAtPoint(y), -1);
    // The caret stays inside the row, below the rule.
    for (const int h : {12, 16, 25}) {
        ScreenLayout c;
        c.lineHeight = h;
        c.clientHeight = 400;
        QVERIFY(c.inputCaretY() > c.inputRowY());
        QVERIFY(c.inputCaretY() + ScreenLayout::kCaretHeight <= 400);
    }
    // Scrolled back, the bottom row still belongs to the input line.
    l = layout(1000, 300, 50);
    QVERIFY(l.scrollBack > 0);
    QCOMPARE(l.slotY(1000) + l.lineHeight, l.inputRowY());
}

void TestScreenLayout::inputScrollKeepsTheCaretInView_data()
{
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("expected");
    QTest::newRow("fits") << 5 << 20 << 0 << 0;
    QTest::newRow("caret on the last cell") << 19 << 20 << 0 << 0;
    QTest::newRow("caret past the edge") << 20 << 20 << 0 << 1;
    QTest::newRow("long line, caret at its end") << 70 << 20 << 0 << 51;
    QTest::newRow("kept while the caret is in view") << 40 << 20 << 30 << 30;
    QTest::newRow("caret left of the view") << 10 << 20 << 30 << 10;
    QTest::newRow("Home") << 0 << 20 << 51 << 0;
    QTest::newRow("one column") << 7 << 1 << 0 << 7;
    QTest::newRow("no columns") << 7 << 0 << 0 << 7;
}

void TestScreenLayout::inputScrollKeepsTheCaretInView()
{
    QFETCH(int, cursor);
    QFETCH(int, columns);
    QFETCH(int, shown);
    QFETCH(int, expected);
    const int first = ScreenLayout::inputScroll(cursor, columns, shown);
    QCOMPARE(first, expected);
    QVERIFY(cursor >= first && cursor < first + qMax(1, columns));
}

void TestScreenLayout::newOutputMarkerBottomRight()
{
    const ScreenLayout l = layout(1000, 300, 50);
    const QRect r = l.newOutputMarker(8, 640);
    QVERIFY(r.right() < 640 && r.right() > 600);
    QVERIFY(r.bottom() < l.inputRowY());
    QVERIFY(r.top() > 300 - 3 * l.lineHeight);
    QVERIFY(r.width() >= 8 * int(ScreenLayout::newOutputText().size()));
}

void TestScreenLayout::fontDefaultsWithoutSettings()
{
    LogFont lf;
    lf.lfStrikeOut = 1;
    lf.lfQuality = 3;
    LoadFont("Font", lf);
    QCOMPARE(lf.lfHeight, -11);
    QCOMPARE(lf.lfWidth, 0);
    QCOMPARE(lf.lfWeight, 0);
    QCOMPARE(lf.lfCharSet, quint8(1));
    QCOMPARE(lf.lfFaceName, QByteArray("Courier New"));
    QCOMPARE(lf.lfStrikeOut, quint8(0));
    QCOMPARE(lf.lfQuality, quint8(3)); // left as it was
}

void TestScreenLayout::fontRoundTrip()
{
    LogFont lf;
    lf.lfHeight = -16;
    lf.lfWidth = 9; // not written
    lf.lfWeight = 700;
    lf.lfItalic = 1;
    lf.lfUnderline = 1;
    lf.lfPitchAndFamily = 0x31;
    lf.lfCharSet = 0;
    lf.lfFaceName = "DejaVu Sans Mono";
    QVERIFY(SaveFont("Font", lf));
    const QByteArray ini = m_settings->read("tolvek.ini");
    QVERIFY(ini.contains("Height") && ini.contains("FaceName"));
    QVERIFY(!ini.contains("Width") && !ini.contains("Escapement") && !ini.contains("Orientation"));
    LogFont back;
    LoadFont("Font", back);
    lf.lfWidth = 0;
    QCOMPARE(back, lf);
    // Another section is independent.
    LogFont other;
    LoadFont("PrintFont", other);
    QCOMPARE(other.lfHeight, -11);
}

void TestScreenLayout::fontWithHeightZeroSavesOnlyHeight()
{
    LogFont lf;
    lf.lfHeight = 0;
    lf.lfWeight = 700;
    QVERIFY(SaveFont("Font", lf));
    QCOMPARE(Profile::keys("TOLVEK.INI", "Font"), QList<QByteArray>{"Height"});
    LogFont back;
    LoadFont("Font", back);
    QCOMPARE(back.lfHeight, 0);
    QCOMPARE(back.lfWeight, 0);
}

void TestScreenLayout::fontFaceNameIsCut()
{
    Profile::writeString("TOLVEK.INI", "Font", "FaceName", QByteArray(40, 'F'));
    Profile::writeString("TOLVEK.INI", "Font", "Height", "garbage");
    LogFont lf;
    LoadFont("Font", lf);
    QCOMPARE(lf.lfFaceName, QByteArray(31, 'F'));
    QCOMPARE(lf.lfHeight, 0); // not a number reads as 0: no font
}

void TestScreenLayout::autoResize_data()
{
    QTest::addColumn<int>("cx");
    QTest::addColumn<int>("cy");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("width");
    QTest::newRow("400 high, 25 rows") << 640 << 400 << 80 << 25 << -16 << -8;
    QTest::newRow("150 high never below 11") << 640 << 150 << 80 << 25 << -11 << -8;
    QTest::newRow("exactly 11") << 100 << 275 << 11 << 25 << -11 << -9;
    QTest::newRow("bad counts") << 100 << 100 << 0 << 0 << -100 << -100;
}

void TestScreenLayout::autoResize()
{
    QFETCH(int, cx);
    QFETCH(int, cy);
    QFETCH(int, columns);
    QFETCH(int, rows);
    LogFont lf;
    FitLogFont(lf, cx, cy, columns, rows);
    QTEST(lf.lfHeight, "height");
    QTEST(lf.lfWidth, "width");
}

QTEST_GUILESS_MAIN(TestScreenLayout)
#include "test_screenlayout.moc"
