#include "summary/AllMessages.h"

#include "app/CTolvekApp.h"
#include "interpret/CodeExpansion.h"
#include "platform/UserPort.h"
#include "session/CTolvekView.h"
#include "summary/MessageCollector.h"

namespace tolvek {

CTolvekView *AllMessages::view() const { return m_pView.data(); }

QByteArray AllMessages::FindAllFilter(const QByteArray &findText)
{
    return findText.contains('%') ? findText : findText + "%;";
}

void AllMessages::Open(CTolvekView *view, const QByteArray &filter, bool hideRefresh)
{
    StopFollowing();
    m_pView = view;
    m_strFilter = filter;
    m_bHideRefresh = hideRefresh;
    m_strHost = view ? view->m_conn.m_strHost : QByteArray();
    Collect();
}

void AllMessages::Show(CTolvekView *view, const QByteArray &filter, CollectedMessages contents, bool hideRefresh)
{
    StopFollowing();
    m_pView = view;
    m_strFilter = filter;
    m_bHideRefresh = hideRefresh;
    m_strHost = view ? view->m_conn.m_strHost : QByteArray();
    m_strText = std::move(contents.text);
    m_strMessage = std::move(contents.question);
    m_strMsgNum = std::move(contents.number);
}

void AllMessages::Collect()
{
    if (!m_pView) {
        m_strText.clear();
        m_strMessage.clear();
        m_strMsgNum.clear();
        return;
    }
    CollectedMessages c = CollectMessages(m_strFilter, *m_pView);
    m_strText = std::move(c.text);
    m_strMessage = std::move(c.question);
    m_strMsgNum = std::move(c.number);
}

void AllMessages::StartFollowing(std::function<void(const QByteArray &)> onLine)
{
    CTolvekView *v = m_pView.data();
    if (!v)
        return;
    LineInterpreter &interp = v->m_interp;
    interp.m_allMsgFilter.setList(m_strFilter);
    // The interpreter's line is valid only during the call; the annotated copy is ours.
    interp.m_allMsgFeed = [v, onLine = std::move(onLine)](const QByteArray &line) {
        onLine(v->m_runTime.AnnotateRunTime(line));
    };
    m_following = true;
}

void AllMessages::StopFollowing()
{
    if (!m_following)
        return;
    m_following = false;
    if (CTolvekView *v = m_pView.data())
        v->m_interp.m_allMsgFeed = nullptr;
}

bool AllMessages::Reply()
{
    UserPort *port = UserPort::instance();
    if (m_strMessage.isEmpty()) {
        port->messageBox(QStringLiteral("No Message To Reply To"));
        return false;
    }
    CTolvekView *v = m_pView.data();
    if (!v || !v->m_options.m_bReply) {
        port->messageBox(QStringLiteral("STR34 Reply not turned on - see tools/options"));
        return false;
    }
    if (m_strReply.isEmpty()) {
        port->messageBox(QStringLiteral("No Reply Entered"));
        return false;
    }
    CTolvekApp &app = v->m_app;
    app.m_strCommand = "@MSG,W REPLY>" + m_strMsgNum + " " + m_strReply + "\n";
    if (CTolvekView *command = app.m_pCommandView) {
        if (app.m_strCommandHost == m_strHost)
            command->m_auto.OnStartBatch();
        else
            port->messageBox(QStringLiteral("@REPLY SESSION LOGGED ON TO WRONG MAINFRAME"));
    } else {
        // A new session logs on to this host, becomes the command session and sends it.
        app.m_strNextHost = m_strHost;
        if (app.m_newSession)
            app.m_newSession();
    }
    m_strMessage.clear();
    return true;
}

QByteArray AllMessages::TipText(const QByteArray &fullLine, qsizetype column) const
{
    const QByteArray line = fullLine.left(100);
    const auto word = [&line](qsizetype i) {
        const char c = line[i];
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    if (column < 0 || column >= line.size() || !word(column) || !m_pView)
        return QByteArray();
    qsizetype b = column, e = column + 1;
    while (b > 0 && word(b - 1))
        --b;
    while (e < line.size() && word(e))
        ++e;
    return CodeExpander(m_pView->m_app.m_mapCodes).ExpandCode(line.mid(b, e - b), line);
}

} // namespace tolvek
