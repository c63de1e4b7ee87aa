#pragma once
// The application object: one per run. Owns the application-wide options, the
// filter/highlight lists, the macro table, the site code dictionary and the
// requests and hand-over values shared by the session windows.
#include "display/LineFilters.h"
#include "platform/Options.h"
#include "security/MaskedPasswords.h"
#include "state/HandOver.h"
#include "state/SessionRegistry.h"
#include "state/StartRequest.h"

#include <QByteArray>

#include <array>
#include <QHash>
#include <QList>
#include <QMap>
#include <functional>

namespace tolvek {

class Session;
struct ConmonStartRequest;

// What one run holds, part by part: the request it was started with, the values
// sessions hand to each other, the passwords whose echo is masked, and the shared
// settings. Parts of a session get the one part they need.
class Application : public StartRequest, public HandOver, public MaskedPasswords {
public:
    Application();

    Options m_options;
    LineFilters m_lineFilters;

    // Site code dictionary (case-sensitive).
    QHash<QByteArray, QByteArray> m_codes;
    // Macro table: key name -> text.
    QMap<QByteArray, QByteArray> m_macros;

    // The live sessions, their roles, and the front end that opens further ones.
    SessionRegistry m_sessions;

    // Settings read at start-up once the first session window exists: macros, options, code tables.
    void LoadStartupSettings();
    void LoadCodeTables();
    // The CONMON switch's dialog result.
    void ApplyConmonRequest(const ConmonStartRequest &r);

    // The password (and the old one of a change) whose echo is masked.
    void SetMaskPassword() { setFromLogon(m_startArg); }

    static Application &instance();
};

inline Application &theApp() { return Application::instance(); }

} // namespace tolvek
