/*
 * Prepares a process-wide AES-128 session key and uses it to encrypt and decrypt length-framed
 * messages in place, or as Base64 text. InitEncrypt reads the site constant from the key file,
 * making the default file when allowed. It then overlays the login name and installs the result
 * under g_cryptLock. EncryptMessage and DecryptMessage refuse with CryptBadKey until that has
 * succeeded once. EncryptString and DecryptString size the buffers and add the Base64 layer.
 * Failures record a code in a per-thread last error that CryptErrorText turns into text.
 */
#include "PasswordCipher.h"

#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvek {

namespace {

// AES block and key length in bytes, and the size of the length block ending each message.
constexpr int kBlock = 16;
constexpr const char *kDefaultKeyFile = "tolvek.key";

// One lock for the process-wide session key; encryption and decryption use it.
std::mutex g_cryptLock;
// Written only by InitEncrypt after the cipher accepts the key; read by transform, both under
// g_cryptLock.
std::array<unsigned char, kBlock> g_sessionKey{};
// Never reset here: after one successful InitEncrypt, a later failed one leaves the previous key
// in use.
bool g_keyReady = false;

std::mutex g_nameLock;
// A null array means no override; a non-null empty one is returned as it is, and InitEncrypt then
// fails with CryptBadUid.
QByteArray g_userNameOverride;

// Per thread; only InitEncrypt resets it, so a success elsewhere leaves an older code in place.
thread_local quint32 g_lastError = CryptOk;

void fail(quint32 code) { g_lastError = code; }

// "*ERROR* <where> ..., status: %#x. Error detail: %s\n"
void traceStatus(const char *format, const char *step)
{
    if (!traceEnabled())
        return;
    char buf[512];
    const QByteArray detail = CryptErrorText(g_lastError);
    if (step)
        std::snprintf(buf, sizeof buf, format, step, g_lastError, detail.constData());
    else
        std::snprintf(buf, sizeof buf, format, g_lastError, detail.constData());
    trace(QByteArray(buf));
}

void traceInit(const char *step)
{
    traceStatus("*ERROR* InitEncrypt error calling %s, status: %#x. Error detail: %s\n", step);
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// An AES-128-ECB context without padding, so the cipher adds no bytes of its own.
CtxPtr makeContext(const unsigned char *key, bool encrypt)
{
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        fail(CryptNoMemory);
        return nullptr;
    }
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0) != 1
        || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
        fail(CryptFail);
        return nullptr;
    }
    return ctx;
}

// Runs the P bytes through the cipher in place (caller holds the lock).
bool transform(unsigned char *buffer, int length, bool encrypt)
{
    CtxPtr ctx = makeContext(g_sessionKey.data(), encrypt);
    if (!ctx)
        return false;
    // EVP_CipherUpdate may write up to one block more than its input; the result replaces the
    // input only on success.
    std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[size_t(length) + kBlock]);
    if (!out) {
        fail(CryptNoMemory);
        return false;
    }
    int n = 0;
    // With padding off and whole blocks, every byte comes out in this one call; any other count
    // fails.
    const bool ok = EVP_CipherUpdate(ctx.get(), out.get(), &n, buffer, length) == 1 && n == length;
    if (ok)
        std::memcpy(buffer, out.get(), size_t(length));
    OPENSSL_cleanse(out.get(), size_t(length) + kBlock);
    if (!ok)
        fail(CryptFail);
    return ok;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The key file holds the 16 bytes either raw or as 32 hexadecimal digits.
bool parseKeyFile(QByteArray data, std::array<unsigned char, kBlock> &key)
{
    bool ok = false;
    // Exactly 16 bytes are taken raw without trimming; any other size must trim to 32 digits, each
    // pair giving one byte, for example "3f" as 3 * 16 + 15 = 63.
    if (data.size() == kBlock) {
        std::memcpy(key.data(), data.constData(), kBlock);
        ok = true;
    } else {
        const QByteArray t = data.trimmed();
        if (t.size() == 2 * kBlock) {
            ok = true;
            for (int i = 0; i < kBlock && ok; ++i) {
                const int hi = hexValue(t[2 * i]), lo = hexValue(t[2 * i + 1]);
                ok = hi >= 0 && lo >= 0;
                if (ok)
                    key[size_t(i)] = static_cast<unsigned char>(hi * 16 + lo);
            }
        }
    }
    OPENSSL_cleanse(data.data(), size_t(data.size()));
    return ok;
}

