/*
 * Holds the one application object, reached through a function-local static, and fills its shared
 * state. It reads the start-up settings, copies the CONMON dialog's request into the start
 * members, and takes the passwords out of the start argument so that their echo can be masked.
 */
#include "CTolvekApp.h"

#include "app/CodeTables.h"
#include "automation/ConmonLogonModel.h"
#include "input/Macros.h"
#include "platform/Profile.h"

namespace tolvek {

CTolvekApp::CTolvekApp() = default;

CTolvekApp &CTolvekApp::instance()
{
    // Built on the first call; C++ makes that construction thread-safe, and each later call
    // returns the same object.
    static CTolvekApp app;
    return app;
}

void CTolvekApp::LoadStartupSettings()
{
    m_bProgView = Profile::getInt("ravelin.ini", "Options", "m_bProgView", 1);
    tolvek::LoadMacros(m_mapMacros);
    m_options.LoadOptions();
    // The code tables only serve the tooltips.
    if (m_options.m_bTooltips)
        LoadCodeTables();
}

void CTolvekApp::LoadCodeTables() { CodeTables::LoadCodeTables(m_mapCodes); }

void CTolvekApp::ApplyConmonRequest(const ConmonStartRequest &r)
{
    m_strBackInTime = r.m_strBackInTime;
    m_bSkipLogon1 = r.m_bSkipLogon1;
    m_bLogonSystem2 = r.m_bLogonSystem2;
    m_bLogonSystem3 = r.m_bLogonSystem3;
    m_bLogonSystem4 = r.m_bLogonSystem4;
    m_bLogonSystem5 = r.m_bLogonSystem5;
    m_strStartArg = r.m_strStartArg;
    m_iStartMode = r.m_iStartMode;
    m_strUserPrefix = r.m_strUserPrefix;
}

void CTolvekApp::SetMaskPassword()
{
    // The start argument is user/password or user/old/new: for "u1/abc/xyz" p is 2 and rest is
    // "abc/xyz", so the old password becomes ABC and the masked one XYZ.
    const int p = m_strStartArg.indexOf('/');
    if (p < 0)
        return;
    QByteArray rest = m_strStartArg.mid(p + 1);
    const int q = rest.indexOf('/');
    if (q >= 0) {
        m_strMaskOldPassword = rest.left(q).toUpper();
        rest = rest.mid(q + 1);
    }
    m_strMaskPassword = rest.toUpper();
}

} // namespace tolvek
