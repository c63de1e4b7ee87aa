// The Conmon Logon dialog widget: what it shows and how it drives the model.
#include "ConmonLogonDialog.h"
#include "TestSupport.h"
#include "platform/HostSpec.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"
#include "security/PasswordCipher.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace tolvek;
using M = ConmonLogonModel;

namespace {
const QByteArray kKeyHex = "000102030405060708090a0b0c0d0e0f";
// A missing key reads as "<absent>", so the tests can tell a never-stored password apart from one
// that was stored and then emptied.
QByteArray value() { return Profile::getString("ravelin.ini", "Fennick", "m_strPassword", "<absent>", 999); }
// Returns "<undecryptable>" when cipher setup or decryption fails, so a failing comparison shows a
// readable value instead of an empty one.
QByteArray decrypted(const QByteArray &enc)
{
    QByteArray out;
    if (!InitEncrypt() || !DecryptString(enc, out))
        return "<undecryptable>";
    return out;
}
} // namespace

class TestConmonLogonDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void showsTheModel();
    void okFollowsThePassword();
    void storedPasswordAndStoreBox();
    void okStoresTheNewPassword();
    void backInTimeChoice();
    void tlsBoxesShowAndSaveEachSystem();

private:
    std::unique_ptr<test::CipherSettings> m_fixture;
    test::TempSettings *m_settings = nullptr;
    RecordingUserPort *m_portPtr = nullptr;
};

void TestConmonLogonDialog::init()
{
    // The old fixture is destroyed before the new one is built, so two fixtures never exist at the
    // same time.
    m_fixture.reset();
    m_fixture = std::make_unique<test::CipherSettings>();
    // m_settings and m_portPtr point into the fixture and are valid only until cleanup or the next
    // init resets it.
    m_settings = &m_fixture->settings;
    m_portPtr = &m_fixture->port;
}

void TestConmonLogonDialog::cleanup() { m_fixture.reset(); }

// Each system's TLS box shows the stored tick and OK stores what the boxes say.
void TestConmonLogonDialog::tlsBoxesShowAndSaveEachSystem()
{
    // The Tls section ticks a system by its host key name; here only m_strHostTCP, that is, system
    // 1, is ticked.
    m_settings->write("ravelin.ini", "[SaveHost]\nm_strHostTCP=mf1.example\nm_strMF2=mf2.example\n");
    m_settings->write("tolvek.ini", "[Tls]\nm_strHostTCP=1\n");
    M m;
    m.LoadFromSettings();
    m.m_passwd = "Tiger99";
    m.m_userid = "oper1";
    ConmonLogonDialog d(m);
    // tlsBox counts from 1 while m_tls counts from 0, so box 2 maps to m_tls[1].
    QVERIFY(d.tlsBox(1)->isChecked());
    QVERIFY(!d.tlsBox(2)->isChecked());
    QCOMPARE(d.tlsBox(2)->objectName(), QStringLiteral("tls2"));
    QCOMPARE(qobject_cast<QLineEdit *>(d.control(M::IdHostTCP))->text(), QStringLiteral("mf1.example"));
    d.tlsBox(1)->setChecked(false);
    d.tlsBox(2)->setChecked(true);
    // m_okEnabled is set on the model directly; accept then copies the boxes' ticks into m_tls.
    m.m_okEnabled = true;
    d.accept();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(!m.m_tls[0]);
    QVERIFY(m.m_tls[1]);
    // Saving carries the TLS choice into each saved host: system 2 gains a "tls:" prefix and the
    // unticked system 1 stays plain.
    m.SaveSettingsAndBuildRequest();
    QCOMPARE(HostSpec::savedHost("m_strHostTCP"), QByteArray("mf1.example"));
    QCOMPARE(HostSpec::savedHost("m_strMF2"), QByteArray("tls:mf2.example"));
}

void TestConmonLogonDialog::showsTheModel()
{
    M m;
    m.m_userid = "jsmith";
    m.m_hostTcp = "ALPHA";
    m.m_mf5cHost = "ECHO";
    m.m_mf1bOn = 1;
    m.m_mf3On = 1;
    ConmonLogonDialog d(m);
    QCOMPARE(d.windowTitle(), QStringLiteral("Conmon Logon / Multiple password change"));
    QCOMPARE(qobject_cast<QLineEdit *>(d.control(M::IdUserid))->text(), QStringLiteral("jsmith"));
    QCOMPARE(qobject_cast<QLineEdit *>(d.control(M::IdHostTCP))->text(), QStringLiteral("ALPHA"));
    QCOMPARE(qobject_cast<QLineEdit *>(d.control(M::IdMF5c))->text(), QStringLiteral("ECHO"));
    QCOMPARE(qobject_cast<QLineEdit *>(d.control(M::IdPasswd))->echoMode(), QLineEdit::Password);
    QCOMPARE(qobject_cast<QLineEdit *>(d.control(M::IdNewPasswd))->echoMode(), QLineEdit::Password);
    QCOMPARE(qobject_cast<QLineEdit *>(d.control(M::IdUserid))->echoMode(), QLineEdit::Normal);

    // The system 1 box shows m_mf1bOn but cannot be changed, unlike the system 2 box.
    auto *system1 = qobject_cast<QCheckBox *>(d.control(M::IdMF1b));
    QVERIFY(system1->isChecked());
    QVERIFY(!system1->isEnabled());
    QVERIFY(qobject_cast<QCheckBox *>(d.control(M::IdMF2Check))->isEnabled());
    QVERIFY(qobject_cast<QCheckBox *>(d.control(M::IdMF3Check))->isChecked());
    QCOMPARE(qobject_cast<QCheckBox *>(d.control(M::IdMF5Check))->text(), QStringLiteral("System 5"));
    QCOMPARE(qobject_cast<QCheckBox *>(d.control(M::IdStoreEncrypted))->text(),
             QStringLiteral("Store Encrypted Password"));
    // The store box keeps the object name "c1087", so a lookup by that name reaches the same
    // control.
    QCOMPARE(d.findChild<QWidget *>("c1087"), d.control(M::IdStoreEncrypted));

    bool warningShown = false;
    for (QLabel *l : d.findChildren<QLabel *>())
        warningShown |= l->text() == QString::fromLatin1(M::kWarning);
    QVERIFY(warningShown);
    QVERIFY(d.okButton()->isDefault());
}

