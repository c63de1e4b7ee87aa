#pragma once
// The Conmon Logon / multiple password change dialog as a model: user id,
// password, optional new password, the five systems with their hosts, the replay
// choice and the password store. The dialog widget only shows these fields and
// calls the handlers; every rule lives here.
//
// Use from the CONMON switch:
//     ConmonLogonModel m;
//     m.LoadFromSettings();                 // ravelin.ini "SaveHost"
//     ... show the dialog on m (it runs OnInitDialog) ...
//     if accepted: ConmonStartRequest r = m.SaveSettingsAndBuildRequest();
#include "security/PasswordStore.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace tolvek {

// What the application takes over after OK.
struct ConmonStartRequest {
    QByteArray m_backInTime;
    bool m_skipLogon1 = false;
    bool m_logonSystem2 = false;
    bool m_logonSystem3 = false;
    bool m_logonSystem4 = false;
    bool m_logonSystem5 = false;
    QByteArray m_startArg; // user/password or user/password/newpassword
    int m_startMode = 2;
    QByteArray m_userPrefix; // first five characters of the user id, upper case
};

class ConmonLogonModel {
public:
    // Dialog resource and control ids.
    enum : int {
        IDD = 140,
        IdUserid = 1032,
        IdPasswd = 1031,
        IdNewPasswd = 1033,
        IdMF1b = 1017,
        IdHostTCP = 1000,
        IdMF2Check = 1019,
        IdMF2 = 1027,
        IdMF3Check = 1021,
        IdMF3 = 1028,
        IdMF4Check = 1023,
        IdMF4 = 1029,
        IdMF5Check = 1025,
        IdMF5c = 1030,
        IdStoreEncrypted = 1087,
        IdBackInTime = 1059,
        IdOk = 1,
        IdCancel = 2,
    };
    static const char *const kTitle;
    static const char *const kWarning;
    static const char *const kRestartMessage;
    // OK refused: a logon field ("%1": Userid, Password or New Password) holds a
    // character the host cannot receive.
    static const char *const kNotLatin1Message;
    // The initial "Go Back in Time" list (minutes).
    static QList<QByteArray> backInTimeChoices();
    // Site defaults for the host names live in this section of TOLVEK.INI under the
    // same keys as in "SaveHost"; without them the defaults are empty.
    static constexpr const char *kSiteDefaultsSection = "ConmonDefaults";

    ConmonLogonModel() = default;

    QByteArray m_userid;
    QByteArray m_passwd;
    QByteArray m_newPasswd;
    bool m_mf1bOn = false; // shown disabled: comes from the settings only
    QByteArray m_hostTcp;
    bool m_mf2On = false;
    QByteArray m_mf2Host;
    bool m_mf3On = false;
    QByteArray m_mf3Host;
    bool m_mf4On = false;
    QByteArray m_mf4Host;
    bool m_mf5On = false;
    QByteArray m_mf5cHost;
    bool m_storeEncrypted = false;
    QByteArray m_backInTime;
    // Each system's host is reached through TLS (systems 1..5 at 0..4). The tick lives in
    // TOLVEK.INI section "Tls" under the host's key; ravelin.ini keeps the plain host.
    bool m_tls[5] = {false, false, false, false, false};
    static constexpr const char *kHostKeys[5] = {"m_strHostTCP", "m_strMF2", "m_strMF3", "m_strMF4", "m_strMF5c"};

    PasswordStore m_store;
    bool m_passwdChanged = false; // the password field was edited by the user
    bool m_okEnabled = false;     // OK needs a password, stored or typed

    // Loads the store and pre-fills the password from it. Returns true.
    bool OnInitDialog();
    // The user edited the password field.
    void OnChangePasswd();
    // A "Go Back in Time" list entry was chosen (index -1: none selected).
    void OnSelchangeBackInTime(int index);
    // "Store Encrypted Password" clicked: the choice takes effect in the file at once.
    void OnStoreEncrypted();
    // The dialog hands the logon fields over as typed. Each becomes its Latin-1
    // bytes, the same bytes the CON switch gives; a character without one is
    // remembered so that OK can refuse it rather than send "?" to the host.
    void SetUseridText(const QString &typed);
    void SetPasswdText(const QString &typed);
    void SetNewPasswdText(const QString &typed);

    // Stores an edited password or the new one (with the restart message).
    // Returns true: the dialog closes with OK. False (with a message, nothing
    // stored) while a logon field holds a character outside Latin-1.
    bool OnOK();

    // Fills the fields from ravelin.ini "SaveHost" and the TLS ticks.
    void LoadFromSettings();
    // After OK: writes the seven texts and five ticks back to "SaveHost", the TLS ticks
    // apart, and builds the start request. A host typed as "tls:name" is stored as
    // "name" with its TLS tick set.
    ConmonStartRequest SaveSettingsAndBuildRequest() const;

private:
    // Fields whose typed text had a character outside Latin-1.
    bool m_useridNotLatin1 = false;
    bool m_passwdNotLatin1 = false;
    bool m_newPasswdNotLatin1 = false;
};

} // namespace tolvek
