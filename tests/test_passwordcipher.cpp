// The password cipher: key file, key from the login name, message framing,
// Base64 form and the failure paths.
#include "TestSupport.h"
#include "platform/Profile.h"
#include "security/PasswordCipher.h"

#include <QFile>
#include <QLoggingCategory>
#include <QtTest>

#include <cctype>
#include <memory>
#include <sys/stat.h>

using namespace tolvek;

namespace {
// Trace lines gathered by captureTrace; init empties the list so each test sees only its own
// traces, and some tests clear it again just before the call they check.
QStringList g_traces;
// Installed as the process message handler, so it takes the place of Qt's default output; only
// messages of the "tolvek.trace" category are kept, and everything else is dropped.
void captureTrace(QtMsgType, const QMessageLogContext &ctx, const QString &msg)
{
    // ctx.category can be null, so it is tested before a QByteArray is built from it.
    if (ctx.category && QByteArray(ctx.category) == "tolvek.trace")
        g_traces << msg;
}

// Sixteen bytes written as 32 hex characters; the "raw key file" row shows the same key is also
// accepted as 16 raw bytes.
const QByteArray kKeyHex = "000102030405060708090a0b0c0d0e0f";

// Expected Base64 length of a stored password. The data is padded to whole 16-byte blocks, one
// more block carries the length, and Base64 without '=' needs ceil(bytes*4/3) characters. For
// example, 0 gives 16 bytes and 22 characters, 7 or 16 give 32 and 43, 17 gives 48 and 64, and 720
// gives 736 and 982.
int storedLength(int plainLength)
{
    // The integer division rounds up to whole data blocks before the length block is added, so an
    // empty password still takes one block.
    const int p = ((plainLength + 15) / 16 + 1) * 16;
    // Adding 2 before dividing by 3 rounds up, which matches Base64 output with the trailing '='
    // left off.
    return (p * 4 + 2) / 3;
}

// Prepares the key from the current key file and user name on every call, so a test can change
// either just before it encrypts.
QByteArray encrypt(const QByteArray &plain)
{
    QByteArray out;
    // "<failed>" holds characters outside the Base64 alphabet, so a failure shows up in a QCOMPARE
    // instead of passing for an empty result.
    if (!InitEncrypt() || !EncryptString(plain, out))
        return QByteArray("<failed>");
    return out;
}
} // namespace

// Each private slot is one test, run by QtTest with init before it and cleanup after it; a slot
// with a _data partner runs once per row.
class TestPasswordCipher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void defaultKeyFileIsCreatedPrivateAndKept();
    void configuredKeyFileIsUsedButNeverCreated();
    void unusableKeyFiles_data();
    void unusableKeyFiles();
    void knownAnswers_data();
    void knownAnswers();
    void longNameMakesTheWholeKey();
    void roundTripsAndStoredLength();
    void otherUserCannotDecrypt();
    void lastBlockMustCarryTheLength_data();
    void lastBlockMustCarryTheLength();
    void malformedStoredText_data();
    void malformedStoredText();
    void decoderSkipsForeignCharacters();
    void messageFunctions();
    void passwordTooLongToStoreIsRefused();
    void errorTexts_data();
    void errorTexts();
    void tracesNeverCarryThePassword();

private:
    // Temporary settings folder for the current test; the default key file and bare names from
    // ravelin.ini resolve inside it, so replacing it stands for a fresh installation.
    std::unique_ptr<test::TempSettings> m_settings;
};

void TestPasswordCipher::initTestCase()
{
    // Turns on debug messages of the trace category so that they reach captureTrace.
    QLoggingCategory::setFilterRules(QStringLiteral("tolvek.trace.debug=true"));
    qInstallMessageHandler(captureTrace);
}

