// Keyboard focus with real key events: tolvek on a virtual X server with a window
// manager, keys pressed through the X test extension. After a menu is opened and
// closed with Escape, a typed statement still reaches the host.
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

class TestFocusX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typingReachesTheHostAfterAMenu();
};

namespace {
struct Process {
    std::unique_ptr<QProcess> p = std::make_unique<QProcess>();
    ~Process()
    {
        if (p->state() != QProcess::NotRunning) {
            p->terminate(); // lets the X server remove its socket
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }
};

// xdotool with the test's display; its standard output.
QByteArray xdotool(const QProcessEnvironment &env, const QStringList &args, bool *ok = nullptr)
{
    QProcess x;
    x.setProcessEnvironment(env);
    x.start(QStringLiteral("xdotool"), args);
    x.waitForFinished(15000);
    if (ok)
        *ok = x.exitStatus() == QProcess::NormalExit && x.exitCode() == 0;
    return x.readAllStandardOutput().trimmed();
}
} // namespace

void TestFocusX11::typingReachesTheHostAfterAMenu()
{
    for (const char *tool : {"Xvfb", "xdotool", "openbox"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    tolvek::test::TempSettings settings;
    settings.write(QStringLiteral("ravelin.ini"),
                   "[TolvekVersion]\nstrVersion=999.0.0.0\n"); // no release notes question

    // A free display number.
    int display = 140;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display))
           || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
        ++display;
    const QString name = QStringLiteral(":%1").arg(display);
    Process xvfb;
    xvfb.p->start(QStringLiteral("Xvfb"),
                  {name, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24"),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QVERIFY(xvfb.p->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)), 10000);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    Process wm;
    wm.p->setProcessEnvironment(env);
    wm.p->start(QStringLiteral("openbox"), {});
    QVERIFY(wm.p->waitForStarted());
    // Windows mapped before the manager runs are not managed alike: wait for it.
    const auto wmReady = [&] {
        bool ok = false;
        xdotool(env, {QStringLiteral("get_num_desktops")}, &ok);
        return ok;
    };
    QTRY_VERIFY_WITH_TIMEOUT(wmReady(), 15000);

    // The host: greets, then records what arrives.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QByteArray received;
    QTcpSocket *peer = nullptr;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        peer = server.nextPendingConnection();
        connect(peer, &QTcpSocket::readyRead, this, [&] { received += peer->readAll(); });
        peer->write("Welcome\r\n>");
    });

    Process tolvekProc;
    // Under AddressSanitizer: the X keyboard library hands strndup a length-bounded,
    // unterminated buffer, which strict string checks take for an overflow.
    QProcessEnvironment tolvekEnv = env;
    if (tolvekEnv.contains(QStringLiteral("ASAN_OPTIONS")))
        tolvekEnv.insert(QStringLiteral("ASAN_OPTIONS"),
                         tolvekEnv.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
    tolvekProc.p->setProcessEnvironment(tolvekEnv);
    tolvekProc.p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tolvekProc.p->start(tolvek::test::builtProgram(QStringLiteral("src/gui/tolvek")),
                        {QStringLiteral("HOST127.0.0.1:%1").arg(server.serverPort()), QStringLiteral("CONUSER1/demo")});
    QVERIFY(tolvekProc.p->waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(peer != nullptr || tolvekProc.p->state() == QProcess::NotRunning, "no connection", 20000);
    QVERIFY2(peer,
             qPrintable(QStringLiteral("tolvek ended: %1 %2")
                                .arg(tolvekProc.p->exitCode())
                                .arg(QString::fromLocal8Bit(tolvekProc.p->readAllStandardOutput()))));

    QByteArray wid;
    QTRY_VERIFY_WITH_TIMEOUT(!(wid = xdotool(env,
                                             {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                              QStringLiteral("--name"), QStringLiteral("^tolvek")})
                                             .split('\n')
                                             .value(0))
                                      .isEmpty(),
                             20000);
    xdotool(env, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::fromLatin1(wid)});
    QTest::qWait(1500); // the session window settles (auto tiling runs a second after it opens)
    received.clear();

    // Open the Edit menu from the keyboard, close it with Escape, type a statement.
    xdotool(env, {QStringLiteral("key"), QStringLiteral("alt+e")});
    QTest::qWait(500);
    xdotool(env, {QStringLiteral("key"), QStringLiteral("Escape")});
    QTest::qWait(500);
    xdotool(env, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("FOCUS1")});
    xdotool(env, {QStringLiteral("key"), QStringLiteral("Return")});
    QTRY_VERIFY2_WITH_TIMEOUT(received.contains("FOCUS1"), received.constData(), 10000);
}

QTEST_GUILESS_MAIN(TestFocusX11)
#include "test_focus_x11.moc"
