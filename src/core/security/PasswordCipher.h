#pragma once
// The password cipher shared with the sibling editor: AES-128-ECB over a framed
// message (data, zero fill, a 16-byte length block "cryp" + 11 digits + NUL),
// stored as unpadded Base64. The key is a 16-byte site constant with its first
// n bytes (8 <= n <= 16) replaced by the login name's bytes minus one, so only the
// same login name reads a stored password back.
//
// The site constant is not compiled in: it lives in a key file. Its path is, in
// order, $TOLVEK_KEY_FILE, "m_strKeyFile" in section "Password" of ravelin.ini, or
// "tolvek.key" in the settings folder. Only that last default file is created
// (16 random bytes, mode 0600) when missing, and only when no stored password
// would be lost to it; a configured file must exist, because a freshly made key
// could never read what the editor stored.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace tolvek {

// Error numbers the cipher layer records for CryptErrorText (the values of the
// Windows error and CryptoAPI definitions, which the texts describe).
enum CryptError : quint32 {
    CryptOk = 0,
    CryptErrorInvalidHandle = 6,      // ERROR_INVALID_HANDLE
    CryptErrorInvalidParameter = 87,  // ERROR_INVALID_PARAMETER
    CryptBadUid = 0x80090001u,        // NTE_BAD_UID
    CryptBadHash = 0x80090002u,       // NTE_BAD_HASH
    CryptBadKey = 0x80090003u,        // NTE_BAD_KEY
    CryptBadLen = 0x80090004u,        // NTE_BAD_LEN
    CryptBadData = 0x80090005u,       // NTE_BAD_DATA
    CryptBadAlgId = 0x80090008u,      // NTE_BAD_ALGID
    CryptBadFlags = 0x80090009u,      // NTE_BAD_FLAGS
    CryptBadHashState = 0x8009000Cu,  // NTE_BAD_HASH_STATE
    CryptNoMemory = 0x8009000Eu,      // NTE_NO_MEMORY
    CryptDoubleEncrypt = 0x80090012u, // NTE_DOUBLE_ENCRYPT
    CryptFail = 0x80090020u,          // NTE_FAIL
};

// When InitEncrypt may make a missing default key file. A new key can never read a
// password stored under the old one, so while ravelin.ini holds one the key is made
// only for a caller about to replace that password.
enum class KeyCreation {
    IfNothingStored,
    ReplacingStored,
};

// Builds the session key from the key file and the login name. Runs before every
// store and load; false (with a trace) when the key cannot be prepared.
bool InitEncrypt(KeyCreation creation = KeyCreation::IfNothingStored);

// Frames `length` bytes of `buffer` and encrypts them in place. `bufferSize` must be
// at least P = (ceil(length/16) + 1) * 16; on success outLength is P.
bool EncryptMessage(int length, int bufferSize, unsigned char *buffer, int &outLength);
// Decrypts `length` bytes in place; on success outLength is the length before
// encryption, taken from the length block.
bool DecryptMessage(int length, unsigned char *buffer, int &outLength);

// Frame, encrypt and Base64-encode (no "=" and no line breaks).
bool EncryptString(const QByteArray &plain, QByteArray &out);
// Base64-decode (characters outside the alphabet are skipped), decrypt, cut to length.
bool DecryptString(const QByteArray &base64, QByteArray &out);

// Text for the calling thread's last cipher error, or for a given number.
QByteArray CryptErrorText();
QByteArray CryptErrorText(quint32 code);
quint32 CryptLastError();
void SetCryptLastError(quint32 code);

// The login name the key is built from: the effective user's, unless overridden.
QByteArray CryptUserName();
// Tests: use this name instead of the effective user's; a null array restores it.
void SetCryptUserName(const QByteArray &name);

// The key file in use (see above).
QString CryptKeyFilePath();

// The stored text is read back through a 999-byte buffer, so a longer one could
// never be decrypted again: EncryptString refuses to produce it.
constexpr int kMaxStoredPasswordText = 998;

} // namespace tolvek
