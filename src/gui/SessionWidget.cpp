/*
 * Draws one Session's lines in a vertically scrolling area and registers itself as the session's
 * frontend, so the session calls back on output, option and input-line changes. The scroll range
 * is recomputed lazily: outputChanged only marks it dirty, and the next paint or hit test brings
 * it up to date through syncScrollRange. Line positions, the scroll-back count and the new-output
 * marker come from ScreenLayout, filled in from the live scroll bar. The font starts as the stored
 * LOGFONT, is turned into a QFont by ScreenFont, and then refitted to the window or zoomed. Keys
 * become either window actions or bytes sent to the session.
 */
#include "SessionWidget.h"

#include "ActionDialog.h"
#include "GuiClipboard.h"
#include "ScreenFont.h"
#include "app/Application.h"
#include "automation/ActionModel.h"
#include "display/LogFont.h"
#include "display/OutputPipeline.h"
#include "platform/UserPort.h"
#include "session/Session.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QPointer>
#include <QFontDialog>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <limits>

using namespace tolvek;

namespace {
// The colour is packed with red in the low byte, then green, then blue: 0x00336699 gives red 0x99,
// green 0x66 and blue 0x33.
QColor fromColorRef(unsigned c) { return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff); }

// Zoom bounds of the character height, in pixels.
constexpr int kMinZoomHeight = 6;
constexpr int kMaxZoomHeight = 96;

const QString kAutoResizeWarning =
        QStringLiteral("Warning - auto resize font selected - so the sizes specified on the following window will be "
                       "overriden by tolvek\nSee Tools/Options to change this");
} // namespace

SessionWidget::SessionWidget(Session *view, QWidget *parent) : QAbstractScrollArea(parent), m_view(view)
{
    // Strong focus is needed for the widget to receive the typing that goes to the host.
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    // There is no horizontal scrolling: paintScreen cuts each line at the right edge.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Opaque painting holds because paintScreen fills the whole viewport before drawing anything.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_NoSystemBackground);
    viewport()->setMouseTracking(true);
    // Any scrolling the user does (arrows, page, drag, wheel) switches to the scrolled-back layout.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int) {
        // Moves made in code set m_settingScroll and are not counted as the user's.
        if (!m_settingScroll)
            m_view->markUserScrolled();
    });
    // The chooser opens without waiting; chosen runs only when the dialog is accepted.
    fontChooser = [this](const QFont &font, const FontChosen &chosen) {
        QFontDialog *dlg = ScreenFont::makeFontChooser(font, this);
        openDialog(dlg, [dlg, chosen](int result) {
            if (result == QDialog::Accepted)
                chosen(dlg->selectedFont());
        });
    };
    connect(m_view, &Session::scrollRequested, this, [this](int line) {
        syncScrollRange();
        setScrollValue(int(std::clamp<qint64>(qint64(lineHeight()) * line, 0, std::numeric_limits<int>::max())));
    });
    // Code tooltips: the explanation of the word under the mouse, one entry a line.
    tooltipText = [this](const QPoint &pos) {
        QByteArray tip = m_view->selectionTools().TooltipRequested(LineAtPoint(pos), ColumnAtPoint(pos));
        // Turns carriage returns into newlines so each entry shows on its own tooltip line.
        tip.replace('\r', '\n');
        return QString::fromLatin1(tip);
    };
    // A double-clicked line naming a host file opens the Action dialog.
    connect(m_view, &Session::actionRequested, this, [this](const QByteArray &host, const QByteArray &line) {
        ActionModel action;
        action.m_host = host;
        action.m_line = line;
        openDialog(new ActionDialog(std::make_unique<ActionModel>(action), this));
    });
    GuiClipboard::ensureInstalled();
    // From here the session calls this widget; the destructor removes the link again.
    m_view->setFrontend(this);
    connect(m_view, &Session::titleChanged, this,
            [this](const QByteArray &title) { Q_EMIT titleRequested(QString::fromLatin1(title)); });
}

