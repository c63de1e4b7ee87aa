#pragma once
// SIGTERM, SIGHUP and SIGINT end the program the way the Exit command does: the
// handler only wakes the event loop, which runs the clean exit (the sessions' last
// capture writes, settings). Further TERM and HUP are ignored while it runs; a
// second SIGINT, or a clean exit that has not finished within kCleanExitSeconds,
// ends the program at once.
#include <QObject>

class QSocketNotifier;

namespace tolvek {

class SignalHandler : public QObject {
    Q_OBJECT
public:
    static constexpr int kCleanExitSeconds = 10;

    explicit SignalHandler(QObject *parent = nullptr);
    ~SignalHandler() override;

    // The signal-level part alone (no event loop needed): the handlers and the
    // wake-up pipe. Returns the pipe's read end, or -1 when it cannot be made.
    static int installHandlers();
    // The exit code of an immediate end by signal `sig`, as shells report it.
    static int immediateExitCode(int sig) { return 128 + sig; }

Q_SIGNALS:
    // First signal: run the Exit command.
    void exitRequested(int signalNumber);

private:
    void onReadable();
    QSocketNotifier *m_notifier = nullptr;
    int m_fd = -1;
};

} // namespace tolvek
