// The keys and mouse habits of terminal users on a real session screen (offscreen),
// connected to the loopback test host: copy and paste keys, the primary selection and
// middle-click paste, scrolling back and returning to live output, font zoom and the
// context menu. None of these send anything to the host.
#include "GuiClipboard.h"
#include "SessionWidget.h"
#include "TestHost.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "input/InputLine.h"
#include "platform/Clipboard.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

using namespace tolvek;
using namespace tolvek::testhost;

// Every slot starts from init's state: connected to a fresh loopback host, greeted, with 60
// numbered lines fed and a clean clipboard and paste record. cleanup tears all of it down.
class TestTerminalHabits : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void copyAndPasteKeysStayInTheWindow_data();
    void copyAndPasteKeysStayInTheWindow();
    void selectingSetsThePrimarySelectionAndMiddleClickPastesIt();
    void desktopPrimarySelection();
    void shiftPageKeysScrollTheView();
    void ctrlEndAndTheMarkerGoLive_data();
    void ctrlEndAndTheMarkerGoLive();
    void zoomKeys_data();
    void zoomKeys();
    void ctrlWheelZooms();
    void savedOptionsFitTheFontUnlessZoomed();
    void zoomKeyBoundToAMacroRunsIt();
    void contextMenuActions();
    void inputLinePaintedInTheBottomRow();

private:
    // Host lines through the pipeline's entry point, then a paint.
    void feed(int count, const QByteArray &tag = "LINE");
    // The point lies in the fourth character column and in the middle of the row that paints the
    // given buffer line.
    QPoint at(int line) const; // a point on a buffer line, as painted
    // The number of bytes the host has received so far, used as the starting mark for
    // expectNothingSentSince.
    qsizetype sentNow() const { return m_host->received().size(); }
    void expectNothingSentSince(qsizetype before);

    std::unique_ptr<test::TempSettings> m_settings;
    std::unique_ptr<TestHost> m_host;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<Session> m_view;
    std::unique_ptr<SessionWidget> m_widget;
    // These are installed globally by address in init and uninstalled in cleanup. The test object
    // outlives every slot, so init re-assigns them first.
    RecordingUserPort m_port;
    RecordingClipboard m_clipboard;
    QByteArrayList m_ran; // what a paste runs as typed input
    std::unique_ptr<test::MacroRecorder> m_recorder;
};

void TestTerminalHabits::init()
{
    m_settings = std::make_unique<test::TempSettings>();
    // Assigning fresh recorders clears what the previous slot left behind before they are
    // installed again.
    m_port = RecordingUserPort();
    UserPort::install(&m_port);
    m_clipboard = RecordingClipboard();
    Clipboard::install(&m_clipboard);
    m_host = std::make_unique<TestHost>(HostScript::standard());
    // Any free loopback port will do; the port actually chosen is read back next.
    QVERIFY(m_host->listen(QHostAddress::LocalHost));
    m_app = std::make_unique<Application>();
    // The session's ConnectToHost dials this address, so it reaches the test host's port.
    m_app->m_nextHost = "127.0.0.1:" + QByteArray::number(m_host->serverPort());
    m_view = std::make_unique<Session>(*m_app);
    // With auto resize off, the line height depends only on zoom, so the height comparisons are
    // stable.
    SessionTestAccess::options(*m_view).m_autoResizeFont = 0;
    SessionTestAccess::options(*m_view).m_filterOn = 0;
    SessionTestAccess::options(*m_view).m_interval2 = 1;
    m_widget = std::make_unique<SessionWidget>(m_view.get());
    m_widget->resize(640, 400);
    m_widget->show();
    // The window must be exposed, and so have its real viewport size, before OnInitialUpdate and
    // painting.
    QVERIFY(QTest::qWaitForWindowExposed(m_widget.get()));
    m_widget->OnInitialUpdate();
    m_widget->setFocus();
    SessionTestAccess::conn(*m_view).ConnectToHost();
    QTRY_VERIFY(m_view->connected());
    // The host's greeting has arrived and waits for the user-id: nothing more comes unasked.
    QTRY_VERIFY(test::screen(*m_view).contains("user-id"));
    m_ran.clear();
    m_recorder = std::make_unique<test::MacroRecorder>(*m_view, m_ran);
    // Pasted text is routed to the recorder, which appends it to m_ran instead of sending it.
    SessionTestAccess::tools(*m_view).setPort(*m_recorder);
    // 60 lines give enough rows to select from and to scroll back through.
    feed(60);
}

