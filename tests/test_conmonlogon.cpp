// The Conmon Logon model: OK enabling, storing an edited or new password, the
// store check box, "Go Back in Time", and the settings and start request of the
// CONMON switch.
#include "TestSupport.h"
#include "app/CommandLine.h"
#include "app/Application.h"
#include "app/ConmonLogonModel.h"
#include "platform/HostSpec.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"
#include "security/PasswordCipher.h"

#include <QtTest>

#include <memory>

using namespace tolvek;

namespace {
const QByteArray kKeyHex = "000102030405060708090a0b0c0d0e0f";
// The message OK shows when it stores a new password.
const QString kRestart = "Ravelin will need to be closed down and restarted to pick up the new password";

// Reads the store switch. "<absent>" as the default tells a missing key apart from an "N" that was
// written.
QByteArray flag() { return Profile::getString("ravelin.ini", "Password", "m_bStore", "<absent>"); }
// Reads the stored, encrypted password, or "<absent>" when there is none.
QByteArray value() { return Profile::getString("ravelin.ini", "Fennick", "m_strPassword", "<absent>", 999); }
// Reads a key from the SaveHost section of ravelin.ini.
QByteArray saveHost(const char *key) { return Profile::getString("ravelin.ini", "SaveHost", key, "<absent>"); }
// Decrypts a stored value. It returns "<undecryptable>" when setup or decryption fails, so a
// failing compare shows that marker instead of an empty value.
QByteArray decrypted(const QByteArray &enc)
{
    QByteArray out;
    if (!InitEncrypt() || !DecryptString(enc, out))
        return "<undecryptable>";
    return out;
}
// Stores a password with keeping on, through PasswordStore, before a model is created, so
// OnInitDialog finds it already there.
void storePassword(const QByteArray &password)
{
    PasswordStore s;
    s.m_keepPassword = true;
    s.m_password = password;
    s.Save();
}
} // namespace

// Each slot gets a fresh CipherSettings fixture. m_settings and m_portPtr point into that fixture
// and are valid only from init to cleanup.
class TestConmonLogon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void okNeedsAPassword();
    void storedPasswordPrefillsAndEnablesOk();
    void okStoresOnlyWhatItShould_data();
    void okStoresOnlyWhatItShould();
    void storeBoxTakesEffectAtOnce();
    void backInTimeSelection();
    void fieldsFromSettings();
    void requestAndWriteBack_data();
    void requestAndWriteBack();
    void tlsTicksRoundTrip_data();
    void tlsTicksRoundTrip();
    void logonTextReachesTheHostAsLatin1_data();
    void logonTextReachesTheHostAsLatin1();

private:
    std::unique_ptr<test::CipherSettings> m_fixture;
    test::TempSettings *m_settings = nullptr;
    RecordingUserPort *m_portPtr = nullptr;
};

void TestConmonLogon::init()
{
    // The old fixture is destroyed before the new one is built, so two fixtures are never alive at
    // once.
    m_fixture.reset();
    m_fixture = std::make_unique<test::CipherSettings>();
    m_settings = &m_fixture->settings;
    m_portPtr = &m_fixture->port;
}

void TestConmonLogon::cleanup() { m_fixture.reset(); }

void TestConmonLogon::okNeedsAPassword()
{
    // With nothing stored, OK is off both before and after OnInitDialog, and the box and the
    // changed flag are 0. Typing a character and calling OnChangePasswd turns OK on and sets the
    // changed flag, without any message.
    ConmonLogonModel m;
    QVERIFY(!m.m_okEnabled);
    QVERIFY(m.OnInitDialog());
    QVERIFY(!m.m_okEnabled);
    QVERIFY(m.m_passwd.isEmpty());
    QCOMPARE(m.m_storeEncrypted, 0);
    QCOMPARE(m.m_passwdChanged, 0);
    m.m_passwd = "T";
    m.OnChangePasswd();
    QVERIFY(m.m_okEnabled);
    QCOMPARE(m.m_passwdChanged, 1);
    QVERIFY(m_portPtr->messages.isEmpty());
}

void TestConmonLogon::storedPasswordPrefillsAndEnablesOk()
{
    // OnInitDialog loads the stored password into the field. That alone turns OK on and ticks the
    // box, but it does not count as a change.
    storePassword("Stored1");
    ConmonLogonModel m;
    m.OnInitDialog();
    QCOMPARE(m.m_passwd, QByteArray("Stored1"));
    QVERIFY(m.m_okEnabled);
    QCOMPARE(m.m_storeEncrypted, 1);
    QCOMPARE(m.m_passwdChanged, 0);
    QVERIFY(m.m_store.m_keepPassword);
}

