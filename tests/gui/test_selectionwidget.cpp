// The mouse on a real session screen (offscreen): selecting lines by click,
// Shift-click and drag, copy and paste through the desktop clipboard, the code
// tooltip of the word under the mouse, and a double-click opening the Action dialog.
#include "ActionDialog.h"
#include "SessionWidget.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QClipboard>
#include <QLineEdit>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

using namespace tolvek;

namespace {
using PasteRecorder = test::MacroRecorder; // what a paste runs as a macro
} // namespace

// Each test function gets a fresh Application, Session and SessionWidget from init, and cleanup
// tears them down in reverse order.
class TestSelectionWidget : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void clickShiftClickAndDrag();
    void copyAndPasteThroughTheClipboard();
    void tooltipShowsTheCodeExplanation();
    void doubleClickOpensTheActionDialog();

private:
    void addLines(const QByteArrayList &lines);
    QPoint at(int line, int col = 2) const; // a point on a buffer line, as painted
    void move(const QPoint &pos, Qt::MouseButtons buttons);

    // Held by unique_ptr so init and cleanup can rebuild them for every test function.
    std::unique_ptr<test::TempSettings> m_settings;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<Session> m_view;
    std::unique_ptr<SessionWidget> m_widget;
    RecordingUserPort m_port;
    // What the recorder was asked to send, in order; cleared in init.
    QByteArrayList m_sent;
    std::unique_ptr<PasteRecorder> m_recorder;
};

void TestSelectionWidget::init()
{
    m_settings = std::make_unique<test::TempSettings>();
    // Reassigned to a fresh port so messages from an earlier test do not remain.
    m_port = RecordingUserPort();
    UserPort::install(&m_port);
    m_app = std::make_unique<Application>();
    // Gives E123 an explanation for the tooltip test.
    m_app->m_codes.insert("E123", "Bad thing");
    m_view = std::make_unique<Session>(*m_app);
    // Font auto-resize off keeps lineHeight and charWidth fixed, which the point arithmetic in
    // at() relies on.
    SessionTestAccess::options(*m_view).m_autoResizeFont = 0;
    SessionTestAccess::options(*m_view).m_filterOn = 0;
    m_widget = std::make_unique<SessionWidget>(m_view.get());
    m_widget->resize(640, 400);
    m_widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_widget.get()));
    m_widget->OnInitialUpdate();
    m_sent.clear();
    m_recorder = std::make_unique<PasteRecorder>(*m_view, m_sent);
    // Pastes go to the recorder, which writes into m_sent.
    SessionTestAccess::tools(*m_view).setPort(*m_recorder);
}

void TestSelectionWidget::cleanup()
{
    // Widget first, then the session it shows, then the application the session was built from.
    m_widget.reset();
    m_view.reset();
    m_app.reset();
    UserPort::install(nullptr);
    m_settings.reset();
}

// Each line overwrites the current (last) line, a blank current line is appended and m_lastLine
// advances by one; with lastLine L and three lines, they land on L, L+1 and L+2 and the current
// line becomes L+3.
void TestSelectionWidget::addLines(const QByteArrayList &lines)
{
    for (const QByteArray &l : lines) {
        m_view->lines().last() = l;
        m_view->lines().append(" ");
        SessionTestAccess::output(*m_view).m_lastLine += 1;
    }
    m_widget->outputChanged(true);
    QCoreApplication::processEvents();
    // Grabbing the viewport forces a paint, so the clicks that follow hit what is drawn.
    m_widget->viewport()->grab();
}

QPoint TestSelectionWidget::at(int line, int col) const
{
    // The current line sits two rows above the bottom edge; older lines stack upwards.
    const int h = m_widget->lineHeight();
    // Example: the current line (line == lastLine) gives rowsUp 2, centred at height - 2h + h/2;
    // lastLine - 1 gives rowsUp 3. The x coordinate is the middle of cell col.
    const int rowsUp = m_view->lastLine() - line + 2;
    return QPoint(col * m_widget->charWidth() + m_widget->charWidth() / 2,
                  m_widget->viewport()->height() - rowsUp * h + h / 2);
}

