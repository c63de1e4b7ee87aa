#pragma once
// One session: its connection, scrollback, options and automation, without a
// screen. The window (if any) attaches as the ViewFrontend and paints m_doc.
#include "app/COptions.h"
#include "automation/Automation.h"
#include "capture/CaptureFiles.h"
#include "display/CTolvekDoc.h"
#include "display/LogFont.h"
#include "display/OutputPipeline.h"
#include "input/Keyboard.h"
#include "interpret/LineInterpreter.h"
#include "platform/SessionTimers.h"
#include "session/Connection.h"

#include <QObject>
#include <functional>

namespace tolvek {

class CTolvekApp;
class ViewFrontend;

class CTolvekView : public QObject {
    Q_OBJECT
public:
    enum TimerId { StepTimer = 1, BatchTimer = 2, ReadTimer = 3 };

    explicit CTolvekView(CTolvekApp &app, QObject *parent = nullptr);
    ~CTolvekView() override;

    void setFrontend(ViewFrontend *f) { m_frontend = f; }
    ViewFrontend *frontend() const { return m_frontend; }
    CTolvekApp &app() const { return m_app; }

    // The initial update: 30 blank lines, then the automation start when the
    // application holds a start argument.
    void OnInitialUpdate();
    void OnTimer(int id);

    // Pipeline and connection entry points other parts call.
    void ShowText(QByteArrayView text) { m_output.ShowText(text); }
    int SendToHost(const QByteArray &data) { return m_conn.SendToHost(data); }
    // The Options command: reload this session's options, show them, and on OK save
    // them and hand the filter switch to the shared lists. `show` returns true on OK.
    void OptionsCommand(const std::function<bool(COptions &)> &show);

    // Typed characters from the keyboard: sent one byte each, echoed when LocalEcho is on.
    void TypeText(const QByteArray &text);
    // What is typed is shown by the session itself: Local Echo is on and the host
    // does not echo (a host that echoes would show every character twice).
    bool EchoLocally() const { return m_options.LocalEcho && !m_conn.hostEchoes(); }

    // Hooks that later parts of the session fill.
    std::function<void()> onInterpretLine;
    // Observer: the automation has started at the initial update (tests).
    std::function<void()> onStartAutomation;

    // Members shared across the session's parts.
    CTolvekApp &m_app;
    COptions m_options;
    CTolvekDoc m_doc;
    SessionTimers m_timers;
    OutputPipeline m_output;
    Connection m_conn;

    bool m_bQuit = false;
    bool m_bModalBusy = false;
    bool m_bNoPaint = false;
    int m_iScrollBack = 0;
    int m_iState = 0;
    bool m_bTimer1 = false, m_bTimer2 = false;
    bool m_bInitialised = false;
    QByteArray m_strCaptureFile;

    // --- capture files: naming, automatic and closing writes, housekeeping ---
    CaptureFiles m_capture{*this};
    // --- end capture files ---

    // --- terminal view: display state, selection and keyboard ---
    int m_iSelStart = -1, m_iSelEnd = -1;   // selected line range, -1 when none
    bool m_bUserScrolled = false;            // set by the user's scrolling; stays set
    bool m_bConmon = false;                  // @CONMON runs here: Up and Ctrl+Up swap roles
    bool m_bHasFocus = false;
    int m_iFirstDrawn = 0, m_iLastDrawn = 0; // laid out by the last paint
    int m_iLineHeight = 0, m_iCharWidth = 0; // measured by the window
    LogFont m_logFont;
    Keyboard m_keyboard{*this};
    // Scrolls the window so line `line` is at the top of the scroll range (the window sets it).
    std::function<void(int line)> onScrollToLine;
    void ScrollToLine(int line);
    // Repaint without erase (the window's schedule).
    void Invalidate();
    void OnInterruptOutput() { m_keyboard.OnInterruptOutput(); }
    // --- end terminal view ---

    // --- line interpreter and session automation ---
    LineInterpreter m_interp{*this};
    Automation m_auto{*this};
    void InterpretLine() { m_interp.InterpretLine(); }
    // Interpreter: host error lines for the batch run report (read and cleared by the batch work).
    QByteArray m_strRunErrors;
    // Marked captures: a start marker seen; the name taken again at END OF PROCESS.
    bool m_bCaptureOpen = false;
    QByteArray m_strCaptureName;
    QByteArray m_strCapturePending;
    QByteArray m_strReplyRun;      // run name registered by the automatic replies
    // The waiting send: awaited text (">" the prompt), seen, ended on an abnormal prompt.
    QByteArray m_strWaitFor;
    bool m_bWaitDone = true;
    bool m_bWaitAbnormal = false;
    // Automation (m_bConmon is with the terminal view above, m_bConmonCapture and
    // m_tConmonStart with the capture files).
    int m_iQeditRepeat = 0;
    int m_iDummyCount = 0;
    int m_iDummyInterval = 0;
    // QEDIT console trap state the automation's QEDIT steps use.
    bool m_bQeditActive = false;
    QByteArray m_strQeditCmd;
    int m_iQeditLines = 0;
    QByteArray m_strQeditMode;
    QByteArray m_strQeditToken;
    // --- end line interpreter and session automation ---

Q_SIGNALS:
    void titleChanged(const QByteArray &title);

private:
    ViewFrontend *m_frontend = nullptr;
};

} // namespace tolvek