void TestPasswordCipher::init()
{
    // Cleared before the settings folder is made, so CryptKeyFilePath falls back to the default
    // key file in that folder.
    qunsetenv("TOLVEK_KEY_FILE");
    m_settings = std::make_unique<test::TempSettings>();
    // Tests that set no name of their own encrypt as "operator", and the "Szn+..." constants in
    // this file were made under that name.
    SetCryptUserName("operator");
    g_traces.clear();
}

void TestPasswordCipher::cleanup()
{
    m_settings.reset();
    qunsetenv("TOLVEK_KEY_FILE");
    // The user name is global cipher state, so it is emptied to keep one test's name from reaching
    // the next.
    SetCryptUserName(QByteArray());
}

void TestPasswordCipher::defaultKeyFileIsCreatedPrivateAndKept()
{
    const QString path = m_settings->file("tolvek.key");
    // With no environment variable and no setting, the key file sits in the settings folder and
    // does not exist until the first InitEncrypt.
    QCOMPARE(CryptKeyFilePath(), path);
    QVERIFY(!QFile::exists(path));
    QVERIFY(InitEncrypt());
    QVERIFY(QFile::exists(path));
    struct stat st {};
    QCOMPARE(stat(QFile::encodeName(path).constData(), &st), 0);
    // Only the owner's read and write bits may be set on a newly made key file.
    QCOMPARE(int(st.st_mode & 0777), 0600);
    const QByteArray key = m_settings->read("tolvek.key");
    // trimmed() allows for a trailing newline, leaving the 32 characters of the key's text form.
    QCOMPARE(key.trimmed().size(), 32);

    // Encrypted under the first key and kept, to prove the next InitEncrypt reuses that key
    // instead of making another.
    const QByteArray enc = encrypt("hunter2");
    // Later runs use the same key: the value still reads back.
    QVERIFY(InitEncrypt());
    QCOMPARE(m_settings->read("tolvek.key"), key);
    QByteArray plain;
    QVERIFY(DecryptString(enc, plain));
    QCOMPARE(plain, QByteArray("hunter2"));

    // A copy whose permissions were loosened is made private again.
    QVERIFY(chmod(QFile::encodeName(path).constData(), 0644) == 0);
    // InitEncrypt sets the mode back to 0600 and leaves the key as it was.
    QVERIFY(InitEncrypt());
    QCOMPARE(stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);

    // Another fresh installation gets another key.
    m_settings.reset();
    // The new folder has no key file, so InitEncrypt makes a different key, and the old value no
    // longer decrypts.
    m_settings = std::make_unique<test::TempSettings>();
    QVERIFY(InitEncrypt());
    QVERIFY(m_settings->read("tolvek.key") != key);
    QVERIFY(!DecryptString(enc, plain));
}

void TestPasswordCipher::configuredKeyFileIsUsedButNeverCreated()
{
    // Kept outside the settings folder, so a file turning up in the settings folder could only
    // come from the default path.
    QTemporaryDir site;
    const QString siteKey = site.path() + "/site.key";
    // The environment names a file that does not exist: no key, nothing created.
    qputenv("TOLVEK_KEY_FILE", QFile::encodeName(siteKey));
    QCOMPARE(CryptKeyFilePath(), siteKey);
    // A named key file that is missing makes InitEncrypt fail rather than create it, and the trace
    // reports code 0x80090003 with its detail text.
    QVERIFY(!InitEncrypt());
    QVERIFY(!QFile::exists(siteKey));
    QVERIFY(!QFile::exists(m_settings->file("tolvek.key")));
    QVERIFY(g_traces.join('|').contains(
            "*ERROR* InitEncrypt error calling LoadKeyConstant, status: 0x80090003. Error detail: "
            "The hKey parameter does not contain a valid handle to a key.\n"));

    QFile f(siteKey);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // A trailing newline after the 32 hex characters is accepted.
    f.write(kKeyHex + "\n");
    f.close();
    QVERIFY(InitEncrypt());
    // The empty password under "operator" with this key gives the same text as the "eight
    // characters, empty password" row.
    QCOMPARE(encrypt(""), QByteArray("Szn+vheHIdrSnj0wXs2FOQ"));

    // The setting in ravelin.ini: a bare name lives in the settings folder.
    qunsetenv("TOLVEK_KEY_FILE");
    // A bare file name in m_strKeyFile of the Password section resolves inside the settings
    // folder.
    Profile::writeString("ravelin.ini", "Password", "m_strKeyFile", "shared.key");
    QCOMPARE(CryptKeyFilePath(), m_settings->file("shared.key"));
    QVERIFY(!InitEncrypt());
    m_settings->write("shared.key", kKeyHex);
    QVERIFY(InitEncrypt());
    QCOMPARE(encrypt(""), QByteArray("Szn+vheHIdrSnj0wXs2FOQ"));
    // A full path in the setting is used as given.
    Profile::writeString("ravelin.ini", "Password", "m_strKeyFile", QFile::encodeName(siteKey));
    QCOMPARE(CryptKeyFilePath(), siteKey);
    // None of the InitEncrypt calls above, failed or successful, fell back to creating the default
    // key file.
    QVERIFY(!QFile::exists(m_settings->file("tolvek.key")));
}