void TestSelectionWidget::move(const QPoint &pos, Qt::MouseButtons buttons)
{
    // buttons is the held state; a move event's own button is always NoButton.
    QMouseEvent e(QEvent::MouseMove, pos, m_widget->viewport()->mapToGlobal(pos), Qt::NoButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(m_widget->viewport(), &e);
}

void TestSelectionWidget::clickShiftClickAndDrag()
{
    addLines({" L1", " L2", " L3", " L4", " L5"});
    // l5 is the line holding " L5", directly above the blank current line.
    const int l5 = m_view->lastLine() - 1;
    QWidget *vp = m_widget->viewport();
    const SelectionModel &sel = SessionTestAccess::selection(*m_view);
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, at(l5 - 1));
    QCOMPARE(m_widget->LineAtPoint(at(l5 - 1)), l5 - 1);
    QCOMPARE(sel.m_selStart, l5 - 1);
    QCOMPARE(sel.m_selEnd, l5 - 1);
    // Shift-click extends from the first click: the start moves to the clicked line, the end stays
    // at l5 - 1.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, at(l5 - 3));
    QCOMPARE(sel.m_selStart, l5 - 3);
    QCOMPARE(sel.m_selEnd, l5 - 1);
    // A plain click starts over with a single line.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, at(l5));
    QCOMPARE(sel.m_selStart, l5);
    QCOMPARE(sel.m_selEnd, l5);
    // Dragging up widens; moving back does not narrow; moving without the button does nothing.
    move(at(l5 - 2), Qt::LeftButton);
    move(at(l5 - 1), Qt::LeftButton);
    QCOMPARE(sel.m_selStart, l5 - 2);
    QCOMPARE(sel.m_selEnd, l5);
    move(at(l5 - 4), Qt::NoButton);
    QCOMPARE(sel.m_selStart, l5 - 2);
}

void TestSelectionWidget::copyAndPasteThroughTheClipboard()
{
    addLines({" 12:00:00 ONE", " 12:00:01 TWO", " 12:00:02 THREE"});
    const int three = m_view->lastLine() - 1;
    // The newest of the three is clicked, then the oldest is Shift-clicked, so the selection runs
    // from three - 2 to three.
    QTest::mouseClick(m_widget->viewport(), Qt::LeftButton, Qt::NoModifier, at(three));
    QTest::mouseClick(m_widget->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(three - 2));
    SessionTestAccess::tools(*m_view).OnEditCopy();
    // Lines come out top to bottom, joined by CRLF with no line end after the last, and their
    // leading blank is kept.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral(" 12:00:00 ONE\r\n 12:00:01 TWO\r\n 12:00:02 THREE"));

    // A NUL in the clipboard text ends the paste: only "@FREEM", the part before it, is sent.
    QGuiApplication::clipboard()->setText(QStringLiteral("@FREEM") + QChar(0) + QStringLiteral("rest"));
    SessionTestAccess::tools(*m_view).OnEditPaste();
    QCOMPARE(m_sent, QByteArrayList{"@FREEM"});
}

void TestSelectionWidget::tooltipShowsTheCodeExplanation()
{
    addLines({" 12:00:00 ERROR E123 IN RUN", " 12:00:01 NOTHING"});
    // lastLine - 2 is the ERROR line, since the NOTHING line sits at lastLine - 1.
    const int line = m_view->lastLine() - 2;
    QWidget *vp = m_widget->viewport();
    // In " 12:00:00 ERROR E123 IN RUN", E123 takes columns 16 to 19, so column 17 is inside it.
    const QPoint pos = at(line, 17);
    move(pos, Qt::NoButton);
    QHelpEvent help(QEvent::ToolTip, pos, vp->mapToGlobal(pos));
    QApplication::sendEvent(vp, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("Bad thing"));
    // The session keeps the explanation it looked up in m_tipText.
    QCOMPARE(SessionTestAccess::tools(*m_view).m_tipText, QByteArray("Bad thing"));
    // A word without an explanation shows nothing.
    const QPoint plain = at(line + 1, 12);
    QHelpEvent none(QEvent::ToolTip, plain, vp->mapToGlobal(plain));
    QApplication::sendEvent(vp, &none);
    QTRY_VERIFY(!QToolTip::isVisible());
}

void TestSelectionWidget::doubleClickOpensTheActionDialog()
{
    SessionTestAccess::conn(*m_view).m_host = "mainframe1";
    addLines({" 12:00:00 ** QUAL*SRC.ELT1-2 CREATED", " 12:00:01 X"});
    const int line = m_view->lastLine() - 2;
    QString file, host;
    // A timer polls for the modal ActionDialog, copies its file and host fields and rejects it.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dlg = qobject_cast<ActionDialog *>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        file = dlg->fileEdit()->text();
        host = dlg->hostEdit()->text();
        dlg->reject();
    });
    poll.start(10);
    QTest::mouseDClick(m_widget->viewport(), Qt::LeftButton, Qt::NoModifier, at(line, 12));
    // The dialog opens without waiting; the poll answers it a moment later.
    QTRY_COMPARE(file, QStringLiteral("QUAL*SRC.ELT1-2"));
    QCOMPARE(host, QStringLiteral("mainframe1"));
    // The double-click also selects the line it was on.
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, line);
    // No message was shown to the user along the way.
    QVERIFY(m_port.messages.isEmpty());
}

QTEST_MAIN(TestSelectionWidget)
#include "test_selectionwidget.moc"