void TestConmonLogon::okStoresOnlyWhatItShould_data()
{
    QTest::addColumn<QByteArray>("prefill"); // stored before the dialog opens
    QTest::addColumn<QByteArray>("typed");   // null: the field is not edited
    QTest::addColumn<QByteArray>("newPassword");
    QTest::addColumn<bool>("storeOn");        // the box as the user leaves it
    QTest::addColumn<QByteArray>("expected"); // "<untouched>": nothing stored
    QTest::addColumn<bool>("restartMessage");

    // none is a null QByteArray. In typed it means the field is never edited, while "edited to
    // empty" uses an empty but non-null value, so OnChangePasswd runs with an empty field. Across
    // the rows, OK stores only with the box on and a typed or new password; a new password wins
    // over a typed one; and only a stored new password brings the restart message.
    const QByteArray none;
    QTest::newRow("typed, storing on") << none << QByteArray("Tiger99") << none << true << QByteArray("Tiger99")
                                       << false;
    QTest::newRow("typed, storing off") << none << QByteArray("Tiger99") << none << false << QByteArray("<untouched>")
                                        << false;
    QTest::newRow("typed and new, storing on")
            << none << QByteArray("Tiger99") << QByteArray("Lion42") << true << QByteArray("Lion42") << true;
    QTest::newRow("typed and new, storing off")
            << none << QByteArray("Tiger99") << QByteArray("Lion42") << false << QByteArray("<untouched>") << false;
    QTest::newRow("pre-filled, not edited")
            << QByteArray("Stored1") << QByteArray() << none << true << QByteArray("<untouched>") << false;
    QTest::newRow("pre-filled, edited") << QByteArray("Stored1") << QByteArray("Tiger99") << none << true
                                        << QByteArray("Tiger99") << false;
    QTest::newRow("pre-filled, new password")
            << QByteArray("Stored1") << QByteArray() << QByteArray("Lion42") << true << QByteArray("Lion42") << true;
    QTest::newRow("pre-filled, new password, storing off")
            << QByteArray("Stored1") << QByteArray() << QByteArray("Lion42") << false << QByteArray("<untouched>")
            << false;
    // Typing and then emptying the field again stores nothing.
    QTest::newRow("edited to empty") << QByteArray("Stored1") << QByteArray("") << none << true
                                     << QByteArray("<untouched>") << false;
}

void TestConmonLogon::okStoresOnlyWhatItShould()
{
    QFETCH(QByteArray, prefill);
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, newPassword);
    QFETCH(bool, storeOn);
    QFETCH(QByteArray, expected);
    QFETCH(bool, restartMessage);

    // Rows without a prefill store nothing beforehand, so their box starts at 0; rows with a
    // prefill start ticked.
    if (!prefill.isEmpty())
        storePassword(prefill);
    ConmonLogonModel m;
    m.OnInitDialog();
    if (!typed.isNull()) {
        m.m_passwd = typed;
        m.OnChangePasswd();
    }
    m.m_newPasswd = newPassword;
    // OnStoreEncrypted runs only when the box really changes, as a click would. Unticking erases a
    // stored value at once (see storeBoxTakesEffectAtOnce), so the marker below is written after
    // the toggle, and only OnOK can replace it.
    if (bool(m.m_storeEncrypted) != storeOn) {
        m.m_storeEncrypted = storeOn;
        m.OnStoreEncrypted();
    }
    // Anything OK stores replaces this marker.
    Profile::writeString("ravelin.ini", "Fennick", "m_strPassword", "marker");
    QVERIFY(m.OnOK());
    if (expected == "<untouched>")
        QCOMPARE(value(), QByteArray("marker"));
    else
        QCOMPARE(decrypted(value()), expected);
    // Example flag results: with the box left on, the flag is Y; turned off over a prefill, the
    // toggle wrote N; off with no prefill, nothing ever wrote the flag, so it reads "<absent>".
    QCOMPARE(m_portPtr->messages, restartMessage ? QStringList{kRestart} : QStringList{});
    // Loading writes nothing: with nothing stored, an unchanged "off" leaves no switch on disk.
    QCOMPARE(flag(), storeOn ? QByteArray("Y") : prefill.isEmpty() ? QByteArray("<absent>") : QByteArray("N"));
    // The clear passwords are never in the settings file.
    const QByteArray file = m_settings->read("ravelin.ini");
    QVERIFY(!file.contains("Tiger99") && !file.contains("Lion42") && !file.contains("Stored1"));
}