// Makes the default key file with fresh random bytes. Written to a private temporary
// file first and linked into place, so a concurrent start never sees half a key and
// the first writer wins.
bool createKeyFile(const QString &path)
{
    unsigned char raw[kBlock];
    if (RAND_bytes(raw, kBlock) != 1) {
        fail(CryptFail);
        return false;
    }
    static const char digits[] = "0123456789abcdef";
    char text[2 * kBlock + 1];
    // Each byte becomes two lowercase digits, high half first (0xa7 gives "a7"); with the newline
    // that is 33 bytes, read back through the trimmed 32-digit path.
    for (int i = 0; i < kBlock; ++i) {
        text[2 * i] = digits[raw[i] >> 4];
        text[2 * i + 1] = digits[raw[i] & 15];
    }
    text[2 * kBlock] = '\n';
    OPENSSL_cleanse(raw, sizeof raw);

    QByteArray tmpl = QFile::encodeName(path) + ".XXXXXX";
    // mkstemp replaces the six X's with a unique name and creates that file exclusively.
    const int fd = mkstemp(tmpl.data());
    bool ok = fd >= 0;
    if (ok) {
        ok = fchmod(fd, S_IRUSR | S_IWUSR) == 0 && write(fd, text, sizeof text) == ssize_t(sizeof text)
                && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        // link never replaces an existing file, which is what lets the first writer win.
        if (ok && link(tmpl.constData(), QFile::encodeName(path).constData()) != 0)
            ok = errno == EEXIST; // someone else made it first: use theirs
        // After a successful link the key stays under its final name; otherwise only the temporary
        // file goes.
        unlink(tmpl.constData());
    }
    OPENSSL_cleanse(text, sizeof text);
    if (!ok)
        fail(CryptFail);
    else
        trace("InitEncrypt created the key file " + QFile::encodeName(path) + "\n");
    return ok;
}

// The value PasswordStore keeps in ravelin.ini: a new key would make it unreadable.
bool passwordStored()
{
    // Same 999-byte limit PasswordStore reads with; a value of only whitespace counts as nothing
    // stored.
    return !Profile::getString("ravelin.ini", "Fennick", "m_strPassword", QByteArray(), 999).trimmed().isEmpty();
}

bool loadKeyConstant(std::array<unsigned char, kBlock> &key, KeyCreation creation)
{
    const QString path = CryptKeyFilePath();
    // Also true when m_strKeyFile names that same path; only then may a missing file be created.
    const bool isDefault = qEnvironmentVariableIsEmpty("TOLVEK_KEY_FILE")
            && path == QDir(Profile::settingsDir()).filePath(QLatin1String(kDefaultKeyFile));
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (stat(native.constData(), &st) != 0) {
        // Any stat error other than a missing file, or a missing configured file, is CryptBadKey.
        if (errno != ENOENT || !isDefault) {
            fail(CryptBadKey);
            return false;
        }
        if (creation == KeyCreation::IfNothingStored && passwordStored()) {
            fail(CryptBadKey);
            trace("InitEncrypt made no key file: the stored password needs the key that was lost\n");
            return false;
        }
        Profile::settingsDirForWriting();
        if (!createKeyFile(path))
            return false;
        // Stat again for the file now in place, which may be another process's if its link came
        // first.
        if (stat(native.constData(), &st) != 0) {
            fail(CryptFail);
            return false;
        }
    }
    if (!S_ISREG(st.st_mode)) {
        fail(CryptBadKey);
        return false;
    }
    // The default key is private to its owner; put right a copy that was loosened.
    if (isDefault && (st.st_mode & (S_IRWXG | S_IRWXO)) && st.st_uid == geteuid()) {
        // A failed chmod is not an error: the key is still read.
        if (chmod(native.constData(), S_IRUSR | S_IWUSR) == 0)
            trace("InitEncrypt made the key file private again\n");
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        fail(CryptBadKey);
        return false;
    }
    // Only the first 64 bytes are read; a longer file is judged by them alone.
    QByteArray data = f.read(4 * kBlock);
    if (!parseKeyFile(data, key)) {
        fail(CryptBadKey);
        return false;
    }
    return true;
}

} // namespace

QString CryptKeyFilePath()
{
    const QString env = qEnvironmentVariable("TOLVEK_KEY_FILE");
    if (!env.isEmpty())
        return env;
    const QByteArray configured = Profile::getString("ravelin.ini", "Password", "m_strKeyFile", QByteArray()).trimmed();
    const QString dir = Profile::settingsDir();
    if (configured.isEmpty())
        return QDir(dir).filePath(QLatin1String(kDefaultKeyFile));
    const QString p = Paths::fromWindows(configured);
    return QDir::isAbsolutePath(p) ? p : QDir(dir).filePath(p);
}

