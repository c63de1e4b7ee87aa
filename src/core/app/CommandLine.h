#pragma once
// Start-up command line: turns switches into requests on the application object
// (batch text, logon, user prefix, next host) and prepares host-file listings in
// ravelin.ini. The session automation acts on what is recorded here later.
#include <QByteArray>
#include <QStringList>

#include <functional>

namespace tolvek {

class Application;

class CommandLine {
public:
    // Opens the Conmon Logon dialog and returns; `answered` is called once: true when
    // the logon members of the application object were filled, false when the user
    // cancelled (the program must then exit with -1).
    using LogonAnswered = std::function<void(bool accepted)>;
    using ConmonLogon = std::function<void(Application &, LogonAnswered answered)>;

    // What the caller should do once the command line has been read.
    enum class Request { Run, Help, Version };

    explicit CommandLine(Application &app, ConmonLogon conmonLogon = {});

    // One argument, already split and with a leading "/" or "-" removed (isFlag).
    // The program's own switches ignore isFlag and isLast.
    void ParseParam(const QByteArray &param, bool isFlag, bool isLast);

    // The splitter: args without argv[0]. "--help"/"--version" anywhere win before
    // any switch is acted on; otherwise every argument goes through ParseParam in
    // order until a Conmon logon is cancelled. The CON switch's text becomes Latin-1
    // bytes (the Conmon Logon dialog's), other arguments the local 8-bit form.
    // The arguments after CONMON are read once its dialog is answered; `finished` is
    // called when the whole line has been read or the logon was cancelled (at once
    // when nothing waits; not for --help/--version). This object must live until then.
    Request ParseCommandLine(const QStringList &args, std::function<void()> finished = {});
    // The Conmon Logon dialog is open: the rest of the line waits for its answer.
    bool waitingForLogon() const { return m_waitingForLogon; }
    // Only the --help/--version check, for main() to call before any window or
    // version prompt appears.
    static Request InfoRequest(const QStringList &args);

    // What ParseCommandLine would refuse, found without acting on any switch (for a
    // start that has no display to show the refusals on).
    static QStringList CommandLineErrors(const QStringList &args);

    static QByteArray MakeOutFileName(const QByteArray &file, const QByteArray &element);
    static QByteArray MakePrintElementName(const QByteArray &element);

    // Text for --help.
    static QByteArray UsageText();

    // The CON switch refused (through the user port): its text has a character
    // outside Latin-1, so it cannot reach the host as the dialog would send it.
    static const char *const kNotLatin1Message;

    bool m_cancelled = false; // the Conmon Logon dialog was cancelled
    // Standard switches of the application framework; there is no automation
    // server here, so an embedded/automation start only means "show no window".
    bool m_runEmbedded = false;
    bool m_runAutomation = false;

private:
    void PrepareHostFileListing(const QByteArray &spec);
    // Reads the arguments from m_next on, until one waits for the logon dialog.
    void parseRest();
    void ParseFrameworkParam(const QByteArray &param, bool isFlag);

    Application &m_app;
    ConmonLogon m_conmonLogon;
    bool m_waitingForLogon = false;
    bool m_parsing = false; // parseRest is on the stack: an answer given at once goes on there
    QStringList m_args;
    int m_next = 0; // the next argument to read
    std::function<void()> m_finished;
};

} // namespace tolvek
