// The session screen on a real widget (offscreen): where lines are painted and in
// which colours, the scrolled-back divider, the caret, automatic font sizing,
// Choose Font, keys, and that painting follows the toolkit's schedule.
#include "ScreenFont.h"
#include "SessionWidget.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QScrollBar>
#include <QtTest>

using namespace tolvek;

namespace {

// Coarse colour classes, so the checks do not depend on exact palette values.
enum class Tone { Background, Green, Red, White, Blue, Other };

// Buckets a pixel by thresholds tried in order: near black first, then one strong channel with the
// other two low, then all three bright; anti-aliased edges and mixtures fall into Other. Example:
// (30, 200, 30) is Green, (128, 128, 128) is Other.
Tone toneOf(QRgb c)
{
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    if (r < 40 && g < 40 && b < 40)
        return Tone::Background;
    if (g > 150 && r < 80 && b < 80)
        return Tone::Green;
    if (r > 150 && g < 80 && b < 80)
        return Tone::Red;
    if (r > 200 && g > 200 && b > 200)
        return Tone::White;
    if (b > 150 && r < 80 && g < 80)
        return Tone::Blue;
    return Tone::Other;
}

// How many pixels of a tone lie in a rectangle of the image.
int count(const QImage &img, const QRect &r, Tone t)
{
    int n = 0;
    // Clipped to the image, so a rectangle running past an edge counts only real pixels.
    const QRect area = r.intersected(img.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (toneOf(img.pixel(x, y)) == t)
                ++n;
    return n;
}

// Counts the paint events reaching whatever it filters; returning false lets every paint go on to
// the widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

// Registered so Tone can be a column type in the _data functions.
Q_DECLARE_METATYPE(Tone)

class TestSessionWidget : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void currentLineTwoRowsAboveTheBottom();
    void markerColours_data();
    void markerColours();
    void selectedLineOnSelectionColour();
    void dividerWhenScrolledBack();
    void newOutputKeepsTheScrolledBackView();
    void scrollToLineUsesTheCurrentRange();
    void caretFollowsTheFocus();
    void lineAtPointMatchesThePainting();
    void autoResize_data();
    void autoResize();
    void chooseFont();
    void fixedFontAndMissingFont();
    void fixedFontSwitchedOnRemeasures();
    void manyAppendsOnePaint();
    void keysReachTheSession();
    void destructionDetaches();
    void screenshot();

private:
    // Adds complete lines above the current line (which stays " ").
    void addLines(const QList<QByteArray> &lines);
    QImage shot();
    QRect row(int fromBottom) const; // 0 = bottom row, 1 = current line, 2 = line above ...

    std::unique_ptr<test::TempSettings> m_settings;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<Session> m_view;
    std::unique_ptr<SessionWidget> m_widget;
    RecordingUserPort m_port;
};

void TestSessionWidget::init()
{
    m_settings = std::make_unique<test::TempSettings>();
    UserPort::install(&m_port);
    // The port is a member kept across test functions, so its messages are cleared here.
    m_port.messages.clear();
    m_app = std::make_unique<Application>();
    m_view = std::make_unique<Session>(*m_app);
    // Auto-resize off keeps the cell size fixed for row() and the pixel counts; autoResize
    // switches it on itself.
    SessionTestAccess::options(*m_view).m_autoResizeFont = 0;
    SessionTestAccess::options(*m_view).m_filterOn = 0;
    m_widget = std::make_unique<SessionWidget>(m_view.get());
    m_widget->resize(640, 400);
    m_widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_widget.get()));
    m_widget->OnInitialUpdate();
}

void TestSessionWidget::cleanup()
{
    m_widget.reset();
    m_view.reset();
    m_app.reset();
    UserPort::install(nullptr);
    m_settings.reset();
}

void TestSessionWidget::addLines(const QList<QByteArray> &lines)
{
    for (const QByteArray &l : lines) {
        m_view->lines().last() = l;
        m_view->lines().append(" ");
        SessionTestAccess::output(*m_view).m_lastLine += 1;
    }
    // Column 1 puts the cursor at the end of the one-character current line.
    SessionTestAccess::output(*m_view).m_curCol = 1;
    m_widget->outputChanged(true);
    // What the user acts on is what has been painted.
    shot();
}

QImage TestSessionWidget::shot()
{
    // Pending events, scheduled repaints among them, are processed first so the image shows the
    // latest state.
    QCoreApplication::processEvents();
    return m_widget->viewport()->grab().toImage();
}

