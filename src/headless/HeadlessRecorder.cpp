/*
 * Runs the program without windows: Run reads an optional configuration file and the command line,
 * completes the logon password when needed, then builds a HeadlessRecorder, opens the first
 * session and runs the event loop. The recorder registers as the application's session factory, so
 * every request for a new session ends up in newSession. Each session is wrapped in a Recording
 * that holds its number, title, reconnect timer and lost flag. In start mode 2, connection signals
 * drive a doubling retry delay, while a refused logon or certificate ends the run with exit 77.
 * Closing is deferred through the event loop, and the last close ends the run.
 */
#include "HeadlessRecorder.h"

#include "app/AppVersion.h"
#include "app/CommandLine.h"
#include "app/Application.h"
#include "automation/AutomationCommands.h"
#include "headless/HeadlessUserPort.h"
#include "automation/Automation.h"
#include "platform/Clock.h"
#include "platform/Options.h"
#include "platform/Profile.h"
#include "platform/SignalHandler.h"
#include "platform/WindowBus.h"
#include "security/PasswordStore.h"
#include "session/Session.h"
#include "session/ViewFrontend.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvek {

// A session and what stands in for its window: its number and title.
struct HeadlessRecorder::Recording : ViewFrontend {
    // The number comes from m_nextNumber, and the title stays "Tolvek<number>" until the session
    // reports one through titleChanged.
    Recording(HeadlessRecorder &recorder, int windowNumber)
        : owner(recorder), number(windowNumber), title(QStringLiteral("Tolvek%1").arg(windowNumber)),
          view(std::make_unique<Session>(recorder.m_app))
    {
        // The frontend is set first, so the session can already call closeSession or outputChanged
        // while its options are finished.
        view->setFrontend(this);
        Options bounded = view->options();
        // For example, MaxLines 0 becomes 100000 for this session, while a nonzero MaxLines is
        // kept as configured.
        if (bounded.m_maxLines == 0) {
            bounded.m_maxLines = kRecorderMaxLines;
            view->FinishOptions(bounded, false); // for this run only, not stored
        }
        // The session is the connection's context, so this lambda goes away with the session; the
        // bus title is refreshed because it may be showing this session.
        QObject::connect(view.get(), &Session::titleChanged, view.get(), [this](const QByteArray &t) {
            title = QString::fromLatin1(t);
            this->owner.updateBusTitle();
        });
    }
    // Resetting here destroys the session while every other member, including retry, still exists.
    ~Recording() override
    {
        // The view's last capture write may report through the user port: the title still answers.
        view.reset();
    }
    // With no window, output changes need no repaint.
    void outputChanged(bool) override {}
    // The recorder defers the removal, so the session is not destroyed inside its own call.
    void closeSession() override { owner.closeSession(view.get()); }

    HeadlessRecorder &owner;
    int number;
    QString title;
    std::unique_ptr<Session> view;
    QTimer retry;      // the next connect after a lost or failed one
    int backoffMs = 0; // the wait before that connect; 0 after a good logon
    bool lost = false; // lost since the last connect that worked
};

// The bus window starts with an empty title and is owned by this object; updateBusTitle fills it
// in below.
HeadlessRecorder::HeadlessRecorder(Application &app, HeadlessUserPort &port, QObject *parent)
    : QObject(parent), m_app(app), m_port(port), m_bus(new BusWindow(QString(), this))
{
    // Session requests from the rest of the application now reach openSession, which forwards to
    // newSession; the destructor removes this registration.
    m_app.m_sessions.setFactory(this);
    // Other programs reach this run as they would the main window.
    connect(m_bus, &BusWindow::commandReceived, this, [this](int id) {
        // Command ids other than these three are ignored.
        if (id == cmd::AppExit)
            endRun(QStringLiteral("Exit command received"));
        else if (id == cmd::FileNew || id == cmd::WindowNew)
            newSession();
    });
    updateBusTitle();
}

HeadlessRecorder::~HeadlessRecorder()
{
    // The factory is removed first, so nothing can open a session while the remaining ones close.
    m_app.m_sessions.clearFactory(this);
    // Newest first, as the windows would close; each writes its capture.
    while (!m_sessions.empty()) {
        // Taking the Recording out of the list before closing it makes activeTitle answer from
        // m_closing instead of the list.
        std::unique_ptr<Recording> gone = std::move(m_sessions.back());
        m_sessions.pop_back();
        closeNow(std::move(gone));
    }
}

