/*
 * The application's frame: an MDI area of SessionFrame windows with the menus, toolbar and status
 * bar around it. Every command has an integer id, a QAction made by makeAction and an optional
 * handler in m_handlers. Menu items, toolbar buttons, accelerators and commands from other
 * programs over BusWindow all reach onCommand, which runs the handler if there is one.
 * updateCommandStates recomputes enabled states when the event loop idles, when the File or Tools
 * menu opens and when sessions change. Session dialogs open through the session's widget, and
 * keepWhileOpen holds their edited model until the dialog is destroyed. Exit runs through
 * exitNeedsQuestion, askBeforeExit and leave, and m_leaving lets the final close through without a
 * second question.
 */
#include "MainWindow.h"

#include "CommandsDialog.h"
#include "automation/Automation.h"
#include "input/Macros.h"

#include <QClipboard>
#include <QGuiApplication>

#include "AboutDialog.h"
#include "AllMessagesDialog.h"
#include "DesktopNotifier.h"
#include "SessionFrame.h"
#include "FindDialog.h"
#include "HighlightDialog.h"
#include "HostInfoDialog.h"
#include "HostNameDialog.h"
#include "OptionsDialog.h"
#include "ScreenFont.h"
#include "SessionWidget.h"
#include "SearchCapturesDialog.h"
#include "SummaryDialog.h"
#include "platform/Options.h"
#include "app/Application.h"
#include "archive/ArchiveSearch.h"
#include "CommandIds.h"
#include "platform/UserPort.h"
#include "platform/WindowBus.h"
#include "session/Session.h"
#include "summary/AllMessages.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <memory>

using namespace tolvek;