SessionWidget::~SessionWidget()
{
    // The session's dialogs close before it, and their results no longer reach it.
    const QList<QDialog *> dialogs = findChildren<QDialog *>(Qt::FindDirectChildrenOnly);
    for (QDialog *d : dialogs) {
        QObject::disconnect(d, nullptr, this, nullptr);
        delete d;
    }
    // The widget detaches only while it is still the session's frontend, so it never unhooks
    // another widget.
    if (m_view && m_view->frontend() == this) {
        m_view->setFrontend(nullptr);
        QObject::disconnect(m_view, nullptr, this, nullptr);
    }
}

void SessionWidget::openDialog(QDialog *dialog, std::function<void(int)> done)
{
    // The dialog must be a child of this widget, because the destructor finds open dialogs among
    // its direct children.
    Q_ASSERT(dialog->parent() == this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (done)
        connect(dialog, &QDialog::finished, this, std::move(done));
    // open() returns at once; done runs when the dialog finishes, and the dialog deletes itself on
    // close.
    dialog->open();
}

void SessionWidget::OnInitialUpdate()
{
    LoadFont("Font", m_logFont);
    applyLogFont();
    // autoResizeFont does nothing until the session is initialised, so this call must come before
    // it.
    m_view->OnInitialUpdate();
    // The window already has its size: fit the font to it now rather than at the next resize.
    autoResizeFont();
    updateScrollRange();
    viewport()->update();
}

QFont SessionWidget::screenFont() const
{
    // The fixed-font option overrides the stored font; a stored font that could not be built falls
    // back to the widget's own font.
    if (m_view->options().m_fixedFont)
        return ScreenFont::systemFixedFont();
    return m_fontValid ? m_font : font();
}

void SessionWidget::measure()
{
    // The fixed system font never changes: measure it once, but at once when it is
    // switched on (the cell of the previous font must not stay).
    const bool fixed = m_view->options().m_fixedFont;
    // Measurement is skipped only while the fixed font is on and was the last font measured; every
    // other font is measured again each call.
    if (fixed && m_measuredFixed && m_charWidth > 0)
        return;
    const QFont f = screenFont();
    m_lineHeight = ScreenFont::lineHeight(f);
    m_charWidth = ScreenFont::charWidth(f);
    m_measuredFixed = fixed;
}

// Before the first measurement these compute the value from the font directly.
int SessionWidget::lineHeight() const { return m_lineHeight > 0 ? m_lineHeight : ScreenFont::lineHeight(screenFont()); }

int SessionWidget::charWidth() const { return m_charWidth > 0 ? m_charWidth : ScreenFont::charWidth(screenFont()); }

void SessionWidget::applyLogFont()
{
    // With the fixed font on, the measured cell stays that of the system font whatever this font
    // is.
    bool ok = false;
    const QFont f = ScreenFont::fromLogFont(m_logFont, &ok);
    // A font that cannot be made leaves the default font in use.
    m_fontValid = ok;
    if (ok)
        m_font = f;
    if (!m_view->options().m_fixedFont)
        m_charWidth = 0;
    measure();
}

void SessionWidget::autoResizeFont()
{
    const Options &o = m_view->options();
    // A zoomed session keeps the size the operator chose.
    if (!o.m_autoResizeFont || !m_view->initialised() || m_zoomed)
        return;
    // FitLogFont rewrites m_logFont for the viewport size and the option's screen width and
    // height; applyLogFont then builds the font from it.
    FitLogFont(m_logFont, viewport()->width(), viewport()->height(), o.m_screenWidth, o.m_screenHeight);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    applyLogFont();
    QApplication::restoreOverrideCursor();
}

ScreenLayout SessionWidget::currentLayout() const
{
    ScreenLayout l;
    l.lastLine = m_view->lastLine();
    l.lineHeight = lineHeight();
    l.clientHeight = viewport()->height();
    l.scrollPos = verticalScrollBar()->value();
    l.totalHeight = m_totalHeight;
    l.userScrolled = m_view->userScrolled();
    l.divPos = m_view->options().m_divPos;
    // compute derives the first line, the scroll-back and the slots from the fields set above.
    l.compute();
    return l;
}

int SessionWidget::LineAtPoint(const QPoint &pos)
{
    if (m_charWidth < 1)
        measure();
    // Hit testing needs the same range and layout as the last paint, and it also records the drawn
    // span.
    syncScrollRange();
    const ScreenLayout l = currentLayout();
    m_firstDrawn = l.first;
    m_lastDrawn = l.lastLine;
    return l.lineAtPoint(pos.y());
}

int SessionWidget::ColumnAtPoint(const QPoint &pos)
{
    if (m_charWidth < 1)
        measure();
    return SelectionTools::ColumnAtX(pos.x(), m_charWidth);
}

void SessionWidget::ScrollToLine(int line) { m_view->ScrollToLine(line); }

// The line argument is unused: the caret row comes from ScreenLayout alone.
QRect SessionWidget::PlaceCaret(int, int column) const
{
    ScreenLayout l;
    l.lineHeight = lineHeight();
    l.clientHeight = viewport()->height();
    return QRect(l.caretX(charWidth(), column), l.caretY(), ScreenLayout::kCaretWidth, ScreenLayout::kCaretHeight);
}

void SessionWidget::setScrollValue(int value)
{
    // The flag is held only while the scroll bar changes, then cleared again.
    m_settingScroll = true;
    verticalScrollBar()->setValue(value);
    m_settingScroll = false;
    viewport()->update();
}

void SessionWidget::syncScrollRange()
{
    if (m_rangeDirty)
        updateScrollRange();
}

void SessionWidget::updateScrollRange()
{
    m_rangeDirty = false;
    measure();
    QScrollBar *sb = verticalScrollBar();
    const int h = lineHeight();
    const int client = viewport()->height();
    // Worked in 64 bits: 16-pixel lines, lastLine 100 and a 400-pixel viewport give a total of
    // 1600 and a maximum of 1200; a negative result clamps to 0.
    const qint64 total = qint64(h) * m_view->lastLine();
    m_totalHeight = total;
    const int max = int(std::clamp<qint64>(total - client, 0, std::numeric_limits<int>::max()));
    m_settingScroll = true;
    sb->setRange(0, max);
    sb->setPageStep(qMax(1, client));
    sb->setSingleStep(h);
    // The newest line stays in view unless the user has scrolled back.
    if (m_scrollBack == 0)
        sb->setValue(max);
    m_settingScroll = false;
}

// Many appends before one paint cost a single range update.
void SessionWidget::outputChanged(bool linesAdded)
{
    // The scroll range follows at the next paint (or other use): a burst of lines costs one update.
    if (linesAdded) {
        m_rangeDirty = true;
        // Lines arriving while the user is scrolled back raise the new-output marker.
        if (m_scrollBack > 0)
            m_newOutput = true;
    }
    // Painting happens on the toolkit's schedule: many appends, one paint.
    viewport()->update();
}

// The frame receives this through a queued connection, so the close happens after the current call
// returns.
void SessionWidget::closeSession() { Q_EMIT closeRequested(); }

void SessionWidget::optionsChanged()
{
    // Colours, the fixed font or auto resize may have changed; a zoom stays.
    m_measuredFixed = false;
    m_charWidth = 0;
    measure();
    autoResizeFont();
    updateScrollRange();
    viewport()->update();
}

void SessionWidget::inputLineChanged() { viewport()->update(); }

void SessionWidget::scrollContentsBy(int, int)
{
    // Keep the scroll-back count current between paints, so new output does not pull the view down
    // (measured against the extent the user saw).
    m_scrollBack = currentLayout().scrollBack;
    if (m_scrollBack == 0)
        m_newOutput = false;
    viewport()->update();
}

void SessionWidget::goLive()
{
    syncScrollRange();
    // The range is synced first so the maximum includes all output so far.
    setScrollValue(verticalScrollBar()->maximum());
    m_scrollBack = currentLayout().scrollBack;
    m_newOutput = false;
}

QRect SessionWidget::newOutputMarker() const
{
    return currentLayout().newOutputMarker(charWidth(), viewport()->width());
}

// For example, lfHeight -16 with steps +2 gives -18, and lfWidth 8 becomes round(8 × 18 / 16) = 9.
// The height stays within 6 to 96, and a height of 0 (no font) or a clamp that leaves it unchanged
// does nothing.
void SessionWidget::zoomBy(int steps)
{
    LogFont lf = m_logFont;
    const int height = std::abs(lf.lfHeight);
    const int zoomedHeight = std::clamp(height + steps, kMinZoomHeight, kMaxZoomHeight);
    if (height == 0 || zoomedHeight == height)
        return;
    lf.lfHeight = lf.lfHeight < 0 ? -zoomedHeight : zoomedHeight;
    // A fitted width grows with the height, so the cells keep their shape.
    if (lf.lfWidth != 0)
        lf.lfWidth = std::max(1, int(std::lround(double(lf.lfWidth) * zoomedHeight / height)));
    // Once zoomed, autoResizeFont leaves the font alone until resetZoom.
    m_zoomed = true;
    m_logFont = lf;
    applyLogFont();
    updateScrollRange();
    viewport()->update();
}

void SessionWidget::resetZoom()
{
    m_zoomed = false;
    // Any leftover part of a wheel step is dropped as well.
    m_wheelZoom = 0;
    // Reloads the stored font and refits it when auto resize is on.
    LoadFont("Font", m_logFont);
    applyLogFont();
    autoResizeFont();
    updateScrollRange();
    viewport()->update();
}

void SessionWidget::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The font is fitted first so the range is measured with the new line height.
    autoResizeFont();
    updateScrollRange();
    viewport()->update();
}

