// tolvek-testhost: a stand-in mainframe for demos and benchmarks. Runs until killed.
//   tolvek-testhost --listen 127.0.0.1:2323 --scenario demo [--user U --password P] [--pace MS]
//   tolvek-testhost --listen 127.0.0.1:2323 --scenario burst --bytes N [--close]
//   tolvek-testhost ... --stream-ms 2 [--stream-from connect|logon] [--stream-for MS] [--stream-lines N]
//                       [--stream-stamps] [--inject-at MS [--inject TEXT]]
//   tolvek-testhost --listen 127.0.0.1:2323 --scenario stream --rate-kbps N
//                       (numbered lines at N KiB/s after @CONMON; "sent <count> lines" at exit)
//   any of them with --tls-cert FILE --tls-key FILE: listen inside TLS
#include "TestHost.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslKey>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
// Self-pipe used to pass termination signals to the event loop; both ends stay -1 unless pipe()
// succeeds.
int g_termPipe[2] = {-1, -1};

// Does only a one-byte write(), which may be called inside a signal handler; the notifier on the
// read end then runs the summary in normal event-loop context.
void onTerm(int)
{
    const char c = 1;
    // The result is deliberately ignored; a failed write just means no summary is printed.
    [[maybe_unused]] const ssize_t n = ::write(g_termPipe[1], &c, 1);
}

