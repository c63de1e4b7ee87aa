#pragma once
// The main window: menus, toolbar and status bar around the area that holds the
// session windows; stored size and position; numbering and tiling of session windows.
#include "FramePlacement.h"
#include "state/SessionRegistry.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;
class DesktopNotifier;
class SessionFrame;
namespace tolvek {
class BusWindow;
class Application;
} // namespace tolvek

class MainWindow : public QMainWindow, private tolvek::SessionFactory {
    Q_OBJECT
public:
    explicit MainWindow(tolvek::Application &app, QWidget *parent = nullptr);
    ~MainWindow() override;
    QMdiArea *mdiArea() const { return m_mdi; }
    tolvek::BusWindow *busWindow() const { return m_bus; }
    QToolBar *toolBar() const { return m_toolBar; }
    tolvek::FrameNumbers &frameNumbers() { return m_frames; }
    DesktopNotifier *notifier() const { return m_notifier; }

    // The framework's New command: a further session window.
    // A read-only window (no connection, typing sends nothing) is for stored lines.
    SessionFrame *newSession(bool readOnly = false);
    // A capture file from the archive in a read-only window, scrolled to `line` (counted
    // from 1) and with that line selected.
    SessionFrame *openCaptureLine(const QString &file, qint64 line);
    SessionFrame *activeSession() const;
    QList<SessionFrame *> sessions() const;

    // Commands by id (menus, toolbar, accelerators and other programs). A command
    // without a handler shows greyed and does nothing.
    QAction *action(int commandId) const { return m_actions.value(commandId); }
    void setCommandHandler(int commandId, std::function<void()> handler);
    bool hasCommandHandler(int commandId) const { return m_handlers.contains(commandId); }
    void onCommand(int commandId);
    // The accelerator table's keys, each bound to its command.
    QList<QAction *> accelerators() const { return m_accelerators; }

public Q_SLOTS:
    void showOptions();
    void connectCommand();
    // Host Name dialog, then the resolver's answer in the host information dialog.
    void checkHostName();
    // All Messages for the active session with the lines containing `searchText`
    // (a pattern list when it holds "%"), as Find All opens it.
    void showAllMessages(const QByteArray &searchText);
    // The job summary of the active session (Output Summary).
    void showSummary();
    void updateCaption();
    // Enabled state of the commands with rules of their own and the Trace check
    // mark, from the active session; run when a menu opens and when idle.
    void updateCommandStates();
    void storeApplicationSize();
    void resetStoredSize();
    void storeSubWindowPositions();
    // Session windows one above the other, each the full width of the area.
    void tileHorizontally();
    // Session windows as a stair, each kept at a readable size (the area scrolls).
    void cascade();
    void arrangeIcons();
    // Typing goes to the active session unless a field of a dialog or the like has the keyboard.
    void focusActiveSession();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    tolvek::Session *openSession() override;
    void buildActions();
    QSize readableSize(QMdiSubWindow *w) const;
    // Session windows Cascade and Tile arrange: shown and not minimised.
    QList<QMdiSubWindow *> arrangeableWindows() const;
    void buildMenus();
    void buildToolBar();
    void buildStatusBar();
    void updateMenus();
    void onSubWindowActivated(QMdiSubWindow *w);
    QAction *makeAction(int id, const QString &text, const QString &tip = QString());
    void addAccelerator(int id, const QKeySequence &key);
    // Exiting asks once when sessions are connected; Yes leaves.
    bool exitNeedsQuestion() const;
    void askBeforeExit();
    void leave();

    tolvek::Application &m_app;
    QMdiArea *m_mdi;
    QTimer m_retile; // coalesces the re-tiling while the window is being resized
    tolvek::BusWindow *m_bus;
    DesktopNotifier *m_notifier; // desktop notices of the sessions' console events
    QToolBar *m_toolBar = nullptr;
    tolvek::FrameNumbers m_frames;
    QHash<int, QAction *> m_actions;
    QHash<int, std::function<void()>> m_handlers;
    QList<QAction *> m_accelerators;
    QList<QMenu *> m_sessionMenus;   // shown only while a session window is open
    QList<QAction *> m_sessionItems; // items of the shared menus likewise
    QMenu *m_debugMenu = nullptr;
    QPointer<SessionFrame> m_lastActive;
    // Whether the active session's connection is encrypted; not in the title, which
    // other programs use to find the window.
    QLabel *m_security = nullptr;
    bool m_placedFromSettings = false;
    bool m_fromMenu = false;   // the operator chose the command in a menu (not a program or signal)
    bool m_leaving = false;    // the exit is decided: the close goes ahead
    bool m_askingExit = false; // the exit question is open
    QSize m_storedOuterSize;
};