void TestTerminalHabits::cleanup()
{
    // The widget goes first because it was built on the session. The global ports are uninstalled
    // only after the objects using them are gone.
    m_widget.reset();
    m_view.reset();
    m_recorder.reset();
    m_app.reset();
    m_host.reset();
    Clipboard::install(nullptr);
    UserPort::install(nullptr);
    m_settings.reset();
}

void TestTerminalHabits::feed(int count, const QByteArray &tag)
{
    static int number = 0;
    QByteArray text = "\r\n";
    for (int i = 0; i < count; ++i)
        text += tag + " " + QByteArray::number(++number).rightJustified(5, '0') + "\r\n";
    SessionTestAccess::output(*m_view).ShowText(text);
    // Processing events and grabbing the viewport forces a paint. Scroll-back and the new-output
    // marker are checked against what was painted.
    QCoreApplication::processEvents();
    m_widget->viewport()->grab();
}

QPoint TestTerminalHabits::at(int line) const
{
    const int h = m_widget->lineHeight();
    // The last buffer line is painted two rows above the viewport's bottom edge. For line ==
    // lastLine, rowsUp is 2 and y = height - 2h + h/2, the middle of that row.
    const int rowsUp = m_view->lastLine() - line + 2;
    return QPoint(3 * m_widget->charWidth(), m_widget->viewport()->height() - rowsUp * h + h / 2);
}

void TestTerminalHabits::expectNothingSentSince(qsizetype before)
{
    // The 150 ms wait lets anything sent asynchronously reach the host. Then every byte received
    // since the mark must be empty.
    QTest::qWait(150);
    QCOMPARE(m_host->received().mid(before), QByteArray());
}

void TestTerminalHabits::copyAndPasteKeysStayInTheWindow_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<bool>("paste");
    const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    // The rows with paste false are the copy keys; the rows with paste true are the paste keys.
    QTest::newRow("Ctrl+Shift+C") << int(Qt::Key_C) << (ctrl | shift) << false;
    QTest::newRow("Ctrl+Insert") << int(Qt::Key_Insert) << ctrl << false;
    QTest::newRow("Ctrl+Shift+V") << int(Qt::Key_V) << (ctrl | shift) << true;
    QTest::newRow("Shift+Insert") << int(Qt::Key_Insert) << shift << true;
}