QRect TestSessionWidget::row(int fromBottom) const
{
    const int h = m_widget->lineHeight();
    const int client = m_widget->viewport()->height();
    // Rows count up from the viewport bottom: row(n) spans client - (n + 1) * h to client - n * h
    // - 1. With h 16 and a 400 px viewport, row(1) is y 368 to 383.
    return QRect(0, client - (fromBottom + 1) * h, m_widget->viewport()->width(), h);
}

void TestSessionWidget::currentLineTwoRowsAboveTheBottom()
{
    // A new session starts with lastLine 30.
    QCOMPARE(m_view->lastLine(), 30);
    m_view->lines().last() = " MMMMMMMMMM";
    m_widget->outputChanged(false);
    const QImage img = shot();
    QCOMPARE(img.height(), 400);
    // More than 20 green pixels: the current line is painted in the normal colour.
    QVERIFY(count(img, row(1), Tone::Green) > 20);
    // The bottom row stays background; the row above the current line holds a blank line.
    QCOMPARE(count(img, row(0), Tone::Background), row(0).width() * row(0).height());
    QCOMPARE(count(img, row(2), Tone::Green), 0);
}

void TestSessionWidget::markerColours_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<Tone>("tone");
    // The first character is the marker and chooses the colour of the whole line.
    QTest::newRow("* is highlight 1 (red)") << QByteArray("*MMMM ERROR MMMM   ") << Tone::Red;
    QTest::newRow("! is highlight 2 (white)") << QByteArray("!MMMM END OF RUN   ") << Tone::White;
    QTest::newRow("~ is normal (green)") << QByteArray("~12:00:00 MMMM") << Tone::Green;
    QTest::newRow("blank is normal (green)") << QByteArray(" MMMM") << Tone::Green;
    QTest::newRow("; is normal (green)") << QByteArray(";MMMM") << Tone::Green;
}

void TestSessionWidget::markerColours()
{
    QFETCH(QByteArray, line);
    QFETCH(Tone, tone);
    addLines({line});
    const QImage img = shot();
    // One added line sits at row(2), directly above the current line in row(1).
    const QRect r = row(2);
    QVERIFY(count(img, r, tone) > 20);
    // Any other named tone in that row, blue included, would mean a second colour or a selection
    // on the line.
    for (Tone other : {Tone::Green, Tone::Red, Tone::White, Tone::Blue})
        if (other != tone)
            QCOMPARE(count(img, r, other), 0);
}

void TestSessionWidget::selectedLineOnSelectionColour()
{
    addLines({"*MMMM SELECTED", " MMMM NOT SELECTED"});
    // With two lines added, the selected one is at lastLine - 2, painted in row(3).
    const int selected = m_view->lastLine() - 2;
    SessionTestAccess::selection(*m_view).m_selStart = SessionTestAccess::selection(*m_view).m_selEnd = selected;
    m_view->Invalidate();
    const QImage img = shot();
    const QRect r = row(3);
    // Width of the text in the screen font, to split the row into the text and the part right of
    // it.
    const int textWidth = QFontMetrics(m_widget->screenFont()).horizontalAdvance(QStringLiteral("*MMMM SELECTED"));
    // The text keeps its marker colour, on the selection colour; right of it, background.
    QVERIFY(count(img, r, Tone::Red) > 20);
    // At least a third of the text area must be selection blue; the rest is taken by the glyphs
    // and their edges.
    QVERIFY(count(img, QRect(0, r.y(), textWidth, r.height()), Tone::Blue) > textWidth * r.height() / 3);
    // The 2 px margin skips the edge of the last glyph.
    QCOMPARE(count(img, QRect(textWidth + 2, r.y(), r.width(), r.height()), Tone::Blue), 0);
    QCOMPARE(count(img, QRect(textWidth + 2, r.y(), r.width(), r.height()), Tone::Background),
             (r.width() - textWidth - 2) * r.height());
    // The unselected line has no selection colour.
    QCOMPARE(count(img, row(2), Tone::Blue), 0);
}

