/*
 * Backs the Conmon Logon dialog with plain state. LoadFromSettings fills the fields from
 * ravelin.ini, falling back to TOLVEK.INI site defaults, and OnInitDialog pre-fills the password
 * from the password store. The Set*Text handlers turn typed text into Latin-1 bytes and note any
 * refusal, which OnOK checks before it stores a changed or new password. After acceptance,
 * SaveSettingsAndBuildRequest writes the hosts, ticks and TLS flags back and turns the fields into
 * the start request the application takes over.
 */
#include "ConmonLogonModel.h"

#include "platform/HostSpec.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"
#include "security/LogonText.h"

namespace tolvek {

namespace {
constexpr const char *kRavelinIni = "ravelin.ini";
constexpr const char *kTolvekIni = "TOLVEK.INI";
constexpr const char *kSaveHost = "SaveHost";
constexpr const char *kTlsSection = "Tls";

// Any nonzero stored value reads as ticked, so a stored 2 or -1 gives 1; def is passed to the
// profile read as its default.
int tick(const char *key, int def) { return Profile::getInt(kRavelinIni, kSaveHost, key, def) != 0 ? 1 : 0; }
QByteArray text(const char *key, const QByteArray &def) { return Profile::getString(kRavelinIni, kSaveHost, key, def); }
// With no site default the text is empty, so the host field falls back to empty too.
QByteArray siteDefault(const char *key)
{
    return Profile::getString(kTolvekIni, ConmonLogonModel::kSiteDefaultsSection, key, QByteArray());
}
// The field keeps Latin-1 bytes either way; `refused` says whether they are what was typed.
void takeTyped(const QString &typed, QByteArray &field, bool &refused)
{
    // On refusal the field still gets toLatin1's bytes, where unmappable characters become
    // substitutes; the refusal flag keeps OK from sending them.
    refused = !LogonBytes(typed, field);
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

QList<QByteArray> ConmonLogonModel::backInTimeChoices() { return {"None", "5", "10", "30", "60", "120", "240"}; }

bool ConmonLogonModel::OnInitDialog()
{
    // Reset on each dialog start, so an earlier edit does not count. The store is loaded first
    // because the pre-filled password comes from it.
    m_passwdChanged = 0;
    m_store.LoadSettings();
    m_passwd = m_store.m_password;
    // OK is available without typing when a stored password exists.
    if (!m_passwd.isEmpty())
        m_okEnabled = true;
    m_storeEncrypted = m_store.m_keepPassword ? 1 : 0;
    return true;
}

void ConmonLogonModel::OnChangePasswd()
{
    m_okEnabled = true;
    m_passwdChanged = 1;
}

void ConmonLogonModel::OnSelchangeBackInTime(int index)
{
    const QList<QByteArray> choices = backInTimeChoices();
    // An index outside the list, including -1 for no selection, leaves the previous choice in
    // place.
    if (index >= 0 && index < choices.size())
        m_backInTime = choices.at(index);
}

void ConmonLogonModel::OnStoreEncrypted() { m_store.SetStore(m_storeEncrypted != 0); }

void ConmonLogonModel::SetUseridText(const QString &typed) { takeTyped(typed, m_userid, m_useridNotLatin1); }
void ConmonLogonModel::SetPasswdText(const QString &typed) { takeTyped(typed, m_passwd, m_passwdNotLatin1); }
void ConmonLogonModel::SetNewPasswdText(const QString &typed) { takeTyped(typed, m_newPasswd, m_newPasswdNotLatin1); }

bool ConmonLogonModel::OnOK()
{
    // The first refused field, in the order Userid, Password, New Password, names the message, so
    // one field is reported at a time.
    const char *refused = m_useridNotLatin1 ? "Userid"
            : m_passwdNotLatin1             ? "Password"
            : m_newPasswdNotLatin1          ? "New Password"
                                            : nullptr;
    if (refused) {
        // Checked before anything is stored: a mangled password must not be kept either.
        UserPort::instance()->messageBox(QString::fromLatin1(kNotLatin1Message).arg(QLatin1String(refused)), MbOk,
                                         IconWarning, QString::fromLatin1(kTitle));
        return false;
    }
    // A pre-filled password that was not edited is already stored as it is.
    if (m_passwdChanged && !m_passwd.isEmpty() && m_newPasswd.isEmpty() && m_store.m_keepPassword) {
        m_store.m_password = m_passwd;
        m_store.Save();
    }
    // The branch above needs an empty new password and this one a non-empty one, so at most one of
    // them saves, and only when the store keeps passwords.
    if (!m_newPasswd.isEmpty() && m_store.m_keepPassword) {
        m_store.m_password = m_newPasswd;
        m_store.Save();
        UserPort::instance()->messageBox(QString::fromLatin1(kRestartMessage));
    }
    return true;
}

void ConmonLogonModel::LoadFromSettings()
{
    m_userid = text("m_strUserid", QByteArray());
    m_hostTcp = text("m_strHostTCP", siteDefault("m_strHostTCP"));
    m_mf2Host = text("m_strMF2", siteDefault("m_strMF2"));
    m_mf3Host = text("m_strMF3", siteDefault("m_strMF3"));
    m_mf4Host = text("m_strMF4", siteDefault("m_strMF4"));
    m_mf5cHost = text("m_strMF5c", QByteArray());
    m_backInTime = text("m_strBackInTime", QByteArray());
    m_mf1bOn = tick("m_bMF1b", 1);
    m_mf2On = tick("m_bMF2", 0);
    m_mf3On = tick("m_bMF3", 0);
    m_mf4On = tick("m_bMF4", 0);
    m_mf5On = tick("m_bMF5", 0);
    // TLS ticks come from TOLVEK.INI, indexed like kHostKeys, so m_tls[0] belongs to m_strHostTCP.
    for (int i = 0; i < 5; ++i)
        m_tls[i] = Profile::getInt(kTolvekIni, kTlsSection, kHostKeys[i], 0) != 0;
}

ConmonStartRequest ConmonLogonModel::SaveSettingsAndBuildRequest() const
{
    // Ticks are stored as the texts "1" and "0".
    auto flag = [](int v) { return QByteArray(v ? "1" : "0"); };
    // "tls:" typed into a host field becomes the tick: the editor reads these hosts too.
    const QByteArray *typed[5] = {&m_hostTcp, &m_mf2Host, &m_mf3Host, &m_mf4Host, &m_mf5cHost};
    QByteArray hosts[5];
    bool tls[5];
    // Each host starts from its field and its dialog tick. A host that parses as a TLS spec is
    // rewritten to its display form and has its tick forced on; any other host keeps the tick as
    // it was.
    for (int i = 0; i < 5; ++i) {
        hosts[i] = *typed[i];
        tls[i] = m_tls[i];
        const std::optional<HostSpec> spec = HostSpec::parse(hosts[i]);
        if (spec && spec->tls) {
            hosts[i] = spec->display();
            tls[i] = true;
        }
    }
    // Each file is written in one batch. ravelin.ini gets only the plain host; the TLS marking
    // goes to TOLVEK.INI.
    Profile::writeMany(kRavelinIni,
                       {
                               {kSaveHost, "m_strUserid", m_userid},
                               {kSaveHost, "m_strHostTCP", hosts[0]},
                               {kSaveHost, "m_strMF2", hosts[1]},
                               {kSaveHost, "m_strMF3", hosts[2]},
                               {kSaveHost, "m_strMF4", hosts[3]},
                               {kSaveHost, "m_strMF5c", hosts[4]},
                               {kSaveHost, "m_strBackInTime", m_backInTime},
                               {kSaveHost, "m_bMF1b", flag(m_mf1bOn)},
                               {kSaveHost, "m_bMF2", flag(m_mf2On)},
                               {kSaveHost, "m_bMF3", flag(m_mf3On)},
                               {kSaveHost, "m_bMF4", flag(m_mf4On)},
                               {kSaveHost, "m_bMF5", flag(m_mf5On)},
                       });
    Profile::writeMany(kTolvekIni,
                       {
                               {kTlsSection, kHostKeys[0], flag(tls[0])},
                               {kTlsSection, kHostKeys[1], flag(tls[1])},
                               {kTlsSection, kHostKeys[2], flag(tls[2])},
                               {kTlsSection, kHostKeys[3], flag(tls[3])},
                               {kTlsSection, kHostKeys[4], flag(tls[4])},
                       });

    ConmonStartRequest r;
    r.m_backInTime = m_backInTime;
    // The system 1 tick is inverted into a skip flag: a cleared tick means its logon is skipped.
    r.m_skipLogon1 = m_mf1bOn ? 0 : 1;
    r.m_logonSystem2 = m_mf2On ? 1 : 0;
    r.m_logonSystem3 = m_mf3On ? 1 : 0;
    r.m_logonSystem4 = m_mf4On ? 1 : 0;
    r.m_logonSystem5 = m_mf5On ? 1 : 0;
    // The start argument takes the form the CON switch gives: "u1/pw", or "u1/pw/npw" with a new
    // password, and start mode 2 as that switch sets it.
    r.m_startArg = m_userid + '/' + m_passwd;
    if (!m_newPasswd.isEmpty())
        r.m_startArg += '/' + m_newPasswd;
    r.m_startMode = 2;
    // The first five characters of the user id in upper case, as the ID switch derives the prefix.
    r.m_userPrefix = m_userid.left(5).toUpper();
    return r;
}

} // namespace tolvek
