// The stored password's decryption (lenient Base64, AES, the length block), the raw
// message decryption, and the round trip of an encryption. Input: a selector byte,
// then the text.
#include "FuzzSupport.h"
#include "security/PasswordCipher.h"

#include <QFile>

#include <vector>

using namespace tolvek;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const QString root = fuzz::privateFolders();
    QFile key(root + "/config/tolvek.key");
    if (!key.open(QIODevice::WriteOnly))
        std::abort();
    key.write("000102030405060708090a0b0c0d0e0f");
    key.close();
    qunsetenv("TOLVEK_KEY_FILE");
    SetCryptUserName("operator");
    if (!InitEncrypt())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t which = in.byte();
    const QByteArray text = in.rest();
    QByteArray out;
    switch (which % 3) {
    case 0: (void)DecryptString(text, out); break;
    case 1: {
        std::vector<unsigned char> buf(text.begin(), text.end());
        int outLength = 0;
        if (DecryptMessage(int(buf.size()), buf.data(), outLength) && (outLength < 0 || size_t(outLength) > buf.size()))
            __builtin_trap(); // a length block that points outside the message
        break;
    }
    default: {
        QByteArray encrypted, back;
        if (EncryptString(text, encrypted)) {
            if (!DecryptString(encrypted, back) || back != text)
                __builtin_trap();
        } else if (text.size() <= 700) {
            __builtin_trap(); // short texts are always stored
        }
        break;
    }
    }
    (void)CryptErrorText();
    return 0;
}