void TestSessionWidget::dividerWhenScrolledBack()
{
    QList<QByteArray> lines;
    for (int i = 0; i < 300; ++i)
        lines.append(" LINE " + QByteArray::number(i));
    addLines(lines);
    const int last = m_view->lastLine();
    // A divider position of 5 keeps the five newest lines below the divider.
    QCOMPARE(SessionTestAccess::options(*m_view).m_divPos, 5);
    QImage img = shot();
    // At the bottom there is no divider in row(6).
    QCOMPARE(count(img, row(6), Tone::Red), 0);

    // The user scrolls back ten rows.
    QScrollBar *sb = m_widget->verticalScrollBar();
    // Going to the end first, then ten single steps up, makes scrollBack exactly ten rows.
    sb->triggerAction(QAbstractSlider::SliderToMaximum);
    for (int i = 0; i < 10; ++i)
        sb->triggerAction(QAbstractSlider::SliderSingleStepSub);
    // Moving the scroll bar marks the session as scrolled by the user.
    QVERIFY(SessionTestAccess::userScrolled(*m_view));
    img = shot();
    QCOMPARE(m_widget->scrollBack(), 10);
    // The divider: the sixth slot counted up from the current line, red across the whole width.
    const QRect divider = row(6);
    // Only the right-most 40 px are counted, away from any text.
    QVERIFY(count(img, QRect(divider.width() - 40, divider.y(), 40, divider.height()), Tone::Red) > 20);
    QCOMPARE(count(img, divider, Tone::Green), 0);
    // The divider row maps to no line.
    QCOMPARE(m_widget->LineAtPoint(divider.center()), -1);
    // Below it the five newest lines as they were; above it older lines.
    for (int k = 1; k <= 5; ++k)
        QCOMPARE(m_widget->LineAtPoint(row(k).center()), last - (k - 1));
    // Without scrolling, row(7) would show last - 6; ten rows back it shows last - 16.
    QCOMPARE(m_widget->LineAtPoint(row(7).center()), last - 6 - 10);
    QVERIFY(count(img, row(7), Tone::Green) > 20);
}

void TestSessionWidget::newOutputKeepsTheScrolledBackView()
{
    QList<QByteArray> lines;
    for (int i = 0; i < 100; ++i)
        lines.append(" LINE " + QByteArray::number(i));
    addLines(lines);
    QScrollBar *sb = m_widget->verticalScrollBar();
    // One page step up, so that with a hundred lines scrollBack is sure to be above zero.
    sb->triggerAction(QAbstractSlider::SliderPageStepSub);
    shot();
    const int back = m_widget->scrollBack();
    QVERIFY(back > 0);
    // row(10) lies above the divider, in the scrolled-back part.
    const int top = m_widget->LineAtPoint(row(10).center());
    addLines({" NEW 1", " NEW 2"});
    shot();
    // The older part stays where it was; the new lines appear below the divider.
    QCOMPARE(m_widget->LineAtPoint(row(10).center()), top);
    // The two new lines add two to the distance from the bottom, which keeps row(10) on the same
    // line.
    QCOMPARE(m_widget->scrollBack(), back + 2);
    // Below the divider, row(2) shows the newest complete line.
    QCOMPARE(m_widget->LineAtPoint(row(2).center()), m_view->lastLine() - 1);
    // Back at the bottom, new output follows again.
    sb->triggerAction(QAbstractSlider::SliderToMaximum);
    shot();
    QCOMPARE(m_widget->scrollBack(), 0);
    addLines({" NEW 3"});
    shot();
    // At the bottom, more output leaves the scroll bar at its maximum.
    QCOMPARE(m_widget->scrollBack(), 0);
    QCOMPARE(sb->value(), sb->maximum());
}

void TestSessionWidget::scrollToLineUsesTheCurrentRange()
{
    // Lines arrive and the selection keys scroll before the next paint.
    for (int i = 0; i < 300; ++i)
        m_view->ShowText("LINE " + QByteArray::number(i) + "\r\n");
    m_view->ScrollToLine(100);
    QVERIFY(SessionTestAccess::userScrolled(*m_view));
    QCOMPARE(m_widget->verticalScrollBar()->value(), 100 * m_widget->lineHeight());
    const QImage img = shot();
    QVERIFY(m_widget->scrollBack() > 0);
    // Scrolled back, the divider appears in row(6).
    QVERIFY(count(img, row(6), Tone::Red) > 20);
    // row(1) still shows the current line.
    QCOMPARE(m_widget->LineAtPoint(row(1).center()), m_view->lastLine());
}