// Each row is a near miss: hex one byte short or long, 32 characters that are not all hex, raw
// data one byte short or long, or an empty file.
void TestPasswordCipher::unusableKeyFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("short hex") << kKeyHex.left(30);
    QTest::newRow("long hex") << kKeyHex + "00";
    QTest::newRow("not hex") << QByteArray("zz0102030405060708090a0b0c0d0e0f");
    QTest::newRow("15 raw bytes") << QByteArray(15, 'k');
    QTest::newRow("17 raw bytes") << QByteArray(17, 'k');
}

void TestPasswordCipher::unusableKeyFiles()
{
    QFETCH(QByteArray, content);
    m_settings->write("tolvek.key", content);
    QVERIFY(!InitEncrypt());
    // A key file that is present but malformed leaves CryptBadKey as the last error.
    QCOMPARE(CryptLastError(), quint32(CryptBadKey));
    // The broken file is left for the administrator, not replaced.
    QCOMPARE(m_settings->read("tolvek.key"), content);
    // A folder in place of the key file is no key either.
    QVERIFY(QFile::remove(m_settings->file("tolvek.key")));
    // A directory at the key path also makes InitEncrypt fail.
    QVERIFY(QDir().mkdir(m_settings->file("tolvek.key")));
    QVERIFY(!InitEncrypt());
}

void TestPasswordCipher::knownAnswers_data()
{
    // Reference values from an independent AES-128-ECB run over the expected frame
    // with the expected key (site constant 00..0f, name bytes minus one).
    QTest::addColumn<QByteArray>("keyFile");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("stored");
    // The same 16 bytes as kKeyHex in raw form, so that row must give the same answer as the hex
    // rows.
    const QByteArray raw = QByteArray::fromHex(kKeyHex);
    QTest::newRow("short name, zero fill then minus one") << kKeyHex << QByteArray("ab") << QByteArray("secret")
                                                          << QByteArray("eutgIBGj7S4nYIwBjI3dIx4rzhwqVcfq4MDpWP/5aoI");
    QTest::newRow("eight characters, empty password")
            << kKeyHex << QByteArray("operator") << QByteArray() << QByteArray("Szn+vheHIdrSnj0wXs2FOQ");
    QTest::newRow("raw key file") << raw << QByteArray("operator") << QByteArray()
                                  << QByteArray("Szn+vheHIdrSnj0wXs2FOQ");
    QTest::newRow("long name, one full data block")
            << kKeyHex << QByteArray("abcdefghijklmnopqrst") << QByteArray("0123456789abcdef")
            << QByteArray("98ebMqGEvAAO3gBo0oxz7kiRhKTATT3HZKRUDcNSXqA");
}

