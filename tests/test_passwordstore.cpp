// The password store in ravelin.ini: the store choice, loading (which never
// writes), saving, and the four failure messages.
#include "TestSupport.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"
#include "security/PasswordCipher.h"
#include "security/PasswordStore.h"

#include <QFile>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

using namespace tolvek;

namespace {
// The same key as in the cipher tests.
const QByteArray kKeyHex = "000102030405060708090a0b0c0d0e0f";
// Encrypts under the current key file and user name; an empty result marks a failure.
QByteArray storedFor(const QByteArray &password)
{
    QByteArray enc;
    if (!InitEncrypt() || !EncryptString(password, enc))
        return QByteArray();
    return enc;
}
// Reads the store switch; "<absent>" tells a missing key apart from an empty value.
QByteArray flag() { return Profile::getString("ravelin.ini", "Password", "m_bStore", "<absent>"); }
// Read with a 999-byte limit; the cipher refuses passwords whose stored text would be longer than
// that.
QByteArray value() { return Profile::getString("ravelin.ini", "Fennick", "m_strPassword", "<absent>", 999); }
void setFlag(const QByteArray &v) { Profile::writeString("ravelin.ini", "Password", "m_bStore", v); }
void setValue(const QByteArray &v) { Profile::writeString("ravelin.ini", "Fennick", "m_strPassword", v); }
} // namespace

class TestPasswordStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void storeAndLoadBack();
    void emptyPasswordIsNotKept();
    void storeChoiceAsRead_data();
    void storeChoiceAsRead();
    void noStoredValue();
    void undecryptableValueIsKept_data();
    void undecryptableValueIsKept();
    void loadingLeavesTheFileUntouched_data();
    void loadingLeavesTheFileUntouched();
    void keyFailureWhileLoadingKeepsTheValue();
    void failuresWhileStoringWriteNothing();
    void switchingStoringOffErasesAtOnce();
    void missingKeyFileKeepsTheStoredValue_data();
    void missingKeyFileKeepsTheStoredValue();
    void newKeyFileOnlyWhenNothingIsLost();

private:
    // Owns the temporary settings folder and the recording user port for one test.
    std::unique_ptr<test::CipherSettings> m_fixture;
    // Points into m_fixture, so it is valid only between init and cleanup.
    test::TempSettings *m_settings = nullptr;
    // Gathers the messages the store reports; tests compare the whole list, which checks both the
    // text and the count.
    RecordingUserPort *m_portPtr = nullptr;
};

void TestPasswordStore::init()
{
    // The previous fixture is destroyed before the new one is built, so two never exist at once.
    m_fixture.reset();
    m_fixture = std::make_unique<test::CipherSettings>();
    m_settings = &m_fixture->settings;
    m_portPtr = &m_fixture->port;
}

void TestPasswordStore::cleanup()
{
    m_fixture.reset();
    // A test may name the key file through the environment, so the variable is cleared before the
    // next test.
    qunsetenv("TOLVEK_KEY_FILE");
}

void TestPasswordStore::storeAndLoadBack()
{
    {
        PasswordStore s;
        // A new store defaults to ravelin.ini with storing off.
        QCOMPARE(s.m_iniFile, QByteArray("ravelin.ini"));
        QVERIFY(!s.m_keepPassword);
        s.m_keepPassword = true;
        s.m_password = "Tiger99";
        // Save writes the switch and the encrypted value; the store then goes out of scope, so the
        // load below uses a fresh object.
        s.Save();
    }
    QCOMPARE(flag(), QByteArray("Y"));
    const QByteArray enc = value();
    // 7 bytes pad to 16, and the length block brings it to 32 bytes, which are 43 Base64
    // characters without '='.
    QCOMPARE(enc.size(), 43); // one data block and the length block
    // Only the encrypted form is in the file.
    QVERIFY(!m_settings->read("ravelin.ini").contains("Tiger99"));

    PasswordStore s;
    s.LoadSettings();
    QVERIFY(s.m_keepPassword);
    QCOMPARE(s.m_password, QByteArray("Tiger99"));
    QCOMPARE(flag(), QByteArray("Y"));
    QCOMPARE(value(), enc);
    QVERIFY(m_portPtr->messages.isEmpty());
}

