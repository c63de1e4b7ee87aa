#include "CTolvekApp.h"

namespace tolvek {

CTolvekApp::CTolvekApp() = default;

CTolvekApp &CTolvekApp::instance()
{
    static CTolvekApp app;
    return app;
}

void CTolvekApp::SetMaskPassword()
{
    const int p = m_strStartArg.indexOf('/');
    if (p < 0)
        return;
    QByteArray rest = m_strStartArg.mid(p + 1);
    const int q = rest.indexOf('/');
    if (q >= 0)
        rest = rest.mid(q + 1);
    m_strMaskPassword = rest.toUpper();
}

} // namespace tolvek