void TestPasswordCipher::knownAnswers()
{
    QFETCH(QByteArray, keyFile);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, stored);
    // Written before encrypt(), whose InitEncrypt then reads this key together with the row's user
    // name.
    m_settings->write("tolvek.key", keyFile);
    SetCryptUserName(user);
    // The known-answer rows rely on the same key, name and password always giving the same Base64
    // text.
    QCOMPARE(encrypt(password), stored);
    // Starts non-empty, so the comparison below proves DecryptString sets the output instead of
    // appending to it.
    QByteArray plain = "junk";
    QVERIFY(DecryptString(stored, plain));
    QCOMPARE(plain, password);
}

void TestPasswordCipher::longNameMakesTheWholeKey()
{
    // With 16 or more characters the site constant plays no part.
    SetCryptUserName("abcdefghijklmnopqrst");
    // A key different from kKeyHex that must still give the same text as the kKeyHex row for this
    // name.
    m_settings->write("tolvek.key", "ffffffffffffffffffffffffffffffff");
    QCOMPARE(encrypt("0123456789abcdef"), QByteArray("98ebMqGEvAAO3gBo0oxz7kiRhKTATT3HZKRUDcNSXqA"));
    // Characters after the sixteenth do not matter either.
    SetCryptUserName("abcdefghijklmnopXYZ");
    QCOMPARE(encrypt("0123456789abcdef"), QByteArray("98ebMqGEvAAO3gBo0oxz7kiRhKTATT3HZKRUDcNSXqA"));
}

