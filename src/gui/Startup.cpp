#include "Startup.h"

#include "AboutDialog.h"
#include "CChildFrame.h"
#include "CommandsDialog.h"
#include "ConmonLogonDialog.h"
#include "GuiUserPort.h"
#include "MainWindow.h"
#include "ReleaseNotesDialog.h"
#include "app/AppVersion.h"
#include "app/CQVCommandLineInfo.h"
#include "app/CTolvekApp.h"
#include "automation/ConmonLogonModel.h"
#include "session/CTolvekView.h"

#include <QApplication>

#include <cstdio>

using namespace tolvek;

int TolvekMain(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    qapp.setApplicationName(QStringLiteral("tolvek"));
    qapp.setApplicationVersion(QString::fromLatin1(GetProgramVersion()));
    return RunTolvek(qapp);
}

int RunTolvek(QApplication &qapp) { return RunTolvekWithArguments(qapp, qapp.arguments().mid(1)); }

int RunTolvekWithArguments(QApplication &qapp, const QStringList &args)
{

    switch (CQVCommandLineInfo::InfoRequest(args)) {
    case CQVCommandLineInfo::Request::Help:
        std::fputs(CQVCommandLineInfo::UsageText().constData(), stdout);
        return 0;
    case CQVCommandLineInfo::Request::Version:
        std::printf("tolvek Version %s\n", GetProgramVersion().constData());
        return 0;
    case CQVCommandLineInfo::Request::Run: break;
    }

    CTolvekApp &app = theApp();
    GuiUserPort port;
    UserPort::install(&port);
    struct PortGuard {
        ~PortGuard() { UserPort::install(nullptr); }
    } portGuard;
    CReleaseNotes::install();

    MainWindow w(app);
    port.setParent(&w);
    InstallMacroParmDialog(&w);

    CheckVersion();

    CQVCommandLineInfo cmd(app, [&w](CTolvekApp &a) {
        ConmonLogonModel model;
        model.LoadFromSettings();
        ConmonLogonDialog dlg(model, &w);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        a.ApplyConmonRequest(model.SaveSettingsAndBuildRequest());
        return true;
    });
    cmd.ParseCommandLine(args);
    if (cmd.m_bCancelled)
        return -1;
    if (cmd.m_bRunEmbedded || cmd.m_bRunAutomation)
        return 0; // no automation server here: such a start shows no window

    // Settings and the masked password are ready before the first session's timers can run.
    app.LoadStartupSettings();
    app.SetMaskPassword();
    w.show();
    w.newSession();
    return qapp.exec();
}
