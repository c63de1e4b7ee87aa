#pragma once
// A session's automation: its state (only the automation changes it; the other
// parts of the session ask through the operations below) and its step timers.
// What the line interpreter recognises (sign-on questions, the prompt, the
// time-out warning, the end of a wait) arrives through the On... reactions below,
// which set the state and arm the step timer. The logon (connect, log on, open the
// further systems' windows, answer the sign-on questions, then start CONMON with a
// history replay or hand over to the batch operations), the test-host dialogue and
// the QEDIT copy and scan are sequences that wait for their next step; RunStep
// resumes the waiting one, or performs the step of the state (leave, close, store).
// All automated talk with the host goes through SendStatement (show, send, wait for
// the ">" prompt) and WaitFor, which are coroutines: a sequence co_awaits them and
// the event loop goes on meanwhile.
#include "automation/AutomationCommands.h"
#include "input/HostPort.h"
#include "interpret/LineInterpreter.h"
#include "state/SessionRegistry.h"

#include <QByteArray>
#include <QList>
#include <QCoro/QCoroTask>

#include <coroutine>
#include <memory>

namespace tolvek {

class Application;
class BatchJob;
class LineStore;
class Options;
class QeditTrap;
class SessionTimers;

// Every interval the automation arms, in milliseconds before the session's timer
// scale (tests run them at a fraction; the product at these values).
struct StepIntervals {
    static constexpr int kStep = 1500;          // the step timer, normally
    static constexpr int kFirstConnect = 500;   // the connect of a session started with a logon
    static constexpr int kQeditCopy = 3000;     // after the QEDIT copy statement
    static constexpr int kCommandClose = 30000; // before a finished command session closes
    static constexpr int kCloseNotice = 10000;  // the command session says it closes this long before
    static constexpr int kBatchStart = 1500;    // timer 2, command 32784
};

// Command ids the automation handles or sends (the framework's ones included).
enum AutomationCommand : int {
    kCmdAddCommand = cmd::AddCommand,
    kCmdGetDefault = cmd::GetDefault,
    kCmdStartBatch = cmd::StartNextStep,
    kCmdOutputSummary = cmd::OutputSummary, // the job summary (enabled here, run elsewhere)
    kCmdFinishedTesting = cmd::FinishedTesting,
    kCmdCommandWindow = cmd::CommandWindow,
    kIdFileNew = cmd::FileNew,
    kIdFileClose = cmd::FileClose,
    kIdAppExit = cmd::AppExit,
};

// The automation's states. Their numbers are kept: the interpreter reads them
// through its context.
enum class AutoState : int {
    Idle = 0,
    Connect = 1,
    LogOn = 2,
    LeaveOnTimeout = 3,
    Batch = 4,
    StartConmon = 5,
    QeditScan = 6,
    QeditCopyMessage = 8,
    QeditSeeFile = 9,
    QeditCopy = 10,
    QeditBanner = 11,
    QeditPageWidth = 12,
    IdentifierForBatch = 13,
    IdentifierForConmon = 14,
    TestHostUserId = 15,
    TestHostPrompt = 16,
    TestHostMessages = 17,
    CloseCommandSession = 18,
    AccountForBatch = 19,
    AccountForConmon = 20,
    StoreRunIds = 21,
    LoggedOnAgain = 22,
    IdentifierAfterRelogon = 23,
    AccountAfterRelogon = 24,
};

class Automation {
public:
    // The session's timers the automation arms: the step and the batch start.
    static constexpr int kStepTimer = 1;
    static constexpr int kBatchTimer = 2;

