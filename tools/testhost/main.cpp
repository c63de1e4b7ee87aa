// tolvek-testhost: a stand-in mainframe for demos and benchmarks. Runs until killed.
//   tolvek-testhost --listen 127.0.0.1:2323 --scenario demo [--user U --password P] [--pace MS]
//   tolvek-testhost --listen 127.0.0.1:2323 --scenario burst --bytes N [--close]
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

    TestHost host(script);
    if (!host.listen(address, quint16(port))) {
        err << "tolvek-testhost: cannot listen on " << listen << ": " << host.errorString() << "\n";
        return 1;
    }
    std::printf("listening on %s:%u\n", qPrintable(host.serverAddress().toString()), unsigned(host.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
