#include "Session.h"

#include "app/Application.h"
#include "input/Macros.h"
#include "platform/Clock.h"
#include "platform/HostSpec.h"
#include "platform/Trace.h"
#include "platform/UserPort.h"
#include "session/ViewFrontend.h"

#include <QMetaMethod>
#include <QPointer>

namespace tolvek {

Session::Session(Application &app, QObject *parent)
    : QObject(parent), m_app(app), m_output(m_lines, m_options, m_app.m_lineFilters, m_app, m_selection, *this),
      m_conn(*this, *this, m_timers, m_options, m_app.m_nextHost, m_app.m_maskPassword, m_app.m_maskOldPassword),
      m_capture(m_lines, m_output, m_options, m_app),
      m_interp(m_lines, m_output, m_options, m_app, m_app, m_replies, m_qedit, *this, *this),
      m_auto(*this, *this, m_batch, m_qedit, m_options, m_timers, m_app),
      m_batch(*this, *this, m_auto, m_qedit, m_options, m_app),
      m_keyboard(*this, m_lines, m_output, m_selection, m_options, m_app.m_macros),
      m_tools(*this, m_lines, m_output, m_selection, m_app.m_codes, m_conn.m_host)
{
    m_options.LoadOptions();
    m_app.m_lineFilters.LoadHighlight();
    connect(&m_timers, &SessionTimers::timeout, this, &Session::OnTimer);
    m_output.addObserver(this);
    m_capture.setPort(this);
    m_replies.setPort(this);
    m_qedit.setPort(this);
    m_app.m_sessions.add(this);
    m_events.applyOptions(m_options);
}

void Session::messageBox(const QByteArray &text)
{
    // Never a box inside the receive path: after the current output.
    QMetaObject::invokeMethod(
            this, [text] { UserPort::instance()->messageBox(QString::fromLatin1(text)); }, Qt::QueuedConnection);
}

QByteArray Session::queue(int slot, const QByteArray &statement)
{
    // The single registration's answer waits behind a statement already queued
    // (the caller says so) instead of replacing it.
    QByteArray before =
            slot < 0 ? m_app.queueCommand(statement) : std::exchange(m_app.m_slotCommand[size_t(slot)], statement);
    m_auto.HandOffToCommandSession();
    return before;
}

bool Session::summaryOpen() const
{
    static const QMetaMethod signal = QMetaMethod::fromSignal(&Session::summaryLineClosed);
    return isSignalConnected(signal);
}

bool Session::messagesOpen() const
{
    static const QMetaMethod signal = QMetaMethod::fromSignal(&Session::messageLineClosed);
    return isSignalConnected(signal);
}

void Session::runMacro(const QByteArray &text) { RunMacro(*this, text); }

// A recalled line is host text: typed as it stands, never expanded as a macro.
void Session::retypeLine(const QByteArray &text) { SendLiteral(*this, text); }

void Session::sendLiteral(const QByteArray &text) { SendLiteral(*this, text); }

void Session::step(int state)
{
    if (AutoState(state) == AutoState::QeditCopyMessage)
        m_auto.StartQeditCopy();
    else
        m_auto.StartQeditScan();
}

QByteArray Session::StartArgument() const { return m_app.m_startArg; }

void Session::ShowTextLater(const QByteArray &text)
{
    // Own line: the current line may hold host text.
    const QByteArray shown = "\r\n" + text + "\r\n";
    QMetaObject::invokeMethod(
            this, [this, shown] { ShowText(shown); }, Qt::QueuedConnection);
}

void Session::OutputChanged(bool linesAdded)
{
    if (m_frontend)
        m_frontend->outputChanged(linesAdded);
}

void Session::HostClock(qint64 hostTime) { m_output.SetHostTime(hostTime, Clock::now()); }

Session::~Session()
{
    // No read or step may run while the session is taken apart: the connection goes
    // first, then the timers, and only then the last capture write (which may report).
    m_closing = true;
    m_conn.close();
    m_timers.killAll();
    m_capture.OnSessionClose();
    m_app.m_sessions.remove(this);
}

void Session::OnInitialUpdate()
{
    while (m_output.m_lastLine < 30) {
        m_lines.append(" ");
        m_output.m_lastLine += 1;
    }
    m_output.m_curCol = 1;
    m_selection.m_searchLine = m_output.m_lastLine;
    m_initialised = true;
    if (m_frontend)
        m_frontend->outputChanged(true);
    if (m_readOnly)
        return;
    m_auto.OnInitialUpdate(); // with a start argument: state 1, the first connect
    if (!m_app.m_startArg.isEmpty())
        Q_EMIT automationStarted();
    m_capture.NameCaptureFile();
}

void Session::OnTimer(int id)
{
    if (m_closing)
        return;
    trace("OnTimer " + QByteArray::number(id) + " - state=" + QByteArray::number(int(m_auto.state())) + "\n");
    if (id == ReadTimer) {
        m_conn.OnReadTimer();
        return;
    }
    if (id != StepTimer && id != BatchTimer)
        return;
    if (id == BatchTimer)
        m_auto.OnBatchTimer();
    m_timers.kill(id);
    (id == StepTimer ? m_auto.m_stepTimerOn : m_auto.m_batchTimerOn) = false;
    m_auto.RunStep();
}

void Session::OptionsCommand(const std::function<bool(Options &)> &show)
{
    Options edited = BeginOptions();
    const QPointer<Session> alive(this);
    Application &app = m_app;
    const bool ok = show(edited);
    if (alive) {
        FinishOptions(edited, ok);
    } else if (ok) {
        edited.SaveOptions();
        reloadOptionsEverywhere(app);
    }
}

Options Session::BeginOptions()
{
    // What is stored, including changes saved from another session window.
    m_options.LoadOptions();
    // The dialog works on a copy: the session may close while it is open.
    return m_options;
}

void Session::FinishOptions(const Options &edited, bool ok)
{
    if (ok)
        edited.SaveOptions();
    // Cancel keeps the values just reloaded and anything changed in place (a colour picked).
    m_options = edited;
    if (ok) {
        m_app.m_lineFilters.m_filterOn = m_options.m_filterOn;
        // Stored once on disk, the options hold for every open session.
        reloadOptionsEverywhere(m_app);
    }
}

void Session::reloadOptionsEverywhere(Application &app)
{
    app.m_options.LoadOptions();
    // A window may close while another one repaints: go over a copy.
    const QList<Session *> sessions = app.m_sessions.sessions();
    for (Session *s : sessions)
        if (app.m_sessions.sessions().contains(s))
            s->reloadOptions();
}

void Session::reloadOptions()
{
    m_options.LoadOptions();
    m_app.m_lineFilters.m_filterOn = m_options.m_filterOn;
    m_events.applyOptions(m_options);
    if (m_frontend)
        m_frontend->optionsChanged();
}

QCoro::Task<bool> Session::SendTypedStatement(QByteArray statement)
{
    if (m_conn.hostEchoes())
        return m_auto.SendStatement(std::move(statement), true);
    if (!inputLineActive())
        return m_auto.SendStatement(std::move(statement));
    QByteArray shown = statement;
    while (shown.endsWith('\n') || shown.endsWith('\r'))
        shown.chop(1);
    m_output.InsertClosedLine(shown);
    return m_auto.SendStatement(std::move(statement), true);
}

void Session::typeText(const QByteArray &text)
{
    if (!inputLineActive()) {
        KeyboardPort::typeText(text);
        return;
    }
    m_inputLine.insert(text);
    inputLineEdited();
}

void Session::inputLineEdited()
{
    if (m_frontend)
        m_frontend->inputLineChanged();
}

void Session::submitInputLine()
{
    const QByteArray statement = m_inputLine.take();
    inputLineEdited();
    m_conn.SendToHost(statement + "\r");
    if (!m_conn.hostEchoes() && !statement.isEmpty())
        m_output.InsertClosedLine(statement);
}

void Session::TypeText(const QByteArray &text)
{
    for (char c : text) {
        const QByteArray one(1, c);
        m_conn.SendToHost(one);
        if (EchoLocally())
            ShowText(one);
    }
}

void Session::showStoredLines(const QList<QByteArray> &lines, int selected)
{
    // The lines bring their own markers and stamps; none is filtered out, so the
    // window holds the file's lines as they are.
    m_options.m_timeStamp = false;
    m_options.m_filterOn = false;
    m_options.m_maxLines = 0;
    const int first = m_output.m_lastLine;
    QByteArray text;
    for (const QByteArray &l : lines)
        text.append(l.isEmpty() ? l : l.sliced(1)).append("\r\n");
    m_output.ShowText(text);
    if (selected < 0 || selected >= lines.size())
        return;
    m_selection.m_selStart = m_selection.m_selEnd = first + selected;
    ScrollToLine(std::max(0, first + selected - 5));
}

void Session::ScrollToLine(int line)
{
    m_userScrolled = true;
    Q_EMIT scrollRequested(line);
    Invalidate();
}

void Session::Invalidate()
{
    if (m_frontend)
        m_frontend->outputChanged(false);
}

void Session::openCommandWindow()
{
    if (m_auto.CanCommandWindow())
        m_auto.OnCommandWindow();
}

void Session::finishTesting()
{
    if (m_auto.CanFinishedTesting())
        m_auto.OnFinishedTesting();
}

void Session::toggleTrace()
{
    m_options.m_trace = !m_options.m_trace;
    m_options.SaveOption("Trace");
}

void Session::checkHostName(bool accepted, const QByteArray &host)
{
    // The dialog's result stays as the last network status, as the other network calls leave theirs.
    m_conn.m_netStatus = accepted ? 1 : 0;
    if (!accepted)
        return;
    // The name is looked up the same way for a TLS host.
    const std::optional<HostSpec> spec = HostSpec::parse(host);
    m_conn.m_diag.CheckHostName(spec && spec->tls ? spec->host : host);
}

void Session::filterHighlight(const std::function<bool(LineFilters::Form &)> &show)
{
    LineFilters::Form form = beginFilterHighlight();
    const bool accepted = show && show(form);
    finishFilterHighlight(form, accepted);
}

LineFilters::Form Session::beginFilterHighlight()
{
    m_modalBusy = true;
    m_app.m_lineFilters.LoadHighlight();
    return m_app.m_lineFilters.dialogForm();
}

void Session::finishFilterHighlight(const LineFilters::Form &form, bool accepted)
{
    LineFilters &filters = m_app.m_lineFilters;
    if (accepted)
        filters.takeForm(form);
    // Written back whichever button closed the dialog: Cancel writes what was just read.
    filters.SaveHighlight();
    m_options.m_filterOn = filters.m_filterOn;
    m_modalBusy = false;
    // What arrived meanwhile shows now.
    if (m_frontend)
        m_frontend->outputChanged(true);
}

static_assert(Connection::kReadTimer == Session::ReadTimer);
static_assert(Automation::kStepTimer == Session::StepTimer && Automation::kBatchTimer == Session::BatchTimer);

void Session::connectingTo(const QByteArray &hostSpec)
{
    // The capture file is named after the host, as shown (without "tls:").
    const std::optional<HostSpec> parsed = HostSpec::parse(hostSpec);
    const QByteArray name = parsed && parsed->tls ? parsed->display() : hostSpec;
    if (!m_capture.m_captureFile.contains(name))
        m_capture.m_captureFile = name + " " + m_capture.m_captureFile;
}

void Session::connectionLost()
{
    m_auto.OnConnectionLost();
    m_events.connectionLost();
    if (!m_closing)
        Q_EMIT connectionDropped();
}

void Session::connectFinished(bool connected, bool certificateRefused, const QByteArray &reason)
{
    if (!m_closing)
        Q_EMIT connectDone(connected, certificateRefused, reason);
}

void Session::conmonStarted()
{
    m_capture.OnConmonStarted();
    Q_EMIT conmonStartSent();
}

void Session::logOnAgain()
{
    // The logon that follows makes this the CONMON session again and starts CONMON.
    if (m_app.m_sessions.conmonSession() == this)
        m_app.m_sessions.setConmonSession(nullptr);
    m_auto.LogOnAgain();
}

void Session::securityChanged(bool encrypted, const QByteArray &detail)
{
    // A session being taken apart tells no one: its front end may already be gone.
    if (m_closing)
        return;
    if (m_frontend)
        m_frontend->connectionSecurityChanged(encrypted, detail);
    Q_EMIT securityStatusChanged();
}

QByteArray Session::securityStatus() const
{
    return m_conn.isEncrypted() ? "Encrypted (" + m_conn.securityDetail() + ")" : QByteArray("Not encrypted");
}

void Session::closeSession()
{
    if (m_frontend)
        m_frontend->closeSession();
}

qint64 Session::hostNow() const
{
    const qint64 now = Clock::now();
    return m_output.m_hostTimeKnown ? m_output.m_hostTime + (now - m_output.m_hostTimeTakenAt) : now;
}

bool Session::isCommandSession() const { return m_app.m_sessions.commandSession() == this; }

void Session::becomeConmonSession() { m_app.m_sessions.setConmonSession(this); }

void Session::becomeCommandSession() { m_app.m_sessions.setCommandSession(this); }

void Session::startCommandSessionBatch() { m_app.m_sessions.commandSession()->m_auto.OnStartBatch(); }

void Session::followLines(const QByteArray &filter, std::function<void(const QByteArray &line)> onLine)
{
    // A follower is a connection to messageLineClosed: the interpreter copies lines only while one is connected.
    QObject::disconnect(m_messageFollow);
    if (!onLine)
        return;
    m_interp.m_allMsgFilter.setList(filter);
    m_messageFollow = connect(this, &Session::messageLineClosed, this, std::move(onLine));
}

} // namespace tolvek