QByteArray CryptUserName()
{
    {
        std::lock_guard<std::mutex> lock(g_nameLock);
        if (!g_userNameOverride.isNull())
            return g_userNameOverride;
    }
    // No password entry, or one without a name, yields an empty name, which InitEncrypt refuses.
    const struct passwd *pw = getpwuid(geteuid());
    return pw && pw->pw_name ? QByteArray(pw->pw_name) : QByteArray();
}

void SetCryptUserName(const QByteArray &name)
{
    std::lock_guard<std::mutex> lock(g_nameLock);
    g_userNameOverride = name;
}

bool InitEncrypt(KeyCreation creation)
{
    g_lastError = CryptOk;
    std::array<unsigned char, kBlock> key{};
    if (!loadKeyConstant(key, creation)) {
        traceInit("LoadKeyConstant");
        return false;
    }

    const QByteArray name = CryptUserName();
    if (name.isEmpty()) {
        fail(CryptBadUid);
        OPENSSL_cleanse(key.data(), key.size());
        traceInit("getpwuid");
        return false;
    }
    // Bytes past a name shorter than eight count as zero before the decrement.
    const int n = qBound(8, int(name.size()), kBlock);
    // For the name "bob", n is 8: key bytes 0 to 2 become "a", "n", "a", bytes 3 to 7 become 0xff,
    // and bytes 8 to 15 stay from the key file; a name of 16 bytes or more replaces the whole key,
    // each byte minus one.
    for (int i = 0; i < n; ++i) {
        const unsigned char c = i < name.size() ? static_cast<unsigned char>(name[i]) : 0;
        key[size_t(i)] = static_cast<unsigned char>(c - 1);
    }

    // Check that the cipher takes the key before it replaces the previous one.
    if (!makeContext(key.data(), true)) {
        // The installed key stays as it was, so a failed call does not disturb sessions already
        // using it.
        OPENSSL_cleanse(key.data(), key.size());
        traceInit("EVP_CipherInit_ex");
        return false;
    }

    // The lock is held only for the swap, so file and name work above never blocks other threads'
    // encryption.
    std::lock_guard<std::mutex> lock(g_cryptLock);
    g_sessionKey = key;
    g_keyReady = true;
    OPENSSL_cleanse(key.data(), key.size());
    return true;
}

bool EncryptMessage(int length, int bufferSize, unsigned char *buffer, int &outLength)
{
    std::lock_guard<std::mutex> lock(g_cryptLock);
    outLength = length;
    // P rounds up to whole blocks and adds the length block: 20 bytes give 32 + 16 = 48, 32 give
    // 48, and 0 give just 16.
    const qint64 p = (qint64(length) + kBlock - 1) / kBlock * kBlock + kBlock;
    bool ok = true;
    if (!buffer || length < 0 || p > 0x7fffffff) {
        fail(CryptErrorInvalidParameter);
        ok = false;
    } else if (bufferSize < p) {
        fail(CryptBadLen);
        ok = false;
    } else if (!g_keyReady) {
        fail(CryptBadKey);
        ok = false;
    }
    if (ok) {
        const int P = int(p);
        std::memset(buffer + length, 0, size_t(P - length));
        char block[kBlock + 1];
        // Eleven zero-padded digits: 20 becomes "cryp00000000020"; any int length fits, and the
        // NUL is the sixteenth byte.
        std::snprintf(block, sizeof block, "cryp%011d", length);
        std::memcpy(buffer + P - kBlock, block, kBlock); // 4 + 11 characters and the NUL
        ok = transform(buffer, P, true);
        if (ok)
            outLength = P;
    }
    if (!ok)
        traceStatus("*ERROR* EncryptMessage failure calling EVP_EncryptUpdate, status: %#x. Error detail: %s\n",
                    nullptr);
    return ok;
}

