#pragma once
// One session: its connection, scrollback, options and automation, without a
// screen. The window (if any) attaches as the ViewFrontend and paints its lines.
#include "platform/Options.h"
#include "alerts/ConsoleEvent.h"
#include "automation/Automation.h"
#include "automation/BatchJob.h"
#include "capture/CaptureFiles.h"
#include "display/LineFilters.h"
#include "display/LineStore.h"
#include "display/LogFont.h"
#include "display/OutputPipeline.h"
#include "display/SelectionModel.h"
#include "input/SelectionTools.h"
#include "input/HostPort.h"
#include "input/InputLine.h"
#include "input/Keyboard.h"
#include "interpret/AutoReplies.h"
#include "interpret/LineInterpreter.h"
#include "interpret/QeditTrap.h"
#include "platform/SessionTimers.h"
#include "session/ConsoleEventTap.h"
#include "session/Connection.h"
#include "summary/MessageCollector.h"
#include "summary/RunTime.h"

#include <QObject>
#include <functional>

namespace tolvek {

class Application;
class SessionTestAccess;
class ViewFrontend;

// The session composes its parts and wires them together; it is the one place that
// knows them all. Each part owns its state and sees the others through a narrow port:
// - the connection reads through the telnet layer into the output pipeline;
// - the pipeline fills the scrollback (the document) and tells its line observers
//   (here: the interpreter) about every change of the open line;
// - the interpreter tells what it recognised; the automation (state, step timers,
//   waits) and the captures (capture file, marked captures) react;
// - the keyboard and macros send through the session as their host port.
class Session : public QObject,
                public KeyboardPort,
                public LineSource,
                private OutputPipeline::Port,
                private OutputPipeline::LineObserver,
                private LineInterpreter::Context,
                private LineInterpreter::Listener,
                private AutoReplies::Port,
                private QeditTrap::Port,
                private CaptureFiles::Port,
                private Connection::Port,
                private NetDiagnostics::Port,
                private Automation::Port,
                private BatchJob::Port {
    Q_OBJECT
    friend class SessionTestAccess;
    friend class ConsoleEventTap;

public:
    enum TimerId { StepTimer = 1, BatchTimer = 2, ReadTimer = 3 };

    explicit Session(Application &app, QObject *parent = nullptr);
    ~Session() override;

signals:
    // Console lines and events for the alerts (log collector, desktop notices).
    void consoleEvent(const tolvek::ConsoleEvent &event);

public:
    void setFrontend(ViewFrontend *f) { m_frontend = f; }
    // A window that shows stored lines (a capture from the archive): set before the
    // initial update. No connection, no automation, no reactions to the lines, no
    // capture, and typing and pasting send nothing.
    void setReadOnly() { m_readOnly = true; }
    bool isReadOnly() const { return m_readOnly; }
    // Shows capture lines as stored (marker, time stamp when there is one, text)
    // through the pipeline, and selects and scrolls to `selected` (an index into them).
    void showStoredLines(const QList<QByteArray> &lines, int selected);
    ViewFrontend *frontend() const { return m_frontend; }
    // For the status bar: "Encrypted (TLS 1.3)" or "Not encrypted".
    QByteArray securityStatus() const;
    Application &app() const { return m_app; }
    LineStore &lines() { return m_lines; }
    const LineStore &lines() const { return m_lines; }

    // The initial update: 30 blank lines, then the automation start when the
    // application holds a start argument.
    void OnInitialUpdate();
    void OnTimer(int id);

    // The host port: what typing, macros and the automation use.
    void ShowText(QByteArrayView text) override { m_output.ShowText(text); }
    int SendToHost(const QByteArray &data) override { return m_conn.SendToHost(data); }
    // What is typed is shown by the session itself: Local Echo is on and the host
    // does not echo (a host that echoes would show every character twice).
    bool EchoLocally() const override { return !m_readOnly && m_options.m_localEcho && !m_conn.hostEchoes(); }
    QCoro::Task<bool> SendStatement(QByteArray statement) override
    {
        return m_auto.SendStatement(std::move(statement));
    }
    bool HostEchoes() const override { return m_conn.hostEchoes(); }
    // Shown by the session only when the host does not echo; beside a console stream
    // on a line of its own.
    QCoro::Task<bool> SendTypedStatement(QByteArray statement) override;
    // Fills the console input line where there is one; otherwise sent and echoed.
    void typeText(const QByteArray &text) override;
    QByteArray StartArgument() const override;
    QObject *lifetime() override { return this; }
    // Shows text once control is back in the event loop: safe from inside the output
    // pipeline, on a line of its own, and dropped when the session is gone first.
    void ShowTextLater(const QByteArray &text);

    // The Options command: reload this session's options, show them, and on OK save
    // them and hand the filter switch to the shared lists. `show` returns true on OK.
    void OptionsCommand(const std::function<bool(Options &)> &show);
    // The same command for a dialog that does not wait: the begin half gives the reloaded
    // options to edit; the finish half runs when the dialog closes (OK or Cancel).
    Options BeginOptions();
    void FinishOptions(const Options &edited, bool ok);
    // Saved options reach the application's copy and every open session.
    static void reloadOptionsEverywhere(Application &app);
    // This session's options read again from the files, the filter switch handed on,
    // and the window told.
    void reloadOptions();

    // The Filter/Highlight command: while the dialog is open the session neither reads
    // nor paints; the lists are saved whichever button closed it, and the filter switch
    // goes into the session's options. `show` edits the form and returns true on OK.
    void filterHighlight(const std::function<bool(LineFilters::Form &)> &show);
    // The same for a dialog that does not wait: the begin half marks the session busy and
    // gives the form; the finish half runs when it closes (`accepted` takes the form first).
    LineFilters::Form beginFilterHighlight();
    void finishFilterHighlight(const LineFilters::Form &form, bool accepted);

    // Typed characters from the keyboard: sent one byte each, echoed when LocalEcho is on.
    void TypeText(const QByteArray &text);

    void InterpretLine() { m_interp.InterpretLine(); }
    void ScrollToLine(int line) override;
    // Repaint without erase (the window's schedule).
    void Invalidate() override;
    bool ConmonRunning() const override { return m_auto.m_conmon; }
    void OnInterruptOutput() { m_keyboard.OnInterruptOutput(); }
    // The job summary and the All Messages dialog follow while connected to their signal.
    bool summaryOpen() const override;
    bool messagesOpen() const override;
    // The newest line of the scrollback.
    int lastLine() const override { return m_output.m_lastLine; }
    // The host this session connects to.
    QByteArray hostName() const override { return m_conn.m_host; }

    // What the window paints and lays out.
    const Options &options() const { return m_options; }
    bool initialised() const { return m_initialised; }
    bool paintingPaused() const { return m_noPaint; }
    // The open line: the cursor column, and what stands right of the cursor.
    int cursorColumn() const { return m_output.m_curCol; }
    const QByteArray &afterCursor() const { return m_output.m_afterCursor; }
    const SelectionModel &selection() const { return m_selection; }
    // The user's own scrolling switches to the scrolled-back layout for good.
    void markUserScrolled() { m_userScrolled = true; }
    bool userScrolled() const { return m_userScrolled; }

    // What the window's mouse and keys drive: selection, clipboard, code tooltips,
    // double-click and Find; and the keyboard.
    SelectionTools &selectionTools() { return m_tools; }
    FindModel &findModel() { return m_tools.m_findDlg; }
    void keyPress(int key, Qt::KeyboardModifiers mods, const QByteArray &text)
    {
        if (!m_readOnly)
            m_keyboard.keyPress(key, mods, text);
    }

    // The menu commands on this session.
    void dumpBuffer() { m_capture.OnDumpBuffer(); }
    void editCopy() { m_tools.OnEditCopy(); }
    void editPaste()
    {
        if (!m_readOnly)
            m_tools.OnEditPaste();
    }
    void findNext() { m_tools.m_findDlg.OnFindNext(); }
    bool canOpenCommandWindow() const { return m_auto.CanCommandWindow(); }
    void openCommandWindow();
    bool canFinishTesting() const { return m_auto.CanFinishedTesting(); }
    void finishTesting();
    bool canOutputSummary() const { return m_auto.CanOutputSummary(); }
    void startNextStep() { m_auto.OnStartBatch(); }
    // Commands sent by other programs or the automation (no menu entry).
    void automationCommand(int id) { m_auto.OnCommand(id); }
    bool tracing() const { return m_options.m_trace; }
    // Typing in this session is edited on a line of its own and sent on Enter.
    // On with the option "Separate input line" where @CONMON runs.
    bool inputLineActive() const { return m_options.m_separateInputLine && m_auto.m_conmon; }
    const InputLine &inputLine() const { return m_inputLine; }
    // There is a live connection to a host (closing asks first).
    bool connected() const { return m_conn.isConnected(); }
    // Switches Trace and saves it at once.
    void toggleTrace();

    // The connection and the network tools.
    void connectTo(const QByteArray &host, int port) { m_conn.ConnectCommand(host, port); }
    void reconnect() { m_conn.Reconnect(); }
    // The connection was lost: connect to the same host, log on and start CONMON again
    // in this session, which goes on with its capture.
    void logOnAgain();
    // The Host Name check: on OK the name is looked up and what the resolver knows is shown.
    void checkHostName(bool accepted, const QByteArray &host);
    void listenBlocking() { m_conn.m_diag.ListenBlocking(); }
    void listenWithoutAccepting() { m_conn.m_diag.ListenWithoutAccepting(); }
    void asyncListen() { m_conn.m_diag.AsyncListen(); }
    void cancelAsyncListen() { m_conn.m_diag.CancelAsyncListen(); }

private:
    // The session's parts, in the order they are built.
    Application &m_app;
    Options m_options;
    LineStore m_lines{QByteArray("Line1")}; // the scrollback
    SessionTimers m_timers;
    SelectionModel m_selection;
    OutputPipeline m_output;
    Connection m_conn;
    CaptureFiles m_capture;
    AutoReplies m_replies;
    QeditTrap m_qedit;
    LineInterpreter m_interp;
    Automation m_auto;
    BatchJob m_batch;
    Keyboard m_keyboard;
    RunTime m_runTime{m_options}; // run durations of the lines listed for the operator
    SelectionTools m_tools;       // mouse selection, clipboard, code tooltips, double-click, Find

    // The session's own state.
    bool m_quit = false;      // the program quits: nothing more is shown
    bool m_modalBusy = false; // the Filter/Highlight dialog is open: reads and painting wait
    bool m_noPaint = false;
    bool m_initialised = false;
    bool m_userScrolled = false; // set by the user's scrolling; stays set
    bool m_readOnly = false;

Q_SIGNALS:
    void titleChanged(const QByteArray &title);
    // The connection became encrypted, plain, or ended: securityStatus() changed.
    void securityStatusChanged();
    // The automation has started at the initial update.
    void automationStarted();
    // The window scrolls so line `line` is at the top of the scroll range.
    void scrollRequested(int line);
    // A double-clicked line names a host file: the window opens the Action dialog.
    void actionRequested(const QByteArray &host, const QByteArray &line);
    // Closed lines for the job summary, and those All Messages follows (valid only
    // during the call).
    void summaryLineClosed(const QByteArray &line);
    void messageLineClosed(const QByteArray &line);
    // The Host Name check found the name: the window shows what the resolver knows.
    void hostEntryFound(const HostEntry &entry);
    // The connection to the host ended (the host closed it, or it broke).
    void connectionDropped();
    // A connect was answered; `certificateRefused`: the host's TLS certificate or key pin
    // failed a check. `reason` says why a connect failed.
    void connectDone(bool connected, bool certificateRefused, const QByteArray &reason);
    // The host asked for the user-id again after the logon: it refused the logon.
    void logonRefusedByHost();
    // "@CONMON" was sent: the logon went through.
    void conmonStartSent();

private:
    // The output pipeline's port and line observer.
    bool Quitting() const override { return m_quit; }
    bool ModalBusy() const override { return m_modalBusy; }
    void OutputChanged(bool linesAdded) override;
    void BeforeLinePrefix() override
    {
        if (!m_readOnly)
            m_capture.AutoWriteCapture();
    }
    void LineChanged() override
    {
        if (!m_readOnly)
            m_interp.InterpretLine();
    }
    void LineRewritten() override
    {
        if (!m_readOnly)
            m_interp.LineRewritten();
    }
    void LineTruncated(qsizetype newSize) override { m_interp.LineTruncated(newSize); }
    void LineClosed(QByteArrayView line) override
    {
        if (m_readOnly)
            return;
        m_interp.LineClosed(line);
        m_events.lineClosed(line, m_output.lineTextStart());
    }
    // The interpreter's context and listener.
    int SessionState() const override { return int(m_auto.state()); }
    const QByteArray *AwaitedText() const override { return m_auto.AwaitedText(); }
    bool FromHost() const override { return m_conn.m_receiveDepth > 0; }
    bool CaptureOpen() const override { return m_capture.m_captureOpen; }
    bool CapturePending() const override { return !m_capture.m_capturePending.isEmpty(); }
    void WaitEnded(bool abnormal) override { m_auto.OnWaitEnded(abnormal); }
    void TimeoutWarning() override { m_auto.OnTimeoutWarning(); }
    void Prompt() override { m_auto.OnPrompt(); }
    void SignOnQuestion(LineInterpreter::Question q) override { m_auto.OnSignOnQuestion(q); }
    void RunIdCollected() override { m_auto.OnRunIdCollected(); }
    void HostClock(qint64 hostTime) override;
    void CaptureStartMarker() override { m_capture.OnStartMarker(); }
    void CaptureEndMarker(const QByteArray &name, bool named) override { m_capture.OnEndMarker(name, named); }
    void CaptureRunEnded() override { m_capture.OnRunEnded(); }
    void TellUser(const QByteArray &text) override { ShowTextLater(text); }
    // The automatic replies', the QEDIT trap's and the captures' ports.
    void notice(const QByteArray &text) override { ShowTextLater(text); }
    void messageBox(const QByteArray &text) override;
    QByteArray queue(int slot, const QByteArray &statement) override;
    void step(int state) override;
    void tellUser(const QByteArray &text) override { ShowTextLater(text); }
    // The keyboard's and the mouse's runners.
    void runMacro(const QByteArray &text) override;
    void retypeLine(const QByteArray &text) override;
    void sendLiteral(const QByteArray &text) override;
    bool findBackward(const QByteArray &patterns, int fromLine, bool quiet, int startCol, int endCol) override
    {
        return m_keyboard.FindBackward(patterns, fromLine, quiet, startCol, endCol);
    }
    void requestAction(const QByteArray &host, const QByteArray &line) override { Q_EMIT actionRequested(host, line); }
    InputLine *activeInputLine() override { return inputLineActive() ? &m_inputLine : nullptr; }
    void inputLineEdited() override;
    // Sends the line's statement and its line end in one write; the statement shows
    // once, as the host's echo or as a line of its own.
    void submitInputLine() override;
    void summaryLine(const QByteArray &line) override { Q_EMIT summaryLineClosed(line); }
    void messageLine(const QByteArray &line) override { Q_EMIT messageLineClosed(line); }

    // The ports of the connection and of the network tools.
    void showText(QByteArrayView text) override { m_output.ShowText(text); }
    bool outputLineEmpty() const override { return m_output.openLineEmpty(); }
    QByteArray noteSent(const QByteArray &data) override { return m_output.NoteSent(data); }
    bool modalBusy() const override { return m_modalBusy; }
    void resumePainting() override { m_noPaint = false; }
    void connectingTo(const QByteArray &hostSpec) override;
    void connectionLost() override;
    void connectFinished(bool connected, bool certificateRefused, const QByteArray &reason) override;
    void connectionRestored() override { m_events.connectionRestored(); }
    void securityChanged(bool encrypted, const QByteArray &detail) override;
    void setTitle(const QByteArray &title) override { Q_EMIT titleChanged(title); }
    void testPeerConnected() override { m_auto.StartTestHostDialogue(); }
    void hostLookedUp(const HostEntry &entry) override { Q_EMIT hostEntryFound(entry); }
    // The ports of the automation and of the batch job.
    void connectToHost() override { m_conn.ConnectToHost(); }
    void connectAgain() override { m_conn.ConnectToHost(m_conn.m_host); }
    void logonRefused() override { Q_EMIT logonRefusedByHost(); }
    bool isConnected() const override { return m_conn.isConnected(); }
    bool connectionWasLost() const override { return m_conn.wasLost(); }
    void closeSession() override;
    void quit() override { m_quit = true; }
    const LineStore &storedLines() const override { return m_lines; }
    qint64 hostNow() const override;
    void setReplayingInterval(bool on) override { m_output.m_inInterval = on; }
    void clearRunErrors() override { m_interp.m_runErrors.clear(); }
    void conmonStarted() override;
    bool isCommandSession() const override;
    void becomeConmonSession() override;
    void becomeCommandSession() override;
    void startCommandSessionBatch() override;
    QByteArray &runErrors() override { return m_interp.m_runErrors; }
    void jobEnded(const QByteArray &errors) override { m_events.jobEnded(errors); }
    bool writeCaptureFile(const QByteArray &name, int first, int end, bool filterQedit) override
    {
        return m_capture.WriteCaptureFile(name, first, end, filterQedit);
    }
    bool writeHostCapture(const QByteArray &name, int first, int end, bool filterQedit) override
    {
        return m_capture.WriteHostCapture(name, first, end, filterQedit);
    }
    void showCapture(const QByteArray &name, const char *traceHead) override { m_capture.ShowCapture(name, traceHead); }
    // The message lists' line source.
    RunTime &runTime() override { return m_runTime; }
    bool autoReply() const override { return m_options.m_autoReply; }
    void followLines(const QByteArray &filter, std::function<void(const QByteArray &line)> onLine) override;

    ViewFrontend *m_frontend = nullptr;
    InputLine m_inputLine;
    bool m_closing = false;
    QMetaObject::Connection m_messageFollow; // All Messages following this session
    ConsoleEventTap m_events{*this};         // console lines and events for the alerts
};

} // namespace tolvek
