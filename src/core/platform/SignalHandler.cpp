#include "SignalHandler.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tolvek {

namespace {
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_received = 0;
const int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Only async-signal-safe calls here. The three signals are blocked while this runs,
// so the count cannot race with itself.
void onSignal(int sig)
{
    if (g_received) {
        // A service manager may send TERM and HUP back to back; only a user's second
        // Ctrl+C gives up the clean exit (and with it the last capture write).
        if (sig == SIGINT)
            _exit(SignalHandler::immediateExitCode(sig));
        return;
    }
    g_received = 1;
    // Should the clean exit hang (a stuck write, a blocked call), the default action
    // of the alarm ends the program.
    alarm(SignalHandler::kCleanExitSeconds);
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    if (write(g_pipe[1], &b, 1) != 1) {
        // The pipe is gone or full: nothing can run the clean exit.
        _exit(SignalHandler::immediateExitCode(sig));
    }
    errno = saved;
}
} // namespace

int SignalHandler::installHandlers()
{
    if (g_pipe[0] < 0) {
        if (pipe(g_pipe) != 0)
            return -1;
        for (int fd : g_pipe) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
    g_received = 0;
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals)
        sigaddset(&sa.sa_mask, s);
    for (int s : kSignals)
        sigaction(s, &sa, nullptr);
    return g_pipe[0];
}

SignalHandler::SignalHandler(QObject *parent) : QObject(parent)
{
    m_fd = installHandlers();
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalHandler::onReadable);
}

SignalHandler::~SignalHandler()
{
    // Past this point nothing can run the clean exit: a signal ends the program at once.
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals)
        sigaction(s, &sa, nullptr);
}

void SignalHandler::onReadable()
{
    unsigned char b = 0;
    while (read(m_fd, &b, 1) == 1)
        Q_EMIT exitRequested(int(b));
}

} // namespace tolvek
