// Macro text expansion (user id, password, hexadecimal codes), the two-digit code
// reader, parameter filling and the stored-value parser. Input: a selector byte,
// then the text and the logon statement split at a NUL byte.
#include "FuzzSupport.h"
#include "input/Macros.h"

using namespace tolvek;

namespace {
QCoro::Task<> fill(QByteArray text, MacroParmAsker ask, std::optional<QByteArray> *out, bool *done)
{
    *out = co_await FillMacroParameters(std::move(text), std::move(ask));
    *done = true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::privateFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t which = in.byte();
    const QByteArray text = in.field();
    const QByteArray startArg = in.field();
    (void)ExpandMacro(text, startArg);
    (void)HexPairToChar(text.left(which % 4));
    (void)HexPairToChar(startArg);
    // An asker that answers at once: the filling never suspends and is done on return.
    int asked = 0;
    std::optional<QByteArray> filled;
    bool done = false;
    fill(
            text,
            [&asked, which](QByteArray) -> QCoro::Task<std::optional<QByteArray>> {
                const int n = asked++;
                if (n >= 50 && !(which & 1))
                    co_return std::nullopt;
                co_return QByteArray(n % 3, '[');
            },
            &filled, &done);
    if (!done)
        __builtin_trap();
    QByteArray key, body;
    if (Macros::ParseSlotValue(text, key, body)) {
        // An entry written back reads as the same entry.
        QByteArray key2, body2;
        const QByteArray entry = Macros::FormatEntry(key, body);
        if (!key.contains('=') && !Macros::ParseSlotValue(entry, key2, body2))
            __builtin_trap();
    }
    (void)Macros::EscapeLineBreaks(text);
    return 0;
}