    // What the automation needs of its session besides the host.
    class Port {
    public:
        virtual ~Port() = default;
        // The host as the operator named it ("name" or "name:port").
        virtual QByteArray hostName() const = 0;
        virtual void connectToHost() = 0;
        // Connects to the host this session was connected to before.
        virtual void connectAgain() = 0;
        // The host asked for the user-id again after the logon statement: it refused it.
        virtual void logonRefused() = 0;
        virtual bool isConnected() const = 0;
        // The host closed the connection (until the next connect).
        virtual bool connectionWasLost() const = 0;
        virtual void setTitle(const QByteArray &title) = 0;
        // The window's Close command.
        virtual void closeSession() = 0;
        // The program quits: nothing more is shown.
        virtual void quit() = 0;
        virtual const LineStore &storedLines() const = 0;
        // The index of the open line.
        virtual int lastLine() const = 0;
        // The host's clock when known, otherwise this machine's.
        virtual qint64 hostNow() const = 0;
        // The history replay of the CONMON start is being listed.
        virtual void setReplayingInterval(bool on) = 0;
        virtual void clearRunErrors() = 0;
        // @CONMON was sent: the captures start.
        virtual void conmonStarted() = 0;
        // The application's session roles.
        virtual bool isCommandSession() const = 0;
        virtual void becomeConmonSession() = 0;
        virtual void becomeCommandSession() = 0;
        // The command session (there is one) sends its queued statements.
        virtual void startCommandSessionBatch() = 0;
    };

    Automation(Port &port, HostPort &host, BatchJob &batch, QeditTrap &qedit, const Options &options,
               SessionTimers &timers, Application &app);
    ~Automation();
    Automation(const Automation &) = delete;
    Automation &operator=(const Automation &) = delete;

    // The view's initial update: with a start argument, the first connect.
    void OnInitialUpdate();
    // The connection is gone: connect to the same host, log on and start CONMON again,
    // as the initial update did.
    void LogOnAgain();
    // Timer 1 or 2 has fired (the view killed it and cleared its flag): the step of the state.
    void RunStep();
    // The step timer: armed (re-armed) with `ms`; m_stepTimerOn set when that worked.
    bool ArmStep(int ms = StepIntervals::kStep);

    // Shows (unless quiet) and sends `statement` as it is, then waits for the prompt.
    // true: the prompt came (m_waitAbnormal tells whether it was an abnormal end);
    // false: the application is quitting, the session closed or its connection was
    // lost: stop the dialogue. After a close nothing of the session may be touched:
    // a sequence holds lifeToken() to tell.
    QCoro::Task<bool> SendStatement(QByteArray statement, bool quiet = false);
    // Suspends the calling sequence until the interpreter has seen `text` (">": the
    // prompt or an abnormal prompt). No time-out. The sequence goes on from the event
    // loop once the output that ended the wait is processed, never inside it.
    QCoro::Task<bool> WaitFor(QByteArray text);
    // False once the session is gone; sequences keep a copy across their waits.
    std::shared_ptr<const bool> lifeToken() const { return m_alive; }
    // True once a host's time-out warning has asked this program to end: a recorder
    // then exits non-zero, so its service restarts it.
    static bool runEndedByHost();

    // The interpreter saw what the waits of this session wait for.
    void ReleaseWaits();

    // What the interpreter recognised.
    void OnWaitEnded(bool abnormal);
    void OnTimeoutWarning();
    void OnPrompt();
    void OnSignOnQuestion(LineInterpreter::Question q);
    void OnRunIdCollected();
    // The text the waiting send waits for; null when nothing waits.
    const QByteArray *AwaitedText() const { return m_waitDone ? nullptr : &m_waitFor; }
    // The host went away: every wait ends abnormally (returns 0, m_waitAbnormal set),
    // and so does any later one until the session connects again.
    void OnConnectionLost();
    bool isWaiting() const { return !m_waits.isEmpty(); }

    // m_qeditCmd + "\r", shown and sent; no wait.
    void SendQeditLine();
    // The QEDIT copy is answering a message: sending its lines, its copy statement or
    // the scan that follows it.
    bool QeditCopyRunning() const;
    // The logon step: the logon statement, the password-change rewrite and the next system's window.
    void Logon();
    // After the logon: batch, first/extra CONMON session, the command session (only
    // when opened for a hand-off) or an ordinary session that stays idle.
    void ChooseStateAfterLogon();
    // Why this session was opened, taken from the registry when it was made.
    SessionRegistry::OpenReason openReason() const { return m_openReason; }
    // The logon ends idle, without CONMON: a window the operator opened by itself.
    bool ordinaryLogon() const { return m_ordinaryLogon; }
    // The CONMON start: the optional history replay, FREEM and @CONMON.
    QCoro::Task<> ConmonStart();
    // The collected run ids to qedit.ini.
    void StoreRunIds();
    // The newest three complete lines, time stamps dropped, each with "\n".
    QByteArray LastLines() const;