void TestTerminalHabits::copyAndPasteKeysStayInTheWindow()
{
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(bool, paste);
    const auto m = Qt::KeyboardModifiers(mods);
    const int line = m_view->lastLine() - 3;
    QTest::mouseClick(m_widget->viewport(), Qt::LeftButton, Qt::NoModifier, at(line));
    // Shift-click extends the selection, so it covers line and line + 1.
    QTest::mouseClick(m_widget->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(line + 1));
    QCOMPARE(m_view->selection().m_selStart, line);
    QCOMPARE(m_view->selection().m_selEnd, line + 1);
    m_clipboard.hasText = true;
    m_clipboard.content = "@ASG,T X.";
    m_clipboard.writes = 0;

    // The window claims the key before any menu shortcut of it.
    QKeyEvent override(QEvent::ShortcutOverride, key, m);
    // Accepting ShortcutOverride is how a Qt widget takes a key ahead of any QAction shortcut
    // bound to it.
    QApplication::sendEvent(m_widget.get(), &override);
    QVERIFY(override.isAccepted());

    const qsizetype before = sentNow();
    QTest::keyClick(m_widget.get(), Qt::Key(key), m);
    // Paste runs the clipboard text once as typed input and writes nothing back. Copy writes once:
    // the two selected lines joined by a single "\r\n", with none at the end.
    if (paste) {
        QCOMPARE(m_ran, QByteArrayList{"@ASG,T X."});
        QCOMPARE(m_clipboard.writes, 0);
    } else {
        QCOMPARE(m_ran, QByteArrayList());
        QCOMPARE(m_clipboard.writes, 1);
        QVERIFY(m_clipboard.content.contains("LINE "));
        QCOMPARE(m_clipboard.content.count("\r\n"), 1);
    }
    // Neither copy nor paste changes the selection.
    QCOMPARE(m_view->selection().m_selStart, line);
    QCOMPARE(m_view->selection().m_selEnd, line + 1);
    expectNothingSentSince(before);

    // Plain Ctrl+C is no window key: it stays with the menu and the host path.
    QKeyEvent ctrlC(QEvent::ShortcutOverride, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(m_widget.get(), &ctrlC);
    QVERIFY(!ctrlC.isAccepted());
}

void TestTerminalHabits::selectingSetsThePrimarySelectionAndMiddleClickPastesIt()
{
    QWidget *vp = m_widget->viewport();
    const int line = m_view->lastLine() - 4;
    const qsizetype before = sentNow();
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, at(line));
    // The move carries LeftButton in its buttons, so it counts as a drag while the button is held.
    QMouseEvent drag(QEvent::MouseMove, at(line + 2), vp->mapToGlobal(at(line + 2)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(vp, &drag);
    // Nothing is on the primary selection until the button comes up.
    QCOMPARE(m_clipboard.selectionWrites, 0);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, at(line + 2));
    QCOMPARE(m_view->selection().m_selStart, line);
    QCOMPARE(m_view->selection().m_selEnd, line + 2);
    // The release writes the primary selection once. Three lines, line to line + 2, are joined by
    // two "\r\n" separators.
    QCOMPARE(m_clipboard.selectionWrites, 1);
    QCOMPARE(m_clipboard.selection.count("\r\n"), 2);
    QCOMPARE(m_clipboard.selection, m_view->selectionTools().SelectedText());
    QCOMPARE(m_clipboard.writes, 0);

    m_clipboard.hasText = true;
    m_clipboard.content = "CLIPBOARD";
    // The middle click pastes the primary selection, not the clipboard's "CLIPBOARD", as typed
    // input.
    QTest::mouseClick(vp, Qt::MiddleButton, Qt::NoModifier, at(line - 5));
    QCOMPARE(m_ran, QByteArrayList{m_clipboard.selection});
    // The middle button selects nothing.
    QCOMPARE(m_view->selection().m_selStart, line);
    // A click beside the lines leaves the primary selection as it is.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(20, vp->height() - 2));
    QCOMPARE(m_clipboard.selectionWrites, 1);
    expectNothingSentSince(before);
}

void TestTerminalHabits::desktopPrimarySelection()
{
    // Through the desktop: a round trip where the platform has a primary selection, else a refusal.
    GuiClipboard desktop;
    QByteArray out;
    // Goes through the real Qt clipboard. The "\xe9" byte checks that a byte above 0x7f comes back
    // unchanged.
    if (QGuiApplication::clipboard()->supportsSelection()) {
        QVERIFY(desktop.setSelectionText("PRIMARY \xe9"));
        QVERIFY(desktop.selectionText(out));
        QCOMPARE(out, QByteArray("PRIMARY \xe9"));
    } else {
        QVERIFY(!desktop.setSelectionText("PRIMARY"));
        QVERIFY(!desktop.selectionText(out));
    }
}

void TestTerminalHabits::shiftPageKeysScrollTheView()
{
    // 100 more lines leave room to scroll back by pages.
    feed(100);
    const int line = m_view->lastLine() - 2;
    // This click leaves a one-line selection, which the page keys must not change.
    QTest::mouseClick(m_widget->viewport(), Qt::LeftButton, Qt::NoModifier, at(line));
    const qsizetype before = sentNow();
    QCOMPARE(m_widget->scrollBack(), 0);
    QTest::keyClick(m_widget.get(), Qt::Key_PageUp, Qt::ShiftModifier);
    const int once = m_widget->scrollBack();
    QVERIFY(once > 0);
    QTest::keyClick(m_widget.get(), Qt::Key_PageUp, Qt::ShiftModifier);
    QVERIFY(m_widget->scrollBack() > once);
    QTest::keyClick(m_widget.get(), Qt::Key_PageDown, Qt::ShiftModifier);
    // One PageDown undoes exactly one PageUp, giving back the first offset.
    QCOMPARE(m_widget->scrollBack(), once);
    QCOMPARE(m_view->selection().m_selStart, line);
    QCOMPARE(m_view->selection().m_selEnd, line);
    expectNothingSentSince(before);
}

void TestTerminalHabits::ctrlEndAndTheMarkerGoLive_data()
{
    QTest::addColumn<bool>("byMarker");
    QTest::newRow("Ctrl+End") << false;
    QTest::newRow("marker click") << true;
}

void TestTerminalHabits::ctrlEndAndTheMarkerGoLive()
{
    QFETCH(bool, byMarker);
    feed(100);
    QTest::keyClick(m_widget.get(), Qt::Key_PageUp, Qt::ShiftModifier);
    QTest::keyClick(m_widget.get(), Qt::Key_PageUp, Qt::ShiftModifier);
    // Two pages back, so the view is no longer live.
    QVERIFY(m_widget->scrollBack() > 0);
    // No marker until lines arrive.
    QVERIFY(!m_widget->newOutputShown());
    // Lines arriving while scrolled back leave the view where it is and bring up the marker.
    feed(3, "NEWER");
    QVERIFY(m_widget->scrollBack() > 0);
    QVERIFY(m_widget->newOutputShown());
    // The marker is painted bottom right, on the selection colour.
    const QRect marker = m_widget->newOutputMarker();
    QVERIFY(m_widget->viewport()->rect().contains(marker));
    QVERIFY(marker.center().x() > m_widget->viewport()->width() / 2);
    // The marker must sit in the right half of the viewport and within the bottom four rows.
    QVERIFY(marker.center().y() > m_widget->viewport()->height() - 4 * m_widget->lineHeight());

    // Painted on the selection colour over the background of the right edge.
    const QImage painted = m_widget->viewport()->grab().toImage();
    // The top-right pixel is taken as the background colour to compare against.
    const QRgb background = painted.pixel(painted.width() - 1, 0);
    const auto markedPixels = [&](const QImage &img) {
        int n = 0;
        for (int y = marker.top(); y <= marker.bottom(); ++y)
            for (int x = marker.left(); x <= marker.right(); ++x)
                n += img.pixel(x, y) != background ? 1 : 0;
        return n;
    };
    // More than half of the marker's pixels must differ from the background.
    QVERIFY(markedPixels(painted) > marker.width() * marker.height() / 2);

    const qsizetype before = sentNow();
    if (byMarker)
        QTest::mouseClick(m_widget->viewport(), Qt::LeftButton, Qt::NoModifier, marker.center());
    else
        QTest::keyClick(m_widget.get(), Qt::Key_End, Qt::ControlModifier);
    // Forces a paint, so the marker's removal is reflected before it is checked.
    m_widget->viewport()->grab();
    QCOMPARE(m_widget->scrollBack(), 0);
    QVERIFY(!m_widget->newOutputShown());
    QCOMPARE(markedPixels(m_widget->viewport()->grab().toImage()), 0);
    // Going live selects nothing, and new lines keep the view live.
    QVERIFY(!m_view->selection().hasSelection());
    feed(5, "LIVE");
    QCOMPARE(m_widget->scrollBack(), 0);
    // A scroll bar at its maximum means the view follows live output.
    QCOMPARE(m_widget->verticalScrollBar()->value(), m_widget->verticalScrollBar()->maximum());
    expectNothingSentSince(before);
}

void TestTerminalHabits::zoomKeys_data()
{
    QTest::addColumn<bool>("autoResize");
    QTest::newRow("fixed size") << false;
    QTest::newRow("auto resize") << true;
}

void TestTerminalHabits::zoomKeys()
{
    QFETCH(bool, autoResize);
    SessionTestAccess::options(*m_view).m_autoResizeFont = autoResize ? 1 : 0;
    // optionsChanged applies the auto resize setting, and h0 is the height that results from it.
    m_widget->optionsChanged();
    const int h0 = m_widget->lineHeight();
    const qsizetype before = sentNow();

    QTest::keyClick(m_widget.get(), Qt::Key_Equal, Qt::ControlModifier);
    // Ctrl+= and Ctrl+Shift++ both zoom in; together they must raise the line height.
    QTest::keyClick(m_widget.get(), Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
    const int h1 = m_widget->lineHeight();
    QVERIFY2(h1 > h0, qPrintable(QStringLiteral("%1 -> %2").arg(h0).arg(h1)));
    QVERIFY(m_widget->zoomed());
    // Neither a resize nor saved options undo the zoom.
    m_widget->resize(800, 520);
    QTRY_COMPARE(m_widget->width(), 800);
    QCOMPARE(m_widget->lineHeight(), h1);
    m_widget->optionsChanged();
    QCOMPARE(m_widget->lineHeight(), h1);
    // Minus with the keypad modifier zooms out too.
    QTest::keyClick(m_widget.get(), Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
    QVERIFY(m_widget->lineHeight() < h1);

    QTest::keyClick(m_widget.get(), Qt::Key_0, Qt::ControlModifier);
    QVERIFY(!m_widget->zoomed());
    // Ctrl+0 clears the zoom. The window goes back to its old size first, because with auto resize
    // h0 depends on that size.
    m_widget->resize(640, 400);
    QTRY_COMPARE(m_widget->width(), 640);
    QCOMPARE(m_widget->lineHeight(), h0);
    expectNothingSentSince(before);
}

void TestTerminalHabits::ctrlWheelZooms()
{
    QWidget *vp = m_widget->viewport();
    const int h0 = m_widget->lineHeight();
    const auto wheel = [&](int delta, Qt::KeyboardModifiers mods) {
        const QPointF pos(50, 50);
        // The y angle delta carries delta, and 120 is one standard wheel notch.
        QWheelEvent e(pos, vp->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase,
                      false);
        QApplication::sendEvent(vp, &e);
    };
    wheel(120, Qt::ControlModifier);
    wheel(120, Qt::ControlModifier);
    const int h1 = m_widget->lineHeight();
    QVERIFY(h1 > h0);
    QCOMPARE(m_widget->scrollBack(), 0);
    // Half notches add up to one step.
    wheel(-60, Qt::ControlModifier);
    QCOMPARE(m_widget->lineHeight(), h1);
    wheel(-60, Qt::ControlModifier);
    QVERIFY(m_widget->lineHeight() < h1);
    // Without Ctrl the wheel scrolls and the font stays.
    const int h2 = m_widget->lineHeight();
    // Without Ctrl, wheeling up scrolls back; the grab paints the new offset.
    wheel(120, Qt::NoModifier);
    m_widget->viewport()->grab();
    QCOMPARE(m_widget->lineHeight(), h2);
    QVERIFY(m_widget->scrollBack() > 0);
}

void TestTerminalHabits::savedOptionsFitTheFontUnlessZoomed()
{
    // Options saved elsewhere switch auto resize on for a screen of 40 x 10: the font grows to fit.
    const int h0 = m_widget->lineHeight();
    Options &o = SessionTestAccess::options(*m_view);
    o.m_autoResizeFont = 1;
    // These fields are set directly, and optionsChanged below is what makes the widget apply them.
    o.m_screenWidth = 40;
    o.m_screenHeight = 10;
    m_widget->optionsChanged();
    const int fitted = m_widget->lineHeight();
    QVERIFY2(fitted > h0, qPrintable(QStringLiteral("%1 -> %2").arg(h0).arg(fitted)));
    // The scroll bar's single step follows the fitted line height.
    QCOMPARE(m_widget->verticalScrollBar()->singleStep(), fitted);

    // Zoomed, the next save leaves the size alone.
    QTest::keyClick(m_widget.get(), Qt::Key_Minus, Qt::ControlModifier);
    const int zoomed = m_widget->lineHeight();
    QVERIFY(zoomed < fitted);
    // A changed screen height would refit an unzoomed font; while zoomed, the height must stay.
    o.m_screenHeight = 20;
    m_widget->optionsChanged();
    QCOMPARE(m_widget->lineHeight(), zoomed);
}

void TestTerminalHabits::zoomKeyBoundToAMacroRunsIt()
{
    // A macro bound to "CTRL+0" takes the key: ShortcutOverride is declined, so Ctrl+0 does not
    // reset the zoom. The zoom is set first so that a reset would be visible.
    m_app->m_macros.insert("CTRL+0", "ZERO");
    QTest::keyClick(m_widget.get(), Qt::Key_Equal, Qt::ControlModifier);
    QVERIFY(m_widget->zoomed());
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_0, Qt::ControlModifier);
    QApplication::sendEvent(m_widget.get(), &override);
    QVERIFY(!override.isAccepted());
    const qsizetype before = sentNow();
    QTest::keyClick(m_widget.get(), Qt::Key_0, Qt::ControlModifier);
    // The macro ran (through the session's keyboard) and the zoom stays.
    QVERIFY(m_widget->zoomed());
    // "ZERO" must reach the host within 3000 ms, counted from the mark taken before the key.
    QVERIFY(m_host->waitForReceived("ZERO", 3000, -1, before));
}

void TestTerminalHabits::contextMenuActions()
{
    QWidget *vp = m_widget->viewport();
    QSignalSpy find(m_widget.get(), &SessionWidget::findRequested);
    const qsizetype before = sentNow();
    // A mouse-reason context menu event at (40, 40) opens the widget's menu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(40, 40), vp->mapToGlobal(QPoint(40, 40)));
    QApplication::sendEvent(vp, &event);
    QMenu *menu = m_widget->contextMenu();
    QTRY_VERIFY(menu->isVisible());
    QStringList texts;
    QHash<QString, QAction *> actions;
    for (QAction *a : menu->actions()) {
        if (a->isSeparator())
            continue;
        // Keeps only the text before the tab that carries the shortcut, and drops '&' mnemonics,
        // so "&Copy\tCtrl+..." becomes "Copy".
        const QString text = a->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
        texts << text;
        actions.insert(text, a);
    }
    QCOMPARE(texts,
             (QStringList{QStringLiteral("Copy"), QStringLiteral("Paste"), QStringLiteral("Find..."),
                          QStringLiteral("Select All"), QStringLiteral("Clear Selection")}));
    // Nothing selected yet: nothing to copy or clear.
    QVERIFY(!actions.value(QStringLiteral("Copy"))->isEnabled());
    QVERIFY(!actions.value(QStringLiteral("Clear Selection"))->isEnabled());
    menu->close();

    // Select All reaches from far back to the last line and also fills the primary selection.
    actions.value(QStringLiteral("Select All"))->trigger();
    QCOMPARE(m_view->selection().m_selEnd, m_view->lastLine());
    QVERIFY(m_view->selection().m_selStart < m_view->lastLine() - 50);
    QCOMPARE(m_clipboard.selection, m_view->selectionTools().SelectedText());

    // Opening the menu again refreshes the actions' enabled states; with a selection, Copy is now
    // enabled.
    QApplication::sendEvent(vp, &event);
    QVERIFY(actions.value(QStringLiteral("Copy"))->isEnabled());
    menu->close();
    actions.value(QStringLiteral("Copy"))->trigger();
    QCOMPARE(m_clipboard.writes, 1);
    QCOMPARE(m_clipboard.content, m_view->selectionTools().SelectedText());

    // Paste runs whatever the clipboard holds as typed input.
    m_clipboard.content = "PASTED";
    actions.value(QStringLiteral("Paste"))->trigger();
    QCOMPARE(m_ran, QByteArrayList{"PASTED"});

    actions.value(QStringLiteral("Find..."))->trigger();
    // Find does not act itself; it emits findRequested once.
    QCOMPARE(find.count(), 1);

    actions.value(QStringLiteral("Clear Selection"))->trigger();
    QVERIFY(!m_view->selection().hasSelection());
    expectNothingSentSince(before);
}

void TestTerminalHabits::inputLinePaintedInTheBottomRow()
{
    const QSize size = m_widget->viewport()->size();
    const int h = m_widget->lineHeight(), cw = m_widget->charWidth();
    // row is the top pixel row of the bottom row, where the input line is painted.
    const int row = size.height() - h;
    const auto paint = [&](const InputLine &line) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(Qt::black);
        QPainter p(&img);
        p.setFont(m_widget->screenFont());
        // Only the input line is painted, on a black image and in the screen font, so any lit
        // pixel comes from it.
        m_widget->paintInputLine(p, size, line);
        return img;
    };
    // Counts non-black pixels inside r clipped to the image, ignoring alpha.
    const auto lit = [](const QImage &img, const QRect &r) {
        int n = 0;
        const QRect area = r.intersected(img.rect());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += (img.pixel(x, y) & 0xffffff) != 0 ? 1 : 0;
        return n;
    };

    m_widget->clearFocus();
    // Without focus the caret is hidden, so only text and the rule can light pixels.
    QTRY_VERIFY(!m_widget->caretShown());
    InputLine line;
    line.setText("@ASG,T X.");
    QImage img = paint(line);
    // Nothing above the bottom row; its top pixel row is the rule; the text is below it.
    QCOMPARE(lit(img, QRect(0, 0, size.width(), row)), 0);
    QCOMPARE(lit(img, QRect(0, row, size.width(), 1)), size.width());
    // "@ASG,T X." is 9 characters, so its ink lies in the first 9 columns, with more than 4 lit
    // pixels per character. Nothing is lit beyond them.
    QVERIFY(lit(img, QRect(0, row + 1, 9 * cw, h - 1)) > 9 * 4);
    QCOMPARE(lit(img, QRect(9 * cw + 1, row + 1, size.width(), h - 1)), 0);

    // A line longer than the window scrolls so the caret shows, and back with Home.
    line.setText("A" + QByteArray(200, ' ') + "Z");
    img = paint(line);
    QCOMPARE(lit(img, QRect(0, row + 1, cw, h - 1)), 0);
    QVERIFY(lit(img, QRect(size.width() / 2, row + 1, size.width() / 2, h - 1)) > 0);
    line.keyPress(Qt::Key_Home, Qt::NoModifier, {});
    img = paint(line);
    // After Home, "A" fills the first column and the spaces after it stay dark.
    QVERIFY(lit(img, QRect(0, row + 1, cw, h - 1)) > 0);
    QCOMPARE(lit(img, QRect(cw + 1, row + 1, size.width(), h - 1)), 0);

    // With the focus the caret stands in the bottom row at the line's cursor.
    m_widget->setFocus();
    QTRY_VERIFY(m_widget->caretShown());
    line.setText("      ");
    line.keyPress(Qt::Key_Home, Qt::NoModifier, {});
    for (int i = 0; i < 3; ++i)
        line.keyPress(Qt::Key_Right, Qt::NoModifier, {});
    img = paint(line);
    // ScreenLayout supplies the caret's y for this line height and client height.
    ScreenLayout l;
    l.lineHeight = h;
    l.clientHeight = size.height();
    const QRect caret(3 * cw, l.inputCaretY(), ScreenLayout::kCaretWidth, ScreenLayout::kCaretHeight);
    QVERIFY(caret.top() > row);
    QCOMPARE(lit(img, caret), caret.width() * caret.height());
    // Spaces paint nothing, so the caret's pixels are the only lit ones below the rule.
    QCOMPARE(lit(img, QRect(0, row + 1, size.width(), h - 1)), caret.width() * caret.height());

    // While the session has no input line, the bottom row stays empty.
    QVERIFY(!m_view->inputLineActive());
    const QImage screen = m_widget->viewport()->grab().toImage();
    const QRgb background = screen.pixel(screen.width() - 1, 0);
    int other = 0;
    for (int x = 0; x < screen.width(); ++x)
        other += screen.pixel(x, row) != background ? 1 : 0;
    QCOMPARE(other, 0);
}

QTEST_MAIN(TestTerminalHabits)
#include "test_terminalhabits.moc"
