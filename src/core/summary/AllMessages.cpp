#include "summary/AllMessages.h"

#include "app/Application.h"
#include "interpret/CodeExpansion.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "summary/MessageCollector.h"

namespace tolvek {

Session *AllMessages::view() const { return m_session.data(); }

QByteArray AllMessages::FindAllFilter(const QByteArray &findText)
{
    return findText.contains('%') ? findText : findText + "%;";
}

void AllMessages::Open(Session *view, const QByteArray &filter, bool hideRefresh)
{
    StopFollowing();
    m_session = view;
    m_filterText = filter;
    m_hideRefresh = hideRefresh;
    m_host = view ? view->m_conn.m_host : QByteArray();
    Collect();
}

void AllMessages::Show(Session *view, const QByteArray &filter, CollectedMessages contents, bool hideRefresh)
{
    StopFollowing();
    m_session = view;
    m_filterText = filter;
    m_hideRefresh = hideRefresh;
    m_host = view ? view->m_conn.m_host : QByteArray();
    m_text = std::move(contents.text);
    m_message = std::move(contents.question);
    m_msgNum = std::move(contents.number);
}

void AllMessages::Collect()
{
    if (!m_session) {
        m_text.clear();
        m_message.clear();
        m_msgNum.clear();
        return;
    }
    CollectedMessages c = CollectMessages(m_filterText, *m_session);
    m_text = std::move(c.text);
    m_message = std::move(c.question);
    m_msgNum = std::move(c.number);
}

void AllMessages::StartFollowing(std::function<void(const QByteArray &)> onLine)
{
    Session *v = m_session.data();
    if (!v)
        return;
    LineInterpreter &interp = v->m_interp;
    interp.m_allMsgFilter.setList(m_filterText);
    // The interpreter's line is valid only during the call; the annotated copy is ours.
    QObject::disconnect(m_follow);
    m_follow = QObject::connect(v, &Session::messageLineClosed, v, [v, onLine = std::move(onLine)](const QByteArray &line) {
        onLine(v->m_runTime.AnnotateRunTime(line));
    });
    m_following = true;
}

void AllMessages::StopFollowing()
{
    if (!m_following)
        return;
    m_following = false;
    QObject::disconnect(m_follow);
}

bool AllMessages::Reply()
{
    UserPort *port = UserPort::instance();
    if (m_message.isEmpty()) {
        port->messageBox(QStringLiteral("No Message To Reply To"));
        return false;
    }
    Session *v = m_session.data();
    if (!v || !v->m_options.m_autoReply) {
        port->messageBox(QStringLiteral("STR34 Reply not turned on - see tools/options"));
        return false;
    }
    if (m_reply.isEmpty()) {
        port->messageBox(QStringLiteral("No Reply Entered"));
        return false;
    }
    Application &app = v->m_app;
    app.m_command = "@MSG,W REPLY>" + m_msgNum + " " + m_reply + "\n";
    if (Session *command = app.m_commandView) {
        if (app.m_commandHost == m_host)
            command->m_auto.OnStartBatch();
        else
            port->messageBox(QStringLiteral("@REPLY SESSION LOGGED ON TO WRONG MAINFRAME"));
    } else {
        // A new session logs on to this host, becomes the command session and sends it.
        app.m_nextHost = m_host;
        if (app.m_newSession)
            app.m_newSession();
    }
    m_message.clear();
    return true;
}

QByteArray AllMessages::TipText(const QByteArray &fullLine, qsizetype column) const
{
    const QByteArray line = fullLine.left(100);
    const auto word = [&line](qsizetype i) {
        const char c = line[i];
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    if (column < 0 || column >= line.size() || !word(column) || !m_session)
        return QByteArray();
    qsizetype b = column, e = column + 1;
    while (b > 0 && word(b - 1))
        --b;
    while (e < line.size() && word(e))
        ++e;
    return CodeExpander(m_session->m_app.m_codes).ExpandCode(line.mid(b, e - b), line);
}

} // namespace tolvek
