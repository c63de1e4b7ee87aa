/*
 * Answers the program's dialogs when there is no screen. messageBox logs the text with the answer
 * it picks: Yes for yes/no boxes, OK otherwise. openPrompt goes through needsPerson, which logs
 * that a person is needed, sets m_needsPerson and calls requestExit with kNeedsPersonExit. Every
 * entry goes through log, which writes one stamped line to standard error and appends it to an
 * owner-only file in the data folder.
 */
#include "HeadlessUserPort.h"

#include "platform/Clock.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvek {

namespace {
// Uses the same test as messageBox's return value, so the logged answer matches what the caller
// gets; for example, MbYesNoCancel logs "Yes".
QString answerText(int buttons)
{
    return (buttons == MbYesNo || buttons == MbYesNoCancel) ? QStringLiteral("Yes") : QStringLiteral("OK");
}
} // namespace

QString HeadlessUserPort::logPath() const { return Paths::dataDir() + QLatin1Char('/') + QLatin1String(kLogName); }

void HeadlessUserPort::log(const QString &text)
{
    const QString who = sessionTitle();
    // One line per entry: a multi-line text keeps its lines, indented under the first.
    QString body = text;
    // The order matters: CRLF is turned into LF first so it becomes one newline, not two. Then a
    // lone CR becomes LF, and each LF gains a four-space indent, so "a\r\nb" ends up as "a\n
    // b".
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    body.replace(QLatin1Char('\n'), QLatin1String("\n    "));
    // An empty session title falls back to "tolvek" as the line's name.
    const QByteArray line = Clock::format(Clock::now(), "%Y-%m-%d %H:%M:%S") + " "
            + (who.isEmpty() ? QByteArray("tolvek") : who.toLocal8Bit()) + ": " + body.toLocal8Bit() + "\n";
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    // The line is flushed at once, so it reaches standard error even if nothing else is ever
    // written.
    std::fflush(stderr);
    // The log names hosts, users and console text: owner-only, like the captures.
    if (!Paths::privateFolder(Paths::dataDir()))
        return;
    // O_NOFOLLOW refuses a symbolic link at the log path, and O_NONBLOCK stops the open from
    // hanging on a FIFO. The 0600 mode applies only when the file is created.
    const int fd = ::open(QFile::encodeName(logPath()).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return;
    struct stat st = {};
    // Only a regular file is written to. fchmod removes group and other bits only when this user
    // owns the file.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // A log from an older version may still be readable by others.
        if ((st.st_mode & (S_IRWXG | S_IRWXO)) && st.st_uid == geteuid())
            ::fchmod(fd, S_IRUSR | S_IWUSR);
        // A failed write is ignored, so failing to log never changes what the caller sees.
        [[maybe_unused]] const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
    }
    ::close(fd);
}

int HeadlessUserPort::messageBox(const QString &text, int buttons, int, const QString &title)
{
    log((title.isEmpty() ? QString() : title + QLatin1String(": ")) + text + QLatin1String(" [") + answerText(buttons)
        + QLatin1Char(']'));
    return (buttons == MbYesNo || buttons == MbYesNoCancel) ? IdYes : IdOk;
}

void HeadlessUserPort::openPrompt(const QString &title, const QString &label, const QString &, ValueAnswered answered)
{
    // The initial value is ignored; the callback gets std::nullopt, meaning no value was entered.
    needsPerson(QStringLiteral("\"%1\" asks for \"%2\"").arg(title, label));
    if (answered)
        answered(std::nullopt);
}

void HeadlessUserPort::needsPerson(const QString &what)
{
    log(what + QStringLiteral(": this needs a person at a screen; ending (exit code %1)").arg(kNeedsPersonExit));
    m_needsPerson = true;
    requestExit(kNeedsPersonExit);
}

} // namespace tolvek
