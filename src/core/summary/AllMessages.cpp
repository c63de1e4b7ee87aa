/*
 * Keeps the All Messages dialog's state for one session and refills it on demand. Open and Show
 * first end any live following, then attach the session together with a guard on its lifetime, so
 * source() turns null once the session is destroyed and later calls do nothing on it. Open
 * collects the lines itself, while Show takes contents that were already collected. Reply queues
 * the answer on the application and then sees to it that a command session will send it, opening
 * one for this host when there is none.
 */
#include "summary/AllMessages.h"

#include "app/Application.h"
#include "interpret/CodeExpansion.h"
#include "platform/UserPort.h"
#include "summary/RunTime.h"
#include "summary/MessageCollector.h"

namespace tolvek {

LineSource *AllMessages::source() const { return m_alive ? m_source : nullptr; }

void AllMessages::attach(LineSource *source)
{
    m_source = source;
    // m_alive is a QPointer to the session's lifetime object, so it becomes null when that object
    // is destroyed, and from then on the plain m_source pointer is no longer used.
    m_alive = source ? source->lifetime() : nullptr;
}

QByteArray AllMessages::FindAllFilter(const QByteArray &findText)
{
    // Example: "ABC" becomes "ABC%;", while "AB%" is taken as a pattern list already.
    return findText.contains('%') ? findText : findText + "%;";
}

void AllMessages::Open(LineSource *view, const QByteArray &filter, bool hideRefresh)
{
    // Following is stopped before attach, while the old session is still the source, so the
    // follower is removed from the session that holds it.
    StopFollowing();
    attach(view);
    m_filterText = filter;
    m_hideRefresh = hideRefresh;
    m_host = view ? view->hostName() : QByteArray();
    Collect();
}

void AllMessages::Show(LineSource *view, const QByteArray &filter, CollectedMessages contents, bool hideRefresh)
{
    StopFollowing();
    attach(view);
    m_filterText = filter;
    m_hideRefresh = hideRefresh;
    m_host = view ? view->hostName() : QByteArray();
    m_text = std::move(contents.text);
    m_message = std::move(contents.question);
    m_msgNum = std::move(contents.number);
}

void AllMessages::Collect()
{
    LineSource *v = source();
    // Without a live session the dialog shows nothing, not the contents of a session that is gone.
    if (!v) {
        m_text.clear();
        m_message.clear();
        m_msgNum.clear();
        return;
    }
    CollectedMessages c = CollectMessages(m_filterText, *v);
    m_text = std::move(c.text);
    m_message = std::move(c.question);
    m_msgNum = std::move(c.number);
}

void AllMessages::StartFollowing(std::function<void(const QByteArray &)> onLine)
{
    LineSource *v = source();
    if (!v)
        return;
    // The line is valid only during the call; the annotated copy is ours.
    v->followLines(m_filterText, [v, onLine = std::move(onLine)](const QByteArray &line) {
        // Each matching line gets its run time added here, so followed lines read like collected
        // ones.
        onLine(v->runTime().AnnotateRunTime(line));
    });
    m_following = true;
}

void AllMessages::StopFollowing()
{
    if (!m_following)
        return;
    m_following = false;
    // An empty filter with a null callback tells followLines to stop; when the session is gone
    // there is nothing to unregister.
    if (LineSource *v = source())
        v->followLines(QByteArray(), nullptr);
}

bool AllMessages::Reply()
{
    UserPort *port = UserPort::instance();
    // The checks run in this order, so an empty question is reported before a disabled reply, and
    // a disabled reply before a missing reply text.
    if (m_message.isEmpty()) {
        port->messageBox(QStringLiteral("No Message To Reply To"));
        return false;
    }
    LineSource *v = source();
    if (!v || !v->autoReply()) {
        port->messageBox(QStringLiteral("STR34 Reply not turned on - see tools/options"));
        return false;
    }
    if (m_reply.isEmpty()) {
        port->messageBox(QStringLiteral("No Reply Entered"));
        return false;
    }
    Application &app = v->app();
    // The statement is queued before deciding who sends it, so it waits in the application even
    // when the command session is on another host or still logging on.
    app.queueCommand("@MSG,W REPLY>" + m_msgNum + " " + m_reply + "\n");
    if (app.m_sessions.commandSession()) {
        if (app.m_commandHost != m_host)
            port->messageBox(QStringLiteral("@REPLY SESSION LOGGED ON TO WRONG MAINFRAME"));
        else if (app.m_sessions.commandSessionReady())
            v->startCommandSessionBatch(); // one still logging on sends it after its logon
    } else {
        // A new session logs on to this host, becomes the command session and sends it.
        app.m_nextHost = m_host;
        // The next host and the command host are set before opening, so the new session logs on
        // where the question came from. With CommandHandOff, openSession returns the session
        // already being opened instead of starting a second one.
        app.m_commandHost = m_host;
        app.m_sessions.openSession(SessionRegistry::OpenReason::CommandHandOff);
    }
    // Clearing the question makes a second Reply without a new collection end at "No Message To
    // Reply To".
    m_message.clear();
    return true;
}

QByteArray AllMessages::TipText(const QByteArray &fullLine, qsizetype column) const
{
    // Only the first 100 characters are looked at, so a column at 100 or beyond gives no tip.
    const QByteArray line = fullLine.left(100);
    const auto word = [&line](qsizetype i) {
        const char c = line[i];
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    LineSource *v = source();
    if (column < 0 || column >= line.size() || !word(column) || !v)
        return QByteArray();
    // The word grows left and right over ASCII letters and digits. Example: in "AB CDE12 X",
    // column 4 gives b = 3 and e = 8, so "CDE12" is expanded with the whole line as context.
    qsizetype b = column, e = column + 1;
    while (b > 0 && word(b - 1))
        --b;
    while (e < line.size() && word(e))
        ++e;
    return CodeExpander(v->app().m_codes).ExpandCode(line.mid(b, e - b), line);
}

} // namespace tolvek
