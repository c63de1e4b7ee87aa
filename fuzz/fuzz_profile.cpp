// The settings profile reader and writer: a fuzzed file is read, one key is written
// and read again. Input: file content, then section, key and value, split at NUL bytes.
#include "FuzzSupport.h"
#include "platform/Profile.h"

#include <QFile>

using namespace tolvek;

namespace {
QString g_path;

// Text the profile functions hand back unchanged: no line breaks or NULs, no blanks
// at either end, nothing that reads as a section header, comment or key separator.
bool plain(const QByteArray &s, bool isName)
{
    if (s.isEmpty() || s != s.trimmed())
        return false;
    for (char c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == ']' || c == '[' || (isName && c == '='))
            return false;
    }
    return !(isName && (s.startsWith(';') || s.startsWith('#')));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::privateFolders();
    g_path = Profile::pathFor("fuzz.ini");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const QByteArray content = in.field();
    const QByteArray section = in.field();
    const QByteArray key = in.field();
    const QByteArray value = in.field();
    {
        QFile f(g_path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(content);
    }
    (void)Profile::getString("fuzz.ini", section, key, "def");
    (void)Profile::getInt("fuzz.ini", section, key, 7);
    for (const QByteArray &k : Profile::keys("fuzz.ini", section))
        (void)Profile::getString("fuzz.ini", section, k, "");
    if (!Profile::writeString("fuzz.ini", section, key, value))
        return 0;
    const QByteArray back = Profile::getString("fuzz.ini", section, key, "\x01missing");
    // A plain value written under plain names reads back as written.
    if (plain(section, true) && plain(key, true) && plain(value, false) && value.size() < 3000 && back != value)
        __builtin_trap();
    if (Profile::deleteKey("fuzz.ini", section, key) && plain(section, true) && plain(key, true)
        && Profile::getString("fuzz.ini", section, key, "\x01gone") != "\x01gone")
        __builtin_trap();
    return 0;
}
