#include "UserPort.h"

#include <cstdio>

namespace tolvek {

namespace {
ConsoleUserPort g_console;
UserPort *g_port = nullptr;

int affirmative(int buttons) { return (buttons == MbYesNo || buttons == MbYesNoCancel) ? IdYes : IdOk; }
} // namespace

UserPort *UserPort::instance() { return g_port ? g_port : &g_console; }

void UserPort::install(UserPort *port) { g_port = port; }

int ConsoleUserPort::messageBox(const QString &text, int buttons, int, const QString &title)
{
    std::fprintf(stderr, "%s%s%s\n", qPrintable(title), title.isEmpty() ? "" : ": ", qPrintable(text));
    return affirmative(buttons);
}

bool ConsoleUserPort::prompt(const QString &title, const QString &label, QString &)
{
    std::fprintf(stderr, "%s: %s (no console answer; cancelled)\n", qPrintable(title), qPrintable(label));
    return false;
}

int RecordingUserPort::messageBox(const QString &text, int buttons, int, const QString &)
{
    messages.append(text);
    return answers.isEmpty() ? affirmative(buttons) : answers.takeFirst();
}

bool RecordingUserPort::prompt(const QString &, const QString &label, QString &value)
{
    prompts.append(label);
    if (promptAnswers.isEmpty())
        return false;
    QString a = promptAnswers.takeFirst();
    if (a.isNull())
        return false;
    value = a;
    return true;
}

} // namespace tolvek