// Returns null once exiting, so neither the bus nor the factory can open a session after an Exit.
Session *HeadlessRecorder::newSession()
{
    if (m_exiting)
        return nullptr;
    // Numbers only grow: if 1 and 2 were opened and 1 closed, the next session is still 3.
    m_sessions.push_back(std::make_unique<Recording>(*this, m_nextNumber++));
    Recording &s = *m_sessions.back();
    // Reconnecting is only wired in start mode 2, the logon start that CompleteLogonPassword
    // prepares.
    if (m_app.m_startMode == 2)
        watchConnection(s);
    updateBusTitle();
    m_port.log(QStringLiteral("session opened"));
    // Starting the session last means its first connect signals already find the watchers
    // connected above.
    s.view->OnInitialUpdate();
    return s.view.get();
}

// A missing, non-numeric, zero or negative value falls back to 1000; for example, 250 gives waits
// of 250 ms up to 15000 ms.
int HeadlessRecorder::reconnectFirstMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TOLVEK_RECONNECT_MS", &ok);
    return ok && ms > 0 ? ms : kReconnectFirstMs;
}

void HeadlessRecorder::watchConnection(Recording &s)
{
    Session *view = s.view.get();
    // Single-shot, so a retry happens only when connectLater arms it again.
    s.retry.setSingleShot(true);
    // The lambdas capture the Recording by reference with the session as context; the session is
    // destroyed first in ~Recording, so the lambdas never outlive the Recording.
    connect(&s.retry, &QTimer::timeout, view, [this, &s] {
        if (m_exiting)
            return;
        m_port.log(QStringLiteral("connecting to %1 again").arg(QString::fromLatin1(s.view->hostName())));
        // The outcome arrives through connectDone below.
        s.view->logOnAgain();
    });
    connect(view, &Session::connectionDropped, view, [this, &s] {
        // After the host's time-out warning the run ends instead (exit 75).
        if (m_exiting || Automation::runEndedByHost())
            return;
        // Only the first failure since the last working connect is announced; later failures only
        // reschedule.
        if (!s.lost) {
            s.lost = true;
            tellConnection(s, "lost");
        }
        connectLater(s);
    });
    connect(view, &Session::connectDone, view,
            [this, &s](bool connected, bool certificateRefused, const QByteArray &reason) {
                if (m_exiting)
                    return;
                // std::exchange reads and clears the flag in one step, so "regained" is written
                // only after a "lost".
                if (connected) {
                    if (std::exchange(s.lost, false))
                        tellConnection(s, "regained");
                    return;
                }
                // A refused certificate would be refused again, so the run ends with kRefusedExit
                // instead of retrying.
                if (certificateRefused) {
                    refused(QStringLiteral("the host's TLS certificate was refused (%1)")
                                    .arg(QString::fromLatin1(reason)));
                    return;
                }
                connectLater(s);
            });
    connect(view, &Session::logonRefusedByHost, view, [this, &s] {
        if (m_exiting)
            return;
        refused(QStringLiteral("the host %1 refused the logon (wrong user-id or password)")
                        .arg(QString::fromLatin1(s.view->hostName())));
    });
    // The delay resets only once CONMON has started, so a connect that drops before logon keeps
    // doubling.
    connect(view, &Session::conmonStartSent, view, [this, &s] {
        s.backoffMs = 0;
        m_port.log(QStringLiteral("logged on to %1, CONMON started").arg(QString::fromLatin1(s.view->hostName())));
    });
}

void HeadlessRecorder::connectLater(Recording &s)
{
    // A drop and a failed connect for the same attempt arm only one timer, so the delay doubles
    // once.
    if (s.retry.isActive())
        return;
    const int first = reconnectFirstMs();
    // With the default first wait of 1000: 1000, 2000, 4000, 8000, 16000, 32000, then 60000 (64000
    // is capped), and 60000 after that.
    s.backoffMs = s.backoffMs <= 0 ? first : qMin(s.backoffMs * 2, first * kReconnectLongestFactor);
    // The delay is shown in seconds, for example "connecting again in 2 s".
    m_port.log(QStringLiteral("connecting again in %1 s").arg(s.backoffMs / 1000.0));
    s.retry.start(s.backoffMs);
}