void TestConmonLogon::storeBoxTakesEffectAtOnce()
{
    // Unticking writes N and empties the stored value at once, without OnOK. value() reads empty
    // rather than "<absent>", so the key stays with no value. Ticking again writes Y but does not
    // bring the password back.
    storePassword("Stored1");
    ConmonLogonModel m;
    m.OnInitDialog();
    m.m_storeEncrypted = 0;
    m.OnStoreEncrypted();
    // Erased before (and whether or not) the dialog is confirmed.
    QCOMPARE(value(), QByteArray());
    QCOMPARE(flag(), QByteArray("N"));
    // The field keeps what was loaded.
    QCOMPARE(m.m_passwd, QByteArray("Stored1"));
    m.m_storeEncrypted = 1;
    m.OnStoreEncrypted();
    QCOMPARE(flag(), QByteArray("Y"));
    QCOMPARE(value(), QByteArray());
}

void TestConmonLogon::backInTimeSelection()
{
    ConmonLogonModel m;
    // The index selects from these choices. -1 keeps the typed text, 0 gives None, 6 gives 240,
    // and 7, past the end, keeps the previous value.
    QCOMPARE(ConmonLogonModel::backInTimeChoices(), (QList<QByteArray>{"None", "5", "10", "30", "60", "120", "240"}));
    m.m_backInTime = "typed";
    m.OnSelchangeBackInTime(-1);
    QCOMPARE(m.m_backInTime, QByteArray("typed"));
    m.OnSelchangeBackInTime(0);
    QCOMPARE(m.m_backInTime, QByteArray("None"));
    m.OnSelchangeBackInTime(6);
    QCOMPARE(m.m_backInTime, QByteArray("240"));
    m.OnSelchangeBackInTime(7);
    QCOMPARE(m.m_backInTime, QByteArray("240"));
}

void TestConmonLogon::fieldsFromSettings()
{
    {
        // With empty settings every host and the userid are empty. System 1 is ticked by default
        // and systems 2 to 5 are not.
        ConmonLogonModel m;
        m.LoadFromSettings();
        QVERIFY(m.m_userid.isEmpty() && m.m_hostTcp.isEmpty() && m.m_mf2Host.isEmpty());
        QVERIFY(m.m_mf3Host.isEmpty() && m.m_mf4Host.isEmpty() && m.m_mf5cHost.isEmpty());
        QVERIFY(m.m_backInTime.isEmpty());
        QCOMPARE(m.m_mf1bOn, 1);
        QCOMPARE(m.m_mf2On + m.m_mf3On + m.m_mf4On + m.m_mf5On, 0);
        // The password is never taken from these settings.
        QVERIFY(m.m_passwd.isEmpty());
    }
    // Site defaults for the first four hosts; SaveHost wins where it has a value.
    Profile::writeMany("TOLVEK.INI",
                       {{"ConmonDefaults", "m_strHostTCP", "ALPHA"},
                        {"ConmonDefaults", "m_strMF2", "BRAVO"},
                        {"ConmonDefaults", "m_strMF3", "CHARLIE"},
                        {"ConmonDefaults", "m_strMF4", "DELTA"},
                        {"ConmonDefaults", "m_strMF5c", "ignored"}});
    // SaveHost overrides the ConmonDefaults host where it has a value: MF3 becomes ECHO instead of
    // CHARLIE. The m_strMF5c default is not used, so system 5 stays empty. m_bMF5 set to 7 loads
    // as 1, and the absent m_bMF2 loads as 0.
    Profile::writeMany("ravelin.ini",
                       {{"SaveHost", "m_strUserid", "jsmith"},
                        {"SaveHost", "m_strMF3", "ECHO"},
                        {"SaveHost", "m_strBackInTime", "30"},
                        {"SaveHost", "m_bMF1b", "0"},
                        {"SaveHost", "m_bMF3", "1"},
                        {"SaveHost", "m_bMF5", "7"}});
    ConmonLogonModel m;
    m.LoadFromSettings();
    QCOMPARE(m.m_userid, QByteArray("jsmith"));
    QCOMPARE(m.m_hostTcp, QByteArray("ALPHA"));
    QCOMPARE(m.m_mf2Host, QByteArray("BRAVO"));
    QCOMPARE(m.m_mf3Host, QByteArray("ECHO"));
    QCOMPARE(m.m_mf4Host, QByteArray("DELTA"));
    QCOMPARE(m.m_mf5cHost, QByteArray());
    QCOMPARE(m.m_backInTime, QByteArray("30"));
    QCOMPARE(m.m_mf1bOn, 0);
    QCOMPARE(m.m_mf2On, 0);
    QCOMPARE(m.m_mf3On, 1);
    QCOMPARE(m.m_mf5On, 1);
}

