#include "PasswordStore.h"

#include "security/PasswordCipher.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"

#include <openssl/crypto.h>

namespace tolvek {

namespace {
constexpr const char *kStoreSection = "Password";
constexpr const char *kStoreKey = "m_bStore";
constexpr const char *kPasswordSection = "Fennick";
constexpr const char *kPasswordKey = "m_strPassword";

void report(const char *text) { UserPort::instance()->messageBox(QString::fromLatin1(text)); }
} // namespace

PasswordStore::PasswordStore() : m_strIniFile("ravelin.ini") {}

PasswordStore::~PasswordStore()
{
    // Best effort: do not leave the clear password in freed memory.
    if (!m_strPassword.isEmpty() && m_strPassword.isDetached())
        OPENSSL_cleanse(m_strPassword.data(), size_t(m_strPassword.size()));
}

void PasswordStore::writeStoreFlag(bool store)
{
    Profile::writeString(m_strIniFile, kStoreSection, kStoreKey, store ? "Y" : "N");
}

void PasswordStore::erasePassword()
{
    Profile::writeString(m_strIniFile, kPasswordSection, kPasswordKey, QByteArray());
}

void PasswordStore::LoadSettings()
{
    const QByteArray flag = Profile::getString(m_strIniFile, kStoreSection, kStoreKey, "Y", 2);
    m_bStore = flag != "N";
    if (m_bStore)
        m_strPassword = LoadPassword();
}

QByteArray PasswordStore::LoadPassword()
{
    writeStoreFlag(false);
    m_bStore = false;
    const QByteArray enc = Profile::getString(m_strIniFile, kPasswordSection, kPasswordKey, QByteArray(), 999);
    if (enc.isEmpty())
        return QByteArray();
    if (!InitEncrypt()) {
        report("Failed to load the encrypted password.");
        return QByteArray();
    }
    erasePassword();
    QByteArray password;
    if (!DecryptString(enc, password)) {
        report("Failed to decrypt the encrypted password.");
        return QByteArray();
    }
    if (!password.isEmpty()) {
        Profile::writeString(m_strIniFile, kPasswordSection, kPasswordKey, enc);
        writeStoreFlag(true);
        m_bStore = true;
    }
    return password;
}

void PasswordStore::SetStore(bool store)
{
    if (!store)
        erasePassword();
    writeStoreFlag(store);
    m_bStore = store;
}

void PasswordStore::Save()
{
    SetStore(m_bStore);
    if (!m_bStore) {
        erasePassword();
        return;
    }
    StorePassword(m_strPassword);
}

void PasswordStore::StorePassword(const QByteArray &password)
{
    // What is stored now is replaced below, so a lost key may be made afresh.
    if (!InitEncrypt(KeyCreation::ReplacingStored)) {
        report("Failed to save the encrypted password.");
        return;
    }
    QByteArray enc;
    if (!EncryptString(password, enc)) {
        report("Failed to encrypt the password.");
        return;
    }
    Profile::writeString(m_strIniFile, kPasswordSection, kPasswordKey, enc);
}

} // namespace tolvek