void TestPasswordCipher::roundTripsAndStoredLength()
{
    m_settings->write("tolvek.key", kKeyHex);
    QVERIFY(InitEncrypt());
    // 0 bytes give 22 characters and 16 bytes give 43, as storedLength works out.
    QCOMPARE(encrypt("").size(), 22);
    QCOMPARE(encrypt("ABCDEFGHIJKLMNOP").size(), 43);
    // Covers lengths on both sides of the 16- and 32-byte block edges.
    for (int len = 0; len <= 40; ++len) {
        QByteArray plain;
        for (int i = 0; i < len; ++i)
            plain += char(1 + (i * 37 + len) % 255); // every byte value but NUL shows up
        QByteArray enc;
        QVERIFY(EncryptString(plain, enc));
        QCOMPARE(enc.size(), storedLength(len));
        for (char c : enc)
            QVERIFY2(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/', enc.constData());
        QByteArray back;
        QVERIFY(DecryptString(enc, back));
        QCOMPARE(back, plain);
    }
}

void TestPasswordCipher::otherUserCannotDecrypt()
{
    m_settings->write("tolvek.key", kKeyHex);
    const QByteArray enc = encrypt("Tiger99");
    // A name differing by one letter gives another key, so the length block decrypts to something
    // invalid and DecryptString refuses.
    SetCryptUserName("operatrix");
    QVERIFY(InitEncrypt());
    QByteArray plain;
    QVERIFY(!DecryptString(enc, plain));
    // On failure the output is left empty and never holds partial plaintext.
    QVERIFY(plain.isEmpty());
    QVERIFY(g_traces.contains("*ERROR* DecryptMessage, last block with length is invalid.\n"));
    // Back as the right user it still reads.
    SetCryptUserName("operator");
    QVERIFY(InitEncrypt());
    QVERIFY(DecryptString(enc, plain));
    QCOMPARE(plain, QByteArray("Tiger99"));
}

void TestPasswordCipher::lastBlockMustCarryTheLength_data()
{
    // ECB encrypts blocks alone: the first block of a 16-byte password, stored on its
    // own, decrypts to exactly those 16 bytes and is taken as the length block.
    QTest::addColumn<QByteArray>("block");
    // Only the last row is a valid length block: lower-case "cryp", eleven digits and a length no
    // greater than the data before it, which is zero bytes here.
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain data") << QByteArray("xxxxxxxxxxxxxxxx") << false;
    QTest::newRow("upper case tag") << QByteArray("CRYP00000000000\0", 16) << false;
    QTest::newRow("no digits") << QByteArray("crypxxxxxxxxxxx\0", 16) << false;
    // Claims 5 bytes of data, but the single block leaves none in front of it.
    QTest::newRow("length past the data") << QByteArray("cryp00000000005\0", 16) << false;
    QTest::newRow("huge length") << QByteArray("cryp99999999999\0", 16) << false;
    QTest::newRow("empty message") << QByteArray("cryp00000000000\0", 16) << true;
}

void TestPasswordCipher::lastBlockMustCarryTheLength()
{
    QFETCH(QByteArray, block);
    QFETCH(bool, valid);
    m_settings->write("tolvek.key", kKeyHex);
    QVERIFY(InitEncrypt());
    QByteArray enc;
    QVERIFY(EncryptString(block, enc));
    // Keeps only the first 16 ciphertext bytes, dropping the real length block, and encodes them
    // again without '='.
    const QByteArray firstBlock = QByteArray::fromBase64(enc).left(16).toBase64(QByteArray::OmitTrailingEquals);
    g_traces.clear();
    QByteArray plain = "junk";
    // DecryptString sees a single block and treats it as the length block.
    QCOMPARE(DecryptString(firstBlock, plain), valid);
    // Even the valid row yields an empty message, because its length is zero.
    QVERIFY(plain.isEmpty());
    QCOMPARE(g_traces.contains("*ERROR* DecryptMessage, last block with length is invalid.\n"), !valid);
}

void TestPasswordCipher::malformedStoredText_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("trace");
    const QString tooShort = "*ERROR* DecryptMessage request, encrypted data length less than 1.\n";
    // Characters outside the alphabet are skipped, so rows with too few usable characters decode
    // to no bytes and fail early. Rows whose byte count is not a multiple of 16 reach
    // EVP_DecryptUpdate and fail with 0x80090005; for example, "AAAA" decodes to 3 bytes.
    const QString badData = "*ERROR* DecryptMessage failure calling EVP_DecryptUpdate, status: 0x80090005.";
    QTest::newRow("empty") << QByteArray() << tooShort;
    QTest::newRow("only padding") << QByteArray("====") << tooShort;
    QTest::newRow("nothing in the alphabet") << QByteArray("!!!!**** \r\n") << tooShort;
    QTest::newRow("one character") << QByteArray("A") << tooShort;
    QTest::newRow("three bytes") << QByteArray("AAAA") << badData;
    // 21 characters decode to 15 bytes, one short of a block.
    QTest::newRow("one character short") << QByteArray("Szn+vheHIdrSnj0wXs2FO") << badData;
    QTest::newRow("one block and a bit") << QByteArray("Szn+vheHIdrSnj0wXs2FOQAA") << badData;
    // An empty trace means only the failure and the emptied output are checked.
    QTest::newRow("random text") << QByteArray("not a password at all, just text!") << QString();
    QTest::newRow("long garbage") << QByteArray(5000, 'Q') << QString();
}

void TestPasswordCipher::malformedStoredText()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, trace);
    m_settings->write("tolvek.key", kKeyHex);
    QVERIFY(InitEncrypt());
    QByteArray plain = "junk";
    QVERIFY(!DecryptString(stored, plain));
    QVERIFY(plain.isEmpty());
    if (!trace.isEmpty())
        QVERIFY2(g_traces.join('|').contains(trace), qPrintable(g_traces.join('|')));
}

void TestPasswordCipher::decoderSkipsForeignCharacters()
{
    m_settings->write("tolvek.key", kKeyHex);
    SetCryptUserName("ab");
    QVERIFY(InitEncrypt());
    const QByteArray stored = "eutgIBGj7S4nYIwBjI3dIx4rzhwqVcfq4MDpWP/5aoI";
    QByteArray noisy = stored;
    // A line break, a space, a '*' and a trailing '=' are all skipped by the decoder, so the value
    // still decrypts.
    noisy.insert(10, "\r\n");
    noisy.insert(3, " ");
    noisy.insert(20, "*");
    noisy += "=";
    QByteArray plain;
    QVERIFY(DecryptString(noisy, plain));
    QCOMPARE(plain, QByteArray("secret"));
    // Standard '=' padding on the stored text is accepted as well.
    QVERIFY(DecryptString(stored + "==", plain));
    QCOMPARE(plain, QByteArray("secret"));
}