namespace {

// Toolbar pictures, 16 x 15, drawn here so they need no image files.
QIcon toolIcon(int id)
{
    // The size matches the toolbar's icon size; the transparent fill leaves only the drawn strokes
    // visible.
    QPixmap pm(16, 15);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // Antialiasing is off so one-pixel lines stay sharp at this size.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor ink(0, 0, 0);
    const QColor paper(255, 255, 255);
    p.setPen(ink);
    // A sheet with a folded top-right corner; with lines set it also gets four text rules at y 5,
    // 7, 9 and 11.
    auto page = [&](bool lines) {
        p.setBrush(paper);
        p.drawPolygon(QPolygon({QPoint(2, 0), QPoint(10, 0), QPoint(13, 3), QPoint(13, 14), QPoint(2, 14)}));
        p.drawLine(10, 0, 10, 3);
        p.drawLine(10, 3, 13, 3);
        if (lines)
            for (int y = 5; y <= 11; y += 2)
                p.drawLine(4, y, 11, y);
    };
    // A 7 by 7 lens at (x, y) with a two-pixel handle out to (x+10, y+10); the pen goes back to
    // one pixel so later strokes are thin.
    auto lens = [&](int x, int y) {
        p.setBrush(QColor(200, 230, 255));
        p.drawEllipse(x, y, 7, 7);
        p.setPen(QPen(ink, 2));
        p.drawLine(x + 7, y + 7, x + 10, y + 10);
        p.setPen(ink);
    };
    // An id with no case gets a blank, transparent icon.
    switch (id) {
    case cmd::FileNew: page(false); break;
    case cmd::FindInBuffer: lens(2, 1); break;
    case cmd::FindNext:
        lens(0, 1);
        p.setBrush(ink);
        p.drawPolygon(QPolygon({QPoint(11, 3), QPoint(15, 6), QPoint(11, 9)}));
        break;
    case cmd::InterruptOutput:
        p.setBrush(QColor(200, 0, 0));
        p.drawRect(1, 1, 13, 12);
        p.setPen(QPen(paper, 2));
        p.drawLine(4, 4, 10, 7);
        p.drawLine(10, 7, 4, 10);
        break;
    case cmd::DumpBuffer: page(true); break;
    case cmd::FilterHighlight:
        p.setBrush(QColor(255, 210, 0));
        p.drawPolygon(
                QPolygon({QPoint(1, 1), QPoint(14, 1), QPoint(9, 7), QPoint(9, 13), QPoint(6, 13), QPoint(6, 7)}));
        break;
    case cmd::OutputSummary:
        p.drawRect(1, 1, 4, 3);
        p.drawLine(3, 4, 3, 12);
        p.drawLine(3, 7, 7, 7);
        p.drawLine(3, 12, 7, 12);
        p.setBrush(QColor(0, 128, 0));
        p.drawRect(8, 5, 6, 3);
        p.drawRect(8, 10, 6, 3);
        break;
    case cmd::FinishedTesting:
        p.setPen(QPen(QColor(0, 128, 0), 3));
        p.drawLine(2, 8, 6, 12);
        p.drawLine(6, 12, 14, 2);
        break;
    case cmd::CommandWindow:
        p.setBrush(ink);
        p.drawRect(0, 1, 15, 12);
        p.setPen(QColor(0, 255, 0));
        p.drawLine(3, 5, 5, 7);
        p.drawLine(5, 7, 3, 9);
        p.drawLine(7, 10, 11, 10);
        break;
    case cmd::MacroCommands:
        p.setBrush(QColor(230, 230, 230));
        p.drawRoundedRect(0, 1, 15, 13, 2, 2);
        p.setPen(QPen(ink, 1.5));
        p.drawPolyline(QPolygon({QPoint(3, 11), QPoint(3, 4), QPoint(7, 8), QPoint(11, 4), QPoint(11, 11)}));
        break;
    default: break;
    }
    // Painting ends before the pixmap is wrapped in the icon.
    p.end();
    return QIcon(pm);
}

// What a dialog shown without waiting edits is kept until the dialog is gone (its
// widgets are deleted before it signals that).
template <typename T>
T *keepWhileOpen(QObject *dialog, std::unique_ptr<T> model)
{
    // From here the model is owned by the destroyed connection, and the returned pointer stays
    // valid until the dialog is destroyed.
    T *kept = model.release();
    QObject::connect(dialog, &QObject::destroyed, [kept] { delete kept; });
    return kept;
}

// A dialog of the main window, not tied to a session: deleted on close.
void openFree(QDialog *dialog)
{
    // open() shows the dialog window-modal and returns at once; the attribute deletes it after it
    // closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace

MainWindow::MainWindow(Application &app, QWidget *parent)
    : QMainWindow(parent), m_app(app), m_mdi(new QMdiArea(this)), m_bus(new BusWindow(QString(), this)),
      m_notifier(new DesktopNotifier(this, this))
{
    // Actions are built first because the menus and the toolbar look them up by id.
    setCentralWidget(m_mdi);
    buildActions();
    buildMenus();
    buildToolBar();
    buildStatusBar();
    connect(m_mdi, &QMdiArea::subWindowActivated, this, &MainWindow::onSubWindowActivated);
    // Other programs find this window by its caption and may send it commands.
    connect(m_bus, &BusWindow::titleChangeRequested, this, [this](const QString &t) { setWindowTitle(t); });
    connect(m_bus, &BusWindow::commandReceived, this, &MainWindow::onCommand);
    connect(this, &QWidget::windowTitleChanged, m_bus, [this](const QString &t) { m_bus->setTitle(t); });
    // Makes this window the creator of new sessions; the destructor unregisters it.
    m_app.m_sessions.setFactory(this);
    // A session never ends up out of reach: the area scrolls to windows outside it.
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Single-shot with restart on each resize, so a drag retiles once, 100 ms after the last size
    // change.
    m_retile.setSingleShot(true);
    m_retile.setInterval(100);
    connect(&m_retile, &QTimer::timeout, this, &MainWindow::tileHorizontally);
    updateCaption();
    updateMenus();
    // Toolbar buttons follow the enabled rules whenever the program goes idle.
    if (QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance())
        connect(d, &QAbstractEventDispatcher::aboutToBlock, this, &MainWindow::updateCommandStates);

    // This is the default size; when a stored rectangle applies, r is filled with it and used
    // instead.
    resize(900, 700);
    FrameRect r{x(), y(), width(), height()};
    if (FramePlacement::MainFrameRect(r)) {
        // Consumed on the first show, when the window decoration can be measured.
        m_placedFromSettings = true;
        m_storedOuterSize = QSize(r.cx, r.cy);
        move(r.x, r.y);
        resize(r.cx, r.cy);
    }
}

MainWindow::~MainWindow()
{
    // Unregistered first, so the session list stops asking this window for new sessions while it
    // is being torn down.
    m_app.m_sessions.clearFactory(this);
    // Session windows (closed ones waiting for deletion too) go before the frame
    // bookkeeping they report to.
    m_mdi->disconnect(this);
    qDeleteAll(m_mdi->findChildren<SessionFrame *>());
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The stored size is the outer rectangle: take the window decoration off once it is known.
    if (m_placedFromSettings) {
        m_placedFromSettings = false;
        // For example, a stored outer size of 900 x 700 with 16 x 39 of decoration resizes the
        // client area to 884 x 661; an empty difference, where either side is 0 or less, leaves
        // the size alone.
        const QSize deco = frameGeometry().size() - geometry().size();
        if (!deco.isEmpty())
            resize(m_storedOuterSize - deco);
    }
}

QAction *MainWindow::makeAction(int id, const QString &text, const QString &tip)
{
    // The id is stored on the action as its data.
    auto *a = new QAction(text, this);
    a->setData(id);
    if (!tip.isEmpty()) {
        // The tip is split at its first newline: the part before is the status-bar text and the
        // part after is the tooltip. A tip without a newline is used for both.
        const int nl = int(tip.indexOf(QLatin1Char('\n')));
        a->setStatusTip(nl < 0 ? tip : tip.left(nl));
        a->setToolTip(nl < 0 ? tip : tip.mid(nl + 1));
    }
    // Disabled until setCommandHandler gives the id a handler. Inserting an id that is already in
    // m_actions replaces its map entry.
    a->setEnabled(false);
    connect(a, &QAction::triggered, this, [this, id] { onCommand(id); });
    m_actions.insert(id, a);
    return a;
}

void MainWindow::addAccelerator(int id, const QKeySequence &key)
{
    // Always live, so the key is taken even while its command does nothing.
    auto *a = new QAction(this);
    a->setShortcut(key);
    // WindowShortcut makes the key work while any widget of this window has focus. The key text in
    // a menu item's caption is display only; this action is the real binding.
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, [this, id] { onCommand(id); });
    addAction(a);
    m_accelerators.append(a);
}

// A null handler removes the command. The action's enabled state follows whether a handler exists,
// and then the per-session rules are applied on top.
void MainWindow::setCommandHandler(int id, std::function<void()> handler)
{
    if (handler)
        m_handlers.insert(id, std::move(handler));
    else
        m_handlers.remove(id);
    if (QAction *a = m_actions.value(id))
        a->setEnabled(m_handlers.contains(id));
    updateCommandStates();
}

void MainWindow::showAllMessages(const QByteArray &searchText)
{
    SessionFrame *f = activeSession();
    if (!f)
        return;
    // The model is opened on the session with the search filter before the dialog is built on it
    // by reference.
    auto model = std::make_unique<AllMessages>();
    model->Open(f->view(), AllMessages::FindAllFilter(searchText), true);
    auto *dlg = new AllMessagesDialog(*model, f->widget());
    // Hands the model over so it outlives every use the dialog makes of it.
    keepWhileOpen(dlg, std::move(model));
    f->widget()->openDialog(dlg);
}

void MainWindow::showSummary()
{
    SessionFrame *f = activeSession();
    // A session's summary closes with the session.
    if (f)
        SummaryDialog::openFor(f->view(), f->widget());
    else
        SummaryDialog::openFor(nullptr, this);
}

// Runs on every idle pass, so it only does cheap checks.
void MainWindow::updateCommandStates()
{
    SessionFrame *f = activeSession();
    Session *v = f ? f->view() : nullptr;
    if (m_security) {
        const QString security = v ? QString::fromLatin1(v->securityStatus()) : QString();
        // The label text is changed only when it differs, instead of being reset on every idle
        // pass.
        if (m_security->text() != security)
            m_security->setText(security);
    }
    // Greyed when the command would do nothing in the active session.
    const auto enable = [this](int id, bool rule) {
        if (QAction *a = action(id))
            a->setEnabled(hasCommandHandler(id) && rule);
    };
    enable(cmd::CommandWindow, v && v->canOpenCommandWindow());
    enable(cmd::FinishedTesting, v && v->canFinishTesting());
    enable(cmd::OutputSummary, v && v->canOutputSummary());
    // The check mark shows the active session's trace setting, and is cleared when there is no
    // session.
    if (QAction *t = action(cmd::Trace))
        t->setChecked(v && v->tracing());
}

void MainWindow::onCommand(int id)
{
    // Unknown ids, and ids whose handler is missing or empty, do nothing, whoever sent them.
    const auto it = m_handlers.constFind(id);
    if (it != m_handlers.constEnd() && it.value())
        it.value()();
}

void MainWindow::buildActions()
{
    using namespace cmd;
    makeAction(FileNew, QStringLiteral("&New"), QStringLiteral("Create a new session window\nNew"));
    makeAction(CommandWindow, QStringLiteral("Command Window"),
               QStringLiteral("Open the command window\nOpen Command Window"));
    makeAction(FileClose, QStringLiteral("&Close"), QStringLiteral("Close the active session window\nClose"));
    makeAction(AppExit, QStringLiteral("E&xit"), QStringLiteral("Quit the application\nExit"));
    makeAction(FindInBuffer, QStringLiteral("&Find\tCtrl+F"),
               QStringLiteral("Find text in the buffer\nFind in Buffer"));
    makeAction(FindNext, QStringLiteral("Find &Next\tF3"),
               QStringLiteral("Find the next earlier line with the text\nFind Next"));
    makeAction(EditCopy, QStringLiteral("&Copy\tCtrl+C"),
               QStringLiteral("Copy the selected lines to the clipboard\nCopy"));
    makeAction(EditPaste, QStringLiteral("&Paste\tCtrl+V"), QStringLiteral("Type the clipboard text\nPaste"));
    makeAction(ViewToolbar, QStringLiteral("&Toolbar"), QStringLiteral("Show or hide the toolbar\nToggle ToolBar"));
    makeAction(ViewStatusBar, QStringLiteral("&Status Bar"),
               QStringLiteral("Show or hide the status bar\nToggle StatusBar"));
    makeAction(ChooseFont, QStringLiteral("Choose Font"), QStringLiteral("Choose the screen font\nChoose Font"));
    makeAction(StoreApplicationSize, QStringLiteral("Store Application Size"),
               QStringLiteral("Keep the size and position of this window for the next start\nStore Application Size"));
    makeAction(ResetStoredSize, QStringLiteral("Reset Stored Size"),
               QStringLiteral("Let the system place this window at the next start\nReset Stored Size"));
    makeAction(StoreSubWindowPositions, QStringLiteral("Store Sub Window Positions"),
               QStringLiteral("Keep the positions of the session windows (switches automatic tiling off)\nStore Sub "
                              "Window Positions"));
    makeAction(cmd::Options, QStringLiteral("&Options"), QStringLiteral("Change the options\nOptions"));
    // Checkable so the menu item can show the session's trace state.
    makeAction(Trace, QStringLiteral("&Trace"), QStringLiteral("Show the telnet negotiation\nTrace"))
            ->setCheckable(true);
    // No key shown: Ctrl+C copies.
    makeAction(Connect, QStringLiteral("Co&nnect"), QStringLiteral("Connect to a host\nConnect"));
    makeAction(FilterHighlight, QStringLiteral("Filter/Highlight"),
               QStringLiteral("Control filtering and highlighting of lines\nControl Filtering and Highlighting"));
    makeAction(DumpBuffer, QStringLiteral("&Dump buffer to notepad"),
               QStringLiteral("Show the buffer in the text viewer\nDump Buffer"));
    makeAction(SearchCaptures, QStringLiteral("Search Captures..."),
               QStringLiteral("Search the capture files and their backups\nSearch Captures"));
    makeAction(OutputSummary, QStringLiteral("Output Summary"), QStringLiteral("Show the job summary\nJob Summary"));
    makeAction(FinishedTesting, QStringLiteral("Finished Testing"),
               QStringLiteral("Access the testing queue\nAccess Testing Queue"));
    // Kept for its id, but hidden: it has nothing to do.
    makeAction(MainframeCommand, QStringLiteral("Mainframe Command"),
               QStringLiteral("Mainframe command\nMainframe Command"))
            ->setVisible(false);
    makeAction(MacroCommands, QStringLiteral("Macro Commands"),
               QStringLiteral("Allows Display and execution of Macro Commands\nMacro Commands"));
    makeAction(InterruptOutput, QStringLiteral("Interupt Output"),
               QStringLiteral("Send the interrupt character to the host\nInterupt Output"));
    makeAction(CheckHostName, QStringLiteral("&Check Host Name (gethostbyname)"));
    makeAction(ListenBlocking, QStringLiteral("&Listen (blocking)"));
    makeAction(ListenThreads, QStringLiteral("Listen with &Threads"));
    makeAction(AsyncListen, QStringLiteral("&Async Listen - (WSA extensions)"));
    makeAction(CancelAsyncListen, QStringLiteral("&Cancel async listen"));
    makeAction(WindowNew, QStringLiteral("&New Window"), QStringLiteral("Open another session window\nNew Window"));
    makeAction(WindowCascade, QStringLiteral("&Cascade"),
               QStringLiteral("Arrange the windows so they overlap\nCascade Windows"));
    makeAction(WindowTile, QStringLiteral("&Tile"),
               QStringLiteral("Arrange the windows one above the other\nTile Windows"));
    makeAction(WindowArrange, QStringLiteral("&Arrange Icons"),
               QStringLiteral("Arrange the icons of minimised windows\nArrange Icons"));
    makeAction(AppAbout, QStringLiteral("&About tolvek..."), QStringLiteral("Show the program's version\nAbout"));

    // Wraps a handler taking a frame so it runs only when a session is active; with none, the
    // command silently does nothing.
    auto active = [this](auto fn) {
        return [this, fn] {
            if (SessionFrame *f = activeSession())
                fn(f);
        };
    };
    setCommandHandler(FileNew, [this] { newSession(); });
    setCommandHandler(WindowNew, [this] { newSession(); });
    // From a menu these may ask about connected sessions; from other programs or a signal they never do.
    setCommandHandler(FileClose, active([this](SessionFrame *f) {
                          if (m_fromMenu)
                              f->close();
                          else
                              f->closeWithoutAsking();
                      }));
    setCommandHandler(AppExit, [this] {
        if (m_fromMenu && exitNeedsQuestion())
            askBeforeExit();
        else
            leave();
    });
    // The generic triggered connection made by makeAction is removed and replaced by one that
    // marks the call as coming from a menu or toolbar. Without the disconnect the handler would
    // run twice. Accelerators, the bus and other callers reach onCommand with m_fromMenu false.
    for (int id : {FileClose, AppExit}) {
        QAction *item = action(id);
        disconnect(item, &QAction::triggered, this, nullptr);
        connect(item, &QAction::triggered, this, [this, id] {
            m_fromMenu = true;
            onCommand(id);
            m_fromMenu = false;
        });
    }
    setCommandHandler(cmd::Options, [this] { showOptions(); });
    setCommandHandler(Connect, [this] { connectCommand(); });
    // The Debug menu: network tools of the active session.
    setCommandHandler(CheckHostName, [this] { checkHostName(); });
    setCommandHandler(ListenBlocking, active([](SessionFrame *f) { f->view()->listenBlocking(); }));
    setCommandHandler(ListenThreads, active([](SessionFrame *f) { f->view()->listenWithoutAccepting(); }));
    setCommandHandler(AsyncListen, active([](SessionFrame *f) { f->view()->asyncListen(); }));
    setCommandHandler(CancelAsyncListen, active([](SessionFrame *f) { f->view()->cancelAsyncListen(); }));
    setCommandHandler(Reconnect, active([](SessionFrame *f) { f->view()->reconnect(); }));
    // Toggled on the active session only; with no session only the check mark is refreshed.
    setCommandHandler(Trace, [this] {
        if (SessionFrame *f = activeSession())
            f->view()->toggleTrace();
        updateCommandStates(); // the check mark shows the session's value, whoever toggled
    });
    setCommandHandler(ChooseFont, active([](SessionFrame *f) { f->widget()->OnChooseFont(); }));
    setCommandHandler(StoreApplicationSize, [this] { storeApplicationSize(); });
    setCommandHandler(ResetStoredSize, [this] { resetStoredSize(); });
    setCommandHandler(StoreSubWindowPositions, [this] { storeSubWindowPositions(); });
    setCommandHandler(InterruptOutput, active([](SessionFrame *f) { f->view()->OnInterruptOutput(); }));
    // Sent by other programs and the automation to start the next automated step.
    setCommandHandler(StartNextStep, active([](SessionFrame *f) { f->view()->startNextStep(); }));
    setCommandHandler(WindowCascade, [this] { cascade(); });
    setCommandHandler(WindowTile, [this] { tileHorizontally(); });
    setCommandHandler(WindowArrange, [this] { arrangeIcons(); });
    setCommandHandler(NextPane, [this] { m_mdi->activateNextSubWindow(); });
    setCommandHandler(PrevPane, [this] { m_mdi->activatePreviousSubWindow(); });
    setCommandHandler(AppAbout, [this] { openFree(new AboutDialog(this)); });
    setCommandHandler(CommandWindow, active([](SessionFrame *f) { f->view()->openCommandWindow(); }));
    setCommandHandler(FinishedTesting, active([](SessionFrame *f) { f->view()->finishTesting(); }));
    setCommandHandler(SearchCaptures, [this] {
        // Opens the search over the configured capture directory; a chosen hit opens as a
        // read-only session at its line.
        SearchCapturesDialog *dlg = SearchCapturesDialog::openFor(m_app.m_options.captureDirPath(), this);
        connect(dlg, &SearchCapturesDialog::openRequested, this,
                [this](const QString &file, qint64 line) { openCaptureLine(file, line); });
    });
    setCommandHandler(OutputSummary, [this] {
        SessionFrame *f = activeSession();
        // The rule is checked again because other programs can send this id while the action is
        // greyed out.
        if (f && f->view()->canOutputSummary())
            showSummary();
    });
    setCommandHandler(DumpBuffer, active([](SessionFrame *f) { f->view()->dumpBuffer(); }));
    setCommandHandler(MacroCommands, [this] {
        SessionFrame *f = activeSession();
        ShowMacroCommands(m_app, f ? f->view() : nullptr, this);
    });
    setCommandHandler(EditCopy, active([](SessionFrame *f) { f->view()->editCopy(); }));
    setCommandHandler(EditPaste, active([](SessionFrame *f) { f->view()->editPaste(); }));
    setCommandHandler(FindInBuffer, active([this](SessionFrame *f) {
                          auto *dlg = new FindDialog(f->view()->findModel(), f->view(), f->widget());
                          // The find dialog's find-all button opens the All Messages list for the
                          // same text.
                          dlg->findAll = [this](const QByteArray &text) { showAllMessages(text); };
                          f->widget()->openDialog(dlg);
                      }));
    setCommandHandler(FindNext, active([](SessionFrame *f) { f->view()->findNext(); }));
    setCommandHandler(FilterHighlight, active([this](SessionFrame *f) {
                          Session *view = f->view();
                          // The dialog edits a copy of the form; finishFilterHighlight gets that
                          // copy and whether the dialog was accepted.
                          auto form = std::make_unique<LineFilters::Form>(view->beginFilterHighlight());
                          auto *dlg = new HighlightDialog(*form, f->widget());
                          LineFilters::Form *edited = keepWhileOpen(dlg, std::move(form));
                          f->widget()->openDialog(dlg, [view, edited](int result) {
                              view->finishFilterHighlight(*edited, result == QDialog::Accepted);
                          });
                      }));
    // Commands without a menu entry, sent by other programs or the automation.
    for (int id : {cmd::AddCommand, cmd::GetDefault})
        setCommandHandler(id, active([id](SessionFrame *f) { f->view()->automationCommand(id); }));
    // Both start checked because the toolbar and status bar are shown at start; the handlers read
    // the check state after Qt has toggled it.
    for (int id : {ViewToolbar, ViewStatusBar}) {
        action(id)->setCheckable(true);
        action(id)->setChecked(true);
    }
    setCommandHandler(ViewToolbar, [this] { m_toolBar->setVisible(action(cmd::ViewToolbar)->isChecked()); });
    setCommandHandler(ViewStatusBar, [this] { statusBar()->setVisible(action(cmd::ViewStatusBar)->isChecked()); });

    addAccelerator(EditCopy, QKeySequence(Qt::CTRL | Qt::Key_C));
    addAccelerator(FindInBuffer, QKeySequence(Qt::CTRL | Qt::Key_F));
    addAccelerator(EditPaste, QKeySequence(Qt::CTRL | Qt::Key_V));
    addAccelerator(FindNext, QKeySequence(Qt::Key_F3));
    // NextPane and PrevPane have no menu action, so these keys are their only way in from the
    // keyboard.
    addAccelerator(NextPane, QKeySequence(Qt::CTRL | Qt::Key_F6));
    addAccelerator(PrevPane, QKeySequence(Qt::SHIFT | Qt::Key_F6));
}

void MainWindow::buildMenus()
{
    using namespace cmd;
    QMenuBar *bar = menuBar();
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    // Refreshes enabled states just before the menu shows.
    connect(file, &QMenu::aboutToShow, this, &MainWindow::updateCommandStates);
    file->addAction(action(CommandWindow));
    file->addAction(action(FileClose));
    file->addAction(action(AppExit));
    // Items in m_sessionItems are hidden while no session is open.
    m_sessionItems << action(FileClose);

    QMenu *edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->addAction(action(FindInBuffer));
    edit->addAction(action(FindNext));
    edit->addSeparator();
    edit->addAction(action(EditCopy));
    edit->addAction(action(EditPaste));

    QMenu *view = bar->addMenu(QStringLiteral("&View"));
    view->addAction(action(ViewToolbar));
    view->addAction(action(ViewStatusBar));
    for (int id : {ChooseFont, StoreApplicationSize, ResetStoredSize, StoreSubWindowPositions}) {
        view->addAction(action(id));
        m_sessionItems << action(id);
    }

    QMenu *tools = bar->addMenu(QStringLiteral("&Tools"));
    connect(tools, &QMenu::aboutToShow, this, &MainWindow::updateCommandStates);
    // CommandWindow is the same QAction as in the File menu, so both entries share their enabled
    // state.
    for (int id : {cmd::Options, cmd::Trace, Connect, FilterHighlight, DumpBuffer, OutputSummary, FinishedTesting,
                   MainframeCommand, CommandWindow, MacroCommands})
        tools->addAction(action(id));
    tools->addAction(action(SearchCaptures));

    m_debugMenu = bar->addMenu(QStringLiteral("&Debug"));
    for (int id : {CheckHostName, ListenBlocking, ListenThreads, AsyncListen, CancelAsyncListen})
        m_debugMenu->addAction(action(id));

    QMenu *window = bar->addMenu(QStringLiteral("&Window"));
    for (int id : {WindowNew, WindowCascade, WindowTile, WindowArrange})
        window->addAction(action(id));

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->addAction(action(AppAbout));

    // These menus are hidden with no session open; File, View and Help stay.
    m_sessionMenus << edit << tools << window;
    // A menu closed with Escape leaves the menu bar holding the keyboard: typing would
    // walk the menus instead of reaching the host.
    for (QMenu *m : bar->findChildren<QMenu *>())
        connect(m, &QMenu::aboutToHide, this, [this] { QTimer::singleShot(0, this, &MainWindow::focusActiveSession); });
}

void MainWindow::focusActiveSession()
{
    SessionFrame *f = activeSession();
    // Nothing moves while the window is inactive or a popup or modal dialog is up.
    if (!f || !isActiveWindow() || QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return;
    // Only take the keyboard from the frame's own furniture, never from a field the user is in.
    QWidget *fw = QApplication::focusWidget();
    // For example, focus left on the menu bar after Escape moves to the session; focus in a field
    // inside a session window stays where it is.
    if (!fw || fw == this || fw == menuBar() || fw == m_mdi || m_toolBar->isAncestorOf(fw) || fw == m_toolBar
        || qobject_cast<QMdiSubWindow *>(fw) || !isAncestorOf(fw))
        f->widget()->setFocus(Qt::OtherFocusReason);
}

void MainWindow::changeEvent(QEvent *event)
{
    // The deferred call lets activation settle before focus is checked.
    QMainWindow::changeEvent(event);
    // Back from a dialog or another program: typing goes to the active session again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        QTimer::singleShot(0, this, &MainWindow::focusActiveSession);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Auto tiling keeps the sessions tiled as the window changes size.
    if (m_app.m_options.m_autoTile && !m_mdi->subWindowList().isEmpty())
        m_retile.start();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The window's close button asks like Exit; a decided exit goes ahead.
    if (!m_leaving && exitNeedsQuestion()) {
        event->ignore();
        askBeforeExit();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool MainWindow::exitNeedsQuestion() const
{
    // Returns at the first connected session; with none connected there is never a question,
    // whatever the setting.
    for (SessionFrame *f : sessions())
        if (f->view()->connected())
            return SessionFrame::askBeforeClosing();
    return false;
}

void MainWindow::askBeforeExit()
{
    // Only one question at a time, for example when the close button is clicked twice.
    if (m_askingExit)
        return;
    m_askingExit = true;
    int connected = 0;
    for (SessionFrame *f : sessions())
        connected += f->view()->connected() ? 1 : 0;
    // For example, 3 connected sessions give "3 sessions are connected. Exit tolvek and close
    // them?".
    const QString text = connected == 1
            ? QStringLiteral("A session is connected. Exit tolvek and close it?")
            : QStringLiteral("%1 sessions are connected. Exit tolvek and close them?").arg(connected);
    // The answer may come at once or later; the exit itself always runs from the event loop.
    QPointer<MainWindow> self(this);
    UserPort::instance()->openWithCheck(
            text, MbYesNo, IconQuestion, QStringLiteral("Exit"), QString::fromLatin1(SessionFrame::kDontAskAgain),
            [self](int answer, bool dontAsk) {
                if (!self)
                    return;
                self->m_askingExit = false;
                // The don't-ask choice is kept even when the answer is No.
                if (dontAsk)
                    SessionFrame::stopAskingBeforeClosing(self->m_app);
                if (answer != IdYes)
                    return;
                // Decided: a close meanwhile goes ahead without asking again.
                self->m_leaving = true;
                // Queued, so leave() runs from the event loop and not inside the message box's
                // callback.
                QMetaObject::invokeMethod(
                        self.data(), [w = self.data()] { w->leave(); }, Qt::QueuedConnection);
            });
}

void MainWindow::leave()
{
    // Set before close() so closeEvent does not ask again.
    m_leaving = true;
    // Waiting automated dialogues end first, so nothing sends after the exit.
    Automation::RequestQuit();
    close();
}

QSize MainWindow::readableSize(QMdiSubWindow *w) const
{
    // Windows that are not sessions give an invalid size, which expandedTo in cascade leaves
    // without effect.
    auto *frame = qobject_cast<SessionFrame *>(w);
    if (!frame || !frame->view())
        return QSize();
    // At the stored font: auto resizing has shrunk the session's own cells with the window.
    LogFont stored;
    LoadFont("Font", stored);
    const QFont font = ScreenFont::fromLogFont(stored);
    // Room for 80 columns by 10 lines; for example, 8 x 16 pixel cells give 640 x 160.
    const QSize cells(80 * ScreenFont::charWidth(font), 10 * ScreenFont::lineHeight(font));
    // The furniture is the window's frame around its widget, plus a scroll bar's width and 4
    // pixels of slack.
    const QSize furniture =
            w->size() - w->widget()->size() + QSize(style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4, 4);
    return cells + furniture;
}

QList<QMdiSubWindow *> MainWindow::arrangeableWindows() const
{
    QList<QMdiSubWindow *> wins;
    // Hidden and minimised windows take no part in cascading or tiling.
    for (QMdiSubWindow *w : m_mdi->subWindowList())
        if (w->isVisible() && !w->isMinimized())
            wins.append(w);
    return wins;
}

void MainWindow::cascade()
{
    const QList<QMdiSubWindow *> wins = arrangeableWindows();
    if (wins.isEmpty())
        return;
    const QRect area = m_mdi->viewport()->rect();
    // The stair step is the title-bar height, and at least 16 pixels.
    const int step = qMax(16, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, wins.first()));
    const int n = int(wins.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow *w = wins[i];
        if (w->isMaximized())
            w->showNormal();
        // Each window as large as the stair allows, never below a readable size: the area
        // scrolls instead.
        QSize size(area.width() - step * (n - 1), area.height() - step * (n - 1));
        size = size.expandedTo(readableSize(w));
        w->setGeometry(QRect(QPoint(step * i, step * i), size));
        w->raise();
    }
}

void MainWindow::buildToolBar()
{
    using namespace cmd;
    m_toolBar = addToolBar(QStringLiteral("Toolbar"));
    m_toolBar->setObjectName(QStringLiteral("toolbar128"));
    m_toolBar->setIconSize(QSize(16, 15));
    m_toolBar->setMovable(true);
    m_toolBar->setFloatable(true);
    m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
    const QList<int> buttons{FileNew,
                             0,
                             FindInBuffer,
                             FindNext,
                             0,
                             InterruptOutput,
                             DumpBuffer,
                             FilterHighlight,
                             OutputSummary,
                             FinishedTesting,
                             CommandWindow,
                             MacroCommands};
    // A 0 in the list stands for a separator, so command ids must be nonzero. Each button shares
    // its menu QAction, so the enabled state and handler are the same.
    for (int id : buttons) {
        if (id == 0) {
            m_toolBar->addSeparator();
            continue;
        }
        QAction *a = action(id);
        a->setIcon(toolIcon(id));
        m_toolBar->addAction(a);
    }
}

void MainWindow::buildStatusBar()
{
    QStatusBar *sb = statusBar();
    // The stretch factor pushes the permanent widgets to the right edge.
    sb->addWidget(new QLabel(QStringLiteral("Ready"), sb), 1);
    m_security = new QLabel(sb);
    m_security->setObjectName(QStringLiteral("security"));
    sb->addPermanentWidget(m_security);
    // The lock-key indicators; the toolkit cannot read the lock states, so they stay dimmed.
    for (const char *name : {"CAP", "NUM", "SCRL"}) {
        auto *l = new QLabel(QString::fromLatin1(name), sb);
        l->setObjectName(QString::fromLatin1(name));
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        l->setEnabled(false);
        sb->addPermanentWidget(l);
    }
}

void MainWindow::updateMenus()
{
    const bool any = !sessions().isEmpty();
    for (QMenu *m : m_sessionMenus)
        m->menuAction()->setVisible(any);
    for (QAction *a : m_sessionItems)
        a->setVisible(any);
    // The Debug menu needs both an open session and the debug option.
    m_debugMenu->menuAction()->setVisible(any && m_app.m_options.m_debug);
}

Session *MainWindow::openSession()
{
    // The entry point used by the session list as the window's session factory.
    SessionFrame *f = newSession();
    return f ? f->view() : nullptr;
}

SessionFrame *MainWindow::newSession(bool readOnly)
{
    // Shares m_frames with the other frames, from which each frame takes its number.
    auto *frame = new SessionFrame(m_app, m_frames);
    m_mdi->addSubWindow(frame);
    connect(frame, &SessionFrame::tileRequested, this, &MainWindow::tileHorizontally);
    connect(frame, &QWidget::windowTitleChanged, this, &MainWindow::updateCaption);
    connect(frame->view(), &Session::securityStatusChanged, this, &MainWindow::updateCommandStates);
    m_notifier->watch(frame);
    connect(
            frame, &QObject::destroyed, this,
            [this] {
                updateMenus();
                updateCaption();
            },
            Qt::QueuedConnection);
    frame->show();
    FrameRect r{frame->x(), frame->y(), frame->width(), frame->height()};
    // Applied after show(), so a stored position replaces the one the MDI area chose.
    if (FramePlacement::ChildFrameRect(frame->number(), r))
        frame->setGeometry(r.x, r.y, r.cx, r.cy);
    SessionWidget *widget = frame->widget();
    connect(frame->view(), &Session::hostEntryFound, widget,
            [widget](const HostEntry &entry) { widget->openDialog(new HostInfoDialog(entry, widget)); });
    connect(widget, &SessionWidget::findRequested, this, [this, frame] {
        // Activating first makes the FindInBuffer handler act on this frame.
        m_mdi->setActiveSubWindow(frame);
        onCommand(cmd::FindInBuffer);
    });
    m_mdi->setActiveSubWindow(frame);
    if (readOnly)
        frame->view()->setReadOnly();
    frame->widget()->OnInitialUpdate();
    frame->widget()->setFocus();
    // The menus appear and the states refresh as soon as the first session exists.
    updateMenus();
    updateCommandStates();
    return frame;
}

SessionFrame *MainWindow::openCaptureLine(const QString &file, qint64 line)
{
    // The lines around the one found: a large capture opens at once.
    constexpr int kContext = 5000;
    qint64 first = 0;
    // first receives the line number of the first line returned, and kContext caps what is loaded.
    const QList<QByteArray> lines = ArchiveSearch::linesAround(file, line, kContext, &first);
    SessionFrame *frame = newSession(true);
    frame->view()->showStoredLines(lines, int(line - first));
    frame->setWindowTitle(QFileInfo(file).fileName() + QStringLiteral(":") + QString::number(line));
    return frame;
}

// Null when there is no active subwindow or it is not a session frame.
SessionFrame *MainWindow::activeSession() const { return qobject_cast<SessionFrame *>(m_mdi->activeSubWindow()); }

QList<SessionFrame *> MainWindow::sessions() const
{
    QList<SessionFrame *> out;
    for (QMdiSubWindow *w : m_mdi->subWindowList())
        if (auto *f = qobject_cast<SessionFrame *>(w))
            out.append(f);
    return out;
}

void MainWindow::onSubWindowActivated(QMdiSubWindow *w)
{
    auto *frame = qobject_cast<SessionFrame *>(w);
    // Both the window losing activation and the one gaining it count as activated once.
    if (m_lastActive && m_lastActive != frame)
        m_lastActive->OnMDIActivate();
    if (frame)
        frame->OnMDIActivate();
    if (frame)
        m_lastActive = frame;
    updateCaption();
    updateCommandStates();
}

void MainWindow::tileHorizontally()
{
    const QList<QMdiSubWindow *> wins = arrangeableWindows();
    if (wins.isEmpty())
        return;
    const QRect area = m_mdi->viewport()->rect();
    const int n = int(wins.size());
    // For example, a 601-pixel area and 3 windows give h 200 and heights 200, 200 and 201 at y 0,
    // 200 and 400. qMax keeps h at least 1 when there are more windows than pixels.
    const int h = qMax(1, area.height() / n);
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow *w = wins[i];
        if (w->isMaximized())
            w->showNormal();
        const int height = i == n - 1 ? qMax(1, area.height() - i * h) : h;
        w->setGeometry(0, i * h, area.width(), height);
    }
}

void MainWindow::arrangeIcons()
{
    const QRect area = m_mdi->viewport()->rect();
    int x = 0;
    // Minimised windows are lined up left to right along the bottom, each at its own width, with
    // no wrapping.
    for (QMdiSubWindow *w : m_mdi->subWindowList()) {
        if (!w->isMinimized())
            continue;
        w->move(x, area.height() - w->height());
        x += w->width();
    }
}

void MainWindow::connectCommand()
{
    SessionFrame *frame = activeSession();
    if (!frame)
        return;
    Session *view = frame->view();
    auto *dlg = new HostNameDialog(frame->widget());
    // Cancel does nothing; on OK the host, with any "tls:" prefix, and the port go to the session.
    frame->widget()->openDialog(dlg, [view, dlg](int result) {
        if (result == QDialog::Accepted)
            view->connectTo(dlg->host(), dlg->port());
    });
}

void MainWindow::checkHostName()
{
    SessionFrame *f = activeSession();
    if (!f)
        return;
    Session *view = f->view();
    auto *dlg = new HostNameDialog(f->widget());
    // The session is called on Cancel too, with false, and is passed the host text either way.
    f->widget()->openDialog(dlg,
                            [view, dlg](int result) { view->checkHostName(result == QDialog::Accepted, dlg->host()); });
}

void MainWindow::showOptions()
{
    if (SessionFrame *f = activeSession()) {
        Session *view = f->view();
        SessionWidget *widget = f->widget();
        // With a session, the dialog edits a copy taken from the session, which FinishOptions
        // applies or discards; the viewport repaints afterwards.
        auto options = std::make_unique<Options>(view->BeginOptions());
        auto *dlg = new OptionsDialog(*options, widget);
        Options *edited = keepWhileOpen(dlg, std::move(options));
        widget->openDialog(dlg, [view, widget, edited](int result) {
            view->FinishOptions(*edited, result == QDialog::Accepted);
            widget->viewport()->update();
        });
        return;
    }
    // Without a session, the saved options are edited, then saved on OK and reloaded in every
    // session.
    auto options = std::make_unique<Options>();
    options->LoadOptions();
    auto *dlg = new OptionsDialog(*options, this);
    Options *edited = keepWhileOpen(dlg, std::move(options));
    connect(dlg, &QDialog::accepted, this, [this, edited] {
        edited->SaveOptions();
        Session::reloadOptionsEverywhere(m_app);
    });
    openFree(dlg);
}

void MainWindow::storeApplicationSize()
{
    // This is the outer rectangle with decoration, which showEvent removes again on the next
    // start.
    const QRect g = frameGeometry();
    FramePlacement::StoreApplicationSize(FrameRect{g.x(), g.y(), g.width(), g.height()});
}

void MainWindow::resetStoredSize() { FramePlacement::ResetStoredSize(); }

void MainWindow::storeSubWindowPositions()
{
    QList<FramePlacement::NumberedRect> frames;
    for (SessionFrame *f : sessions()) {
        const QRect g = f->geometry();
        // Each rectangle is stored under its frame's number.
        frames.append({f->number(), FrameRect{g.x(), g.y(), g.width(), g.height()}});
    }
    FramePlacement::StoreSubWindowPositions(frames, m_app.m_options);
}

void MainWindow::updateCaption()
{
    QString caption = QStringLiteral("tolvek");
    // The caption reaches other programs too, since title changes are passed on to m_bus; for
    // example "tolvek - " followed by the active window's title.
    if (QMdiSubWindow *w = m_mdi->activeSubWindow())
        caption += QStringLiteral(" - ") + w->windowTitle();
    setWindowTitle(caption);
}
