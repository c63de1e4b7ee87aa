/*
 * Turns start-up arguments into requests on the application object. parseRest removes a leading
 * slash or dash from each argument, converts it to bytes and hands it to ParseParam, which
 * dispatches on the prefix; plain names and unknown flags fall through to the framework handling.
 * A CONMON switch halts the loop while the logon callback is pending, and reading resumes from
 * m_next once the answer arrives. FILE: writes a host-file listing job to ravelin.ini in one
 * batch, using two static helpers to build the output and print element names.
 */
#include "CommandLine.h"

#include "app/Application.h"
#include "platform/HostSpec.h"
#include "platform/Profile.h"
#include "platform/Trace.h"
#include "platform/UserPort.h"
#include "security/LogonText.h"

#include <utility>

namespace tolvek {

namespace {
const QByteArray kRavelinIni = "ravelin.ini";

// Text must follow the prefix: a bare "ADD" or "HOST" fails this test, drops through every later
// branch and ends up as a plain framework argument.
bool hasPrefix(const QByteArray &param, const char *prefix, int minLength)
{
    return param.size() > minLength && param.startsWith(prefix);
}

// "CONuser/password[/newpassword]" (not CONMON): its text goes to the host as typed.
bool isLogonSwitch(const QString &param)
{
    // The size test rejects a bare "CON". CONMON carries no credentials, so it is excluded here
    // and goes through its dialog instead.
    return param.size() > 3 && param.startsWith(QLatin1String("CON")) && param != QLatin1String("CONMON");
}
} // namespace

const char *const CommandLine::kNotLatin1Message =
        "The CON switch holds a character that cannot be sent to the host: only Latin-1 "
        "characters can be. tolvek does not log on with it.";

CommandLine::CommandLine(Application &app, ConmonLogon conmonLogon) : m_app(app), m_conmonLogon(std::move(conmonLogon))
{}

void CommandLine::ParseParam(const QByteArray &param, bool isFlag, bool isLast)
{
    Q_UNUSED(isLast);
    if (m_cancelled)
        return; // the program is on its way out; nothing more is acted on

    // The branch order matters: CONMON is compared exactly before the general CON prefix,
    // otherwise it would be taken as the user text "MON".
    if (hasPrefix(param, "ADD", 3)) {
        m_app.m_startArg = param.mid(3);
        m_app.m_startMode = 1;
    } else if (hasPrefix(param, "TQ:", 3)) {
        m_app.m_startArg = param.mid(3);
        m_app.m_startMode = 1;
        m_app.m_testQueue = 1;
    } else if (hasPrefix(param, "FILE:", 5)) {
        PrepareHostFileListing(param.mid(5));
    } else if (param == "CONMON") {
        m_app.m_conmonMode = 1;
        if (m_conmonLogon) {
            m_waitingForLogon = true;
            // The callback may run at once, inside this call, or later from the dialog.
            // m_waitingForLogon rejects a second answer, and m_parsing tells whether a running
            // parseRest loop will go on by itself.
            m_conmonLogon(m_app, [this](bool accepted) {
                if (!m_waitingForLogon)
                    return; // answered once only
                m_waitingForLogon = false;
                if (!accepted)
                    m_cancelled = true;
                // A later answer finds no loop reading, so the callback restarts it. An immediate
                // answer instead lets the outer loop's condition see the cleared flag.
                if (!m_parsing)
                    parseRest();
            });
        } else {
            trace("CONMON requested without a logon dialog; no credentials taken");
        }
    } else if (hasPrefix(param, "CON", 3)) {
        // The first logon request wins (a CONMON dialog result included).
        if (m_app.m_startArg.isEmpty()) {
            m_app.m_startArg = param.mid(3);
            m_app.m_startMode = 2;
        }
    } else if (hasPrefix(param, "ID", 2)) {
        // Only five characters are taken: "IDabcdefg" gives ABCDE, and a shorter text gives what
        // there is.
        m_app.m_userPrefix = param.mid(2, 5).toUpper();
    } else if (hasPrefix(param, "HOST", 4)) {
        m_app.m_nextHost = param.mid(4);
        // A TLS host keeps its plain name in ravelin.ini (the editor reads it) and its tick apart.
        if (!HostSpec::saveHost("m_strHostTCP", m_app.m_nextHost))
            Profile::writeString(kRavelinIni, "SaveHost", "m_strHostTCP", m_app.m_nextHost);
    } else {
        ParseFrameworkParam(param, isFlag);
    }
}

void CommandLine::ParseFrameworkParam(const QByteArray &param, bool isFlag)
{
    // Non-flag arguments are kept as document names. Flags are compared in lower case, so
    // "/Embedding" and "-EMBEDDING" both set m_runEmbedded.
    if (!isFlag) {
        m_app.m_plainArgs.append(param);
        return;
    }
    const QByteArray flag = param.toLower();
    if (flag == "embedding")
        m_runEmbedded = true;
    else if (flag == "automation")
        m_runAutomation = true;
    else
        trace("ignoring an unknown switch"); // its text could be a mistyped secret
}

void CommandLine::PrepareHostFileListing(const QByteArray &spec)
{
    // A slash separates file from element only when there is no dot. "SYS*LIB.ELT/V2" gives the
    // file SYS*LIB and the element ELT/V2; with no separator the element is empty.
    int p = spec.indexOf('.');
    if (p < 0)
        p = spec.indexOf('/');
    QByteArray file = spec;
    QByteArray element;
    if (p >= 0) {
        file = spec.left(p);
        element = spec.mid(p + 1);
    }
    file = file.trimmed();
    element = element.trimmed();

    QList<Profile::Write> writes;
    writes.append({"SaveHost", "m_strHostFile", file});
    writes.append({"SaveHost", "m_strMember", element});

    // Text after a further dot in the element is cut before the command and names are built: spec
    // "F.A.B" gives the command "@ADD,LP F.A".
    const int dot = element.indexOf('.');
    if (dot >= 0)
        element.truncate(dot);
    writes.append({"Command", "Command", "@ADD,LP " + file + '.' + element});
    writes.append({"Command", "strOutFile", MakeOutFileName(file, element)});
    writes.append({"Command", "strPrintFile", MakePrintElementName(element)});
    // One rewrite, so a batch run never sees half a job description.
    Profile::writeMany(kRavelinIni, writes);
}

QByteArray CommandLine::MakeOutFileName(const QByteArray &file, const QByteArray &element)
{
    QByteArray name;
    // The characters #, * and / are dropped and only the last eleven kept behind the O: SYS*LIB
    // with ELT/V2 gives SYSLIBELTV2, then OSYSLIBELTV2.
    for (char c : file + element) {
        if (c != '#' && c != '*' && c != '/')
            name.append(c);
    }
    if (name.size() > 11)
        name = name.right(11);
    return 'O' + name;
}

QByteArray CommandLine::MakePrintElementName(const QByteArray &element)
{
    // With no slash, /PRINT is appended. With one, $P replaces the last two characters when the
    // slash and what follows are longer than ten characters; otherwise $P is appended, so "ELT/V2"
    // gives "ELT/V2$P".
    const int s = element.indexOf('/');
    if (s < 0)
        return element + "/PRINT";
    if (element.size() - s > 10)
        return element.left(element.size() - 2) + "$P";
    return element + "$P";
}

CommandLine::Request CommandLine::InfoRequest(const QStringList &args)
{
    for (const QString &a : args) {
        // Any position counts, and the first help or version flag met decides the request.
        if (a == QLatin1String("--help") || a == QLatin1String("-h") || a == QLatin1String("-?")
            || a == QLatin1String("/?"))
            return Request::Help;
        if (a == QLatin1String("--version"))
            return Request::Version;
    }
    return Request::Run;
}

CommandLine::Request CommandLine::ParseCommandLine(const QStringList &args, std::function<void()> finished)
{
    // Looked at before the splitter strips a dash, and before any switch acts
    // (a CONMON further on must not open its dialog for --help).
    const Request info = InfoRequest(args);
    if (info != Request::Run)
        return info;

    m_args = args;
    m_next = 0;
    m_finished = std::move(finished);
    parseRest();
    return Request::Run;
}

void CommandLine::parseRest()
{
    m_parsing = true;
    // The loop stops on a cancelled logon or while the dialog waits. m_next has already moved past
    // CONMON, so a later call resumes after it.
    while (m_next < m_args.size() && !m_cancelled && !m_waitingForLogon) {
        const int i = m_next++;
        QString text = m_args.at(i);
        bool isFlag = false;
        if (text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char('-'))) {
            text.remove(0, 1);
            isFlag = true;
        }
        QByteArray param;
        // Only CON credentials go through LogonBytes, so they carry the same bytes the dialog
        // sends; every other argument uses the local 8-bit encoding.
        if (!isLogonSwitch(text)) {
            param = text.toLocal8Bit();
        } else if (!LogonBytes(text, param)) {
            // The same bytes as the Conmon Logon dialog sends, or no logon at all:
            // "?" in place of a character would be a password nobody typed.
            UserPort::instance()->messageBox(QString::fromLatin1(kNotLatin1Message), MbOk, IconError);
            trace("CON switch refused: a character outside Latin-1");
            // A refused switch is only skipped: the arguments after it are still read.
            continue;
        }
        ParseParam(param, isFlag, i == m_args.size() - 1);
    }
    m_parsing = false;
    if (m_waitingForLogon)
        return; // the dialog's answer reads on
    // std::exchange empties m_finished before the call, so finished runs at most once even if
    // parseRest is entered again.
    if (const std::function<void()> finished = std::exchange(m_finished, nullptr))
        finished();
}

