#include "Automation.h"

#include "app/Application.h"
#include "platform/Clock.h"
#include "platform/HostSpec.h"
#include "platform/Profile.h"
#include "platform/Trace.h"
#include "platform/UserPort.h"
#include "platform/WindowBus.h"
#include "platform/Options.h"
#include "automation/BatchJob.h"
#include "display/LineStore.h"
#include "interpret/QeditTrap.h"
#include "platform/SessionTimers.h"

#include <QCoreApplication>

#include <cerrno>

namespace tolvek {

namespace {

bool g_quitting = false;
bool g_runEndedByHost = false;

// Every suspended wait of every session: the application's quit ends them all.
QList<Automation::Wait *> &allWaits()
{
    static QList<Automation::Wait *> waits;
    return waits;
}

void followApplicationQuit()
{
    static bool connected = false;
    if (connected || !QCoreApplication::instance())
        return;
    connected = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { Automation::RequestQuit(); });
}

// The site's host names for the further systems live with the Conmon Logon defaults.
QByteArray systemHost(const char *key)
{
    const QByteArray site = Profile::getString("TOLVEK.INI", "ConmonDefaults", key, QByteArray());
    return HostSpec::savedHost(key, site);
}

// The logon statement as shown: everything after the first "/" as asterisks, one
// fewer than the characters there (the line end goes), whatever the mask password.
// The logon as shown: asterisks after the "/", the line end kept so the host's
// answer starts a line of its own.
QByteArray maskedLogon(const QByteArray &statement)
{
    const qsizetype p = statement.indexOf('/');
    if (p < 0)
        return statement;
    qsizetype end = statement.size();
    while (end > p + 1 && (statement[end - 1] == '\r' || statement[end - 1] == '\n'))
        --end;
    return statement.left(p + 1) + QByteArray(end - p - 1, '*') + statement.mid(end);
}

const char kBannerLine[] = "rem!  ***************CONSOL OUTPUT****************************************";
const char kSeeFileLine[] = "rem!  ************************ SEE FILE BELOW FOR FULL OUTPUT  *******";

} // namespace

// A suspended sequence: lives in the coroutine's frame until it is resumed.
struct Automation::Wait {
    std::coroutine_handle<> handle;
    Automation *owner = nullptr;
    std::shared_ptr<bool> alive; // the owner's session
    bool released = false;       // the awaited text was seen
    bool lost = false;           // the connection was lost: no prompt can come
    bool quit = false;           // the application is quitting
    bool scheduled = false;      // its resumption is posted
};

enum class WaitEnd { Seen, Lost, Quit, Gone };

class Automation::HostWait {
public:
    explicit HostWait(Automation &a) : m_owner(a) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        m_wait.handle = h;
        m_wait.owner = &m_owner;
        m_wait.alive = m_owner.m_alive;
        m_owner.m_waits.append(&m_wait);
        allWaits().append(&m_wait);
    }
    WaitEnd await_resume() const noexcept
    {
        if (!*m_wait.alive)
            return WaitEnd::Gone;
        if (m_wait.released)
            return WaitEnd::Seen;
        return m_wait.lost ? WaitEnd::Lost : WaitEnd::Quit;
    }

private:
    Automation &m_owner;
    Wait m_wait;
};

constexpr quint32 stateBit(AutoState s) { return 1u << int(s); }

// A sequence waiting for its next step, in one of the states it follows.
struct Automation::StepWait {
    std::coroutine_handle<> handle;
    quint32 states = 0;          // stateBit()s: moving to any other state overtakes it
    std::shared_ptr<bool> alive; // the owner's session
    bool due = false;            // the step came; otherwise the sequence ends
};

// Suspends the sequence until the step the host's next cue arms (a sign-on
// question, the prompt, the end of an answer), the step timer left as it is: true
// then, the state telling what came; false when another state (outside `states`)
// or sequence took over, or the session went.
class Automation::HostCue {
public:
    HostCue(Automation &a, quint32 states) : m_owner(a), m_states(states) {}
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h)
    {
        m_wait.alive = m_owner.m_alive;
        if (m_armMs >= 0) {
            if (!m_owner.ArmStep(m_armMs))
                return false; // no timer: the sequence cannot go on
            m_states = stateBit(m_owner.state());
        }
        m_wait.handle = h;
        m_wait.states = m_states;
        m_owner.m_stepWait = &m_wait;
        return true;
    }
    bool await_resume() const noexcept { return *m_wait.alive && m_wait.due; }

