#pragma once
// The live sessions of one run and the two with a role: the console monitor and the
// command session that sends replies and commands for the others. A front end that
// can open windows registers as the factory; without one, nothing opens.
#include <QList>

#include <utility>

namespace tolvek {

class Session;

class SessionFactory {
public:
    // Opens a further session (a window, or a bare session when headless); null when
    // none could be opened.
    virtual Session *openSession() = 0;

protected:
    ~SessionFactory() = default;
};

class SessionRegistry {
public:
    // Why a session was opened: only a hand-off of queued statements (a reply, Command
    // Window) makes a command session; a window the operator opens stays an ordinary one.
    enum class OpenReason { Operator, CommandHandOff, FurtherSystem };

    const QList<Session *> &sessions() const { return m_sessions; }
    void add(Session *s) { m_sessions.append(s); }
    // A session that goes gives up its roles.
    void remove(Session *s)
    {
        m_sessions.removeAll(s);
        if (m_conmon == s)
            m_conmon = nullptr;
        if (m_command == s)
            m_command = nullptr;
    }

    Session *conmonSession() const { return m_conmon; }
    void setConmonSession(Session *s) { m_conmon = s; }
    // The command session counts from the moment it is opened, so a burst of hand-offs
    // opens one; it is ready (logged on) once it takes the role itself. Until then
    // what is queued for it waits, and it sends all of it after its logon.
    Session *commandSession() const { return m_command; }
    bool commandSessionReady() const { return m_command && m_commandReady; }
    void setCommandSession(Session *s)
    {
        m_command = s;
        m_commandReady = s != nullptr;
    }

    void setFactory(SessionFactory *f) { m_factory = f; }
    // Unregisters only the factory that is still registered.
    void clearFactory(SessionFactory *f)
    {
        if (m_factory == f)
            m_factory = nullptr;
    }
    bool canOpen() const { return m_factory != nullptr; }
    Session *openSession(OpenReason reason)
    {
        if (!m_factory)
            return nullptr;
        const bool command = reason == OpenReason::CommandHandOff;
        if (command && (m_command || m_commandOpening))
            return m_command;
        m_pendingReason = reason;
        m_commandOpening = command;
        Session *s = m_factory->openSession();
        m_pendingReason = OpenReason::Operator;
        m_commandOpening = false;
        if (command && s) {
            m_command = s;
            m_commandReady = false;
        }
        return s;
    }
    // The reason of the session being opened now, taken once by its automation;
    // Operator for a session the front end opened by itself (New, New Window).
    OpenReason takeOpenReason() { return std::exchange(m_pendingReason, OpenReason::Operator); }

private:
    QList<Session *> m_sessions; // in creation order
    Session *m_conmon = nullptr; // the first CONMON session
    Session *m_command = nullptr;
    bool m_commandReady = false;
    bool m_commandOpening = false; // inside the factory call for a command session
    SessionFactory *m_factory = nullptr;
    OpenReason m_pendingReason = OpenReason::Operator;
};

} // namespace tolvek