void TestPasswordCipher::messageFunctions()
{
    m_settings->write("tolvek.key", kKeyHex);
    QVERIFY(InitEncrypt());
    // 64 bytes of room; the string literal leaves the rest zero.
    unsigned char buf[64] = "hello";
    int out = -1;
    // The caller's buffer must hold P bytes.
    QVERIFY(!EncryptMessage(5, 31, buf, out));
    QCOMPARE(CryptLastError(), quint32(CryptBadLen));
    QVERIFY(g_traces.join('|').contains(
            "*ERROR* EncryptMessage failure calling EVP_EncryptUpdate, status: 0x80090004."));
    // A negative length gives CryptErrorInvalidParameter, not CryptBadLen.
    QVERIFY(!EncryptMessage(-1, 64, buf, out));
    QCOMPARE(CryptLastError(), quint32(CryptErrorInvalidParameter));

    // Encrypts in place: out is the ciphertext length, and DecryptMessage then works on the same
    // buffer.
    QVERIFY(EncryptMessage(5, 32, buf, out));
    QCOMPARE(out, 32);
    int len = -1;
    QVERIFY(DecryptMessage(32, buf, len));
    QCOMPARE(len, 5);
    // The decrypted frame is the data zero-filled to 16 bytes, followed by "cryp", the length as
    // eleven digits and a NUL.
    QCOMPARE(QByteArray(reinterpret_cast<char *>(buf), 32),
             QByteArray("hello\0\0\0\0\0\0\0\0\0\0\0cryp00000000005\0", 32));

    // 16 bytes fill one data block exactly, giving 32; 17 bytes need two data blocks, giving 48; 0
    // bytes leave only the length block, giving 16.
    QVERIFY(EncryptMessage(16, 64, buf, out));
    QCOMPARE(out, 32);
    QVERIFY(EncryptMessage(17, 64, buf, out));
    QCOMPARE(out, 48);
    QVERIFY(EncryptMessage(0, 16, buf, out));
    QCOMPARE(out, 16);

    g_traces.clear();
    // A zero length is refused, and len is set to 0.
    QVERIFY(!DecryptMessage(0, buf, len));
    QCOMPARE(len, 0);
    QCOMPARE(g_traces, QStringList{"*ERROR* DecryptMessage request, encrypted data length less than 1.\n"});
}

void TestPasswordCipher::passwordTooLongToStoreIsRefused()
{
    // The stored text must come back through the 999-byte read of the settings.
    m_settings->write("tolvek.key", kKeyHex);
    QVERIFY(InitEncrypt());
    QByteArray enc;
    // 720 bytes make a 736-byte frame and 982 characters, which fit in 999.
    QVERIFY(EncryptString(QByteArray(720, 'p'), enc));
    QCOMPARE(enc.size(), 982);
    // 721 bytes make a 752-byte frame and 1003 characters, which is too long, so EncryptString
    // fails and leaves enc empty.
    QVERIFY(!EncryptString(QByteArray(721, 'p'), enc));
    QVERIFY(enc.isEmpty());
}