protected:
    int m_armMs = -1; // arm the step timer first, and wait in the current state only

private:
    Automation &m_owner;
    quint32 m_states;
    StepWait m_wait;
};

// Arms the step timer with `ms` (scaled like every session timer) and suspends the
// sequence until that step: true then; false when it was overtaken by another
// state or another sequence, or its session went (nothing of it may be touched).
class Automation::StepPause : public HostCue {
public:
    StepPause(Automation &a, int ms) : HostCue(a, 0) { m_armMs = ms; }
};

void Automation::resumeLater(Wait *w)
{
    if (w->scheduled)
        return;
    w->scheduled = true;
    // From the event loop, once the output (or the close) that ended the wait is
    // through: the sequence never runs underneath the receive path.
    QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [w] {
                allWaits().removeOne(w);
                if (*w->alive)
                    w->owner->m_waits.removeOne(w);
                w->handle.resume();
            },
            Qt::QueuedConnection);
}

Automation::Automation(Port &port, HostPort &host, BatchJob &batch, QeditTrap &qedit, const Options &options,
                       SessionTimers &timers, Application &app)
    : m_port(port), m_host(host), m_batch(batch), m_qedit(qedit), m_options(options), m_timers(timers), m_app(app),
      m_openReason(app.m_sessions.takeOpenReason()), m_alive(std::make_shared<bool>(true))
{
    followApplicationQuit();
}

Automation::~Automation()
{
    // The waiting sequences end at their wait without touching the session again.
    *m_alive = false;
    endStepWait();
    for (Wait *w : std::as_const(m_waits))
        resumeLater(w);
}

void Automation::RequestQuit()
{
    g_quitting = true;
    for (Wait *w : std::as_const(allWaits())) {
        if (!w->scheduled)
            w->quit = true;
        resumeLater(w);
    }
}

bool Automation::AppQuitting() { return g_quitting; }

void Automation::ResetQuit()
{
    g_quitting = false;
    g_runEndedByHost = false;
}

bool Automation::ArmStep(int ms)
{
    const bool ok = m_timers.set(kStepTimer, ms);
    if (ok)
        m_stepTimerOn = true;
    return ok;
}

void Automation::OnInitialUpdate()
{
    if (m_app.m_startArg.isEmpty())
        return;
    endStepWait();
    logOnSession();
}

void Automation::LogOnAgain()
{
    endStepWait();
    m_conmon = false;
    m_userIdLine = -1;
    logOnSession(true);
}

// ---- the steps

void Automation::RunStep()
{
    // A sequence waiting for this step goes on (any other state would have ended it).
    if (StepWait *w = std::exchange(m_stepWait, nullptr)) {
        w->due = true;
        w->handle.resume();
        return;
    }
    switch (state()) {
    case AutoState::LeaveOnTimeout: leaveOnTimeout(); break;
    case AutoState::CloseCommandSession: closeSession(); break;
    case AutoState::StoreRunIds: StoreRunIds(); break;
    default: // idle, or a sequence's state it was taken out of: nothing to do
        break;
    }
}

// ---- logon

// A session started with a logon: connect a moment after the window opens, log on.
QCoro::Task<> Automation::logOnSession(bool again)
{
    setState(AutoState::Connect);
    m_host.ShowText("            About to Connect\n\r");
    const bool due = co_await StepPause(*this, StepIntervals::kFirstConnect);
    if (!due)
        co_return;
    const auto alive = m_alive;
    if (again)
        m_port.connectAgain();
    else
        m_port.connectToHost();
    if (!*alive)
        co_return;
    co_await logOn();
}

// The logon statement a step after the host's user-id question, then the sign-on
// questions and the start of CONMON or of the batch operations.
QCoro::Task<> Automation::logOn()
{
    setState(AutoState::LogOn);
    const bool asked = co_await HostCue(*this, stateBit(AutoState::LogOn));
    if (!asked)
        co_return;
    const auto alive = m_alive;
    Logon();
    if (!*alive)
        co_return;
    ChooseStateAfterLogon();
    const bool ordinary = std::exchange(m_ordinaryLogon, false);
    co_await signOn(state(), !ordinary);
}