    // Session commands (WM_COMMAND ids above). OnCommand: true when the id is one of them.
    bool OnCommand(int id);
    void OnCommandWindow();   // 32798
    void OnFinishedTesting(); // 32794
    void OnStartBatch();      // 32784
    void OnSendAddCommand();  // 32779
    void OnGetDefault();      // 32780
    bool CanCommandWindow() const;
    bool CanFinishedTesting() const;
    bool CanOutputSummary() const;

    // The batch operation; in the command session, its queued statements.
    QCoro::Task<> RunBatch();
    // Statements were queued for the command session: open it (logged on to this
    // session's host) or make it send them. Runs once the current output is processed.
    void HandOffToCommandSession();

    // The application is quitting: every wait ends with 0, and later ones at once.
    static void RequestQuit();
    static bool AppQuitting();
    static void ResetQuit(); // tests

    AutoState state() const { return m_state; }
    // Operations of the other parts of the session that move the automation on.
    void ExpectLogon();                 // connected: the host's user-id question logs on
    void ExpectConmonStart();           // logging on: the questions are answered, the prompt starts CONMON
    void StartQeditCopy();              // the QEDIT trap found a message to copy
    void StartQeditScan();              // the QEDIT trap wants the console listed again
    void StartTestHostDialogue();       // network diagnostics: a peer connected to our test host
    void ExpectRelogon();               // a batch job signs off and logs on again
    void OnBatchTimer();                // timer 2: the batch step runs next
    void ScheduleCommandSessionClose(); // the command session has sent all: a notice, then it closes
    void Stop();                        // nothing pending: an armed step, prompt or question moves nothing

    // The step (1) and batch-start (2) timers armed.
    bool m_stepTimerOn = false, m_batchTimerOn = false;
    // The waiting send: awaited text (">" the prompt), seen, ended on an abnormal prompt.
    QByteArray m_waitFor;
    bool m_waitDone = true;
    bool m_waitAbnormal = false;
    // @CONMON runs in this session.
    bool m_conmon = false;
    int m_dummyCount = 0;
    int m_dummyInterval = 0;

    struct Wait;

private:
    class HostWait;
    struct StepWait;
    class StepPause;
    class HostCue;
    static void resumeLater(Wait *w);
    void setState(AutoState s);
    // A sequence waiting for its next step gives way: it ends without going on.
    void endStepWait();
    QCoro::Task<> copyQeditMessage();
    QCoro::Task<> scanConsole();
    QCoro::Task<bool> qeditLine(AutoState state, QByteArray line, int ms);
    QCoro::Task<> answerSignOn(AutoState stateAfter, QByteArray answer);
    QCoro::Task<> logOnSession(bool again = false);
    QCoro::Task<> logOn();
    QCoro::Task<> signOn(AutoState loggedOn, bool startConmon = true);
    void startSignOn(AutoState loggedOn);
    QCoro::Task<> testHostDialogue();
    QCoro::Task<> batchStep();
    QCoro::Task<> runCommandSession();
    QCoro::Task<> closeAfterNotice();
    void leaveOnTimeout();
    void closeSession();
    void openSession(SessionRegistry::OpenReason reason);

    Port &m_port;
    HostPort &m_host;
    BatchJob &m_batch;
    QeditTrap &m_qedit;
    const Options &m_options;
    SessionTimers &m_timers;
    Application &m_app;
    AutoState m_state = AutoState::Idle;
    SessionRegistry::OpenReason m_openReason;
    bool m_ordinaryLogon = false;
    // The line (counted from the first line ever stored) that asked the user-id the
    // logon answered; -1 before a logon and once the host has prompted.
    qint64 m_userIdLine = -1;
    // A refusal comes within this many lines of the logon (an error line, the question).
    static constexpr qint64 kRefusalLines = 10;
    // Command Window asked for this command session: it never closes itself.
    bool m_stayOpen = false;
    StepWait *m_stepWait = nullptr; // the sequence the next step resumes
    QList<Wait *> m_waits;
    // Cleared when the session goes away, so a step that waited can tell.
    std::shared_ptr<bool> m_alive;
};

} // namespace tolvek
