#pragma once
// The program without windows ("--headless"): the same start-up, sessions,
// automation, captures and housekeeping as with windows, for a machine without a
// desktop. Message boxes go to the log (HeadlessUserPort); anything that needs a
// person ends the run with HeadlessUserPort::kNeedsPersonExit. The logon password
// may come from a file named by TOLVEK_PASSWORD_FILE or from the password store,
// so it need not be on the command line.
#include "state/SessionRegistry.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace tolvek {

class BusWindow;
class Application;
class Session;
class HeadlessUserPort;

class HeadlessRecorder : public QObject, private SessionFactory {
    Q_OBJECT
public:
    // The run ended because the host said so (its time-out warning): EX_TEMPFAIL, so a
    // service manager starts the recorder again. Exit 0 is only for an Exit asked for.
    static constexpr int kHostEndedExit = 75;
    // The scrollback bound of a recorder whose settings give none (MaxLines 0): the
    // capture keeps every line, the memory stays flat over a day's console.
    static constexpr int kRecorderMaxLines = 100000;
    // The host refused the logon (user-id or password) or its TLS certificate: trying
    // again would not help, so the service must not restart it either (EX_NOPERM).
    static constexpr int kRefusedExit = 77;
    // A lost connection is tried again after 1 s, doubling up to 60 s; a good logon
    // (CONMON started) starts again from 1 s. TOLVEK_RECONNECT_MS sets the first wait
    // (the longest is 60 times it).
    static constexpr int kReconnectFirstMs = 1000;
    static constexpr int kReconnectLongestFactor = 60;
    static int reconnectFirstMs();

    HeadlessRecorder(Application &app, HeadlessUserPort &port, QObject *parent = nullptr);
    // Closes the sessions that are left, each with its last capture write.
    ~HeadlessRecorder() override;

    // The whole run, from the version check to the end of the event loop (a
    // QCoreApplication must exist). args: the command line without the program name
    // and without "--headless". Returns the exit code.
    static int Run(Application &app, const QStringList &args);

    // The framework's New command: a further session.
    Session *newSession();
    // The Exit command: waiting automated dialogues end, then the event loop, with `code`.
    void exitCommand(int code = 0);
    // The end of the run the program itself decided on (an Exit sent by the automation,
    // no session left): 0, or kHostEndedExit when the host's text led to it.
    void endRun(const QString &why);
    // A session's own Close: it goes once the current work returns; without
    // sessions the run ends.
    void closeSession(Session *view);

    // The title of the session last opened that is still open (empty: none).
    QString activeTitle() const;
    int sessionCount() const { return int(m_sessions.size()); }

    // Completes a CON start argument that names only the user: the password from the
    // file named by TOLVEK_PASSWORD_FILE (which only its owner may read or write),
    // else from the password store. False with `error` set when there is none.
    static bool CompleteLogonPassword(QByteArray &startArg, QString &error);
    // The first line of a password file; refused (false, `error`) unless it is a
    // regular file of this user that nobody else may read or write.
    static bool ReadPasswordFile(const QString &path, QByteArray &password, QString &error);
    // The recorder's configuration file (--config FILE): "Key=value" lines, "#" starts a
    // comment. Host, User, Prefix and PasswordFile give the HOST, CON and ID switches and
    // TOLVEK_PASSWORD_FILE; CaptureFolder and every other key of tolvek.ini's section
    // Options (SyslogCollector ...) are stored there for this and later runs.
    // `switches` gets the switches; false with `error` set for an unknown key.
    static bool ApplyConfig(const QString &path, QStringList &switches, QString &error);

private:
    Session *openSession() override { return newSession(); }
    struct Recording;
    void closeNow(std::unique_ptr<Recording> session);
    void updateBusTitle();
    // The reconnect of a recording whose connection is lost or could not be made.
    void watchConnection(Recording &s);
    void connectLater(Recording &s);
    // A line in the session (stamped and captured like the host's) and in the log.
    void tellConnection(Recording &s, const char *what);
    void refused(const QString &why);

    Application &m_app;
    HeadlessUserPort &m_port;
    BusWindow *m_bus;
    std::vector<std::unique_ptr<Recording>> m_sessions;
    Recording *m_closing = nullptr;
    int m_nextNumber = 1;
    bool m_exiting = false;
};

} // namespace tolvek