// Each sign-on question is answered a step after it comes (the answer waits for its
// prompt on its own: the next question may come first); the step after the prompt
// finds the session logged on and CONMON starts or the batch step runs. After a
// re-logon the questions are answered for as long as the state stays.
QCoro::Task<> Automation::signOn(AutoState loggedOn, bool startConmon)
{
    AutoState identifier = AutoState::IdentifierForConmon;
    AutoState account = AutoState::AccountForConmon;
    if (loggedOn == AutoState::Batch) {
        identifier = AutoState::IdentifierForBatch;
        account = AutoState::AccountForBatch;
    } else if (loggedOn == AutoState::LoggedOnAgain) {
        identifier = AutoState::IdentifierAfterRelogon;
        account = AutoState::AccountAfterRelogon;
    }
    const quint32 states = stateBit(loggedOn) | stateBit(identifier) | stateBit(account);
    for (;;) {
        const bool due = co_await HostCue(*this, states);
        if (!due)
            co_return;
        if (state() == identifier)
            answerSignOn(loggedOn, m_options.m_qual);
        else if (state() == account)
            answerSignOn(loggedOn, m_options.m_qual2);
        else if (loggedOn != AutoState::LoggedOnAgain)
            break;
    }
    setState(AutoState::Idle);
    if (loggedOn == AutoState::Batch)
        co_await batchStep();
    else if (!startConmon)
        co_return; // logged on and left to the operator
    else
        co_await ConmonStart();
}

void Automation::startSignOn(AutoState loggedOn)
{
    endStepWait(); // whatever waited gives way
    setState(loggedOn);
    signOn(loggedOn);
}

QCoro::Task<> Automation::answerSignOn(AutoState stateAfter, QByteArray answer)
{
    setState(stateAfter);
    const auto alive = m_alive;
    co_await SendStatement(answer + "\r");
    if (*alive)
        ArmStep();
}

QCoro::Task<> Automation::batchStep()
{
    const auto alive = m_alive;
    co_await RunBatch();
    if (!*alive)
        co_return;
    if (m_qedit.m_qeditActive) {
        m_qedit.m_qeditCmd = "@QEDIT CONSOL";
        StartQeditScan();
    }
}

QCoro::Task<> Automation::RunBatch()
{
    // A job waits for the host: a second start must not disturb the running one.
    if (m_batch.isRunning())
        co_return;
    if (!m_options.m_autoAtAdd) {
        UserPort::instance()->messageBox(QStringLiteral("@ADD DISABLED - To switch in on Select View/Options"));
        co_return;
    }
    m_port.clearRunErrors();
    if (m_port.isCommandSession())
        co_await runCommandSession();
    else
        co_await m_batch.Run();
}

QCoro::Task<> Automation::runCommandSession()
{
    Application &app = m_app;
    app.m_commandHost = app.m_nextHost;
    bool unsent = false;
    const auto alive = m_alive;
    // Every send goes on whatever the prompt wait returned, unless the session is gone.
    // Without a connection a statement is said in the session instead: it is not lost unseen.
    const auto send = [&](const QByteArray &statement) -> QCoro::Task<> {
        if (m_port.connectionWasLost() || !m_port.isConnected()) {
            m_host.ShowText("\r\nNot sent, connection lost: " + statement.trimmed() + "\r\n");
            unsent = true;
            co_return;
        }
        co_await SendStatement(statement);
    };
    // The operator sees which window sends for the others.
    m_port.setTitle("COMMAND (" + app.m_userPrefix + "-" + m_port.hostName() + ")");
    // What came while the session logged on (or while it sent) goes in order.
    for (QByteArray statement = app.takeCommand(); !statement.isEmpty(); statement = app.takeCommand()) {
        if (statement == "@EOF\n")
            m_stayOpen = true; // Command Window: the operator asked for this window
        co_await send(statement);
        if (!*alive)
            co_return;
    }
    for (QByteArray &slot : app.m_slotCommand) {
        if (slot.isEmpty())
            continue;
        co_await send(std::exchange(slot, QByteArray()));
        if (!*alive)
            co_return;
    }
    // A session that could not send stays open, so what it could not send can be read.
    if (!m_stayOpen && !unsent)
        ScheduleCommandSessionClose();
}