void HeadlessRecorder::tellConnection(Recording &s, const char *what)
{
    // The line names the host and the event, stamped with the local time as year-month-day
    // hour:minute:second.
    const QByteArray line = "tolvek: connection to " + s.view->hostName() + " " + what + " at "
            + Clock::format(Clock::now(), "%Y-%m-%d %H:%M:%S");
    m_port.log(QString::fromLatin1(line));
    // Written into the session's own text, so the capture shows where the gap in the console
    // output is.
    s.view->ShowTextLater(line);
}

void HeadlessRecorder::refused(const QString &why)
{
    m_port.log(why + QStringLiteral("; not trying again, ending with exit code %1").arg(kRefusedExit));
    exitCommand(kRefusedExit);
}

void HeadlessRecorder::exitCommand(int code)
{
    // Set first, so the connection handlers and newSession ignore everything from now on.
    m_exiting = true;
    Automation::RequestQuit();
    // The waiting sequences end; the sessions close once the loop has returned.
    QCoreApplication::exit(code);
}

void HeadlessRecorder::closeSession(Session *view)
{
    // Deferred: the session may be deep inside its own work right now.
    QTimer::singleShot(0, this, [this, view] {
        // The search is by pointer; a session already removed matches nothing, and the emptiness
        // check still runs.
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
            if ((*it)->view.get() != view)
                continue;
            std::unique_ptr<Recording> gone = std::move(*it);
            // The entry is erased before closing, so activeTitle takes the title from m_closing
            // while the session writes.
            m_sessions.erase(it);
            closeNow(std::move(gone));
            updateBusTitle();
            break;
        }
        // This also runs when nothing matched, so an empty list always ends the run.
        if (m_sessions.empty())
            endRun(QStringLiteral("no session left"));
    });
}

void HeadlessRecorder::endRun(const QString &why)
{
    // Once the host has ended the run, any reason for ending exits with 75, so a service manager
    // restarts the recorder.
    if (Automation::runEndedByHost()) {
        m_port.log(
                why
                + QStringLiteral(" after the host's time-out warning; ending with exit code %1").arg(kHostEndedExit));
        exitCommand(kHostEndedExit);
        return;
    }
    m_port.log(why + QStringLiteral("; ending"));
    exitCommand(0);
}

void HeadlessRecorder::closeNow(std::unique_ptr<Recording> session)
{
    // What the session reports while it closes (its last capture write) carries its own title.
    m_closing = session.get();
    m_port.log(QStringLiteral("session closed"));
    session.reset();
    m_closing = nullptr;
}

QString HeadlessRecorder::activeTitle() const
{
    // A closing session takes precedence over the list, since it is no longer in the list.
    if (m_closing)
        return m_closing->title;
    // The back of the list is the newest session still open.
    return m_sessions.empty() ? QString() : m_sessions.back()->title;
}

void HeadlessRecorder::updateBusTitle()
{
    const QString t = activeTitle();
    // For example, "tolvek - Tolvek2" while session 2 is the newest, or plain "tolvek" with none
    // open.
    m_bus->setTitle(t.isEmpty() ? QStringLiteral("tolvek") : QStringLiteral("tolvek - ") + t);
}

bool HeadlessRecorder::ReadPasswordFile(const QString &path, QByteArray &password, QString &error)
{
    // Cleared up front, so every failure leaves the password empty.
    password.clear();
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW refuses a symbolic link as the final name, O_NONBLOCK keeps the open from waiting
    // on a FIFO (rejected by the fstat below), and O_CLOEXEC keeps the descriptor out of child
    // processes.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = QStringLiteral("cannot open the password file %1: %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st = {};
    QString refused;
    QByteArray content;
    // The checks use the open descriptor rather than the path, so the file checked is the file
    // read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        refused = QStringLiteral("the password file %1 is not a plain file").arg(path);
    } else if (st.st_uid != geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        refused = QStringLiteral("the password file %1 is refused: it must belong to this user and allow "
                                 "nobody else in (chmod 600)")
                          .arg(path);
    } else {
        char buf[1024];
        ssize_t n;
        // Reading stops at end of file, on a read error, or once 64 KiB has been gathered; the
        // last read may add up to one 1024-byte buffer beyond that.
        while (content.size() < 64 * 1024 && (n = ::read(fd, buf, sizeof buf)) > 0)
            content.append(buf, qsizetype(n));
    }
    ::close(fd);
    if (!refused.isEmpty()) {
        error = refused;
        return false;
    }
    // Only the first line counts: "secret\r\nmore" gives "secret". An empty first line fails even
    // if later lines hold text.
    const qsizetype end = content.indexOf('\n');
    QByteArray line = end < 0 ? content : content.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty()) {
        error = QStringLiteral("the password file %1 holds no password on its first line").arg(path);
        return false;
    }
    password = line;
    return true;
}