void TestConmonLogon::requestAndWriteBack_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("newPassword");
    QTest::addColumn<QList<int>>("ticks"); // systems 1..5
    QTest::addColumn<QByteArray>("startArg");
    QTest::addColumn<QByteArray>("prefix");
    // startArg is user/password, with /new added when a new password is given. The prefix is the
    // user upper-cased and cut to five characters: jsmith gives JSMIT and operator1 gives OPERA,
    // while ab is shorter and stays whole as AB.
    QTest::newRow("system 1 only") << QByteArray("jsmith") << QByteArray() << QList<int>{1, 0, 0, 0, 0}
                                   << QByteArray("jsmith/Tiger99") << QByteArray("JSMIT");
    QTest::newRow("new password, systems 2 and 5, not 1")
            << QByteArray("ab") << QByteArray("Lion42") << QList<int>{0, 1, 0, 0, 1} << QByteArray("ab/Tiger99/Lion42")
            << QByteArray("AB");
    QTest::newRow("all systems") << QByteArray("operator1") << QByteArray() << QList<int>{1, 1, 1, 1, 1}
                                 << QByteArray("operator1/Tiger99") << QByteArray("OPERA");
}

void TestConmonLogon::requestAndWriteBack()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, newPassword);
    QFETCH(QList<int>, ticks);
    QFETCH(QByteArray, startArg);
    QFETCH(QByteArray, prefix);

    // The fields are set directly, without OnInitDialog. SaveSettingsAndBuildRequest both writes
    // SaveHost and returns the start request.
    ConmonLogonModel m;
    m.m_userid = user;
    m.m_passwd = "Tiger99";
    m.m_newPasswd = newPassword;
    m.m_hostTcp = "H1";
    m.m_mf2Host = "H2";
    m.m_mf3Host = "H3";
    m.m_mf4Host = "H4";
    m.m_mf5cHost = "H5";
    m.m_backInTime = "None";
    m.m_mf1bOn = ticks[0];
    m.m_mf2On = ticks[1];
    m.m_mf3On = ticks[2];
    m.m_mf4On = ticks[3];
    m.m_mf5On = ticks[4];
    const ConmonStartRequest r = m.SaveSettingsAndBuildRequest();

    QCOMPARE(r.m_backInTime, QByteArray("None"));
    // System 1 is inverted: m_skipLogon1 is 1 when its box is off. Systems 2 to 5 are copied as
    // they are, and the start mode is 2 in every row.
    QCOMPARE(r.m_skipLogon1, ticks[0] ? 0 : 1);
    QCOMPARE(r.m_logonSystem2, ticks[1]);
    QCOMPARE(r.m_logonSystem3, ticks[2]);
    QCOMPARE(r.m_logonSystem4, ticks[3]);
    QCOMPARE(r.m_logonSystem5, ticks[4]);
    QCOMPARE(r.m_startArg, startArg);
    QCOMPARE(r.m_startMode, 2);
    QCOMPARE(r.m_userPrefix, prefix);

    QCOMPARE(saveHost("m_strUserid"), user);
    QCOMPARE(saveHost("m_strHostTCP"), QByteArray("H1"));
    QCOMPARE(saveHost("m_strMF2"), QByteArray("H2"));
    QCOMPARE(saveHost("m_strMF3"), QByteArray("H3"));
    QCOMPARE(saveHost("m_strMF4"), QByteArray("H4"));
    QCOMPARE(saveHost("m_strMF5c"), QByteArray("H5"));
    QCOMPARE(saveHost("m_strBackInTime"), QByteArray("None"));
    // Each box is written as "1" or "0" under its own SaveHost key.
    const char *tickKeys[5] = {"m_bMF1b", "m_bMF2", "m_bMF3", "m_bMF4", "m_bMF5"};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(saveHost(tickKeys[i]), QByteArray(ticks[i] ? "1" : "0"));
    // The passwords reach m_startArg but never the settings file.
    const QByteArray file = m_settings->read("ravelin.ini");
    QVERIFY(!file.contains("Tiger99") && !file.contains("Lion42"));

    // What was written is what the next start offers.
    ConmonLogonModel next;
    next.LoadFromSettings();
    QCOMPARE(next.m_userid, user);
    QCOMPARE(next.m_mf5cHost, QByteArray("H5"));
    QCOMPARE(next.m_mf1bOn, ticks[0]);
    QCOMPARE(next.m_mf5On, ticks[4]);
}