bool DecryptMessage(int length, unsigned char *buffer, int &outLength)
{
    std::lock_guard<std::mutex> lock(g_cryptLock);
    outLength = length;
    if (length < 1) {
        fail(CryptBadLen);
        trace("*ERROR* DecryptMessage request, encrypted data length less than 1.\n");
        return false;
    }
    bool ok = true;
    if (!buffer) {
        fail(CryptErrorInvalidParameter);
        ok = false;
    } else if (length % kBlock != 0) {
        fail(CryptBadData);
        ok = false;
    } else if (!g_keyReady) {
        fail(CryptBadKey);
        ok = false;
    } else {
        ok = transform(buffer, length, false);
    }
    if (!ok) {
        traceStatus("*ERROR* DecryptMessage failure calling EVP_DecryptUpdate, status: %#x. Error detail: %s\n",
                    nullptr);
        return false;
    }

    // After decryption the last 16 bytes must be the length block; a 16-byte message holds only
    // that block.
    const unsigned char *last = buffer + length - kBlock;
    bool valid = std::memcmp(last, "cryp", 4) == 0;
    qint64 value = 0;
    if (valid) {
        int digits = 0;
        // Reads at most 11 digits and stops at the first non-digit; bytes after the digits are not
        // checked.
        while (digits < 11 && last[4 + digits] >= '0' && last[4 + digits] <= '9') {
            value = value * 10 + (last[4 + digits] - '0');
            ++digits;
        }
        // A length that points past the data would read beyond the message.
        valid = digits > 0 && value <= length - kBlock;
    }
    // With length 48, a stored value up to 32 is accepted and 33 is not; "cryp" with no digit at
    // all is refused as well.
    if (!valid) {
        fail(CryptBadData);
        trace("*ERROR* DecryptMessage, last block with length is invalid.\n");
        return false;
    }
    // The value is at most length - 16, so it fits an int.
    outLength = int(value);
    return true;
}

bool EncryptString(const QByteArray &plain, QByteArray &out)
{
    out.clear();
    // Same P as EncryptMessage; its Base64 length (4P + 2) / 3 may not exceed 998, so P is at most
    // 736 and the plain text at most 720 bytes, while 20 bytes give P = 48 and 64 characters.
    const qint64 p = (qint64(plain.size()) + kBlock - 1) / kBlock * kBlock + kBlock;
    // Base64 without "=": 4 characters per 3 bytes, rounded up.
    if ((p * 4 + 2) / 3 > kMaxStoredPasswordText) {
        fail(CryptBadLen);
        trace("*ERROR* EncryptString, the password is too long to store.\n");
        return false;
    }
    QByteArray buffer(int(p), '\0');
    std::memcpy(buffer.data(), plain.constData(), size_t(plain.size()));
    int outLength = 0;
    const bool ok =
            EncryptMessage(int(plain.size()), int(p), reinterpret_cast<unsigned char *>(buffer.data()), outLength);
    if (ok)
        out = buffer.left(outLength).toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals);
    OPENSSL_cleanse(buffer.data(), size_t(buffer.size()));
    return ok;
}

bool DecryptString(const QByteArray &base64, QByteArray &out)
{
    out.clear();
    // The lenient decoder skips every character outside the alphabet ("=" included).
    QByteArray data = QByteArray::fromBase64(base64, QByteArray::Base64Encoding);
    int outLength = 0;
    // A size above the int range is clamped to an odd value, which DecryptMessage refuses as not a
    // multiple of 16.
    const bool ok = DecryptMessage(int(qMin<qsizetype>(data.size(), 0x7fffffff)),
                                   reinterpret_cast<unsigned char *>(data.data()), outLength);
    if (ok)
        out = data.left(outLength);
    OPENSSL_cleanse(data.data(), size_t(data.size()));
    return ok;
}

quint32 CryptLastError() { return g_lastError; }
void SetCryptLastError(quint32 code) { g_lastError = code; }

QByteArray CryptErrorText() { return CryptErrorText(g_lastError); }

// CryptOk and any number not listed fall to the default text.
QByteArray CryptErrorText(quint32 code)
{
    switch (code) {
    case CryptErrorInvalidHandle: return "One of the parameters specifies an invalid handle.";
    case CryptErrorInvalidParameter:
        return "One of the parameters contains an invalid value.             This is most often an invalid pointer.";
    case CryptBadUid: return "The CSP context that was specified when the key was created cannot be found.";
    case CryptBadHash: return "The hHash parameter contains an invalid handle.";
    case CryptBadKey: return "The hKey parameter does not contain a valid handle to a key.";
    case CryptBadLen: return "The size of the output buffer is too small to hold the generated ciphertext.";
    case CryptBadData:
        return "The data to be encrypted is invalid. For example,             when a block cipher is used and the "
               "Final flag is FALSE,              the value specified by pdwDataLen must be a multiple of the block "
               "size.";
    case CryptBadAlgId:
        return "The hKey session key specifies an algorithm that              this CSP does not support.";
    case CryptBadFlags: return "The dwFlags parameter is nonzero.";
    case CryptBadHashState:
        return "An attempt was made to add data to a hash object that is already marked \"finished.\"";
    case CryptNoMemory: return "The CSP ran out of memory during the operation.";
    case CryptDoubleEncrypt: return "The application attempted to encrypt the same data twice. ";
    case CryptFail: return "The function failed in some unexpected way.";
    default: return "Error detail code not recognized.";
    }
}

} // namespace tolvek