void SessionWidget::paintEvent(QPaintEvent *)
{
    // Nothing is drawn while the session pauses painting or the window is minimized.
    if (m_view->paintingPaused() || window()->isMinimized())
        return;
    QPainter p(viewport());
    paintScreen(p, viewport()->size());
}

void SessionWidget::paintScreen(QPainter &p, const QSize &size)
{
    const Options &o = m_view->options();
    const QColor background = fromColorRef(o.m_backgroundColour);
    p.fillRect(QRect(QPoint(0, 0), size), background);
    syncScrollRange();
    const QFont f = screenFont();
    p.setFont(f);
    measure();
    const int h = m_lineHeight;
    const int w = m_charWidth;

    ScreenLayout l = currentLayout();
    l.clientHeight = size.height();
    l.compute();
    // The values stored here are what hit testing and scrolling use until the next paint.
    m_scrollBack = l.scrollBack;
    m_firstDrawn = l.first;
    m_lastDrawn = l.lastLine;

    const QFontMetrics fm(f);
    const int ascent = fm.ascent();
    // Enough characters to reach the right edge even where glyphs are narrower than the cell.
    const int maxChars = size.width() / qMax(1, w / 2) + 2;
    const LineStore &lines = m_view->lines();
    const QColor normal = fromColorRef(o.m_normalColour);
    const QColor high1 = fromColorRef(o.m_highlightColour1);
    const QColor high2 = fromColorRef(o.m_highlightColour2);
    const QColor selection = fromColorRef(o.m_selColour);
    const int selStart = m_view->selection().m_selStart, selEnd = m_view->selection().m_selEnd;
    const int lastIndex = lines.lastIndex();
    QByteArray joined;
    for (int i = l.firstVisible(); i <= l.lastLine; ++i) {
        const ScreenLayout::Slot s = l.slot(i);
        QByteArrayView text;
        if (s.divider) {
            text = ScreenLayout::divider();
        } else if (s.line <= lastIndex) {
            text = lines.view(s.line);
            // The session's last line shows with the text after the cursor joined on. joined lives
            // outside the loop because text views its bytes.
            if (s.line == m_view->lastLine() && !m_view->afterCursor().isEmpty()) {
                joined = text.toByteArray() + m_view->afterCursor();
                text = joined;
            }
        }
        // Empty lines draw nothing; the background is already filled.
        if (text.isEmpty())
            continue;
        // The line's first byte picks its colour: '*' uses the first highlight colour, '!' the
        // second, and any other byte the normal colour.
        const char marker = text.front();
        const QString str = QString::fromLatin1(text.first(std::min<qsizetype>(text.size(), maxChars)));
        // Whole lines from selStart to selEnd inclusive are selected, and -1 means no selection;
        // the fill covers only the width of the drawn text.
        if (!s.divider && selStart != -1 && selStart <= s.line && s.line <= selEnd)
            p.fillRect(QRect(0, s.y, fm.horizontalAdvance(str), h), selection);
        p.setPen(marker == '*' ? high1 : marker == '!' ? high2 : normal);
        p.drawText(0, s.y + ascent, str);
    }

    // Typing goes to the input line when there is one: the caret shows there.
    const bool inputActive = m_view->inputLineActive();
    if (inputActive)
        paintInputLine(p, size, m_view->inputLine());

    if (newOutputShown()) {
        const QRect marker = l.newOutputMarker(w, size.width());
        p.fillRect(marker, selection);
        p.setPen(normal);
        p.drawRect(marker.adjusted(0, 0, -1, -1));
        p.drawText(marker, Qt::AlignCenter, QString::fromLatin1(ScreenLayout::newOutputText()));
    }

    // Without focus no caret is drawn, and with an input line the caret is drawn there instead.
    if (m_hasFocus && !inputActive) {
        ScreenLayout c;
        c.lineHeight = h;
        c.clientHeight = size.height();
        paintCaret(p,
                   QRect(c.caretX(w, m_view->cursorColumn()), c.caretY(), ScreenLayout::kCaretWidth,
                         ScreenLayout::kCaretHeight));
    }
}