void TestPasswordStore::emptyPasswordIsNotKept()
{
    PasswordStore s;
    s.m_keepPassword = true;
    s.Save();
    // An empty password still stores a length block, 22 characters.
    QCOMPARE(value().size(), 22);
    QCOMPARE(flag(), QByteArray("Y"));

    const QByteArray enc = value();
    PasswordStore t;
    t.LoadSettings();
    // A password that decrypts to empty turns keeping off, but only in memory.
    QVERIFY(!t.m_keepPassword);
    QVERIFY(t.m_password.isEmpty());
    // Loading writes nothing, not even the switch.
    QCOMPARE(flag(), QByteArray("Y"));
    QCOMPARE(value(), enc);
    QVERIFY(m_portPtr->messages.isEmpty());
}

void TestPasswordStore::storeChoiceAsRead_data()
{
    QTest::addColumn<QByteArray>("stored"); // "<absent>": no key
    QTest::addColumn<bool>("loads");
    QTest::newRow("absent") << QByteArray("<absent>") << true;
    QTest::newRow("Y") << QByteArray("Y") << true;
    QTest::newRow("N") << QByteArray("N") << false;
    QTest::newRow("No (one character read)") << QByteArray("No") << false;
    // Only an upper-case N as the first character turns loading off; anything else, even an empty
    // value, loads.
    QTest::newRow("lower case n is not N") << QByteArray("n") << true;
    QTest::newRow("empty") << QByteArray("") << true;
}

void TestPasswordStore::storeChoiceAsRead()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, loads);
    // Made under the fixture's key file and user name, which LoadSettings reads with as well.
    const QByteArray enc = storedFor("Tiger99");
    setValue(enc);
    // "<absent>" rows leave the key unwritten instead of storing the word.
    if (stored != "<absent>")
        setFlag(stored);
    const QByteArray before = m_settings->read("ravelin.ini");
    PasswordStore s;
    s.LoadSettings();
    QCOMPARE(s.m_keepPassword, loads);
    QCOMPARE(s.m_password, loads ? QByteArray("Tiger99") : QByteArray());
    // Loading or not, the file stays as it was.
    QCOMPARE(m_settings->read("ravelin.ini"), before);
    QCOMPARE(value(), enc);
}

void TestPasswordStore::noStoredValue()
{
    // With no stored value, loading reports nothing and writes nothing.
    PasswordStore s;
    s.LoadSettings();
    QVERIFY(!s.m_keepPassword);
    QVERIFY(s.m_password.isEmpty());
    QCOMPARE(flag(), QByteArray("<absent>"));
    QVERIFY(m_portPtr->messages.isEmpty());
}

void TestPasswordStore::undecryptableValueIsKept_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("stored");
    QByteArray good;
    {
        // A throwaway folder with kKeyHex as its key, in which the row value is made.
        test::TempSettings scratch;
        scratch.write("tolvek.key", kKeyHex);
        SetCryptUserName("operator");
        // Encrypted for "operator"; the "another user" row tries it under a different name.
        good = storedFor("Tiger99");
    }
    QTest::newRow("another user") << QByteArray("operatrix") << good;
    QTest::newRow("cut short") << QByteArray("operator") << good.left(good.size() - 1);
    QTest::newRow("three bytes") << QByteArray("operator") << QByteArray("AAAA");
    QTest::newRow("nothing in the alphabet") << QByteArray("operator") << QByteArray("!!!!");
    // 22 characters decode to one 16-byte block, so the failure comes from the block's content,
    // not its size.
    QTest::newRow("one block of garbage") << QByteArray("operator") << QByteArray("QUJDREVGR0hJSktMTU5PUA");
    // 998 characters stay within value()'s 999-byte read.
    QTest::newRow("long garbage") << QByteArray("operator") << QByteArray(998, '/');
}

void TestPasswordStore::undecryptableValueIsKept()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, stored);
    setValue(stored);
    setFlag("Y");
    SetCryptUserName(user);
    PasswordStore s;
    s.LoadSettings();
    // Exactly one message, and it is the decrypt text, not the load text used for key failures.
    QCOMPARE(m_portPtr->messages, QStringList{"Failed to decrypt the encrypted password."});
    QVERIFY(!s.m_keepPassword);
    QVERIFY(s.m_password.isEmpty());
    // Reported, not erased: another instance or the right login may still read it.
    QCOMPARE(flag(), QByteArray("Y"));
    QCOMPARE(value(), stored);
}