void Automation::HandOffToCommandSession()
{
    // From inside the interpreter: the new window or the other session's step
    // waits until this output is processed.
    QMetaObject::invokeMethod(
            m_host.lifetime(),
            [this] {
                Application &app = m_app;
                if (!app.m_sessions.commandSession()) {
                    app.m_nextHost = m_port.hostName();
                    app.m_commandHost = app.m_nextHost;
                    openSession(SessionRegistry::OpenReason::CommandHandOff);
                } else if (app.m_sessions.commandSessionReady()) {
                    m_port.startCommandSessionBatch();
                } // else it is logging on: it sends everything queued once it is on
            },
            Qt::QueuedConnection);
}

bool Automation::runEndedByHost() { return g_runEndedByHost; }

void Automation::leaveOnTimeout()
{
    g_runEndedByHost = true;
    // The main window may be another program's: its answer comes through the event loop.
    [](Automation *self, std::shared_ptr<const bool> alive) -> QCoro::Task<> {
        const bool told = co_await WindowBus::instance()->sendCommand(QStringLiteral("tolvek - Tolvek1"), kIdAppExit);
        if (!told && *alive)
            self->closeSession();
    }(this, lifeToken());
}

void Automation::closeSession() { m_port.closeSession(); }

void Automation::openSession(SessionRegistry::OpenReason reason)
{
    if (m_app.m_sessions.canOpen())
        m_app.m_sessions.openSession(reason);
    else
        trace("No session factory: no new window\n");
}

// ---- talking to the host

QCoro::Task<bool> Automation::SendStatement(QByteArray statement, bool quiet)
{
    if (!quiet)
        m_host.ShowText(statement);
    m_host.SendToHost(statement);
    co_return co_await WaitFor(">");
}

QCoro::Task<bool> Automation::WaitFor(QByteArray text)
{
    m_waitFor = text;
    m_waitDone = false;
    const auto endLost = [this] {
        m_waitDone = true;
        m_waitAbnormal = true;
        return false;
    };
    if (m_port.connectionWasLost())
        co_return endLost();
    if (!g_quitting) {
        switch (co_await HostWait(*this)) {
        case WaitEnd::Gone: co_return false; // the session is gone: touch nothing of it
        case WaitEnd::Seen: co_return true;
        case WaitEnd::Lost: co_return endLost();
        case WaitEnd::Quit: break;
        }
    }
    // Only the application quitting ends a wait otherwise.
    g_quitting = true;
    m_waitDone = true;
    m_port.quit();
    co_return false;
}

void Automation::ReleaseWaits()
{
    // Waits of one session share the flag: a prompt ends every wait of the session.
    for (Wait *w : std::as_const(m_waits)) {
        if (!w->scheduled)
            w->released = true;
        resumeLater(w);
    }
}

void Automation::OnWaitEnded(bool abnormal)
{
    m_userIdLine = -1; // the host prompts: the logon went through
    m_waitDone = true;
    m_waitAbnormal = abnormal;
    ReleaseWaits();
}

void Automation::OnTimeoutWarning()
{
    // A session running CONMON shows the console of every job: the text there is a
    // job's, not the host's word on this session.
    if (m_conmon)
        return;
    setState(AutoState::LeaveOnTimeout);
    ArmStep();
}

void Automation::OnPrompt()
{
    m_userIdLine = -1;
    ArmStep();
}

void Automation::OnSignOnQuestion(LineInterpreter::Question q)
{
    if (q == LineInterpreter::Question::UserId) {
        const qint64 line = m_port.storedLines().firstIndex() + m_port.lastLine();
        if (state() == AutoState::LogOn) {
            m_userIdLine = line;
        } else {
            // Asked again on a line of its own soon after the logon, before any prompt:
            // the host refused it (the echo of the logon shares the question's line).
            if (m_userIdLine >= 0 && line != m_userIdLine && line - m_userIdLine <= kRefusalLines) {
                m_userIdLine = -1;
                m_port.logonRefused();
            }
            return;
        }
    }
    // The user-id question moves the logon on by itself; the others pick the answer's state.
    if (q == LineInterpreter::Question::Identifier)
        setState(state() == AutoState::LoggedOnAgain   ? AutoState::IdentifierAfterRelogon
                         : state() == AutoState::Batch ? AutoState::IdentifierForBatch
                                                       : AutoState::IdentifierForConmon);
    else if (q == LineInterpreter::Question::Account)
        setState(state() == AutoState::LoggedOnAgain   ? AutoState::AccountAfterRelogon
                         : state() == AutoState::Batch ? AutoState::AccountForBatch
                                                       : AutoState::AccountForConmon);
    ArmStep();
}