// Certificate chain and key from PEM files; false with `why` set when either does not load.
bool loadTls(const QString &certFile, const QString &keyFile, QSslConfiguration &conf, QString &why)
{
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certFile, QSsl::Pem);
    if (chain.isEmpty()) {
        why = certFile + QStringLiteral(" holds no PEM certificate");
        return false;
    }
    QFile f(keyFile);
    if (!f.open(QIODevice::ReadOnly)) {
        why = keyFile + QStringLiteral(": ") + f.errorString();
        return false;
    }
    const QByteArray pem = f.readAll();
    // The key is tried as EC first, then as RSA, so PEM files of either type are accepted.
    QSslKey key(pem, QSsl::Ec);
    if (key.isNull())
        key = QSslKey(pem, QSsl::Rsa);
    if (key.isNull()) {
        why = keyFile + QStringLiteral(" holds no EC or RSA private key");
        return false;
    }
    conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificateChain(chain);
    conf.setPrivateKey(key);
    // Clients are not asked for certificates; only the server side presents one.
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    return true;
}
} // namespace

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
            {QStringLiteral("scenario"), QStringLiteral("demo, standard, burst or stream."), QStringLiteral("name"),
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
            {QStringLiteral("rate-kbps"), QStringLiteral("KiB per second of numbered lines (stream)."),
             QStringLiteral("n"), QStringLiteral("2048")},
            {QStringLiteral("tls-cert"), QStringLiteral("Listen inside TLS with this certificate (PEM)."),
             QStringLiteral("file")},
            {QStringLiteral("tls-key"), QStringLiteral("The certificate's private key (PEM)."), QStringLiteral("file")},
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
    // Prints help and exits for --help or for unknown options, before any value is read.
    parser.process(app);

    QTextStream err(stderr);
    const QString listen = parser.value(QStringLiteral("listen"));
    // The last colon is used, so an IPv6 value such as ::1:2323 splits into the address ::1 and
    // port 2323; a leading colon (position 0) leaves no address and is rejected.
    const int colon = listen.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const uint port = colon > 0 ? listen.mid(colon + 1).toUInt(&portOk) : 0;
    const QHostAddress address(colon > 0 ? listen.left(colon) : QString());
    // toUInt accepts values above 65535, so the range is checked here. Port 0 is allowed and binds
    // any free port.
    if (colon <= 0 || !portOk || port > 65535 || address.isNull()) {
        err << "tolvek-testhost: --listen wants ADDRESS:PORT, e.g. 127.0.0.1:2323\n";
        return 2;
    }

    const QByteArray user = parser.value(QStringLiteral("user")).toLatin1();
    // Without --prefix, user "operator" gives "OPERA", and no user at all gives "USER1".
    QByteArray prefix = parser.value(QStringLiteral("prefix")).toLatin1().toUpper();
    if (prefix.isEmpty())
        prefix = user.isEmpty() ? QByteArray("USER1") : user.left(5).toUpper();

    const QString scenario = parser.value(QStringLiteral("scenario"));
    HostScript script;
    if (scenario == QLatin1String("demo")) {
        bool ok = false;
        const int pace = parser.value(QStringLiteral("pace")).toInt(&ok);
        // A pace that does not parse, or is negative, falls back to 500 ms.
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
        // This scenario starts from a default HostScript and only adds the burst settings.
        script.burstOnConnect = bytes;
        script.closeAfterBurst = parser.isSet(QStringLiteral("close"));
    } else if (scenario == QLatin1String("stream")) {
        bool ok = false;
        const qint64 kbps = parser.value(QStringLiteral("rate-kbps")).toLongLong(&ok);
        if (!ok || kbps <= 0) {
            err << "tolvek-testhost: --rate-kbps wants a positive number\n";
            return 2;
        }
        script = HostScript::standard();
        script.streamStart = HostScript::StreamStart::OnConmon;
        // The rate is given in KiB, so the default of 2048 becomes 2097152 bytes per second.
        script.streamBytesPerSecond = kbps * 1024;
    } else {
        err << "tolvek-testhost: unknown scenario " << scenario << " (demo, standard, burst, stream)\n";
        return 2;
    }
    // These are applied after the scenario is chosen, so they override whatever the scenario set;
    // an empty user or password means any value is accepted.
    script.user = user;
    script.password = parser.value(QStringLiteral("password")).toLatin1();
    script.askIdentifier = parser.isSet(QStringLiteral("identifier"));
    script.askAccount = parser.isSet(QStringLiteral("account"));

    // These steady-stream options are applied on top of any scenario, including replacing the
    // stream scenario's start trigger.
    if (parser.isSet(QStringLiteral("stream-ms"))) {
        bool okPace = false, okFor = false, okLines = false, okAt = true;
        const int pace = parser.value(QStringLiteral("stream-ms")).toInt(&okPace);
        const int forMs = parser.value(QStringLiteral("stream-for")).toInt(&okFor);
        const int lines = parser.value(QStringLiteral("stream-lines")).toInt(&okLines);
        // Without --inject-at, `at` is -1 and okAt stays true; an explicit -1 is also accepted and
        // likewise means no injection.
        const int at =
                parser.isSet(QStringLiteral("inject-at")) ? parser.value(QStringLiteral("inject-at")).toInt(&okAt) : -1;
        const QString from = parser.value(QStringLiteral("stream-from"));
        // --stream-for and --stream-lines have default values of "0", so they always parse unless
        // the user supplies bad text; 0 means the stream never ends.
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
        // The inject text is only set when an injection time is given; by default it is the
        // user-id sign-on question.
        if (at >= 0)
            script.streamInject = parser.isSet(QStringLiteral("inject"))
                    ? parser.value(QStringLiteral("inject")).toLatin1()
                    : script.userIdQuestion;
    }

    TestHost host(script);
    // Either TLS option turns TLS on, and loadTls then needs both the certificate and the key to
    // load.
    const bool tls = parser.isSet(QStringLiteral("tls-cert")) || parser.isSet(QStringLiteral("tls-key"));
    QSslConfiguration tlsConfig;
    if (tls) {
        QString why;
        if (!loadTls(parser.value(QStringLiteral("tls-cert")), parser.value(QStringLiteral("tls-key")), tlsConfig,
                     why)) {
            err << "tolvek-testhost: " << why << "\n";
            return 2;
        }
    }
    if (scenario == QLatin1String("stream")) {
        // The count of lines sent, once the client has gone or on SIGTERM.
        const auto finish = [&host] {
            // Sums over every connection ever accepted, including closed ones whose sessions still
            // exist.
            qint64 sent = 0;
            for (int i = 0; i < host.connectionCount(); ++i)
                if (HostSession *s = host.session(i))
                    sent += s->streamLinesSent();
            std::printf("sent %lld lines\n", static_cast<long long>(sent));
            std::fflush(stdout);
            QCoreApplication::quit();
        };
        // If the pipe cannot be created, no handlers are installed, and SIGTERM or SIGINT end the
        // process without printing the summary.
        if (::pipe(g_termPipe) == 0) {
            auto *notifier = new QSocketNotifier(g_termPipe[0], QSocketNotifier::Read, &app);
            QObject::connect(notifier, &QSocketNotifier::activated, &app, finish);
            std::signal(SIGTERM, onTerm);
            std::signal(SIGINT, onTerm);
        }
        QObject::connect(&host, &TestHost::connectionClosed, &app, [&host, finish] {
            // Only quits once the report of a closed connection finds no open connection left, so
            // one client leaving while others stay connected does not end the run.
            if (host.openConnectionCount() == 0)
                finish();
        });
    }
    const bool listening =
            tls ? host.listenTls(tlsConfig, address, quint16(port)) : host.listen(address, quint16(port));
    if (!listening) {
        err << "tolvek-testhost: cannot listen on " << listen << ": " << host.errorString() << "\n";
        return 1;
    }
    // Prints the port actually bound, which is how callers learn the port when they pass 0.
    std::printf("listening on %s:%u\n", qPrintable(host.serverAddress().toString()), unsigned(host.serverPort()));
    std::fflush(stdout);
    // Runs until finish() quits the application (stream scenario) or the process is killed.
    return app.exec();
}
