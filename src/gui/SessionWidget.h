#pragma once
// The session's screen: paints the scrollback bottom-anchored (the current line two
// rows above the bottom edge, the bottom row for the console input line), with the
// marker colours, the selection, the scrolled-back layout with its divider and the
// block caret, and passes keys to the session's keyboard. Copy, paste, scrolling and
// zoom keys, the mouse's primary selection and the context menu stay in the window.
// Only the rows that can be seen are painted.
#include "display/LogFont.h"
#include "display/ScreenLayout.h"
#include "input/TerminalKeys.h"
#include "session/ViewFrontend.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <functional>

namespace tolvek {
class InputLine;
class Session;
} // namespace tolvek
class QDialog;
class QMenu;
class QPainter;

class SessionWidget : public QAbstractScrollArea, public tolvek::ViewFrontend {
    Q_OBJECT
public:
    explicit SessionWidget(tolvek::Session *view, QWidget *parent = nullptr);
    ~SessionWidget() override;

    tolvek::Session *view() const { return m_view; }

    // The display part of the initial update: screen font from the profile, then the
    // session's own initial update (30 blank lines, automation start).
    void OnInitialUpdate();

    // The font painting uses now (the fixed system font when "Fixed Font" is on).
    QFont screenFont() const;
    int lineHeight() const;
    int charWidth() const;
    bool hasScreenFont() const { return m_fontValid; }
    // The chosen font as stored in the profile; applyLogFont() makes it the screen font.
    const tolvek::LogFont &logFont() const { return m_logFont; }
    void setLogFont(const tolvek::LogFont &font) { m_logFont = font; }
    // Re-creates the screen font from logFont().
    void applyLogFont();
    // Lines the view is scrolled back from the newest, as laid out by the last paint or scroll.
    int scrollBack() const { return m_scrollBack; }
    // The last line laid out by the last paint (or point lookup).
    int lastDrawn() const { return m_lastDrawn; }
    // The block caret is painted while the window has the focus.
    bool caretShown() const { return m_hasFocus; }

    // Buffer line shown at a point of the viewport, -1 for none or the divider.
    int LineAtPoint(const QPoint &pos);
    // Column of a point of the viewport (measures the font first when needed).
    int ColumnAtPoint(const QPoint &pos);
    void ScrollToLine(int line);
    // Where the caret goes for the current line and a column (the row is not used).
    QRect PlaceCaret(int row, int column) const;
    // The layout of the screen as it would be painted now.
    tolvek::ScreenLayout currentLayout() const;

    // The font zoom of this session (not saved): while zoomed, auto resize leaves the font alone.
    bool zoomed() const { return m_zoomed; }
    void zoomIn() { zoomBy(1); }
    void zoomOut() { zoomBy(-1); }
    // Back to the font of the profile; auto resize fits it again.
    void resetZoom();
    // Scrolls to the newest output.
    void goLive();
    // The "new output below" marker: shown while scrolled back after lines arrived.
    bool newOutputShown() const { return m_scrollBack > 0 && m_newOutput; }
    QRect newOutputMarker() const;
    // The context menu (made at its first use): Copy, Paste, Find, Select All, Clear Selection.
    QMenu *contextMenu();

    // Opens a dialog of this session (made with this widget as parent) without waiting:
    // it is deleted on close and closes with the session, and `done` gets its result
    // only while the session is open.
    void openDialog(QDialog *dialog, std::function<void(int result)> done = {});

    // Paints the screen into any painter: `size` is the client area.
    void paintScreen(QPainter &p, const QSize &size);
    // The console input line in the bottom row (a rule on its top edge, scrolled so the
    // caret shows, the caret with the focus); paintScreen() draws it while the line is active.
    void paintInputLine(QPainter &p, const QSize &size, const tolvek::InputLine &input);

    // Choose Font (command 32777). The chooser is the font dialog; tests replace it.
    // It offers `font` and calls `chosen` on OK only, and never once the session is gone.
    void OnChooseFont();
    using FontChosen = std::function<void(const QFont &font)>;
    std::function<void(const QFont &font, const FontChosen &chosen)> fontChooser;
    // Tooltip text for a point; default: the explanation of the code word there.
    std::function<QString(const QPoint &pos)> tooltipText;

    // ViewFrontend
    void outputChanged(bool linesAdded) override;
    void closeSession() override;
    void optionsChanged() override;
    void inputLineChanged() override;

Q_SIGNALS:
    void titleRequested(const QString &title);
    void closeRequested();
    // The context menu's Find: the window opens its Find dialog.
    void findRequested();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void updateScrollRange();
    // Brings the scroll range up to the line count (deferred from outputChanged to the next use).
    void syncScrollRange();
    void autoResizeFont();
    void setScrollValue(int value);
    void measure();
    tolvek::TerminalKeys::Action terminalAction(const QKeyEvent *event) const;
    void runTerminalAction(tolvek::TerminalKeys::Action action);
    void zoomBy(int steps);
    static void paintCaret(QPainter &p, const QRect &caret);
    tolvek::Session *m_view;
    QFont m_font;
    bool m_fontValid = false;
    bool m_measuredFixed = false; // the cell was last measured on the fixed system font
    bool m_settingScroll = false;
    bool m_rangeDirty = false;
    qint64 m_totalHeight = 0; // the scroll extent as last set: line height x line count
    int m_scrollBack = 0;
    bool m_hasFocus = false;
    int m_firstDrawn = 0, m_lastDrawn = 0; // laid out by the last paint
    int m_lineHeight = 0, m_charWidth = 0; // measured on the screen font
    tolvek::LogFont m_logFont;
    bool m_zoomed = false;
    int m_wheelZoom = 0;      // Ctrl+wheel angle not yet turned into zoom steps
    int m_inputScroll = 0;    // first column of the input line shown
    bool m_newOutput = false; // lines arrived while scrolled back
    bool m_selecting = false; // the left button went down on a line
    QMenu *m_contextMenu = nullptr;
};