void TestPasswordCipher::errorTexts_data()
{
    QTest::addColumn<quint32>("code");
    QTest::addColumn<QByteArray>("text");
    // The comparison is exact, so the spacing inside these texts is part of what is checked.
    QTest::newRow("ERROR_INVALID_HANDLE") << 6u << QByteArray("One of the parameters specifies an invalid handle.");
    QTest::newRow("ERROR_INVALID_PARAMETER") << 87u
                                             << QByteArray("One of the parameters contains an invalid value.           "
                                                           "  This is most often an invalid pointer.");
    QTest::newRow("NTE_BAD_UID")
            << 0x80090001u
            << QByteArray("The CSP context that was specified when the key was created cannot be found.");
    QTest::newRow("NTE_BAD_HASH") << 0x80090002u << QByteArray("The hHash parameter contains an invalid handle.");
    QTest::newRow("NTE_BAD_KEY") << 0x80090003u
                                 << QByteArray("The hKey parameter does not contain a valid handle to a key.");
    QTest::newRow("NTE_BAD_LEN")
            << 0x80090004u
            << QByteArray("The size of the output buffer is too small to hold the generated ciphertext.");
    QTest::newRow("NTE_BAD_DATA")
            << 0x80090005u
            << QByteArray("The data to be encrypted is invalid. For example,             when a block cipher is used "
                          "and the Final flag is FALSE,"
                          "              the value specified by pdwDataLen must be a multiple of the block size.");
    QTest::newRow("NTE_BAD_ALGID")
            << 0x80090008u
            << QByteArray("The hKey session key specifies an algorithm that              this CSP does not support.");
    QTest::newRow("NTE_BAD_FLAGS") << 0x80090009u << QByteArray("The dwFlags parameter is nonzero.");
    QTest::newRow("NTE_BAD_HASH_STATE")
            << 0x8009000Cu
            << QByteArray("An attempt was made to add data to a hash object that is already marked \"finished.\"");
    QTest::newRow("NTE_NO_MEMORY") << 0x8009000Eu << QByteArray("The CSP ran out of memory during the operation.");
    QTest::newRow("NTE_DOUBLE_ENCRYPT") << 0x80090012u
                                        << QByteArray("The application attempted to encrypt the same data twice. ");
    QTest::newRow("NTE_FAIL") << 0x80090020u << QByteArray("The function failed in some unexpected way.");
    // Codes without a text of their own, 0 among them, share one fallback text.
    QTest::newRow("success") << 0u << QByteArray("Error detail code not recognized.");
    QTest::newRow("NTE_BAD_SIGNATURE") << 0x80090006u << QByteArray("Error detail code not recognized.");
}

void TestPasswordCipher::errorTexts()
{
    QFETCH(quint32, code);
    QFETCH(QByteArray, text);
    // Checks both forms: the text for a code passed in, and the text for the last error set just
    // before.
    QCOMPARE(CryptErrorText(code), text);
    SetCryptLastError(code);
    QCOMPARE(CryptErrorText(), text);
}

void TestPasswordCipher::tracesNeverCarryThePassword()
{
    // A distinctive string, so any copy of it in a trace would be found by a substring search.
    const QByteArray secret = "Zq7SecretPw";
    m_settings->write("tolvek.key", kKeyHex);
    const QByteArray enc = encrypt(secret);
    QByteArray plain;
    QVERIFY(DecryptString(enc, plain));
    // Under another name decryption fails and writes its error trace.
    SetCryptUserName("someone-else");
    QVERIFY(InitEncrypt());
    QVERIFY(!DecryptString(enc, plain));
    // A malformed key file then makes InitEncrypt fail and trace as well, so success, wrong-user
    // and bad-key paths have all written traces.
    m_settings->write("tolvek.key", "bad");
    QVERIFY(!InitEncrypt());
    QVERIFY(!g_traces.isEmpty());
    const QString all = g_traces.join('|');
    QVERIFY(!all.contains(QString::fromLatin1(secret)));
    // Compared case-insensitively, so the key may not appear in either hex case.
    QVERIFY(!all.contains(QString::fromLatin1(kKeyHex), Qt::CaseInsensitive));
    QVERIFY(!all.contains(QString::fromLatin1(enc)));
}

QTEST_GUILESS_MAIN(TestPasswordCipher)
#include "test_passwordcipher.moc"
