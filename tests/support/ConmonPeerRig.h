#pragma once
// A session that logs on and runs CONMON against a host that really listens (the test
// host, telnetd, a TLS front): timers sped up, a private window-bus folder, fresh
// settings and a recording user port per test. A test class derives from it and calls
// the set-up steps from its own slots.
#include "TestSupport.h"
#include "app/Application.h"
#include "session/Session.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace tolvek::test {

class ConmonPeerRig {
protected:
    // initTestCase: timers at a hundredth, a private window-bus folder.
    void startCase();
    // init: fresh settings (a short automation interval, then the test's own `settings`),
    // a new application, a recording user port, no quit pending.
    void startTest(const std::function<void()> &settings = {});
    // cleanup, first half: the session and its application go (the connection closes).
    void endSession();
    // cleanup, second half, once the test's servers are stopped.
    void endTest();

    // Starts a session whose automation logs on with `logon` ("user/password") and runs
    // CONMON against `host`; every line stays on screen (filter off). `prepare` runs
    // before the session starts.
    Session *startConmon(const QByteArray &logon, const QByteArray &userPrefix, const QByteArray &host,
                         const std::function<void(Session &)> &prepare = {});

    QTemporaryDir m_busDir;
    std::unique_ptr<TempSettings> m_settings;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<Session> m_view;
    RecordingUserPort m_port;
};

} // namespace tolvek::test