void TestPasswordStore::loadingLeavesTheFileUntouched_data()
{
    QTest::addColumn<QByteArray>("stored"); // "good": a readable password
    QTest::addColumn<QByteArray>("password");
    QTest::newRow("readable") << QByteArray("good") << QByteArray("Tiger99");
    QTest::newRow("garbage") << QByteArray("QUJDREVGR0hJSktMTU5PUA") << QByteArray();
    QTest::newRow("empty password") << QByteArray("empty") << QByteArray();
}

void TestPasswordStore::loadingLeavesTheFileUntouched()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, password);
    // "good" and "empty" are replaced by freshly encrypted values; other rows are stored as
    // written.
    setValue(stored == "good" ? storedFor("Tiger99") : stored == "empty" ? storedFor("") : stored);
    setFlag("Y");
    const QString path = m_settings->file("ravelin.ini");
    const QByteArray before = m_settings->read("ravelin.ini");
    // Inode and modification time catch a rewrite even when it leaves the content the same.
    struct stat was = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &was), 0);
    QTest::qWait(20); // a rewrite would show in the modification time
    PasswordStore s;
    s.LoadSettings();
    QCOMPARE(s.m_password, password);
    struct stat now = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &now), 0);
    QCOMPARE(m_settings->read("ravelin.ini"), before);
    // The same inode shows the file was not replaced by another one.
    QCOMPARE(now.st_ino, was.st_ino);
    QCOMPARE(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
    QCOMPARE(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
}

void TestPasswordStore::keyFailureWhileLoadingKeepsTheValue()
{
    const QByteArray enc = storedFor("Tiger99");
    setValue(enc);
    m_settings->write("tolvek.key", "not a key");
    PasswordStore s;
    // LoadPassword is called directly; with a bad key file it returns empty and reports the load
    // failure.
    QCOMPARE(s.LoadPassword(), QByteArray());
    QCOMPARE(m_portPtr->messages, QStringList{"Failed to load the encrypted password."});
    QVERIFY(!s.m_keepPassword);
    // The switch was never written, and LoadPassword did not write it.
    QCOMPARE(flag(), QByteArray("<absent>"));
    QCOMPARE(value(), enc);
}

void TestPasswordStore::failuresWhileStoringWriteNothing()
{
    // A previous value that any write would overwrite.
    setValue("previous");
    {
        // Key preparation fails.
        m_settings->write("tolvek.key", "not a key");
        PasswordStore s;
        s.m_keepPassword = true;
        s.m_password = "Tiger99";
        s.Save();
        // A key that cannot be prepared gives the save message and leaves the old value.
        QCOMPARE(m_portPtr->messages, QStringList{"Failed to save the encrypted password."});
        QCOMPARE(value(), QByteArray("previous"));
    }
    m_portPtr->messages.clear();
    m_settings->write("tolvek.key", kKeyHex);
    {
        // Encryption fails: a password too long to be read back.
        PasswordStore s;
        // 721 bytes would need 1003 characters, more than the 999 that can be read back.
        s.StorePassword(QByteArray(721, 'p'));
        QCOMPARE(m_portPtr->messages, QStringList{"Failed to encrypt the password."});
        QCOMPARE(value(), QByteArray("previous"));
    }
}

void TestPasswordStore::switchingStoringOffErasesAtOnce()
{
    setValue(storedFor("Tiger99"));
    setFlag("Y");
    PasswordStore s;
    // SetStore writes the switch at once, and turning storing off also empties the stored value.
    s.SetStore(false);
    QVERIFY(!s.m_keepPassword);
    QCOMPARE(flag(), QByteArray("N"));
    QCOMPARE(value(), QByteArray());

    // Turning storing back on sets the switch but brings no value back.
    s.SetStore(true);
    QVERIFY(s.m_keepPassword);
    QCOMPARE(flag(), QByteArray("Y"));
    QCOMPARE(value(), QByteArray());

    // Saving with storing off erases whatever is there.
    setValue(storedFor("Tiger99"));
    s.m_keepPassword = false;
    s.m_password = "Tiger99";
    // With keeping off, Save empties the value even though a password is held in memory.
    s.Save();
    QCOMPARE(flag(), QByteArray("N"));
    QCOMPARE(value(), QByteArray());
    QVERIFY(m_portPtr->messages.isEmpty());
}

void TestPasswordStore::missingKeyFileKeepsTheStoredValue_data()
{
    QTest::addColumn<QByteArray>("how"); // where the key file is named
    QTest::newRow("default key file") << QByteArray("default");
    QTest::newRow("named by TOLVEK_KEY_FILE") << QByteArray("environment");
    QTest::newRow("named in ravelin.ini") << QByteArray("setting");
}

void TestPasswordStore::missingKeyFileKeepsTheStoredValue()
{
    QFETCH(QByteArray, how);
    const QByteArray enc = storedFor("Tiger99");
    setValue(enc);
    setFlag("Y");
    // The fixture has a key file at the default path; removing it below leaves no key in any of
    // the three cases.
    const QString defaultKey = m_settings->file("tolvek.key");
    QString keyFile = defaultKey;
    // Both named files sit in the settings folder but are never written, so they are missing too.
    if (how == "environment") {
        keyFile = m_settings->file("site.key");
        qputenv("TOLVEK_KEY_FILE", QFile::encodeName(keyFile));
    } else if (how == "setting") {
        keyFile = m_settings->file("shared.key");
        Profile::writeString("ravelin.ini", "Password", "m_strKeyFile", "shared.key");
    }
    QCOMPARE(CryptKeyFilePath(), keyFile);
    QVERIFY(QFile::remove(defaultKey));

    PasswordStore s;
    s.LoadSettings();
    QCOMPARE(m_portPtr->messages, QStringList{"Failed to load the encrypted password."});
    QVERIFY(!s.m_keepPassword);
    QVERIFY(s.m_password.isEmpty());
    QCOMPARE(value(), enc);
    // No fresh key was made in its place: it could never read the stored value.
    QVERIFY(!QFile::exists(keyFile));
    QVERIFY(!QFile::exists(defaultKey));

    // The switch is kept, so a later load tries the value again.
    QCOMPARE(flag(), QByteArray("Y"));
    // Once the key file is back, the stored password reads again.
    m_settings->write(QFileInfo(keyFile).fileName(), kKeyHex);
    PasswordStore again;
    again.LoadSettings();
    QCOMPARE(again.m_password, QByteArray("Tiger99"));
    // The second load added no message.
    QCOMPARE(m_portPtr->messages.size(), 1);
}

void TestPasswordStore::newKeyFileOnlyWhenNothingIsLost()
{
    const QString key = m_settings->file("tolvek.key");
    // Starts with no key file at all.
    QVERIFY(QFile::remove(key));
    // Nothing stored: loading needs no key, storing makes one.
    {
        PasswordStore s;
        s.LoadSettings();
        // With nothing stored, loading does not create a key.
        QVERIFY(!QFile::exists(key));
        s.m_keepPassword = true;
        s.m_password = "Tiger99";
        s.Save();
    }
    // Save made a key file, and its content is not kKeyHex.
    QVERIFY(QFile::exists(key));
    QVERIFY(m_settings->read("tolvek.key") != kKeyHex);
    {
        PasswordStore s;
        s.LoadSettings();
        QCOMPARE(s.m_password, QByteArray("Tiger99"));
    }
    // Storing a new password over one whose key was lost gives up only the old value.
    QVERIFY(QFile::remove(key));
    {
        // With the key gone, Save stores under a newly made key, and only the old, already
        // unreadable value is given up.
        PasswordStore s;
        s.m_keepPassword = true;
        s.m_password = "Lion42";
        s.Save();
    }
    QVERIFY(QFile::exists(key));
    PasswordStore s;
    s.LoadSettings();
    QCOMPARE(s.m_password, QByteArray("Lion42"));
    // None of these steps reported a failure.
    QVERIFY(m_portPtr->messages.isEmpty());
}

QTEST_GUILESS_MAIN(TestPasswordStore)
#include "test_passwordstore.moc"