void TestConmonLogonDialog::okFollowsThePassword()
{
    M m;
    ConmonLogonDialog d(m);
    d.show();
    // With an empty model password, OK starts disabled.
    QVERIFY(!d.okButton()->isEnabled());
    // Enter does nothing while OK is disabled.
    QTest::keyClick(d.control(M::IdUserid), Qt::Key_Return);
    QVERIFY(d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Rejected));

    QTest::keyClicks(d.control(M::IdPasswd), "Tiger99");
    QVERIFY(d.okButton()->isEnabled());
    // A typed password sets m_passwdChanged to 1; a field filled from the store leaves it at 0.
    QCOMPARE(m.m_passwdChanged, 1);
    QTest::keyClicks(d.control(M::IdUserid), "jsmith");
    QTest::mouseClick(d.okButton(), Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(m.m_userid, QByteArray("jsmith"));
    QCOMPARE(m.m_passwd, QByteArray("Tiger99"));
    // Storing was off: nothing stored, no message.
    QCOMPARE(value(), QByteArray("<absent>"));
    QVERIFY(m_portPtr->messages.isEmpty());
}

void TestConmonLogonDialog::storedPasswordAndStoreBox()
{
    {
        PasswordStore s;
        s.m_keepPassword = true;
        s.m_password = "Stored1";
        s.Save();
    }
    M m;
    ConmonLogonDialog d(m);
    auto *pw = qobject_cast<QLineEdit *>(d.control(M::IdPasswd));
    QCOMPARE(pw->text(), QStringLiteral("Stored1"));
    QVERIFY(d.okButton()->isEnabled());
    QCOMPARE(m.m_passwdChanged, 0); // filling the field is not an edit
    auto *store = qobject_cast<QCheckBox *>(d.control(M::IdStoreEncrypted));
    QVERIFY(store->isChecked());
    // Unticking acts at once, without OK: the stored password is emptied and m_bStore becomes "N".
    // The reject afterwards does not undo this.
    QTest::mouseClick(store, Qt::LeftButton);
    QVERIFY(!store->isChecked());
    QCOMPARE(value(), QByteArray());
    QCOMPARE(Profile::getString("ravelin.ini", "Password", "m_bStore", ""), QByteArray("N"));
    d.reject();
    QCOMPARE(value(), QByteArray());
}

void TestConmonLogonDialog::okStoresTheNewPassword()
{
    M m;
    ConmonLogonDialog d(m);
    // The store box is ticked first, so on accept the new password, not the old one, is encrypted
    // and stored, and the restart message is shown.
    QTest::mouseClick(d.control(M::IdStoreEncrypted), Qt::LeftButton);
    QTest::keyClicks(d.control(M::IdPasswd), "Tiger99");
    QTest::keyClicks(d.control(M::IdNewPasswd), "Lion42");
    d.accept();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(decrypted(value()), QByteArray("Lion42"));
    QCOMPARE(m_portPtr->messages,
             QStringList{"Ravelin will need to be closed down and restarted to pick up the new password"});
    QCOMPARE(m.m_newPasswd, QByteArray("Lion42"));
}

void TestConmonLogonDialog::backInTimeChoice()
{
    M m;
    m.m_backInTime = "17";
    ConmonLogonDialog d(m);
    auto *combo = qobject_cast<QComboBox *>(d.control(M::IdBackInTime));
    QVERIFY(combo->isEditable());
    // The list runs from "None" to "240", and the current text is the model's value as given.
    QCOMPARE(combo->count(), 7);
    QCOMPARE(combo->itemText(0), QStringLiteral("None"));
    QCOMPARE(combo->itemText(6), QStringLiteral("240"));
    QCOMPARE(combo->currentText(), QStringLiteral("17"));
    combo->setCurrentIndex(0);
    // setCurrentIndex alone does not emit activated. Emitting it here acts like a user's choice,
    // which writes the chosen item back into m_backInTime.
    emit combo->activated(0);
    QCOMPARE(m.m_backInTime, QByteArray("None"));
    QCOMPARE(combo->currentText(), QStringLiteral("None"));
    // A typed value is taken as it stands on OK.
    combo->setEditText(QStringLiteral("45"));
    // A typed password lets OK accept; the edit text "45" is then read into the model.
    QTest::keyClicks(d.control(M::IdPasswd), "x");
    d.accept();
    QCOMPARE(m.m_backInTime, QByteArray("45"));
}

QTEST_MAIN(TestConmonLogonDialog)
#include "test_conmonlogondialog.moc"
