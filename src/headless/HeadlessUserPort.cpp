#include "HeadlessUserPort.h"

#include "platform/Clock.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace tolvek {

namespace {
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
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    body.replace(QLatin1Char('\n'), QLatin1String("\n    "));
    const QByteArray line = Clock::format(Clock::now(), "%Y-%m-%d %H:%M:%S") + " "
            + (who.isEmpty() ? QByteArray("tolvek") : who.toLocal8Bit()) + ": " + body.toLocal8Bit() + "\n";
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    QDir().mkpath(Paths::dataDir());
    QFile f(logPath());
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(line);
}

int HeadlessUserPort::messageBox(const QString &text, int buttons, int, const QString &title)
{
    log((title.isEmpty() ? QString() : title + QLatin1String(": ")) + text + QLatin1String(" [") + answerText(buttons)
        + QLatin1Char(']'));
    return (buttons == MbYesNo || buttons == MbYesNoCancel) ? IdYes : IdOk;
}

void HeadlessUserPort::openPrompt(const QString &title, const QString &label, const QString &, ValueAnswered answered)
{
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