void TestSessionWidget::caretFollowsTheFocus()
{
    m_view->lines().last() = " >";
    SessionTestAccess::output(*m_view).m_curCol = 2;
    QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
    // The focus event is sent straight to the widget.
    QCoreApplication::sendEvent(m_widget.get(), &in);
    QVERIFY(m_widget->caretShown());
    const QRect caret = m_widget->PlaceCaret(0, 2);
    QCOMPARE(caret.size(), QSize(5, 10));
    QCOMPARE(caret.x(), 2 * m_widget->charWidth());
    // With h 16, y is 400 - 28 = 372, so the 10 px caret spans 372 to 381, inside row(1) at 368 to
    // 383.
    QCOMPARE(caret.y(), 400 - 9 * m_widget->lineHeight() / 5);
    QImage img = shot();
    // All 50 pixels of the 5 by 10 caret are white while the widget has focus.
    QCOMPARE(count(img, caret, Tone::White), 50);
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(m_widget.get(), &out);
    QVERIFY(!m_widget->caretShown());
    img = shot();
    // After focus out, none of them are.
    QCOMPARE(count(img, caret, Tone::White), 0);
}

void TestSessionWidget::lineAtPointMatchesThePainting()
{
    addLines({" A", " B"});
    const int last = m_view->lastLine();
    // row(1) is the current line, row(3) the line two above it, and row(0), the bottom row, maps
    // to -1.
    QCOMPARE(m_widget->LineAtPoint(row(1).center()), last);
    QCOMPARE(m_widget->LineAtPoint(row(3).center()), last - 2);
    QCOMPARE(m_widget->LineAtPoint(row(0).center()), -1);
    // lastDrawn follows the paint done by addLines.
    QCOMPARE(m_widget->lastDrawn(), last);
}

void TestSessionWidget::autoResize_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("lfHeight");
    // With 25 rows, 400 px gives -16 (400 / 25); 150 px would give 6 but is clamped at 11.
    QTest::newRow("400 px, 25 rows") << 400 << -16;
    QTest::newRow("150 px never below 11") << 150 << -11;
}

void TestSessionWidget::autoResize()
{
    QFETCH(int, height);
    SessionTestAccess::options(*m_view).m_autoResizeFont = 1;
    SessionTestAccess::options(*m_view).m_screenHeight = 25;
    SessionTestAccess::options(*m_view).m_screenWidth = 80;
    // A different size first, so the next resize is a real change even when height equals the 400
    // px set in init.
    m_widget->resize(600, 300);
    QCoreApplication::processEvents();
    m_widget->resize(640, height);
    QCoreApplication::processEvents();
    QCOMPARE(m_widget->viewport()->height(), height);
    QTEST(m_widget->logFont().lfHeight, "lfHeight");
    // Width is the viewport width over the 80 columns, negative like the height.
    QCOMPARE(m_widget->logFont().lfWidth, -(m_widget->viewport()->width() / 80));
    // The screen font's pixel size is the height without its sign.
    QCOMPARE(m_widget->screenFont().pixelSize(), -m_widget->logFont().lfHeight);
    // The fitted size is not stored.
    QCOMPARE(Profile::getInt("TOLVEK.INI", "Font", "Height", 12345), 12345);
    // Without auto resize the font stays.
    SessionTestAccess::options(*m_view).m_autoResizeFont = 0;
    const int before = m_widget->logFont().lfHeight;
    m_widget->resize(640, 600);
    QCoreApplication::processEvents();
    QCOMPARE(m_widget->logFont().lfHeight, before);
}