bool HeadlessRecorder::CompleteLogonPassword(QByteArray &startArg, QString &error)
{
    // A slash means a password is already there, so "user/pw" passes through unchanged.
    if (startArg.contains('/'))
        return true;
    QByteArray password;
    const QString file = qEnvironmentVariable("TOLVEK_PASSWORD_FILE");
    // A named file takes priority; if it fails, the password store is not tried.
    if (!file.isEmpty()) {
        if (!ReadPasswordFile(file, password, error))
            return false;
    } else {
        PasswordStore store;
        store.LoadSettings(); // decrypts the stored password when storing is on
        // A stored password is used only when keeping it is switched on.
        password = store.m_keepPassword ? store.m_password : QByteArray();
        if (password.isEmpty()) {
            error = QStringLiteral("no password for the logon: give CONuser/password, a file named by "
                                   "TOLVEK_PASSWORD_FILE, or store the password from the Conmon Logon dialog");
            return false;
        }
    }
    // For example, "user" becomes "user/" followed by the password.
    startArg += "/" + password;
    return true;
}

bool HeadlessRecorder::ApplyConfig(const QString &path, QStringList &switches, QString &error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("cannot read the configuration file %1: %2").arg(path, f.errorString());
        return false;
    }
    struct Setting {
        const Options::Entry *entry;
        QByteArray value;
    };
    std::vector<Setting> settings;
    QStringList given;
    // Every line is counted, blank and comment lines included, so the error reports the line's
    // position in the file.
    int number = 0;
    while (!f.atEnd()) {
        number += 1;
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // With no "=", or "=" as the first character, the key is empty, matches nothing, and the
        // error quotes the whole line.
        const qsizetype eq = line.indexOf('=');
        const QByteArray key = eq > 0 ? line.left(eq).trimmed() : QByteArray();
        const QByteArray value = eq > 0 ? line.mid(eq + 1).trimmed() : QByteArray();
        const QString text = QString::fromLocal8Bit(value);
        if (key == "Host") {
            // For example, "Host=alpha" becomes the switch "HOSTalpha".
            given.append(QStringLiteral("HOST") + text);
        } else if (key == "User") {
            given.append(QStringLiteral("CON") + text);
        } else if (key == "Prefix") {
            given.append(QStringLiteral("ID") + text);
        } else if (key == "PasswordFile") {
            // The variable is set as soon as the line is read, before the rest of the file is
            // checked.
            qputenv("TOLVEK_PASSWORD_FILE", value);
        } else if (const Options::Entry *e = Options::find(key == "CaptureFolder" ? "CaptureDir" : key.constData());
                   e && !key.isEmpty() && qstrcmp(e->section, "Options") == 0) {
            settings.push_back({e, value});
        } else {
            error = QStringLiteral("%1 line %2: \"%3\" is not a setting of the recorder")
                            .arg(path)
                            .arg(number)
                            .arg(QString::fromLocal8Bit(key.isEmpty() ? line : key));
            return false;
        }
    }
    // Stored only once the whole file is known to be good.
    for (const Setting &s : settings)
        Profile::writeString(s.entry->file, s.entry->section, s.entry->saveKey, s.value);
    // The switches are handed back only on success.
    switches = given;
    return true;
}

