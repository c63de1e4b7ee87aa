/*
 * Backs the Conmon logon dialog. It loads the saved host choices from ravelin.ini, falling back to
 * site defaults in TOLVEK.INI for the host and mainframe fields. It keeps the typed userid and
 * passwords as Latin-1 bytes and flags any field that could not be converted. On OK it refuses
 * flagged fields, then stores a changed or new password through m_store. OnInitDialog must run
 * first, since OnOK relies on m_store having loaded. SaveSettingsAndBuildRequest writes the
 * choices back and packs them, with the credentials, into a ConmonStartRequest.
 */
#include "ConmonLogonModel.h"

#include "platform/Profile.h"
#include "platform/UserPort.h"
#include "security/LogonText.h"

namespace tolvek {

namespace {
constexpr const char *kRavelinIni = "ravelin.ini";
constexpr const char *kTolvekIni = "TOLVEK.INI";
constexpr const char *kSaveHost = "SaveHost";

// Any nonzero stored value reads as 1, so the flag fields only ever hold 0 or 1, matching what
// SaveSettingsAndBuildRequest writes back.
int tick(const char *key, int def) { return Profile::getInt(kRavelinIni, kSaveHost, key, def) != 0 ? 1 : 0; }
QByteArray text(const char *key, const QByteArray &def)
{
    return Profile::getString(kRavelinIni, kSaveHost, key, def);
}
// Returns an empty value when TOLVEK.INI has no such key, so the field then defaults to empty.
QByteArray siteDefault(const char *key)
{
    return Profile::getString(kTolvekIni, ConmonLogonModel::kSiteDefaultsSection, key, QByteArray());
}
// The field keeps Latin-1 bytes either way; `refused` says whether they are what was typed.
void takeTyped(const QString &typed, QByteArray &field, bool &refused)
{
    refused = !LogonBytes(typed, field);
    // On refusal the field still gets Qt's lossy conversion, where unmappable characters become
    // '?', so it never keeps the previous text.
    if (refused)
        field = typed.toLatin1();
}
} // namespace

const char *const ConmonLogonModel::kTitle = "Conmon Logon / Multiple password change";
const char *const ConmonLogonModel::kWarning =
    "Warning Automatic replying to messages will not work correctly with this version of TOLVEK "
    "if you log on to more than one mainframe at once.";
const char *const ConmonLogonModel::kRestartMessage =
    "Ravelin will need to be closed down and restarted to pick up the new password";
const char *const ConmonLogonModel::kNotLatin1Message =
    "The %1 field holds a character that cannot be sent to the host: only Latin-1 "
    "characters can be. Please type it again.";

QList<QByteArray> ConmonLogonModel::backInTimeChoices()
{
    // OnSelchangeBackInTime maps a combo index straight into this list, so the list's order must
    // match the combo's entries; "None" is stored as literal text.
    return {"None", "5", "10", "30", "60", "120", "240"};
}

bool ConmonLogonModel::OnInitDialog()
{
    // Reset so a pre-filled password counts as unchanged until OnChangePasswd sees an edit.
    m_bPasswdChanged = 0;
    m_store.LoadSettings();
    m_strPasswd = m_store.m_strPassword;
    // OK starts enabled only when a stored password exists; otherwise the first edit enables it.
    if (!m_strPasswd.isEmpty())
        m_bOkEnabled = true;
    m_bStoreEncrypted = m_store.m_bStore ? 1 : 0;
    return true;
}

void ConmonLogonModel::OnChangePasswd()
{
    m_bOkEnabled = true;
    m_bPasswdChanged = 1;
}

void ConmonLogonModel::OnSelchangeBackInTime(int index)
{
    const QList<QByteArray> choices = backInTimeChoices();
    // An out-of-range index, such as -1 for no selection, leaves the previous value in place.
    if (index >= 0 && index < choices.size())
        m_strBackInTime = choices.at(index);
}

void ConmonLogonModel::OnStoreEncrypted()
{
    m_store.SetStore(m_bStoreEncrypted != 0);
}

void ConmonLogonModel::SetUseridText(const QString &typed) { takeTyped(typed, m_strUserid, m_useridNotLatin1); }
void ConmonLogonModel::SetPasswdText(const QString &typed) { takeTyped(typed, m_strPasswd, m_passwdNotLatin1); }
void ConmonLogonModel::SetNewPasswdText(const QString &typed)
{
    takeTyped(typed, m_strNewPasswd, m_newPasswdNotLatin1);
}

bool ConmonLogonModel::OnOK()
{
    // Only the first flagged field is named, in the order Userid, Password, New Password; if both
    // password fields are bad, the message says "Password".
    const char *refused = m_useridNotLatin1 ? "Userid"
                          : m_passwdNotLatin1 ? "Password"
                          : m_newPasswdNotLatin1 ? "New Password" : nullptr;
    if (refused) {
        // Checked before anything is stored: a mangled password must not be kept either.
        UserPort::instance()->messageBox(QString::fromLatin1(kNotLatin1Message).arg(QLatin1String(refused)),
                                         MbOk, IconWarning, QString::fromLatin1(kTitle));
        return false;
    }
    // A pre-filled password that was not edited is already stored as it is.
    if (m_bPasswdChanged && !m_strPasswd.isEmpty() && m_strNewPasswd.isEmpty() && m_store.m_bStore) {
        m_store.m_strPassword = m_strPasswd;
        m_store.Save();
    }
    // A new password overwrites one saved just above. Nothing is stored when m_bStore is off, and
    // the restart message appears only when a new password is saved.
    if (!m_strNewPasswd.isEmpty() && m_store.m_bStore) {
        m_store.m_strPassword = m_strNewPasswd;
        m_store.Save();
        UserPort::instance()->messageBox(QString::fromLatin1(kRestartMessage));
    }
    return true;
}

void ConmonLogonModel::LoadFromSettings()
{
    m_strUserid = text("m_strUserid", QByteArray());
    m_strHostTCP = text("m_strHostTCP", siteDefault("m_strHostTCP"));
    m_strMF2 = text("m_strMF2", siteDefault("m_strMF2"));
    m_strMF3 = text("m_strMF3", siteDefault("m_strMF3"));
    m_strMF4 = text("m_strMF4", siteDefault("m_strMF4"));
    m_strMF5c = text("m_strMF5c", QByteArray());
    m_strBackInTime = text("m_strBackInTime", QByteArray());
    // Logon to the first system is ticked by default; the other systems start unticked.
    m_bMF1b = tick("m_bMF1b", 1);
    m_bMF2 = tick("m_bMF2", 0);
    m_bMF3 = tick("m_bMF3", 0);
    m_bMF4 = tick("m_bMF4", 0);
    m_bMF5 = tick("m_bMF5", 0);
}

ConmonStartRequest ConmonLogonModel::SaveSettingsAndBuildRequest() const
{
    auto flag = [](int v) { return QByteArray(v ? "1" : "0"); };
    Profile::writeMany(kRavelinIni, {
        {kSaveHost, "m_strUserid", m_strUserid},
        {kSaveHost, "m_strHostTCP", m_strHostTCP},
        {kSaveHost, "m_strMF2", m_strMF2},
        {kSaveHost, "m_strMF3", m_strMF3},
        {kSaveHost, "m_strMF4", m_strMF4},
        {kSaveHost, "m_strMF5c", m_strMF5c},
        {kSaveHost, "m_strBackInTime", m_strBackInTime},
        {kSaveHost, "m_bMF1b", flag(m_bMF1b)},
        {kSaveHost, "m_bMF2", flag(m_bMF2)},
        {kSaveHost, "m_bMF3", flag(m_bMF3)},
        {kSaveHost, "m_bMF4", flag(m_bMF4)},
        {kSaveHost, "m_bMF5", flag(m_bMF5)},
    });

    ConmonStartRequest r;
    r.m_strBackInTime = m_strBackInTime;
    // Inverted: a ticked m_bMF1b means the first logon is not skipped.
    r.m_bSkipLogon1 = m_bMF1b ? 0 : 1;
    r.m_bLogonSystem2 = m_bMF2 ? 1 : 0;
    r.m_bLogonSystem3 = m_bMF3 ? 1 : 0;
    r.m_bLogonSystem4 = m_bMF4 ? 1 : 0;
    r.m_bLogonSystem5 = m_bMF5 ? 1 : 0;
    // For example, userid "abcdefg" with password "pw" and new password "np" gives "abcdefg/pw/np"
    // here, and "ABCDE" as the user prefix.
    r.m_strStartArg = m_strUserid + '/' + m_strPasswd;
    if (!m_strNewPasswd.isEmpty())
        r.m_strStartArg += '/' + m_strNewPasswd;
    r.m_iStartMode = 2;
    r.m_strUserPrefix = m_strUserid.left(5).toUpper();
    return r;
}

} // namespace tolvek
