/*
 * Drives the test lifecycle for a session that runs CONMON through a live connection. The steps
 * must run in order: startCase once, then startTest, startConmon, endSession and endTest for each
 * test. The session refers to m_app, so endSession must destroy the session before the
 * application.
 */
#include "ConmonPeerRig.h"

#include "automation/Automation.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"
#include "SessionTestAccess.h"

namespace tolvek::test {

void ConmonPeerRig::startCase()
{
    qputenv("TOLVEK_TIMER_SCALE", "0.01");
    qputenv("TOLVEK_BUS_DIR", m_busDir.path().toLocal8Bit());
}

void ConmonPeerRig::startTest(const std::function<void()> &settings)
{
    m_settings = std::make_unique<TempSettings>();
    // This is written before the test's own settings callback runs, so that callback can override
    // it.
    Profile::writeInt("TOLVEK.INI", "Options", "m_iInterval2", 1);
    if (settings)
        settings();
    m_app = std::make_unique<Application>();
    // A fresh port per test discards the previous test's messages and queued answers.
    m_port = RecordingUserPort();
    UserPort::install(&m_port);
    Automation::ResetQuit();
}

void ConmonPeerRig::endSession()
{
    m_view.reset();
    m_app.reset();
}

void ConmonPeerRig::endTest()
{
    UserPort::install(nullptr);
    m_settings.reset();
}

Session *ConmonPeerRig::startConmon(const QByteArray &logon, const QByteArray &userPrefix, const QByteArray &host,
                                    const std::function<void(Session &)> &prepare)
{
    m_app->m_startArg = logon;
    m_app->m_startMode = 2;
    m_app->m_conmonMode = 1;
    m_app->m_userPrefix = userPrefix;
    m_app->m_backInTime = "None";
    m_app->m_nextHost = host;
    m_app->SetMaskPassword();
    m_view = std::make_unique<Session>(*m_app);
    SessionTestAccess::options(*m_view).m_filterOn = 0;
    if (prepare)
        prepare(*m_view);
    // Initial update runs only after prepare, so the test's changes are in place before the
    // session starts.
    m_view->OnInitialUpdate();
    return m_view.get();
}

} // namespace tolvek::test