void SessionWidget::paintCaret(QPainter &p, const QRect &caret)
{
    // A solid caret inverts what is under it.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // XOR with white inverts each pixel, so drawing the same caret twice restores what was under
    // it.
    p.fillRect(caret, Qt::white);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void SessionWidget::paintInputLine(QPainter &p, const QSize &size, const InputLine &input)
{
    measure();
    ScreenLayout l;
    l.lineHeight = m_lineHeight;
    l.clientHeight = size.height();
    const QColor normal = fromColorRef(m_view->options().m_normalColour);
    const int y = l.inputRowY();
    p.fillRect(QRect(0, y, size.width(), 1), normal);
    // m_inputScroll depends on the cursor, the visible columns and the previous offset, and it
    // persists between paints.
    const int columns = size.width() / qMax(1, m_charWidth);
    m_inputScroll = ScreenLayout::inputScroll(input.cursor(), columns, m_inputScroll);
    // One extra character fills the part-cell at the right edge.
    const QByteArray shown = input.text().mid(m_inputScroll, columns + 1);
    if (!shown.isEmpty()) {
        p.setPen(normal);
        p.drawText(0, y + 1 + QFontMetrics(p.font()).ascent(), QString::fromLatin1(shown));
    }
    if (m_hasFocus)
        paintCaret(p,
                   QRect(l.caretX(m_charWidth, input.cursor() - m_inputScroll), l.inputCaretY(),
                         ScreenLayout::kCaretWidth, ScreenLayout::kCaretHeight));
}

void SessionWidget::OnChooseFont()
{
    LogFont lf;
    // The chooser starts from the stored font, not a zoomed or fitted one, and toLogFont keeps the
    // stored members the dialog does not set.
    LoadFont("Font", lf);
    // The session may close while the warning box is open.
    const QPointer<SessionWidget> alive(this);
    if (m_view->app().m_options.m_autoResizeFont)
        UserPort::instance()->messageBox(kAutoResizeWarning);
    if (!alive || !fontChooser)
        return;
    fontChooser(ScreenFont::fromLogFont(lf), [this, lf](const QFont &font) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_logFont = ScreenFont::toLogFont(font, lf);
        // The chosen font is saved before it is applied, so other reads of "Font" get it.
        SaveFont("Font", m_logFont);
        applyLogFont();
        updateScrollRange();
        viewport()->update();
        QApplication::restoreOverrideCursor();
    });
}

