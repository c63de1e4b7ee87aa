/*
 * Implements the shared parts of the user port: the replaceable instance, callback forms built on
 * messageBox and openPrompt, coroutine forms built on those callbacks through AnswerAwaiter, and a
 * TCP port question that asks again until the entry passes or is cancelled. The console port
 * answers on stderr without waiting.
 */
#include "UserPort.h"

#include "platform/Options.h"

#include <cstdio>

namespace tolvek {

namespace {
ConsoleUserPort g_console;
UserPort *g_port = nullptr;
} // namespace

UserPort *UserPort::instance() { return g_port ? g_port : &g_console; }

void UserPort::install(UserPort *port) { g_port = port; }

// The base open() blocks in messageBox, so `answered` runs before open() returns. ask() therefore
// gets its answer at once and does not suspend.
void UserPort::open(const QString &text, int buttons, int icon, const QString &title, Answered answered)
{
    const int answer = messageBox(text, buttons, icon, title);
    if (answered)
        answered(answer);
}

void UserPort::openWithCheck(const QString &text, int buttons, int icon, const QString &title, const QString &,
                             CheckedAnswered answered)
{
    // The check label is not shown here, and the check always reads as unticked.
    open(text, buttons, icon, title, [answered](int answer) {
        if (answered)
            answered(answer, false);
    });
}

QCoro::Task<int> UserPort::ask(QString text, int buttons, int icon, QString title)
{
    // The start lambda runs inside await_suspend, while this coroutine's frame still holds text
    // and title, so the captured references point at live parameters.
    co_return co_await AnswerAwaiter<int>(
            [&](std::function<void(int)> done) { open(text, buttons, icon, title, std::move(done)); });
}

QCoro::Task<std::optional<QString>> UserPort::askValue(QString title, QString label, QString value)
{
    co_return co_await AnswerAwaiter<std::optional<QString>>([&](std::function<void(std::optional<QString>)> done) {
        openPrompt(title, label, value, std::move(done));
    });
}

void UserPort::askTcpPort(int preset, QObject *, PortAnswered answered)
{
    // The preset is offered as decimal text, for example 23 as "23".
    askTcpPortAgain(this, QString::number(preset), std::move(answered));
}

void UserPort::askTcpPortAgain(UserPort *port, const QString &value, PortAnswered answered)
{
    port->openPrompt(QString::fromLatin1(kTcpPortTitle), QString::fromLatin1(kTcpPortLabel), value,
                     [port, answered](std::optional<QString> entered) {
                         // Cancel answers false together with kTcpPortMin as the port.
                         if (!entered) {
                             answered(false, kTcpPortMin);
                             return;
                         }
                         int chosen = kTcpPortMin;
                         const QString refused = validateTcpPort(*entered, &chosen);
                         if (refused.isEmpty()) {
                             answered(true, chosen);
                             return;
                         }
                         // Asked again with the text as entered, until it is a port or cancelled.
                         const QString again = *entered;
                         // The warning has only OK. Once it closes, the prompt opens again
                         // offering the refused text, for example "70000", so the user can edit it
                         // rather than type it again.
                         port->open(refused, MbOk, IconWarning, QString(),
                                    [port, again, answered](int) { askTcpPortAgain(port, again, answered); });
                     });
}

QString UserPort::validateTcpPort(const QString &text, int *port)
{
    // The bounds are 0 to 65535. Both the message and the parsed number come from
    // Options::validateNumber.
    return Options::validateNumber(text, kTcpPortMin, kTcpPortMax, port);
}

int ConsoleUserPort::messageBox(const QString &text, int buttons, int, const QString &title)
{
    std::fprintf(stderr, "%s%s%s\n", qPrintable(title), title.isEmpty() ? "" : ": ", qPrintable(text));
    // The icon is not printed. The answer is always the affirmative one for the button set: IdYes
    // for MbYesNoCancel, IdOk for MbOkCancel.
    return affirmative(buttons);
}

void ConsoleUserPort::openPrompt(const QString &title, const QString &label, const QString &, ValueAnswered answered)
{
    // The offered value is not printed. The callback gets nullopt at once, so askValue resolves to
    // cancelled without suspending.
    std::fprintf(stderr, "%s: %s (no console answer; cancelled)\n", qPrintable(title), qPrintable(label));
    if (answered)
        answered(std::nullopt);
}

} // namespace tolvek
