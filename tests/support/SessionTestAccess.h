/*
 * Each static template returns a reference to one member of the session it is given, so a caller
 * reads or changes that part in place rather than through the session's operations. Because the
 * return type is deduced as auto&, nothing is copied, and a const session gives const references.
 * The AnySession constraint rejects every type except Session and const Session, so a wrong
 * argument fails at compile time.
 */
#pragma once
// Tests, benchmarks and fuzz targets drive a session's parts directly: this is their
// one door to them. Programs use the session's own operations instead.
#include "session/Session.h"

#include <concepts>
#include <type_traits>

namespace tolvek {

// A session or a const session: the part comes back as const for the latter.
template <class S>
concept AnySession = std::same_as<std::remove_const_t<S>, Session>;

class SessionTestAccess {
public:
    template <AnySession S>
    static auto &options(S &s)
    {
        // The reference points into the session itself, so it stays usable only while that session
        // lives, and a write goes straight to the live member.
        return s.m_options;
    }
    template <AnySession S>
    static auto &timers(S &s)
    {
        return s.m_timers;
    }
    template <AnySession S>
    static auto &selection(S &s)
    {
        return s.m_selection;
    }
    template <AnySession S>
    static auto &output(S &s)
    {
        return s.m_output;
    }
    template <AnySession S>
    static auto &conn(S &s)
    {
        return s.m_conn;
    }
    template <AnySession S>
    static auto &capture(S &s)
    {
        // As with every accessor here, this gives out the member object itself, not a snapshot of
        // it.
        return s.m_capture;
    }
    template <AnySession S>
    static auto &replies(S &s)
    {
        return s.m_replies;
    }
    template <AnySession S>
    static auto &qedit(S &s)
    {
        return s.m_qedit;
    }
    template <AnySession S>
    static auto &interp(S &s)
    {
        return s.m_interp;
    }
    template <AnySession S>
    static auto &automation(S &s)
    {
        return s.m_auto;
    }
    template <AnySession S>
    static auto &batch(S &s)
    {
        return s.m_batch;
    }
    template <AnySession S>
    static auto &keyboard(S &s)
    {
        return s.m_keyboard;
    }
    template <AnySession S>
    static auto &runTime(S &s)
    {
        return s.m_runTime;
    }
    template <AnySession S>
    static auto &tools(S &s)
    {
        return s.m_tools;
    }
    template <AnySession S>
    static auto &quit(S &s)
    {
        return s.m_quit;
    }
    template <AnySession S>
    static auto &modalBusy(S &s)
    {
        return s.m_modalBusy;
    }
    template <AnySession S>
    static auto &noPaint(S &s)
    {
        return s.m_noPaint;
    }
    template <AnySession S>
    static auto &initialised(S &s)
    {
        return s.m_initialised;
    }
    template <AnySession S>
    static auto &userScrolled(S &s)
    {
        return s.m_userScrolled;
    }
};

} // namespace tolvek