void SessionWidget::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    m_hasFocus = true;
    viewport()->update();
}

void SessionWidget::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_hasFocus = false;
    viewport()->update();
}

// Tab is a character for the host, not a focus move.
bool SessionWidget::focusNextPrevChild(bool) { return false; }

bool SessionWidget::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // An empty text hides any tooltip that is showing; the event is consumed either way.
        const QString text = tooltipText ? tooltipText(help->pos()) : QString();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void SessionWidget::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // A click on the new-output marker only goes live and starts no selection.
    if (event->button() == Qt::LeftButton && newOutputShown() && newOutputMarker().contains(pos)) {
        goLive();
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        const int line = LineAtPoint(pos);
        // A press outside any line starts no selection, so its release changes nothing.
        m_selecting = line >= 0;
        m_view->selectionTools().OnLButtonDown(line, event->modifiers() & Qt::ShiftModifier);
    } else if (event->button() == Qt::MiddleButton && !m_view->isReadOnly()) {
        m_view->selectionTools().OnMiddleClick();
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void SessionWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a selection made with this press replaces the primary selection.
    if (event->button() == Qt::LeftButton) {
        if (m_selecting)
            m_view->selectionTools().OnLButtonUp();
        m_selecting = false;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void SessionWidget::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // One zoom step a wheel notch; fine-grained wheels add up to one.
    m_wheelZoom += event->angleDelta().y();
    const int steps = m_wheelZoom / QWheelEvent::DefaultDeltasPerStep;
    m_wheelZoom -= steps * QWheelEvent::DefaultDeltasPerStep;
    if (steps != 0)
        zoomBy(steps);
    event->accept();
}

QMenu *SessionWidget::contextMenu()
{
    // The menu is built once and reused; its actions are found again by object name.
    if (m_contextMenu)
        return m_contextMenu;
    m_contextMenu = new QMenu(this);
    m_contextMenu->addAction(QStringLiteral("&Copy\tCtrl+Shift+C"), this, [this] { m_view->editCopy(); })
            ->setObjectName(QStringLiteral("copy"));
    m_contextMenu->addAction(QStringLiteral("&Paste\tCtrl+Shift+V"), this, [this] { m_view->editPaste(); })
            ->setObjectName(QStringLiteral("paste"));
    m_contextMenu->addAction(QStringLiteral("&Find...\tCtrl+F"), this, [this] { Q_EMIT findRequested(); })
            ->setObjectName(QStringLiteral("find"));
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(QStringLiteral("Select &All"), this, [this] { m_view->selectionTools().SelectAll(); })
            ->setObjectName(QStringLiteral("selectAll"));
    m_contextMenu
            ->addAction(QStringLiteral("C&lear Selection"), this, [this] { m_view->selectionTools().ClearSelection(); })
            ->setObjectName(QStringLiteral("clearSelection"));
    return m_contextMenu;
}

void SessionWidget::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = contextMenu();
    const bool selected = m_view->selection().hasSelection();
    for (QAction *a : menu->actions()) {
        // Copy and Clear Selection are on only while something is selected.
        if (a->objectName() == QLatin1String("copy") || a->objectName() == QLatin1String("clearSelection"))
            a->setEnabled(selected);
    }
    // Never waits: the chosen action runs from the event loop.
    menu->popup(event->globalPos());
    event->accept();
}

