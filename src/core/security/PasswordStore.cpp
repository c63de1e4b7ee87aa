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

PasswordStore::PasswordStore() : m_iniFile("ravelin.ini") {}

PasswordStore::~PasswordStore()
{
    // Best effort: do not leave the clear password in freed memory.
    if (!m_password.isEmpty() && m_password.isDetached())
        OPENSSL_cleanse(m_password.data(), size_t(m_password.size()));
}

void PasswordStore::writeStoreFlag(bool store)
{
    Profile::writeString(m_iniFile, kStoreSection, kStoreKey, store ? "Y" : "N");
}

void PasswordStore::erasePassword() { Profile::writeString(m_iniFile, kPasswordSection, kPasswordKey, QByteArray()); }

void PasswordStore::LoadSettings()
{
    const QByteArray flag = Profile::getString(m_iniFile, kStoreSection, kStoreKey, "Y", 2);
    m_keepPassword = flag != "N";
    if (m_keepPassword)
        m_password = LoadPassword();
}

QByteArray PasswordStore::LoadPassword()
{
    // Only reads: other instances may be starting at the same moment, and a value
    // that does not decrypt now may do so once its key file is back.
    m_keepPassword = false;
    const QByteArray enc = Profile::getString(m_iniFile, kPasswordSection, kPasswordKey, QByteArray(), 999);
    if (enc.isEmpty())
        return QByteArray();
    if (!InitEncrypt()) {
        report("Failed to load the encrypted password.");
        return QByteArray();
    }
    QByteArray password;
    if (!DecryptString(enc, password)) {
        report("Failed to decrypt the encrypted password.");
        return QByteArray();
    }
    m_keepPassword = !password.isEmpty();
    return password;
}

void PasswordStore::SetStore(bool store)
{
    if (!store)
        erasePassword();
    writeStoreFlag(store);
    m_keepPassword = store;
}

void PasswordStore::Save()
{
    SetStore(m_keepPassword);
    if (!m_keepPassword) {
        erasePassword();
        return;
    }
    StorePassword(m_password);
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
    Profile::writeString(m_iniFile, kPasswordSection, kPasswordKey, enc);
}

} // namespace tolvek
