#include "Macros.h"

#include "input/CommandsModel.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"
#include "input/HostPort.h"

#include <QPointer>

namespace tolvek {

namespace Macros {

QByteArray slotKey(int slot) { return "Macro" + QByteArray::number(slot); }

QByteArray BuiltInDefault(int slot)
{
    static const char *const defaults[kDefaultSlots] = {
            "CTRL+8=@MSG,W REPLY>",
            "CTRL+1=@$*$.FREEM",
            "CTRL+2=@START ",
            "CTRL+3=@@CONS ",
            "CTRL+4=@@CONS FS,ATAPES",
            "CTRL+5=@@CONS *CSC QUERY VOL",
            "CTRL+6=@@CONS FS,MS",
            "CTRL+7=@@CONS TP II OPCOMA OLENQ",
            "F6=@@CONS MB01EP MODE ?",
            "F7=@@CONS MB01EP MODE ON DB",
            "F9=@@CONS TP II [OPC] [OL]NQ",
            "F8=@FIN\n\n$USERID$/$PASSWORD$\n",
            "",
            "",
    };
    if (slot < 0 || slot >= kDefaultSlots)
        return {};
    return defaults[slot];
}

bool ParseSlotValue(QByteArray value, QByteArray &key, QByteArray &text)
{
    if (value == "%%" || value == "%")
        value.clear();
    // The final "!" keeps trailing blanks of the text alive in the file.
    if (value.size() > 1 && value.endsWith('!'))
        value.chop(1);
    const qsizetype eq = value.indexOf('=');
    if (value.isEmpty() || eq < 0)
        return false;
    key = value.left(eq).toUpper();
    text = value.mid(eq + 1);
    return true;
}

QByteArray EscapeLineBreaks(const QByteArray &text)
{
    QByteArray t = text;
    t.replace("\r", "$0X0D$");
    t.replace("\n", "\\n");
    return t;
}

QByteArray FormatEntry(const QByteArray &key, const QByteArray &text)
{
    // A profile value is one line.
    return key + "=" + EscapeLineBreaks(text) + "!";
}

} // namespace Macros

void LoadMacros(MacroTable &table)
{
    using namespace Macros;
    for (int i = 0; i < kSlots; ++i) {
        const QByteArray def = BuiltInDefault(i);
        QByteArray value = Profile::getString(kFile, kSection, slotKey(i), def, kValueBuffer);
        if (value.isEmpty() && i < kDefaultSlots)
            value = def;
        QByteArray key, text;
        if (ParseSlotValue(value, key, text))
            table.insert(key, text);
    }
}

bool SaveMacros(const MacroTable &table)
{
    using namespace Macros;
    QList<Profile::Write> writes;
    int i = 0;
    for (auto it = table.constBegin(); it != table.constEnd(); ++it, ++i)
        writes.append({kSection, slotKey(i), FormatEntry(it.key(), it.value())});
    for (; i < kSlots; ++i)
        writes.append({kSection, slotKey(i), "%%"});
    const bool ok = Profile::writeMany(kFile, writes);
    if (table.size() > kSlots)
        UserPort::instance()->messageBox(QString::fromLatin1(kTooMany));
    return ok;
}

QByteArray HexPairToChar(const QByteArray &s)
{
    if (s.size() != 2)
        return "!errorlen-" + s + "!";
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    const int hi = digit(s[0]), lo = digit(s[1]);
    if (hi < 0 || lo < 0)
        return "!errordig-" + s + "!";
    return QByteArray(1, char(hi * 16 + lo));
}

QByteArray ExpandMacro(const QByteArray &text, const QByteArray &startArg)
{
    QByteArray out = text;
    QByteArray user, password;
    const qsizetype slash = startArg.indexOf('/');
    if (slash >= 0) {
        user = startArg.left(slash);
        password = startArg.mid(slash + 1);
    }
    qsizetype p = out.indexOf("$USERID$");
    if (p >= 0)
        out.replace(p, 8, user);
    p = out.indexOf("$PASSWORD$");
    if (p >= 0)
        out.replace(p, 10, password);

    // "$0Xnn$" codes: the upper-case form is searched on from the last code, the
    // lower-case form from the start again.
    p = out.indexOf("$0X");
    if (p < 0)
        p = out.indexOf("$0x");
    while (p >= 0) {
        if (out.indexOf('$', p + 1) != p + 5)
            break;
        out.replace(p, 6, HexPairToChar(out.mid(p + 3, 2)));
        p = out.indexOf("$0X", p + 1);
        if (p < 0)
            p = out.indexOf("$0x");
    }
    return out;
}

QByteArray ExpandMacro(const HostPort &host, const QByteArray &text) { return ExpandMacro(text, host.StartArgument()); }

QCoro::Task<std::optional<QByteArray>> AskMacroParameter(QByteArray prompt, QObject *session)
{
    MacroParameter box;
    box.m_prompt = prompt;
    box.m_session = session;
    const bool accepted = co_await box.ask();
    if (!accepted)
        co_return std::nullopt;
    co_return box.m_value;
}

QCoro::Task<std::optional<QByteArray>> FillMacroParameters(QByteArray text, MacroParmAsker ask)
{
    qsizetype p = text.indexOf('[');
    while (p >= 0) {
        const qsizetype close = text.indexOf(']', p);
        if (close < 0)
            break;
        const QByteArray name = text.mid(p + 1, close - p - 1);
        std::optional<QByteArray> value;
        if (ask)
            value = co_await ask(name);
        else
            value = co_await AskMacroParameter(name);
        if (!value)
            co_return std::nullopt;
        text.replace(p, close - p + 1, *value);
        // An answer holding brackets is text, not another parameter.
        p = text.indexOf('[', p + value->size());
    }
    co_return text;
}

namespace {

// The next line end: the two characters backslash and "n" first (only where the
// text may hold them written out), else a line feed.
qsizetype nextDelimiter(const QByteArray &text, qsizetype &length, bool escaped)
{
    qsizetype d = escaped ? text.indexOf("\\n") : -1;
    length = 2;
    if (d < 0) {
        d = text.indexOf('\n');
        length = 1;
    }
    return d;
}

// Complete lines sent and waited for, the tail typed without a line end; a line's
// prompt copied from the screen is not sent. False when the session went away.
QCoro::Task<bool> sendAsTyped(HostPort &v, QByteArray text, bool escaped)
{
    // The port goes with its session: its waits end false, and it is not touched again.
    const QPointer<QObject> alive(v.lifetime());
    qsizetype length = 0;
    for (qsizetype d = nextDelimiter(text, length, escaped); d >= 0; d = nextDelimiter(text, length, escaped)) {
        QByteArray line = text.left(d);
        // A line copied from the screen is sent without its prompt.
        const qsizetype gt = line.indexOf('>');
        if (gt >= 0)
            line = line.mid(gt + 1);
        text = text.mid(d + length);
        // Typed by the user: an echoing host shows it, the runner does not again.
        co_await v.SendTypedStatement(line + "\n");
        if (!alive)
            co_return false; // the session closed while waiting for its prompt
    }

    if (text.isEmpty())
        co_return true;
    const qsizetype gt = text.indexOf('>');
    if (gt >= 0 && gt != text.size() - 1)
        text = text.mid(gt + 1);
    v.typeText(text);
    co_return true;
}

} // namespace

QCoro::Task<bool> RunMacro(HostPort &v, QByteArray macro, MacroParmAsker ask)
{
    const QPointer<QObject> alive(v.lifetime());
    if (!ask)
        ask = [session = alive](QByteArray prompt) { return AskMacroParameter(std::move(prompt), session.data()); };
    // Every parameter is asked for before anything is sent.
    const std::optional<QByteArray> text = co_await FillMacroParameters(ExpandMacro(v, macro), std::move(ask));
    if (!alive)
        co_return false; // the session closed while a parameter was asked for
    if (!text)
        co_return false;
    co_return co_await sendAsTyped(v, *text, true);
}

QCoro::Task<bool> SendLiteral(HostPort &v, QByteArray text)
{
    // Host text: "$PASSWORD$", "[name]" or a written-out "\n" in it are just characters.
    return sendAsTyped(v, std::move(text), false);
}

} // namespace tolvek
