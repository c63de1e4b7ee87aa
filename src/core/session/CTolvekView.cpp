#include "CTolvekView.h"

#include "app/CTolvekApp.h"
#include "input/Macros.h"
#include "platform/Clock.h"
#include "platform/Trace.h"
#include "platform/UserPort.h"
#include "session/ViewFrontend.h"

#include <QPointer>

namespace tolvek {

CTolvekView::CTolvekView(CTolvekApp &app, QObject *parent)
    : QObject(parent), m_app(app), m_output(m_doc.m_lines, m_options, m_app, m_selection, *this), m_conn(*this),
      m_capture(m_doc.m_lines, m_output, m_options, m_app),
      m_interp(m_doc.m_lines, m_output, m_options, m_app, m_replies, m_qedit, *this, *this), m_auto(*this), m_batch(*this),
      m_keyboard(*this, m_doc.m_lines, m_output, m_selection, m_options, m_app.m_mapMacros),
      m_tools(*this, m_doc.m_lines, m_output, m_selection, m_app.m_mapCodes, m_conn.m_strHost)
{
    m_options.LoadOptions();
    m_app.m_Highlight.LoadHighlight();
    m_timers.setHandler([this](int id) { OnTimer(id); });
    m_output.addObserver(this);
    onInterpretLine = [this] { m_interp.InterpretLine(); };
    m_capture.setTellUser([this](const QByteArray &text) { ShowTextLater(text); });
    m_keyboard.runMacro = [this](const QByteArray &text) { RunMacro(*this, text); };
    m_replies.port.notice = [this](const QByteArray &text) { ShowTextLater(text); };
    m_replies.port.messageBox = [this](const QByteArray &text) {
        // Never a box inside the receive path: after the current output.
        QMetaObject::invokeMethod(
            this, [text] { UserPort::instance()->messageBox(QString::fromLatin1(text)); }, Qt::QueuedConnection);
    };
    m_replies.port.queue = [this](int slot, const QByteArray &statement) {
        QByteArray &place = slot < 0 ? m_app.m_strCommand : m_app.m_strSlotCommand[size_t(slot)];
        QByteArray before = std::exchange(place, statement);
        m_auto.HandOffToCommandSession();
        return before;
    };
    m_qedit.step = [this](int state) {
        if (AutoState(state) == AutoState::QeditCopyMessage)
            m_auto.StartQeditCopy();
        else
            m_auto.StartQeditScan();
    };
    m_app.m_views.append(this);
}

QByteArray CTolvekView::StartArgument() const { return m_app.m_strStartArg; }

void CTolvekView::ShowTextLater(const QByteArray &text)
{
    // Own line: the current line may hold host text.
    const QByteArray shown = "\r\n" + text + "\r\n";
    QMetaObject::invokeMethod(this, [this, shown] { ShowText(shown); }, Qt::QueuedConnection);
}

void CTolvekView::OutputChanged(bool linesAdded)
{
    if (m_frontend)
        m_frontend->outputChanged(linesAdded);
}

void CTolvekView::HostClock(qint64 hostTime) { m_output.SetHostTime(hostTime, Clock::now()); }

CTolvekView::~CTolvekView()
{
    // No read or step may run while the session is taken apart: the connection goes
    // first, then the timers, and only then the last capture write (which may report).
    m_bClosing = true;
    m_conn.close();
    m_timers.killAll();
    m_capture.OnSessionClose();
    m_app.m_views.removeAll(this);
    if (m_app.m_pConmonView == this)
        m_app.m_pConmonView = nullptr;
    if (m_app.m_pCommandView == this)
        m_app.m_pCommandView = nullptr;
}

void CTolvekView::OnInitialUpdate()
{
    while (m_output.m_iLastLine < 30) {
        m_doc.m_lines.append(" ");
        m_output.m_iLastLine += 1;
    }
    m_output.m_iCurCol = 1;
    m_selection.m_iSearchLine = m_output.m_iLastLine;
    m_bInitialised = true;
    if (m_frontend)
        m_frontend->outputChanged(true);
    m_auto.OnInitialUpdate(); // with a start argument: state 1, the first connect
    if (!m_app.m_strStartArg.isEmpty() && onStartAutomation)
        onStartAutomation();
    m_capture.NameCaptureFile();
}

void CTolvekView::OnTimer(int id)
{
    if (m_bClosing)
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
    (id == StepTimer ? m_auto.m_bTimer1 : m_auto.m_bTimer2) = false;
    m_auto.RunStep();
}

void CTolvekView::OptionsCommand(const std::function<bool(COptions &)> &show)
{
    COptions edited = BeginOptions();
    const QPointer<CTolvekView> alive(this);
    const bool ok = show(edited);
    if (alive) {
        FinishOptions(edited, ok);
    } else if (ok) {
        edited.SaveOptions();
    }
}

COptions CTolvekView::BeginOptions()
{
    // What is stored, including changes saved from another session window.
    m_options.LoadOptions();
    // The dialog works on a copy: the session may close while it is open.
    return m_options;
}

void CTolvekView::FinishOptions(const COptions &edited, bool ok)
{
    if (ok)
        edited.SaveOptions();
    // Cancel keeps the values just reloaded and anything changed in place (a colour picked).
    m_options = edited;
    if (ok)
        m_app.m_Highlight.m_bFilter = m_options.m_bFilter;
}

void CTolvekView::TypeText(const QByteArray &text)
{
    for (char c : text) {
        const QByteArray one(1, c);
        m_conn.SendToHost(one);
        if (EchoLocally())
            ShowText(one);
    }
}

void CTolvekView::ScrollToLine(int line)
{
    m_bUserScrolled = true;
    if (onScrollToLine)
        onScrollToLine(line);
    Invalidate();
}

void CTolvekView::Invalidate()
{
    if (m_frontend)
        m_frontend->outputChanged(false);
}

} // namespace tolvek