void Automation::StartQeditCopy()
{
    endStepWait(); // a copy or scan under way gives way to this one
    copyQeditMessage();
}

void Automation::StartQeditScan()
{
    endStepWait();
    scanConsole();
}

void Automation::setState(AutoState s)
{
    // A sequence waiting for its next step in another state has been overtaken.
    if (m_stepWait && !(m_stepWait->states & stateBit(s)))
        endStepWait();
    m_state = s;
}

void Automation::endStepWait()
{
    StepWait *w = std::exchange(m_stepWait, nullptr);
    if (!w)
        return;
    // From the event loop: the caller may be the receive path, or the session's
    // destructor. The sequence ends there without touching the session.
    QMetaObject::invokeMethod(
            QCoreApplication::instance(), [w] { w->handle.resume(); }, Qt::QueuedConnection);
}

void Automation::StartTestHostDialogue()
{
    endStepWait();
    testHostDialogue();
}

// A peer connected to our test host: a user-id, a prompt, then the dummy messages,
// one step apart, and the messages again every interval.
QCoro::Task<> Automation::testHostDialogue()
{
    setState(AutoState::TestHostUserId);
    bool due = co_await StepPause(*this, StepIntervals::kStep);
    if (!due)
        co_return;
    m_host.ShowText("Sending user-id\n");
    m_host.SendToHost("user-id\n");
    setState(AutoState::TestHostPrompt);
    due = co_await StepPause(*this, StepIntervals::kStep);
    if (!due)
        co_return;
    m_host.ShowText("Sending >\n");
    m_host.SendToHost(">\n");
    setState(AutoState::TestHostMessages);
    int pause = StepIntervals::kStep;
    for (;;) {
        due = co_await StepPause(*this, pause);
        if (!due)
            co_return;
        const int interval = m_options.m_interval2;
        for (int i = 0; i < m_options.m_number; ++i) {
            m_dummyCount += 1;
            const QByteArray text = QByteArray::number(m_options.m_number) + " DUMMY MESSAGE "
                    + QByteArray::number(m_dummyCount) + " DUMMY MESSAGE EVERY " + QByteArray::number(interval)
                    + " MSECS\n";
            m_dummyInterval = interval;
            m_host.ShowText("Sending " + text);
            m_host.SendToHost(text);
        }
        pause = interval;
    }
}

void Automation::ExpectRelogon() { startSignOn(AutoState::LoggedOnAgain); }

void Automation::ExpectLogon()
{
    endStepWait();
    logOn();
}

void Automation::ExpectConmonStart() { startSignOn(AutoState::StartConmon); }

void Automation::ScheduleCommandSessionClose()
{
    endStepWait();
    closeAfterNotice();
}

// The command session closes itself at the close interval, and says so in the
// session beforehand so the operator is not surprised. A new hand-off (another
// state) ends the wait and the session stays.
QCoro::Task<> Automation::closeAfterNotice()
{
    setState(AutoState::CloseCommandSession);
    bool due = co_await StepPause(*this, StepIntervals::kCommandClose - StepIntervals::kCloseNotice);
    if (!due)
        co_return;
    const auto alive = m_alive;
    m_host.ShowText("\r\nThis command session closes itself in 10 seconds.\r\n");
    if (!*alive)
        co_return;
    due = co_await StepPause(*this, StepIntervals::kCloseNotice);
    if (!due)
        co_return;
    closeSession();
}

void Automation::Stop() { setState(AutoState::Idle); }

void Automation::OnBatchTimer() { startSignOn(AutoState::Batch); }

void Automation::OnRunIdCollected()
{
    setState(AutoState::StoreRunIds);
    ArmStep();
}

void Automation::OnConnectionLost()
{
    for (Wait *w : std::as_const(m_waits)) {
        if (!w->scheduled)
            w->lost = true;
        resumeLater(w);
    }
}

