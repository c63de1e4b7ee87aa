#pragma once
// The operator's host password kept encrypted in ravelin.ini, shared with the
// sibling editor: "Password"/"m_bStore" says whether to keep it, and
// "Fennick"/"m_strPassword" holds the Base64 text. The clear password lives only
// in m_password (and the dialog showing it).
#include <QByteArray>

namespace tolvek {

class PasswordStore {
public:
    PasswordStore();
    ~PasswordStore();
    PasswordStore(const PasswordStore &) = delete;
    PasswordStore &operator=(const PasswordStore &) = delete;

    // Reads the store choice and, when storing is on, the password.
    void LoadSettings();
    // Decrypts the stored password without writing anything: m_keepPassword is set
    // only after a successful, non-empty decryption. A value that cannot be read is
    // reported and kept as it is (its key file may come back).
    QByteArray LoadPassword();
    // Writes the choice; switching off erases the stored value at once.
    void SetStore(bool store);
    // Stores m_password encrypted, or erases it when storing is off. A missing
    // default key file is made afresh here, as the stored value is being replaced.
    void Save();
    void StorePassword(const QByteArray &password);

    QByteArray m_iniFile;
    bool m_keepPassword = false;
    QByteArray m_password;

private:
    void writeStoreFlag(bool store);
    void erasePassword();
};

} // namespace tolvek
