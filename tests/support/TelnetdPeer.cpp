/*
 * Runs telnetd behind the tolvek-tcpexec helper as a local test host, then reads back what its
 * login script recorded. start launches the helper with a port-file path, telnetd and telnetd's
 * login command, then waits until the helper writes its listening port or exits. stop ends the
 * helper and then the script, whose pid it reads from record.pid. Every file involved (port,
 * record, record.pid) lives in the one temporary folder m_dir, which all methods share.
 */
#include "TelnetdPeer.h"

#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>

namespace tolvek::test {

namespace {

constexpr int kWait = 20000; // safety net only

// One word of telnetd's -E string: it splits that string on blanks and honours double quotes.
QString quoted(const QString &path) { return QLatin1Char('"') + path + QLatin1Char('"'); }

QString tcpexec() { return builtProgram(QStringLiteral("tools/tolvek-tcpexec")); }

} // namespace

// A null pointer returns at once. Otherwise terminate is tried first, and kill is used only when
// the process has not finished within 5 s. reset runs in every case, so a null pointer afterwards
// means the process is stopped.
void stopProcess(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    process.reset();
}

QString TelnetdPeer::missing()
{
    if (!QFileInfo(telnetd()).isExecutable())
        return QStringLiteral("/usr/sbin/telnetd is missing (Debian package inetutils-telnetd)");
    if (!QFileInfo(tcpexec()).isExecutable())
        return tcpexec() + QStringLiteral(" is missing (build target tolvek-tcpexec)");
    return {};
}

quint16 TelnetdPeer::start(QString *why)
{
    const auto fail = [why](const QString &reason) -> quint16 {
        *why = reason;
        return 0;
    };
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder for the record"));
    const QString script = QStringLiteral(TOLVEK_SOURCE_DIR "/tests/fixtures/telnetd/login.sh");
    const QString record = m_dir.filePath(QStringLiteral("record"));
    const QString portFile = m_dir.filePath(QStringLiteral("port"));
    // The script and record paths go inside the quoted -E words. A path containing '"' or '%' is
    // refused with a reason instead of being passed on.
    for (const QString &path : {script, record})
        if (path.contains(QLatin1Char('"')) || path.contains(QLatin1Char('%')))
            return fail(path + QStringLiteral(": telnetd's login command cannot carry this path"));

    // -h: no host banner before the login program; the script's question comes first.
    m_server = std::make_unique<QProcess>();
    // The helper's and telnetd's output go to the test's own stdout and stderr, so nothing has to
    // be read from the QProcess.
    m_server->setProcessChannelMode(QProcess::ForwardedChannels);
    m_server->start(tcpexec(),
                    {portFile, telnetd(), QStringLiteral("-h"), QStringLiteral("-E"),
                     quoted(QStringLiteral("/bin/bash")) + QLatin1Char(' ') + quoted(script) + QLatin1Char(' ')
                             + quoted(record)});
    if (!m_server->waitForStarted(kWait))
        return fail(m_server->errorString());
    // Waits for whichever comes first, the port file or the helper's exit, so a failing helper
    // ends the wait early. The state check after it tells the two outcomes apart.
    const bool settled = QTest::qWaitFor(
            [&] { return QFile::exists(portFile) || m_server->state() == QProcess::NotRunning; }, kWait);
    if (!settled || m_server->state() != QProcess::Running)
        return fail(QStringLiteral("tolvek-tcpexec ended before listening"));
    QFile pf(portFile);
    if (!pf.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("tolvek-tcpexec wrote no port"));
    // For example, "40123\n" is trimmed to "40123" and becomes 40123. Text that is not a number
    // gives 0, which the range check rejects.
    const int port = pf.readAll().trimmed().toInt();
    if (port <= 0 || port >= 65536)
        return fail(QStringLiteral("tolvek-tcpexec wrote no port"));
    return quint16(port);
}

void TelnetdPeer::stop()
{
    stopProcess(m_server);
    QFile pidFile(m_dir.filePath(QStringLiteral("record.pid")));
    if (!pidFile.open(QIODevice::ReadOnly))
        return;
    // An empty or non-numeric pid file gives 0, and then stop returns without waiting.
    const pid_t pid = pid_t(pidFile.readAll().trimmed().toLong());
    if (pid <= 0)
        return;
    // True only while /proc/<pid>/cmdline can be read and mentions login.sh, so a pid taken over
    // by another program is never killed.
    const auto isScript = [pid] {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("login.sh");
    };
    // Gives the script 5 s to end on its own, and checks once more before SIGKILL so that a script
    // ending right at the deadline is not signalled.
    if (!QTest::qWaitFor([&] { return !isScript(); }, 5000) && isScript())
        ::kill(pid, SIGKILL);
}

QByteArray TelnetdPeer::recorded() const
{
    QFile f(m_dir.filePath(QStringLiteral("record")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArrayList TelnetdPeer::recordedLines() const
{
    // Splitting "a\nb\n" gives ["a","b",""], and the trailing empty entry is dropped to leave
    // ["a","b"]. A missing or empty record gives [""], which becomes an empty list.
    QByteArrayList lines = recorded().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace tolvek::test