int HeadlessRecorder::Run(Application &app, const QStringList &args)
{
    // The run's port: titles from the recorder while it runs; an exit request ends the
    // event loop before the recorder is up, the Exit command while it runs, nothing after.
    class RunPort : public HeadlessUserPort {
    public:
        explicit RunPort(int &exitCode) : m_exitCode(exitCode) {}
        QString sessionTitle() const override { return recorder ? recorder->activeTitle() : QString(); }
        void requestExit(int code) override
        {
            // After the event loop has ended, exit requests are ignored.
            if (ended)
                return;
            m_exitCode = code;
            // While the recorder exists, the exit goes through exitCommand, so m_exiting is set as
            // well.
            if (recorder) {
                recorder->exitCommand(code);
                return;
            }
            Automation::RequestQuit();
            QCoreApplication::exit(code);
        }
        HeadlessRecorder *recorder = nullptr;
        bool ended = false;

    private:
        int &m_exitCode;
    };
    int exitCode = 0;
    RunPort port(exitCode);
    // The port is installed for the whole program, and PortGuard uninstalls it on every return
    // path.
    UserPort::install(&port);
    struct PortGuard {
        ~PortGuard() { UserPort::install(nullptr); }
    } portGuard;
    // Outlives the sessions, so a signal during their last writes is still a clean one.
    SignalHandler signalHandler;

    // The switches of a configuration file come first; those on the command line follow.
    QStringList runArgs = args;
    // Only the first --config is handled; its value is the next argument, and without one the
    // preset error message is reported.
    if (const qsizetype at = runArgs.indexOf(QStringLiteral("--config")); at >= 0) {
        QStringList switches;
        QString error = QStringLiteral("--config wants the name of a configuration file");
        // ApplyConfig is called only when a value follows the switch.
        const bool read = at + 1 < runArgs.size() && ApplyConfig(runArgs.at(at + 1), switches, error);
        if (!read) {
            port.needsPerson(error);
            return HeadlessUserPort::kNeedsPersonExit;
        }
        // For example, a configuration that gives HOSTalpha with the command line "CONbob" yields
        // "HOSTalpha CONbob".
        runArgs.remove(at, 2);
        runArgs = switches + runArgs;
    }

    CheckVersion();

    // The CONMON logon dialog cannot be shown here, so the callback reports that a person is
    // needed and answers false.
    CommandLine cmd(app, [&port](Application &, CommandLine::LogonAnswered answered) {
        port.needsPerson(QStringLiteral("The CONMON switch shows the Conmon Logon dialog; without windows use "
                                        "CONuser IDprefix HOSThost"));
        answered(false);
    });
    cmd.ParseCommandLine(runArgs);
    if (cmd.m_cancelled || port.m_needsPerson)
        return HeadlessUserPort::kNeedsPersonExit;
    // Embedded and automation runs end here with 0, without a recorder.
    if (cmd.m_runEmbedded || cmd.m_runAutomation)
        return 0;
    // A logon start needs "user/password", so the password is completed before any session exists.
    if (app.m_startMode == 2) {
        QString error;
        if (!CompleteLogonPassword(app.m_startArg, error)) {
            port.needsPerson(error);
            return HeadlessUserPort::kNeedsPersonExit;
        }
    }

    app.LoadStartupSettings();
    app.SetMaskPassword();
    int code = 0;
    {
        // The block makes the recorder's destructor, which closes the sessions, run before the
        // port forgets the recorder and logs the end.
        HeadlessRecorder recorder(app, port);
        QObject::connect(&signalHandler, &SignalHandler::exitRequested, &recorder, [&recorder, &port](int sig) {
            port.log(QStringLiteral("signal %1 (%2): ending as the Exit command does")
                             .arg(sig)
                             .arg(QString::fromLocal8Bit(strsignal(sig))));
            recorder.exitCommand(0);
        });
        // Set before the first session opens, so an exit requested while it opens goes through the
        // recorder.
        port.recorder = &recorder;
        recorder.newSession();
        // If opening the first session already needed a person, the loop is skipped and the code
        // stored by requestExit is used.
        code = port.m_needsPerson ? exitCode : QCoreApplication::exec();
        // Set before the recorder is destroyed, so exit requests made while sessions close are
        // ignored.
        port.ended = true;
    } // the sessions close here, each writing its capture
    port.recorder = nullptr;
    // A need for a person overrides whatever code the event loop returned.
    if (port.m_needsPerson)
        code = HeadlessUserPort::kNeedsPersonExit;
    port.log(QStringLiteral("ended (exit code %1)").arg(code));
    return code;
}

} // namespace tolvek