bool Automation::QeditCopyRunning() const
{
    switch (state()) {
    case AutoState::QeditCopyMessage:
    case AutoState::QeditBanner:
    case AutoState::QeditPageWidth:
    case AutoState::QeditSeeFile:
    case AutoState::QeditCopy: return true;
    case AutoState::QeditScan: return m_qedit.m_qeditCmd == "@QEDIT CONSOL";
    default: return false;
    }
}

// ---- QEDIT

// The copy of one console message the trap found, one line a step, in the order
// QEDIT gets them: the message number, a banner, the page width, the pointer to the
// full output and, after a longer pause, the copy statement; then the console is
// scanned again. Another state or sequence taking over ends it, as does the
// session's close.
QCoro::Task<> Automation::copyQeditMessage()
{
    QeditTrap &q = m_qedit;
    bool sent = co_await qeditLine(AutoState::QeditCopyMessage, q.m_qeditCmd, StepIntervals::kStep);
    if (!sent)
        co_return;
    q.m_qeditLines += 1;
    sent = co_await qeditLine(AutoState::QeditBanner, kBannerLine, StepIntervals::kStep);
    if (!sent)
        co_return;
    q.m_qeditLines += 1;
    sent = co_await qeditLine(AutoState::QeditPageWidth, "p 140", StepIntervals::kStep);
    if (!sent)
        co_return;
    q.m_qeditLines += 1;
    sent = co_await qeditLine(AutoState::QeditSeeFile, kSeeFileLine, StepIntervals::kStep);
    if (!sent)
        co_return;
    sent = co_await qeditLine(AutoState::QeditCopy, "@COPY,I $QEDIT$.," + q.m_qeditMode + q.m_qeditToken,
                              StepIntervals::kQeditCopy);
    if (!sent)
        co_return;
    // Handled only now that its copy statement is out, and the trap armed again
    // for the next message: a copy cut short is made on the next pass.
    q.m_qeditDone.insert(q.m_qeditToken);
    q.m_qeditActive = true;
    q.m_qeditCmd = "@QEDIT CONSOL";
    co_await scanConsole();
}

// `line` is the next QEDIT line (in state `state`); sent when its step is due, `ms`
// later. False: the sequence ends.
QCoro::Task<bool> Automation::qeditLine(AutoState state, QByteArray line, int ms)
{
    m_qedit.m_qeditCmd = line;
    setState(state);
    const bool due = co_await StepPause(*this, ms);
    if (due)
        SendQeditLine();
    co_return due;
}

// The console listed again: the pending command (the scan statement, or a line a
// pass left), then, while the trap stays armed, up to 20 empty lines a step apart
// for the listing's further pages.
QCoro::Task<> Automation::scanConsole()
{
    QeditTrap &q = m_qedit;
    setState(AutoState::QeditScan);
    for (;;) {
        const bool due = co_await StepPause(*this, StepIntervals::kStep);
        if (!due)
            co_return;
        if (q.m_qeditCmd == "@QEDIT CONSOL") {
            q.m_qeditLines = 0;
            q.m_qeditRepeat = 0;
        }
        // A job's passes send no empty lines: the host's prompt for one would end a
        // later wait of the job before its own statement was answered.
        const bool inJob = m_batch.isRunning();
        if (inJob && q.m_qeditCmd.isEmpty()) {
            setState(AutoState::Idle);
            co_return;
        }
        SendQeditLine();
        if (!q.m_qeditActive || q.m_qeditRepeat >= 20 || inJob) {
            setState(AutoState::Idle);
            co_return;
        }
        q.m_qeditRepeat += 1;
        q.m_qeditCmd.clear();
    }
}

void Automation::SendQeditLine()
{
    const QByteArray line = m_qedit.m_qeditCmd + "\r";
    m_host.ShowText(line);
    m_host.SendToHost(line);
}

// ---- the logon statement

