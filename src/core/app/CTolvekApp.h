#pragma once
// The application object: one per run. Owns the application-wide options, the
// filter/highlight lists, the macro table, the site code dictionary and the
// requests and hand-over values shared by the session windows.
#include "app/CHighlight.h"
#include "app/COptions.h"

#include <QByteArray>

#include <array>
#include <QHash>
#include <QList>
#include <QMap>
#include <functional>

namespace tolvek {

class CTolvekView;
struct ConmonStartRequest;

class CTolvekApp {
public:
    CTolvekApp();

    // Start-up requests and hand-over members.
    QByteArray m_strMaskPassword;
    // With a password change the current password is masked too, so a logon echo
    // "user/old/new" never shows either password.
    QByteArray m_strMaskOldPassword;
    COptions m_options;
    CHighlight m_Highlight;
    QByteArray m_strBackInTime;
    int m_bProgView = 1;
    int m_bTestQueue = 0;
    int m_bConmonMode = 0;
    int m_iExtraSessions = 0;
    QByteArray m_strNextHost;
    QByteArray m_strLogonNewPassword, m_strLogonPassword, m_strLogonUser;
    QByteArray m_strUserPrefix;
    int m_iStartMode = 0;
    QByteArray m_strStartArg;
    int m_bSkipLogon1 = 0;
    int m_bLogonSystem2 = 0, m_bLogonSystem3 = 0, m_bLogonSystem4 = 0, m_bLogonSystem5 = 0;

    // Hand-over values of the interpreter and the automation: the PRD and run ids
    // collected for QEDIT, and the command session's queued statement and host.
    QByteArray m_strPRD;
    QByteArray m_strIDS;
    QByteArray m_strCommand;
    QByteArray m_strCommandHost;
    // Answers of the automatic reply slots queued for the command session, one per slot.
    std::array<QByteArray, 100> m_strSlotCommand;

    // Site code dictionary (case-sensitive).
    QHash<QByteArray, QByteArray> m_mapCodes;
    // Macro table: key name -> text.
    QMap<QByteArray, QByteArray> m_mapMacros;

    // Plain arguments the command line left for the framework (document names).
    QList<QByteArray> m_plainArgs;

    // Live session views, in creation order.
    QList<CTolvekView *> m_views;
    CTolvekView *m_pConmonView = nullptr;   // first CONMON session
    CTolvekView *m_pCommandView = nullptr;  // session that sends replies

    // Opens a further session window (the framework's New command) and returns its
    // session; the GUI makes a real window, headless runs a bare session.
    std::function<CTolvekView *()> m_newSession;

    // Settings read at start-up once the first session window exists: macros, options, code tables.
    void LoadStartupSettings();
    void LoadCodeTables();
    // The CONMON switch's dialog result.
    void ApplyConmonRequest(const ConmonStartRequest &r);

    // The password (and the old one of a change) whose echo is masked.
    void SetMaskPassword();

    static CTolvekApp &instance();
};

inline CTolvekApp &theApp() { return CTolvekApp::instance(); }

} // namespace tolvek
