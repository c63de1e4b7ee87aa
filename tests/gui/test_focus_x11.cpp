// Keyboard focus with real key events: tolvek on a virtual X server with a window
// manager, keys pressed through the X test extension. After a menu is opened and
// closed with Escape, a typed statement still reaches the host.
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include "X11Desktop.h"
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
    if (const QString tool = tolvek::test::X11Desktop::missingTool(); !tool.isEmpty())
        QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(tool)));
    tolvek::test::TempSettings settings;
    settings.write(QStringLiteral("ravelin.ini"),
                   "[TolvekVersion]\nstrVersion=999.0.0.0\n"); // no release notes question

    tolvek::test::X11Desktop desktop;
    QVERIFY(desktop.start(140));
    const QProcessEnvironment &env = desktop.env;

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

    tolvek::test::ChildProcess tolvekProc;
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
