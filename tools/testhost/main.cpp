// tolvek-testhost: a stand-in mainframe for demos and benchmarks. Runs until killed.
//   tolvek-testhost --listen 127.0.0.1:2323 --scenario demo [--user U --password P] [--pace MS]
//   tolvek-testhost --listen 127.0.0.1:2323 --scenario burst --bytes N [--close]
//   tolvek-testhost ... --stream-ms 2 [--stream-from connect|logon] [--stream-for MS] [--stream-lines N]
//                       [--stream-stamps] [--inject-at MS [--inject TEXT]]
#include "TestHost.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

using namespace tolvek::testhost;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvek-testhost"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in mainframe host on a loopback address."));
    parser.addHelpOption();
    parser.addOptions({
            {QStringLiteral("listen"), QStringLiteral("Address and port to listen on."), QStringLiteral("addr:port"),
             QStringLiteral("127.0.0.1:2323")},
            {QStringLiteral("scenario"), QStringLiteral("demo, standard or burst."), QStringLiteral("name"),
             QStringLiteral("demo")},
            {QStringLiteral("user"), QStringLiteral("Expected user-id (empty: any)."), QStringLiteral("user")},
            {QStringLiteral("password"), QStringLiteral("Expected password (empty: any)."), QStringLiteral("password")},
            {QStringLiteral("prefix"), QStringLiteral("User prefix in console messages (default: from the user-id)."),
             QStringLiteral("prefix")},
            {QStringLiteral("pace"), QStringLiteral("Milliseconds between console lines (demo)."), QStringLiteral("ms"),
             QStringLiteral("500")},
            {QStringLiteral("bytes"), QStringLiteral("Bytes of console stream per connection (burst)."),
             QStringLiteral("n"), QStringLiteral("20971520")},
            {QStringLiteral("close"), QStringLiteral("Close the connection after the burst.")},
            {QStringLiteral("identifier"), QStringLiteral("Ask the identifier question at sign-on.")},
            {QStringLiteral("account"), QStringLiteral("Ask the account question at sign-on.")},
            {QStringLiteral("stream-ms"), QStringLiteral("Steady stream: a numbered line every MS milliseconds."),
             QStringLiteral("ms")},
            {QStringLiteral("stream-from"),
             QStringLiteral("Start the steady stream at connect (no sign-on first) or logon."),
             QStringLiteral("connect|logon"), QStringLiteral("logon")},
            {QStringLiteral("stream-for"), QStringLiteral("Steady stream length in milliseconds (default: endless)."),
             QStringLiteral("ms"), QStringLiteral("0")},
            {QStringLiteral("stream-lines"), QStringLiteral("Steady stream length in lines (default: endless)."),
             QStringLiteral("n"), QStringLiteral("0")},
            {QStringLiteral("stream-stamps"), QStringLiteral("Each stream line carries its send time.")},
            {QStringLiteral("inject-at"), QStringLiteral("Send the inject text this many ms into the steady stream."),
             QStringLiteral("ms")},
            {QStringLiteral("inject"),
             QStringLiteral("Text to inject, sent without a line end (default: the sign-on question)."),
             QStringLiteral("text")},
    });
    parser.process(app);

    QTextStream err(stderr);
    const QString listen = parser.value(QStringLiteral("listen"));
    const int colon = listen.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const uint port = colon > 0 ? listen.mid(colon + 1).toUInt(&portOk) : 0;
    const QHostAddress address(colon > 0 ? listen.left(colon) : QString());
    if (colon <= 0 || !portOk || port > 65535 || address.isNull()) {
        err << "tolvek-testhost: --listen wants ADDRESS:PORT, e.g. 127.0.0.1:2323\n";
        return 2;
    }

    const QByteArray user = parser.value(QStringLiteral("user")).toLatin1();
    QByteArray prefix = parser.value(QStringLiteral("prefix")).toLatin1().toUpper();
    if (prefix.isEmpty())
        prefix = user.isEmpty() ? QByteArray("USER1") : user.left(5).toUpper();

    const QString scenario = parser.value(QStringLiteral("scenario"));
    HostScript script;
    if (scenario == QLatin1String("demo")) {
        bool ok = false;
        const int pace = parser.value(QStringLiteral("pace")).toInt(&ok);
        script = HostScript::demo(prefix, ok && pace >= 0 ? pace : 500);
    } else if (scenario == QLatin1String("standard")) {
        script = HostScript::standard();
    } else if (scenario == QLatin1String("burst")) {
        bool ok = false;
        const qint64 bytes = parser.value(QStringLiteral("bytes")).toLongLong(&ok);
        if (!ok || bytes <= 0) {
            err << "tolvek-testhost: --bytes wants a positive number\n";
            return 2;
        }
        script.burstOnConnect = bytes;
        script.closeAfterBurst = parser.isSet(QStringLiteral("close"));
    } else {
        err << "tolvek-testhost: unknown scenario " << scenario << " (demo, standard, burst)\n";
        return 2;
    }
    script.user = user;
    script.password = parser.value(QStringLiteral("password")).toLatin1();
    script.askIdentifier = parser.isSet(QStringLiteral("identifier"));
    script.askAccount = parser.isSet(QStringLiteral("account"));

    if (parser.isSet(QStringLiteral("stream-ms"))) {
        bool okPace = false, okFor = false, okLines = false, okAt = true;
        const int pace = parser.value(QStringLiteral("stream-ms")).toInt(&okPace);
        const int forMs = parser.value(QStringLiteral("stream-for")).toInt(&okFor);
        const int lines = parser.value(QStringLiteral("stream-lines")).toInt(&okLines);
        const int at =
                parser.isSet(QStringLiteral("inject-at")) ? parser.value(QStringLiteral("inject-at")).toInt(&okAt) : -1;
        const QString from = parser.value(QStringLiteral("stream-from"));
        if (!okPace || pace < 1 || !okFor || forMs < 0 || !okLines || lines < 0 || !okAt || at < -1
            || (from != QLatin1String("connect") && from != QLatin1String("logon"))) {
            err << "tolvek-testhost: --stream-ms wants a pace of at least 1, --stream-from connect or logon,"
                   " and non-negative --stream-for, --stream-lines and --inject-at\n";
            return 2;
        }
        script.streamStart = from == QLatin1String("connect") ? HostScript::StreamStart::OnConnect
                                                              : HostScript::StreamStart::OnLogon;
        script.streamPaceMs = pace;
        script.streamDurationMs = forMs;
        script.streamCount = lines;
        script.streamStamps = parser.isSet(QStringLiteral("stream-stamps"));
        script.streamInjectAtMs = at;
        if (at >= 0)
            script.streamInject = parser.isSet(QStringLiteral("inject"))
                    ? parser.value(QStringLiteral("inject")).toLatin1()
                    : script.userIdQuestion;
    }

    TestHost host(script);
    if (!host.listen(address, quint16(port))) {
        err << "tolvek-testhost: cannot listen on " << listen << ": " << host.errorString() << "\n";
        return 1;
    }
    std::printf("listening on %s:%u\n", qPrintable(host.serverAddress().toString()), unsigned(host.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