TerminalKeys::Action SessionWidget::terminalAction(const QKeyEvent *event) const
{
    return TerminalKeys::actionFor(event->key(), event->modifiers(), m_view->app().m_macros);
}

void SessionWidget::runTerminalAction(TerminalKeys::Action action)
{
    switch (action) {
    case TerminalKeys::Action::None: break;
    case TerminalKeys::Action::Copy: m_view->editCopy(); break;
    case TerminalKeys::Action::Paste: m_view->editPaste(); break;
    case TerminalKeys::Action::PageBack:
        syncScrollRange();
        // Steps by the page step, which is one viewport height; actionTriggered marks the view as
        // scrolled back.
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case TerminalKeys::Action::PageForward:
        syncScrollRange();
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    case TerminalKeys::Action::Live: goLive(); break;
    case TerminalKeys::Action::ZoomIn: zoomIn(); break;
    case TerminalKeys::Action::ZoomOut: zoomOut(); break;
    case TerminalKeys::Action::ZoomReset: resetZoom(); break;
    }
}

bool SessionWidget::event(QEvent *event)
{
    // The window's own keys win over menu shortcuts of the same keys, and reach keyPressEvent.
    if (event->type() == QEvent::ShortcutOverride
        && terminalAction(static_cast<QKeyEvent *>(event)) != TerminalKeys::Action::None) {
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void SessionWidget::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (event->buttons() & Qt::LeftButton) {
        m_view->selectionTools().OnMouseMove(LineAtPoint(pos));
    } else if (m_view->selectionTools().TooltipMoved(LineAtPoint(pos), ColumnAtPoint(pos))) {
        // Another word: the tip of the last one goes; the next rest shows the new one.
        QToolTip::hideText();
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void SessionWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint pos = event->position().toPoint();
        m_view->selectionTools().OnLButtonDblClk(LineAtPoint(pos), ColumnAtPoint(pos));
        return;
    }
    QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void SessionWidget::keyPressEvent(QKeyEvent *event)
{
    // Copy, paste, scrolling and zoom keys are the window's and never reach the host.
    const TerminalKeys::Action action = terminalAction(event);
    if (action != TerminalKeys::Action::None) {
        runTerminalAction(action);
        event->accept();
        return;
    }
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    QByteArray text;
    // Characters beyond Latin-1 are sent as '?'.
    for (QChar ch : event->text())
        text.append(ch.unicode() < 256 ? char(ch.unicode()) : '?');
    // Return and Enter send a carriage return.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        text = "\r";
    // Worked examples of the masking below: Ctrl+A (0x41) sends 0x01 and Ctrl+[ (0x5B) sends 0x1B.
    // Ctrl+Space sends a space, Ctrl+Enter a line feed and Ctrl+Backspace 0x7F; Ctrl with Alt is
    // left as typed.
    if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier)) {
        // Ctrl types the control characters of the classic keyboard, and nothing with other keys.
        if (key >= Qt::Key_At && key <= Qt::Key_Underscore)
            text = QByteArray(1, char(key & 0x1f));
        else if (key == Qt::Key_Space)
            text = " ";
        else if (key == Qt::Key_Return || key == Qt::Key_Enter)
            text = "\n";
        else if (key == Qt::Key_Backspace)
            text = "\x7f";
        else
            text.clear();
    } else if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier)) {
        // Alt combinations are menu keys: they type nothing.
        text.clear();
    }
    // The session receives every key, even when no text is sent, as with Alt combinations.
    m_view->keyPress(key, mods, text);
    event->accept();
}