void TestSessionWidget::chooseFont()
{
    QFont offered;
    // fontChooser replaces the font dialog: it records the font it is offered and reports a bold
    // 15 px fixed font through the callback.
    m_widget->fontChooser = [&](const QFont &font, const SessionWidget::FontChosen &chosen) {
        offered = font;
        QFont picked = ScreenFont::systemFixedFont();
        picked.setPixelSize(15);
        picked.setBold(true);
        chosen(picked);
    };
    // With auto-resize on, choosing a font first raises one warning.
    m_app->m_options.m_autoResizeFont = 1;
    m_widget->OnChooseFont();
    QCOMPARE(m_port.messages.size(), 1);
    QVERIFY(m_port.messages.first().startsWith(QStringLiteral("Warning - auto resize font selected")));
    QCOMPARE(offered.pixelSize(), 11); // from the default "Font" record
    // The pick is stored in the Font record: height -15, weight 700 for bold, and the face name of
    // the picked family.
    QCOMPARE(Profile::getInt("TOLVEK.INI", "Font", "Height", 0), -15);
    QCOMPARE(Profile::getInt("TOLVEK.INI", "Font", "Weight", 0), 700);
    QCOMPARE(Profile::getString("TOLVEK.INI", "Font", "FaceName", ""),
             ScreenFont::systemFixedFont().family().toLatin1());
    QCOMPARE(m_widget->screenFont().pixelSize(), 15);
    QVERIFY(m_widget->screenFont().bold());

    // Without auto resize: no warning. Cancel changes nothing.
    m_port.messages.clear();
    m_app->m_options.m_autoResizeFont = 0;
    // Cancel: the chooser never reports a font.
    m_widget->fontChooser = [](const QFont &, const SessionWidget::FontChosen &) {};
    m_widget->OnChooseFont();
    QVERIFY(m_port.messages.isEmpty());
    // After the cancel, the stored height and the screen font are still at 15.
    QCOMPARE(Profile::getInt("TOLVEK.INI", "Font", "Height", 0), -15);
    QCOMPARE(m_widget->screenFont().pixelSize(), 15);
}

void TestSessionWidget::fixedFontAndMissingFont()
{
    // "Courier New" is not on this machine: the system's fixed-pitch font stands in.
    QVERIFY(m_widget->hasScreenFont());
    // Fixed pitch as drawn: every cell as wide as the next (font info flags vary by font package).
    const QFontMetrics fm(m_widget->screenFont());
    QCOMPARE(fm.horizontalAdvance(QLatin1Char('i')), fm.horizontalAdvance(QLatin1Char('M')));
    QCOMPARE(m_widget->screenFont().pixelSize(), 11);
    // The fixed font option replaces the chosen font.
    SessionTestAccess::options(*m_view).m_fixedFont = 1;
    // No apply call in between: the option alone changes what screenFont returns.
    QCOMPARE(m_widget->screenFont(), ScreenFont::systemFixedFont());
    shot();
    // After a paint, charWidth is measured from the fixed font.
    QCOMPARE(m_widget->charWidth(), ScreenFont::charWidth(ScreenFont::systemFixedFont()));
    // Height 0 makes no font: the widget's own font is used.
    SessionTestAccess::options(*m_view).m_fixedFont = 0;
    LogFont font = m_widget->logFont();
    font.lfHeight = 0;
    // setLogFont only stores the record; applyLogFont builds the screen font from it.
    m_widget->setLogFont(font);
    m_widget->applyLogFont();
    QVERIFY(!m_widget->hasScreenFont());
    QCOMPARE(m_widget->screenFont(), m_widget->font());
}

void TestSessionWidget::fixedFontSwitchedOnRemeasures()
{
    LogFont font = m_widget->logFont();
    font.lfHeight = -24; // a cell clearly unlike the fixed font's
    m_widget->setLogFont(font);
    m_widget->applyLogFont();
    shot();
    const int fixedWidth = ScreenFont::charWidth(ScreenFont::systemFixedFont());
    // The two cell widths must differ, or the check below would prove nothing.
    QVERIFY(m_widget->charWidth() != fixedWidth);
    // As the Options dialog does it: the option changes, the window repaints.
    SessionTestAccess::options(*m_view).m_fixedFont = 1;
    shot();
    // Only the option changed and a repaint happened, with no applyLogFont, yet the cell width was
    // measured again.
    QCOMPARE(m_widget->charWidth(), fixedWidth);
}

void TestSessionWidget::manyAppendsOnePaint()
{
    shot();
    PaintCounter counter;
    m_widget->viewport()->installEventFilter(&counter);
    // 2000 lines of output with no event processing in between.
    for (int i = 0; i < 2000; ++i)
        m_view->ShowText("LINE " + QByteArray::number(i) + "\r\n");
    // ShowText paints nothing itself; repaints are only scheduled.
    QCOMPARE(counter.paints, 0);
    QCoreApplication::processEvents();
    // The event loop merges every scheduled repaint into one paint.
    QCOMPARE(counter.paints, 1);
    // After that paint, the newest complete line is at row(2).
    QCOMPARE(m_widget->LineAtPoint(row(2).center()), m_view->lastLine() - 1);
    m_widget->viewport()->removeEventFilter(&counter);
}

