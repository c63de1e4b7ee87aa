#include "Startup.h"

#include "AboutDialog.h"
#include "SessionFrame.h"
#include "CommandsDialog.h"
#include "ConmonLogonDialog.h"
#include "GuiUserPort.h"
#include "MainWindow.h"
#include "ReleaseNotesDialog.h"
#include "app/AppVersion.h"
#include "app/CommandLine.h"
#include "app/Application.h"
#include "CommandIds.h"
#include "headless/HeadlessRecorder.h"
#include "app/ConmonLogonModel.h"
#include "archive/SearchCommand.h"
#include "platform/ArgvScrub.h"
#include "platform/Options.h"
#include "platform/SignalHandler.h"
#include "session/Session.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace tolvek;

namespace {
const char kHeadlessSwitch[] = "--headless";

const char kHeadlessUsage[] = "  --headless     run without windows (no display needed): message boxes take\n"
                              "                 their default answer and go to standard error and to\n"
                              "                 headless.log in the data folder; a prompt that needs a person\n"
                              "                 ends the program with exit code 2. With CONuser and no\n"
                              "                 password, the password comes from the file named by\n"
                              "                 TOLVEK_PASSWORD_FILE (owner-only) or the password store.\n"
                              "                 A lost connection is made again (after 1 s, doubling up\n"
                              "                 to 60 s), logged on and CONMON started, in the same capture.\n"
                              "                 Exit code 77: the host refused the logon or its TLS\n"
                              "                 certificate; 75: the host's time-out warning ended the run.\n"
                              "  --config FILE  with --headless: Host=, User=, Prefix=, PasswordFile=,\n"
                              "                 CaptureFolder= and settings of section Options of\n"
                              "                 tolvek.ini (SyslogCollector= ...), one \"Key=value\" a line.\n"
                              "SIGTERM, SIGHUP and SIGINT end the program as the Exit command does; a second\n"
                              "signal ends it at once.\n";

QtMessageHandler g_previousHandler = nullptr;
QStringList g_commandLineErrors; // shown on the console when no window can show them

// The toolkit ends the program when it cannot reach a display; say what to do instead.
void startupMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    if (type == QtFatalMsg) {
        for (const QString &e : std::as_const(g_commandLineErrors))
            std::fprintf(stderr, "tolvek: %s\n", qPrintable(e));
        std::fputs("tolvek: cannot open a display for the windows. \"tolvek --headless ...\" runs without "
                   "one; see \"tolvek --help\".\n",
                   stderr);
        std::_Exit(1);
    }
}

int printInfo(CommandLine::Request request)
{
    if (request == CommandLine::Request::Help) {
        std::fputs(CommandLine::UsageText().constData(), stdout);
        std::fputs(kHeadlessUsage, stdout);
        std::fputs(SearchCommand::usage(), stdout);
    } else {
        std::printf("tolvek Version %s\n", GetProgramVersion().constData());
    }
    return 0;
}
} // namespace

int TolvekMain(int argc, char **argv)
{
    // Decided before the toolkit starts: none of this needs a display.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine::Request info = CommandLine::InfoRequest(args);
    if (info != CommandLine::Request::Run)
        return printInfo(info);

    // The capture archive searched like grep: no windows, no session.
    if (SearchCommand::wanted(args)) {
        QCoreApplication core(argc, argv);
        core.setApplicationName(QStringLiteral("tolvek"));
        Options options;
        options.LoadOptions();
        return SearchCommand::run(args, options.captureDirPath(), stdout, stderr);
    }

    if (args.contains(QLatin1String(kHeadlessSwitch))) {
        QCoreApplication core(argc, argv);
        core.setApplicationName(QStringLiteral("tolvek"));
        core.setApplicationVersion(QString::fromLatin1(GetProgramVersion()));
        QStringList rest = core.arguments().mid(1);
        // Qt reads argv again for arguments(): copied first, then the password is wiped.
        ArgvScrub::scrub(argc, argv);
        rest.removeAll(QLatin1String(kHeadlessSwitch));
        return HeadlessRecorder::Run(theApp(), rest);
    }

    g_commandLineErrors = CommandLine::CommandLineErrors(args);
    g_previousHandler = qInstallMessageHandler(startupMessageHandler);
    QApplication qapp(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    qapp.setApplicationName(QStringLiteral("tolvek"));
    qapp.setApplicationVersion(QString::fromLatin1(GetProgramVersion()));
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/tolvek.png").arg(size), QSize(size, size));
    qapp.setWindowIcon(icon);
    // Qt reads argv again for arguments(): copied first, then the password is wiped.
    const QStringList runArgs = qapp.arguments().mid(1);
    ArgvScrub::scrub(argc, argv);
    return RunTolvekWithArguments(qapp, runArgs);
}

int RunTolvek(QApplication &qapp) { return RunTolvekWithArguments(qapp, qapp.arguments().mid(1)); }

int RunTolvekWithArguments(QApplication &qapp, const QStringList &args)
{
    const CommandLine::Request info = CommandLine::InfoRequest(args);
    if (info != CommandLine::Request::Run)
        return printInfo(info);

    Application &app = theApp();
    GuiUserPort port;
    UserPort::install(&port);
    struct PortGuard {
        ~PortGuard() { UserPort::install(nullptr); }
    } portGuard;
    ReleaseNotesDialog::install();

    // Outlives the main window, whose end closes the sessions with their last writes.
    SignalHandler signalHandler;
    MainWindow w(app);
    bool signalled = false;
    QObject::connect(&signalHandler, &SignalHandler::exitRequested, &w, [&w, &signalled](int) {
        signalled = true;
        w.onCommand(cmd::AppExit);
        // Also ends a start that still waits for the Conmon Logon dialog (no main window yet).
        QCoreApplication::exit(0);
    });
    port.setParent(&w);
    InstallMacroParmDialog(&w);

    CheckVersion();

    // The Conmon Logon dialog opens without waiting; the rest of the command line and
    // the start are read on from its answer.
    CommandLine cmd(app, [&w](Application &a, CommandLine::LogonAnswered answered) {
        auto *model = new ConmonLogonModel;
        model->LoadFromSettings();
        auto *dlg = new ConmonLogonDialog(*model, &w);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        // The model stays until the dialog's widgets are gone.
        QObject::connect(dlg, &QObject::destroyed, [model] { delete model; });
        QObject::connect(dlg, &QDialog::finished, &w, [&a, model, answered](int result) {
            const bool accepted = result == QDialog::Accepted;
            if (accepted)
                a.ApplyConmonRequest(model->SaveSettingsAndBuildRequest());
            answered(accepted);
        });
        dlg->open();
    });

    // Once the command line is read: the first session, or the end of the program.
    const auto startOrEnd = [&]() -> std::optional<int> {
        if (cmd.m_cancelled)
            return signalled ? 0 : -1; // ended by a signal is a clean end, not a cancelled logon
        if (cmd.m_runEmbedded || cmd.m_runAutomation)
            return 0; // no automation server here: such a start shows no window

        // Settings and the masked password are ready before the first session's timers can run.
        app.LoadStartupSettings();
        app.SetMaskPassword();
        w.show();
        w.newSession();
        return std::nullopt;
    };
    std::optional<int> endCode;
    bool looping = false;
    cmd.ParseCommandLine(args, [&] {
        endCode = startOrEnd();
        if (endCode && looping)
            QCoreApplication::exit(*endCode);
    });
    if (endCode)
        return *endCode;
    looping = true;
    return qapp.exec();
}