QStringList CommandLine::CommandLineErrors(const QStringList &args)
{
    QStringList errors;
    QByteArray param;
    // Repeats parseRest's stripping and logon test without calling ParseParam, so nothing is
    // recorded; each refused switch adds one message.
    for (QString text : args) {
        if (text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char('-')))
            text.remove(0, 1);
        if (isLogonSwitch(text) && !LogonBytes(text, param))
            errors.append(QString::fromLatin1(kNotLatin1Message));
    }
    return errors;
}

QByteArray CommandLine::UsageText()
{
    return "Usage: tolvek [switch ...] [file ...]\n"
           "A switch may be written with a leading \"/\" or \"-\"; names are case-sensitive.\n"
           "  ADDtext        run the batch text on the host\n"
           "  TQ:text        run the batch text as a test-queue job\n"
           "  FILE:file.elt  prepare a listing of a host file element in ravelin.ini\n"
           "  CONMON         start the console monitor with the Conmon Logon dialog\n"
           "  CONuser/pw[/newpw]  log on with these credentials (Latin-1 characters only)\n"
           "  IDprefix       user identifier prefix (first 5 characters, upper-cased)\n"
           "  HOSTname       connect to this host (also stored for later runs)\n"
           "  --help         show this text\n"
           "  --version      show the program version\n";
}

} // namespace tolvek