void TestSessionWidget::keysReachTheSession()
{
    m_view->lines().last() = " >";
    SessionTestAccess::output(*m_view).m_curCol = 2;
    QTest::keyClicks(m_widget.get(), QStringLiteral("ab"));
    QTest::keyClick(m_widget.get(), Qt::Key_Tab);
    // Letters go onto the end of the current line; Tab shows as its code in braces, { 9}.
    QCOMPARE(m_view->lines().last(), QByteArray(" >ab{ 9}"));
    // Alt with a letter types nothing.
    QTest::keyClick(m_widget.get(), Qt::Key_X, Qt::AltModifier);
    QCOMPARE(m_view->lines().last(), QByteArray(" >ab{ 9}"));
    // Ctrl with a letter types its control character.
    QTest::keyClick(m_widget.get(), Qt::Key_B, Qt::ControlModifier);
    // Ctrl-B is character 2.
    QCOMPARE(m_view->lines().last(), QByteArray(" >ab{ 9}{ 2}"));
}

void TestSessionWidget::destructionDetaches()
{
    // The widget has registered itself as the session's front end.
    QCOMPARE(m_view->frontend(), static_cast<ViewFrontend *>(m_widget.get()));
    m_widget.reset();
    QCOMPARE(m_view->frontend(), nullptr);
    // Nothing of the window is left listening.
    QVERIFY(!QObject::disconnect(m_view.get(), &Session::scrollRequested, nullptr, nullptr));
    // Without a widget, the session still takes output and scroll requests.
    m_view->ShowText("STILL RUNNING\r\n");
    m_view->ScrollToLine(3);
    // The output line is complete, so it sits at lastLine - 1.
    QVERIFY(m_view->lines().at(m_view->lastLine() - 1).endsWith("STILL RUNNING"));
}

// A picture of a busy screen: marker colours, a selection, the divider while scrolled
// back, text right of the cursor and the caret. Saved as session.png in $TOLVEK_SHOT_DIR.
void TestSessionWidget::screenshot()
{
    QList<QByteArray> lines;
    for (int i = 0; i < 300; ++i) {
        // The timestamps vary with i; lines with i % 7 == 3 become red error lines, otherwise
        // lines with i % 11 == 5 become white, and the rest stay green with the ~ marker.
        const QByteArray stamp = "~12:" + QByteArray::number(10 + i / 60) + ":" + QByteArray::number(10 + i % 50) + " ";
        if (i % 7 == 3)
            lines.append("*" + stamp.mid(1) + "R" + QByteArray::number(20000 + i) + " PAYROL ERROR 12 ABORTED   ");
        else if (i % 11 == 5)
            lines.append("!" + stamp.mid(1) + "R" + QByteArray::number(20000 + i) + " LEDGER END OF RUN   ");
        else
            lines.append(stamp + "R" + QByteArray::number(20000 + i) + " INVUPD  STEP " + QByteArray::number(i));
    }
    addLines(lines);
    m_view->lines().last() = "~12:15:00 >@ADD QUAL*FILE.";
    // The cursor sits at the end of the current line, and m_afterCursor holds the text right of
    // it.
    SessionTestAccess::output(*m_view).m_curCol = int(m_view->lines().last().size());
    SessionTestAccess::output(*m_view).m_afterCursor = "ELT";
    QScrollBar *sb = m_widget->verticalScrollBar();
    // Twelve rows back, so the divider shows.
    for (int i = 0; i < 12; ++i)
        sb->triggerAction(QAbstractSlider::SliderSingleStepSub);
    shot();
    const int above = m_widget->LineAtPoint(row(9).center());
    // The selection spans three lines around the one painted in row(9).
    SessionTestAccess::selection(*m_view).m_selStart = above - 1;
    SessionTestAccess::selection(*m_view).m_selEnd = above + 1;
    QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(m_widget.get(), &in);
    const QImage img = shot();
    // The divider is red in row(6), and the selection is blue in row(9).
    QVERIFY(count(img, row(6), Tone::Red) > 20);
    QVERIFY(count(img, row(9), Tone::Blue) > 100);
    // The image is saved only when the variable is set; the checks run either way.
    if (qEnvironmentVariableIsSet("TOLVEK_SHOT_DIR"))
        QVERIFY(img.save(qEnvironmentVariable("TOLVEK_SHOT_DIR") + QStringLiteral("/session.png")));
}

QTEST_MAIN(TestSessionWidget)
#include "test_sessionwidget.moc"
