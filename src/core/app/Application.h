#pragma once
// The application object: one per run. Owns the application-wide options, the
// filter/highlight lists, the macro table, the site code dictionary and the
// requests and hand-over values shared by the session windows.
#include "app/LineFilters.h"
#include "app/Options.h"

#include <QByteArray>

#include <array>
#include <QHash>
#include <QList>
#include <QMap>
#include <functional>

namespace tolvek {

class Session;
struct ConmonStartRequest;

class Application {
public:
    Application();

    // Start-up requests and hand-over members.
    QByteArray m_maskPassword;
    // With a password change the current password is masked too, so a logon echo
    // "user/old/new" never shows either password.
    QByteArray m_maskOldPassword;
    Options m_options;
    LineFilters m_lineFilters;
    QByteArray m_backInTime;
    bool m_progView = true;
    bool m_testQueue = false;
    bool m_conmonMode = false;
    int m_extraSessions = 0;
    QByteArray m_nextHost;
    QByteArray m_logonNewPassword, m_logonPassword, m_logonUser;
    QByteArray m_userPrefix;
    int m_startMode = 0;
    QByteArray m_startArg;
    bool m_skipLogon1 = false;
    bool m_logonSystem2 = false, m_logonSystem3 = false, m_logonSystem4 = false, m_logonSystem5 = false;

    // Hand-over values of the interpreter and the automation: the PRD and run ids
    // collected for QEDIT, and the command session's queued statement and host.
    QByteArray m_prd;
    QByteArray m_runIds;
    QByteArray m_command;
    QByteArray m_commandHost;
    // Answers of the automatic reply slots queued for the command session, one per slot.
    std::array<QByteArray, 100> m_slotCommand;

    // Site code dictionary (case-sensitive).
    QHash<QByteArray, QByteArray> m_codes;
    // Macro table: key name -> text.
    QMap<QByteArray, QByteArray> m_macros;

    // Plain arguments the command line left for the framework (document names).
    QList<QByteArray> m_plainArgs;

    // Live session views, in creation order.
    QList<Session *> m_views;
    Session *m_conmonView = nullptr;   // first CONMON session
    Session *m_commandView = nullptr;  // session that sends replies

    // Opens a further session window (the framework's New command) and returns its
    // session; the GUI makes a real window, headless runs a bare session.
    std::function<Session *()> m_newSession;

    // Settings read at start-up once the first session window exists: macros, options, code tables.
    void LoadStartupSettings();
    void LoadCodeTables();
    // The CONMON switch's dialog result.
    void ApplyConmonRequest(const ConmonStartRequest &r);

    // The password (and the old one of a change) whose echo is masked.
    void SetMaskPassword();

    static Application &instance();
};

inline Application &theApp() { return Application::instance(); }

} // namespace tolvek