void TestConmonLogon::tlsTicksRoundTrip_data()
{
    QTest::addColumn<QByteArrayList>("typed");  // the five host fields as typed
    QTest::addColumn<QList<int>>("boxes");      // the five TLS boxes
    QTest::addColumn<QByteArrayList>("stored"); // ravelin.ini: plain hosts only
    QTest::addColumn<QByteArrayList>("hosts");  // what each system connects to
    QTest::newRow("boxes") << QByteArrayList{"mf1.example", "H2", "10.1.1.3:2992", "H4", "H5"}
                           << QList<int>{1, 0, 1, 0, 0}
                           << QByteArrayList{"mf1.example", "H2", "10.1.1.3:2992", "H4", "H5"}
                           << QByteArrayList{"tls:mf1.example", "H2", "tls:10.1.1.3:2992", "H4", "H5"};
    // A typed tls: prefix counts in either case, as tls: or TLS:. It is stripped from the stored
    // host and ticks the box. The host connected to always gets the lower-case tls: prefix.
    QTest::newRow("typed tls: counts as the box")
            << QByteArrayList{"H1", "tls:mf2.example", "H3", "H4", "TLS:mf5.example:993"} << QList<int>{0, 0, 0, 0, 0}
            << QByteArrayList{"H1", "mf2.example", "H3", "H4", "mf5.example:993"}
            << QByteArrayList{"H1", "tls:mf2.example", "H3", "H4", "tls:mf5.example:993"};
    QTest::newRow("none") << QByteArrayList{"H1", "H2", "H3", "H4", "H5"} << QList<int>{0, 0, 0, 0, 0}
                          << QByteArrayList{"H1", "H2", "H3", "H4", "H5"}
                          << QByteArrayList{"H1", "H2", "H3", "H4", "H5"};
}

// The TLS box of each system is kept apart from ravelin.ini (the editor reads the hosts
// there) and comes back on the next start; the systems connect through it.
void TestConmonLogon::tlsTicksRoundTrip()
{
    QFETCH(QByteArrayList, typed);
    QFETCH(QList<int>, boxes);
    QFETCH(QByteArrayList, stored);
    QFETCH(QByteArrayList, hosts);
    // A tick left over from an earlier run is cleared when the box is off.
    m_settings->write("tolvek.ini", "[Tls]\nm_strMF4=1\n");

    // The Tls tick for MF4 written above is off in every row, so a correct save must clear it:
    // next.m_tls[3] is false and the saved host reads plain H4.
    ConmonLogonModel m;
    m.m_userid = "oper1";
    m.m_passwd = "Tiger99";
    // The fields are in system order 1 to 5, the same order as m_tls and kHostKeys.
    QByteArray *fields[5] = {&m.m_hostTcp, &m.m_mf2Host, &m.m_mf3Host, &m.m_mf4Host, &m.m_mf5cHost};
    for (int i = 0; i < 5; ++i) {
        *fields[i] = typed[i];
        m.m_tls[i] = boxes[i] != 0;
    }
    m.SaveSettingsAndBuildRequest();

    ConmonLogonModel next;
    next.LoadFromSettings();
    QByteArray *loaded[5] = {&next.m_hostTcp, &next.m_mf2Host, &next.m_mf3Host, &next.m_mf4Host, &next.m_mf5cHost};
    for (int i = 0; i < 5; ++i) {
        const char *key = ConmonLogonModel::kHostKeys[i];
        QCOMPARE(saveHost(key), stored[i]);
        QCOMPARE(*loaded[i], stored[i]);
        // m_tls is ticked exactly when the connected host carries tls:. HostSpec::savedHost
        // returns the plain stored host with that prefix put back.
        QCOMPARE(next.m_tls[i], hosts[i].startsWith("tls:"));
        QCOMPARE(HostSpec::savedHost(key), hosts[i]);
    }
    // No tls: prefix ever lands in ravelin.ini.
    QVERIFY(!m_settings->read("ravelin.ini").contains("tls:"));
}

