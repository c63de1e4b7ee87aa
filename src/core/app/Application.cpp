/*
 * Holds the one Application of the process and loads its start-up settings: the program-view flag,
 * the macros, the options, and the code tables only when tooltips are on. ApplyConmonRequest
 * copies the CONMON dialog's choices into the start-request fields.
 */
#include "Application.h"

#include "interpret/CodeTables.h"
#include "app/ConmonLogonModel.h"
#include "input/Macros.h"
#include "platform/Profile.h"

namespace tolvek {

Application::Application() = default;

Application &Application::instance()
{
    // A function-local static is built on the first call and then shared by every caller.
    static Application app;
    return app;
}

void Application::LoadStartupSettings()
{
    m_progView = Profile::getInt("ravelin.ini", "Options", "m_bProgView", 1);
    tolvek::LoadMacros(m_macros);
    m_options.LoadOptions();
    // The code tables only serve the tooltips.
    if (m_options.m_tooltips)
        LoadCodeTables();
}

void Application::LoadCodeTables() { CodeTables::LoadCodeTables(m_codes); }

void Application::ApplyConmonRequest(const ConmonStartRequest &r)
{
    m_backInTime = r.m_backInTime;
    m_skipLogon1 = r.m_skipLogon1;
    m_logonSystem2 = r.m_logonSystem2;
    m_logonSystem3 = r.m_logonSystem3;
    m_logonSystem4 = r.m_logonSystem4;
    m_logonSystem5 = r.m_logonSystem5;
    m_startArg = r.m_startArg;
    m_startMode = r.m_startMode;
    m_userPrefix = r.m_userPrefix;
}

} // namespace tolvek