void Automation::Logon()
{
    Application &app = m_app;
    if (app.m_skipLogon1) {
        app.m_skipLogon1 = 0;
    } else {
        trace("Logon\n");
        m_host.ShowText("Logging on:");
        const QByteArray statement = app.m_startArg + "\r";
        m_host.ShowText(maskedLogon(statement));
        m_host.SendToHost(statement);
    }

    const QByteArray arg = app.m_startArg;
    const qsizetype p1 = arg.indexOf('/');
    if (p1 >= 0) {
        const QByteArray rest = arg.mid(p1 + 1);
        const qsizetype p2 = rest.indexOf('/');
        if (p2 >= 0) {
            app.m_logonUser = arg.left(p1);
            app.m_logonPassword = rest.left(p2);
            app.m_logonNewPassword = rest.mid(p2);
            app.m_startArg = app.m_logonUser + app.m_logonNewPassword;
        }
    }

    struct System {
        bool *wanted;
        const char *key;
    };
    const System systems[4] = {{&app.m_logonSystem2, "m_strMF2"},
                               {&app.m_logonSystem3, "m_strMF3"},
                               {&app.m_logonSystem4, "m_strMF4"},
                               {&app.m_logonSystem5, "m_strMF5c"}};
    for (const System &s : systems) {
        if (!*s.wanted)
            continue;
        *s.wanted = false;
        if (!app.m_logonNewPassword.isEmpty())
            app.m_startArg = app.m_logonUser + "/" + app.m_logonPassword + app.m_logonNewPassword;
        app.m_nextHost = systemHost(s.key);
        app.m_extraSessions += 1;
        openSession(SessionRegistry::OpenReason::FurtherSystem);
        return;
    }
}

void Automation::ChooseStateAfterLogon()
{
    Application &app = m_app;
    // Opened for a hand-off but taking another role: the role goes, so the next
    // hand-off opens a command session again.
    const bool command = m_openReason == SessionRegistry::OpenReason::CommandHandOff && app.m_startMode != 1
            && app.m_sessions.conmonSession() && app.m_extraSessions <= 0;
    if (!command && m_port.isCommandSession())
        app.m_sessions.setCommandSession(nullptr);
    if (app.m_startMode == 1) {
        setState(AutoState::Batch);
    } else if (!app.m_sessions.conmonSession()) {
        m_port.becomeConmonSession();
        setState(AutoState::StartConmon);
    } else if (app.m_extraSessions > 0) {
        app.m_extraSessions -= 1;
        setState(AutoState::StartConmon);
    } else if (m_openReason == SessionRegistry::OpenReason::CommandHandOff) {
        m_port.becomeCommandSession();
        setState(AutoState::Batch);
    } else {
        // The sign-on questions are answered as for CONMON, then the session is idle.
        m_ordinaryLogon = true;
        setState(AutoState::StartConmon);
    }
}

// ---- CONMON

QCoro::Task<> Automation::ConmonStart()
{
    Application &app = m_app;
    const auto alive = m_alive;
    const QByteArray back = app.m_backInTime;
    if (!back.isEmpty() && back != "0" && back != "None") {
        const qint64 minutes = Profile::parseInt(back);
        const qint64 now = m_port.hostNow();
        const qint64 from = now - minutes * 60;
        const bool listed = co_await SendStatement("@SLUT,L\n");
        if (!listed || !*alive)
            co_return;
        m_port.setReplayingInterval(true);
        const bool interval = co_await SendStatement("INTERVAL " + Clock::format(from, "%y%m%d,%H%M%S") + ","
                                                     + Clock::format(now, "%y%m%d,%H%M%S") + "\n");
        if (!interval || !*alive)
            co_return;
        const bool ended = co_await SendStatement("@EOF\n");
        if (!ended || !*alive)
            co_return;
    }
    m_port.setReplayingInterval(false);
    if (m_options.m_conmonFreem) {
        const bool freed = co_await SendStatement("@$*$.FREEM\r");
        if (!freed || !*alive)
            co_return;
    }
    m_host.ShowText("@CONMON\r");
    const QByteArray title = "CONMON (" + app.m_userPrefix + "-" + m_port.hostName() + ")";
    m_port.setTitle(title);
    m_conmon = true;
    m_host.SendToHost("@CONMON\r");
    m_port.conmonStarted(); // capture choice and the start of the two minutes
}

void Automation::StoreRunIds()
{
    const QByteArray ids = m_app.m_runIds;
    trace("Matched --"
          " IDS:"
          + ids + "\r\n");
    errno = 0;
    if (!Profile::writeString("qedit.ini", "qedit", "IDS", ids))
        trace("Error " + QByteArray::number(errno) + "\n");
    const QByteArray back = Profile::getString("qedit.ini", "qedit", "IDS", "NOT PRESENT", 99);
    trace("Read Back:" + back + "\r\n");
}