void TestConmonLogon::logonTextReachesTheHostAsLatin1_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("refusedField"); // empty: accepted
    QTest::addColumn<QByteArray>("startArg");  // the bytes the host gets

    // Latin-1 characters are accepted and sent as single bytes, for example U+00E4 becomes 0xE4.
    // Any character outside Latin-1 is refused, and refusedField names the dialog field that is
    // reported.
    QTest::newRow("umlauts") << "jsmith" << QStringLiteral("p\u00e4ssw\u00f6rd") << QString() << QString()
                             << QByteArray("jsmith/p\xe4ssw\xf6rd");
    QTest::newRow("new password at the top of Latin-1")
            << "jsmith"
            << "Tiger99" << QStringLiteral("n\u00ff\u00e9") << QString() << QByteArray("jsmith/Tiger99/n\xff\xe9");
    QTest::newRow("Chinese password") << "jsmith" << QStringLiteral("\u5bc6\u7801") << QString() << "Password"
                                      << QByteArray();
    QTest::newRow("euro sign in the new password")
            << "jsmith"
            << "Tiger99" << QStringLiteral("neu\u20ac") << "New Password" << QByteArray();
    QTest::newRow("Greek letter in the user id")
            << QStringLiteral("\u03a9mega") << "Tiger99" << QString() << "Userid" << QByteArray();
}

void TestConmonLogon::logonTextReachesTheHostAsLatin1()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, newPassword);
    QFETCH(QString, refusedField);
    QFETCH(QByteArray, startArg);

    // Typed in the dialog, with storing on.
    ConmonLogonModel m;
    // Storing is turned on, so an accepted OK replaces the marker written below.
    m.OnInitDialog();
    m.m_storeEncrypted = 1;
    m.OnStoreEncrypted();
    // The QString setters take the text as typed. OnChangePasswd marks the password edited so that
    // OK stores it.
    m.SetUseridText(user);
    m.SetPasswdText(password);
    m.OnChangePasswd();
    m.SetNewPasswdText(newPassword);
    Profile::writeString("ravelin.ini", "Fennick", "m_strPassword", "marker");
    const bool accepted = m.OnOK();

    // Given with the CON switch.
    Application app;
    // The same text is also given as the switch CON followed by user/password, plus /new when
    // there is one.
    CommandLine info(app);
    QString arg = "CON" + user + '/' + password;
    if (!newPassword.isEmpty())
        arg += '/' + newPassword;
    info.ParseCommandLine({arg});

    // Accepted: the dialog and the command line produce the same bytes and start mode 2, and the
    // password was stored.
    if (refusedField.isEmpty()) {
        QVERIFY(accepted);
        QCOMPARE(m.SaveSettingsAndBuildRequest().m_startArg, startArg);
        QCOMPARE(app.m_startArg, startArg);
        QCOMPARE(app.m_startMode, 2);
        QVERIFY(value() != "marker");
        return;
    }
    // The dialog stays open and nothing is stored; the switch logs on to nothing.
    QVERIFY(!accepted);
    // Refused: the marker is still there and the command line sets no start. The model's message
    // names the field through %1, followed by the command line's own message.
    QCOMPARE(value(), QByteArray("marker"));
    QVERIFY(app.m_startArg.isEmpty());
    QCOMPARE(app.m_startMode, 0);
    QCOMPARE(m_portPtr->messages,
             (QStringList{QString::fromLatin1(ConmonLogonModel::kNotLatin1Message).arg(refusedField),
                          QString::fromLatin1(CommandLine::kNotLatin1Message)}));
    // Typed again in Latin-1, OK goes through.
    m.SetUseridText("jsmith");
    // The same model accepts once every field is Latin-1. A null QString clears the new password,
    // so the stored value decrypts to Tiger99.
    m.SetPasswdText("Tiger99");
    m.SetNewPasswdText(QString());
    QVERIFY(m.OnOK());
    QCOMPARE(decrypted(value()), QByteArray("Tiger99"));
}

QTEST_GUILESS_MAIN(TestConmonLogon)
#include "test_conmonlogon.moc"