QByteArray Automation::LastLines() const
{
    const LineStore &lines = m_port.storedLines();
    const int last = m_port.lastLine();
    QByteArray out;
    for (int i = qMax(0, last - 3); i < last && i < lines.size(); ++i) {
        QByteArrayView line = lines.view(i);
        const qsizetype colon = line.indexOf(':');
        if (line.size() > 9 && colon < 10)
            line = line.sliced(9);
        out.append(line.data(), line.size());
        out.append('\n');
    }
    return out;
}

// ---- commands

bool Automation::OnCommand(int id)
{
    switch (id) {
    case kCmdCommandWindow: OnCommandWindow(); return true;
    case kCmdFinishedTesting: OnFinishedTesting(); return true;
    case kCmdStartBatch: OnStartBatch(); return true;
    case kCmdAddCommand: OnSendAddCommand(); return true;
    case kCmdGetDefault: OnGetDefault(); return true;
    default: return false;
    }
}

bool Automation::CanCommandWindow() const { return m_conmon; }
bool Automation::CanFinishedTesting() const { return m_app.m_progView != 0; }
bool Automation::CanOutputSummary() const { return !m_port.isCommandSession(); }

void Automation::OnCommandWindow()
{
    Application &app = m_app;
    Application &h = app;
    h.queueCommand("@EOF\n");
    if (!app.m_sessions.commandSession()) {
        app.m_nextHost = m_port.hostName();
        app.m_commandHost = app.m_nextHost;
        openSession(SessionRegistry::OpenReason::CommandHandOff);
    } else if (h.m_commandHost == m_port.hostName()) {
        if (app.m_sessions.commandSessionReady())
            m_port.startCommandSessionBatch();
    } else {
        UserPort::instance()->messageBox(QStringLiteral("COMMAND SESSION LOGGED ON TO WRONG MAINFRAME"));
    }
}

void Automation::OnFinishedTesting()
{
    // Other programs' windows answer through the event loop; the session may close meanwhile.
    [](HostPort *view, std::shared_ptr<const bool> alive) -> QCoro::Task<> {
        WindowBus *bus = WindowBus::instance();
        const QString booked = QStringLiteral("Booked TestingQ");
        const QString finished = QStringLiteral("Finished Testing");
        // The bus keeps no error number of its own: 0 stands in for the platform's.
        const QByteArray err = QByteArray::number(0);
        const bool bookedFound = co_await bus->findWindow(booked);
        if (!*alive)
            co_return;
        if (bookedFound) {
            const bool sent = co_await bus->sendCommand(booked, 1);
            const bool retitled = co_await bus->setWindowText(booked, QStringLiteral("TEST"));
            Q_UNUSED(sent);
            Q_UNUSED(retitled);
            if (!*alive)
                co_return;
        } else {
            view->ShowText("\rBooked TestingQ Not Found " + err + " \r>");
        }
        const bool finishedFound = co_await bus->findWindow(finished);
        if (!*alive)
            co_return;
        if (finishedFound) {
            const bool retitled = co_await bus->setWindowText(finished, QStringLiteral("TEST"));
            Q_UNUSED(retitled);
        } else {
            view->ShowText("\rFinished Testing Not Found " + err + " \r>");
        }
    }(&m_host, lifeToken());
}

void Automation::OnStartBatch()
{
    startSignOn(AutoState::Batch);
    if (m_timers.set(kBatchTimer, StepIntervals::kBatchStart))
        m_batchTimerOn = true;
}

void Automation::OnSendAddCommand()
{
    const QByteArray cmd = Profile::getString("TOLVEK.INI", "Command", "Command", "@ADD QV.COMMAND") + "\n";
    m_host.SendToHost(cmd);
    if (m_host.EchoLocally())
        m_host.ShowText(cmd);
}

void Automation::OnGetDefault()
{
    if (!m_options.m_autoAtAdd) {
        UserPort::instance()->messageBox(QStringLiteral("@ADD DISABLED - To switch in on Select View/Options"));
        return;
    }
    m_host.ShowText("Sending Get Default\r");
    const QByteArray get = "GET /index.html HTTP/1.0\n\n";
    m_host.ShowText(get);
    m_host.SendToHost(get);
}

} // namespace tolvek
