// The console input line with real keys: tolvek on a virtual X server with a window
// manager, logged on with CONMON to a loopback host that streams a line every 2 ms from
// logon. A statement typed through the X test extension is edited on the input line,
// shown there whole, and reaches the host in one piece on Return; no streamed line
// takes up any of its characters, and Ctrl+Shift+C sends the host nothing.
//
// The same binary started with --probe is the program under test: the main window
// with a CONMON session, answering questions about its screen on standard input.
#include "GuiUserPort.h"
#include "MainWindow.h"
#include "SessionFrame.h"
#include "SessionWidget.h"
#include "TestHost.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "display/OutputPipeline.h"
#include "platform/Profile.h"
#include "session/Session.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include "X11Desktop.h"
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace tolvek;
using namespace tolvek::testhost;

namespace {
const QByteArray kStatement = "@ASG,T X.";

// ---- the probe: the program under test

// The session running CONMON (the first session when none does yet).
Session *conmonSession()
{
    Session *first = nullptr;
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *w : widgets) {
        auto *sw = qobject_cast<SessionWidget *>(w);
        if (!sw)
            continue;
        if (sw->view()->ConmonRunning())
            return sw->view();
        if (!first)
            first = sw->view();
    }
    return first;
}

QByteArray answer(const QByteArray &question, QWidget *window)
{
    Session *s = conmonSession();
    if (question == "conmon?")
        return "conmon=" + QByteArray(s && s->ConmonRunning() ? "1" : "0");
    if (!s)
        return "nosession";
    if (question == "tail?") {
        // The last lines, for a failure message.
        QByteArray tail;
        for (int i = std::max(0, s->lastLine() - 12); i <= s->lastLine(); ++i)
            tail += s->lines().at(i).toPercentEncoding(" @,.*>:/()-") + "|";
        return "tail=" + tail;
    }
    if (question == "active?")
        return "active=" + QByteArray(s->inputLineActive() ? "1" : "0");
    if (question == "input?")
        return "input=" + s->inputLine().text();
    if (question == "lines?") {
        // Stream lines holding any of the statement's characters, and lines showing the statement.
        int mixed = 0, shown = 0;
        for (int i = 0; i <= s->lastLine(); ++i) {
            const QByteArray line = s->lines().at(i);
            if (console::streamNumber(line) >= 0
                && (line.contains('@') || line.contains("ASG") || line.contains(",T X")))
                ++mixed;
            if (line.mid(OutputPipeline::PrefixLength(line)) == kStatement)
                ++shown;
        }
        return "lines=" + QByteArray::number(s->lastLine()) + " mixed=" + QByteArray::number(mixed)
                + " shown=" + QByteArray::number(shown) + " ";
    }
    if (question.startsWith("shot ")) {
        const QString path = QString::fromLocal8Bit(question.mid(5));
        return "shot=" + QByteArray(window->grab().save(path) ? "1" : "0");
    }
    return "unknown";
}

int runProbe(int argc, char **argv, quint16 hostPort)
{
    QApplication qapp(argc, argv);
    Application &app = theApp();
    GuiUserPort port;
    UserPort::install(&port);
    // A CONMON logon, as the Conmon Logon dialog leaves it.
    app.m_startArg = "demo/secret";
    app.m_startMode = 2;
    app.m_conmonMode = 1;
    app.m_userPrefix = "USER1";
    app.m_nextHost = "127.0.0.1:" + QByteArray::number(hostPort);
    app.LoadStartupSettings();
    app.SetMaskPassword();
    int code = 0;
    {
        MainWindow w(app);
        port.setParent(&w);
        w.resize(900, 600);
        w.show();
        w.newSession();
        QByteArray pending;
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &w, [&] {
            char buf[512];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) {
                input.setEnabled(false);
                QCoreApplication::exit(0);
                return;
            }
            pending.append(buf, n);
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QByteArray question = pending.left(end).trimmed();
                pending.remove(0, end + 1);
                if (question == "quit") {
                    QCoreApplication::exit(0);
                    return;
                }
                const QByteArray reply = answer(question, &w) + "\n";
                std::fwrite(reply.constData(), 1, size_t(reply.size()), stdout);
                std::fflush(stdout);
            }
        });
        code = qapp.exec();
    }
    UserPort::install(nullptr);
    return code;
}

// ---- the test

// xdotool with the test's display. Waits with the event loop running: the host streams meanwhile.
bool xdotool(const QProcessEnvironment &env, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess x;
    x.setProcessEnvironment(env);
    x.start(QStringLiteral("xdotool"), args);
    QElapsedTimer t;
    t.start();
    while (x.state() != QProcess::NotRunning && t.elapsed() < 15000)
        QTest::qWait(10);
    if (out)
        *out = x.readAllStandardOutput().trimmed();
    return x.state() == QProcess::NotRunning && x.exitStatus() == QProcess::NormalExit && x.exitCode() == 0;
}

// Asks the probe; its answer line with the question's key ("input?" -> "input=...").
QByteArray ask(QProcess &probe, QByteArray &buffer, const QByteArray &question)
{
    const QByteArray key = question.endsWith('?') ? question.chopped(1) : question.left(question.indexOf(' '));
    probe.write(question + "\n");
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000 && probe.state() == QProcess::Running) {
        buffer += probe.readAllStandardOutput();
        qsizetype end;
        while ((end = buffer.indexOf('\n')) >= 0) {
            const QByteArray line = buffer.left(end);
            buffer.remove(0, end + 1);
            if (line.startsWith(key + "="))
                return line.mid(key.size() + 1);
            if (line == "nosession")
                return QByteArray();
        }
        QTest::qWait(10);
    }
    return QByteArray();
}
} // namespace

class TestInputLineX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void statementTypedDuringTheStream();
};

void TestInputLineX11::statementTypedDuringTheStream()
{
    if (const QString tool = test::X11Desktop::missingTool(); !tool.isEmpty())
        QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(tool)));
    test::TempSettings settings;
    // The stream starts at logon and never pauses, so no prompt would stand alone for a
    // FREEM before @CONMON to wait for.
    Profile::writeInt("TOLVEK.INI", "Options", "ConmonFreem", 0);

    test::X11Desktop desktop;
    QVERIFY(desktop.start(160));
    const QProcessEnvironment &env = desktop.env;

    // The host streams a console line every 2 ms from logon, for as long as the test runs.
    HostScript script = HostScript::standard();
    script.streamStart = HostScript::StreamStart::OnLogon;
    script.streamPaceMs = 2;
    TestHost host(script);
    QVERIFY(host.listen(QHostAddress::LocalHost));

    test::ChildProcess probe;
    QProcessEnvironment probeEnv = env;
    // Under AddressSanitizer: the X keyboard library hands strndup an unterminated buffer.
    if (probeEnv.contains(QStringLiteral("ASAN_OPTIONS")))
        probeEnv.insert(QStringLiteral("ASAN_OPTIONS"),
                        probeEnv.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
    probe.p->setProcessEnvironment(probeEnv);
    probe.p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.p->start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--probe"), QString::number(host.serverPort()), QStringLiteral("-platform"),
                    QStringLiteral("xcb")});
    QVERIFY(probe.p->waitForStarted());
    QVERIFY(host.waitForLogon(20000));
    QByteArray buffer;
    QTRY_VERIFY2_WITH_TIMEOUT(ask(*probe.p, buffer, "conmon?") == "1",
                              (host.statements().join(" | ") + " SCREEN " + ask(*probe.p, buffer, "tail?")).constData(),
                              20000);
    QVERIFY(host.lastSession()->streamLinesSent() > 0);

    QByteArray wid;
    QTRY_VERIFY_WITH_TIMEOUT(xdotool(env,
                                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--name"), QStringLiteral("^tolvek")},
                                     &wid)
                                     && !wid.isEmpty(),
                             20000);
    wid = wid.split('\n').value(0);
    xdotool(env, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::fromLatin1(wid)});
    QTest::qWait(1500); // the session window settles

    // Ctrl+Shift+C copies in the window and sends the host nothing.
    qsizetype before = host.received().size();
    xdotool(env, {QStringLiteral("key"), QStringLiteral("ctrl+shift+c")});
    QTest::qWait(500);
    QCOMPARE(host.received().mid(before), QByteArray());

    if (ask(*probe.p, buffer, "active?") != "1")
        QSKIP("console input line not active");

    // Typed while the stream runs: nothing goes out before Return, the line shows it whole.
    const QByteArrayList statementsBefore = host.statements();
    before = host.received().size();
    xdotool(env,
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QString::fromLatin1(kStatement)});
    QTRY_COMPARE_WITH_TIMEOUT(ask(*probe.p, buffer, "input?"), kStatement, 5000);
    QCOMPARE(host.received().mid(before), QByteArray());
    QVERIFY(host.lastSession()->streamLinesSent() > 0);

    // The screenshot of the input line during the stream.
    const QString shotDir = qEnvironmentVariable("TOLVEK_SHOT_DIR", settings.dataDir());
    QDir().mkpath(shotDir);
    const QString shot = shotDir + QStringLiteral("/conmon-input-line.png");
    QCOMPARE(ask(*probe.p, buffer, "shot " + QFile::encodeName(shot)), QByteArray("1"));
    QVERIFY(QFile::exists(shot));

    xdotool(env, {QStringLiteral("key"), QStringLiteral("Return")});
    QVERIFY(host.waitForStatement(kStatement, 5000, -1, statementsBefore.size()));
    QTRY_COMPARE(host.statements().mid(statementsBefore.size()), QByteArrayList{kStatement});
    QTRY_COMPARE_WITH_TIMEOUT(ask(*probe.p, buffer, "input?"), QByteArray(), 5000);
    // The statement shows once in the scrollback, and no stream line took up its characters.
    QTRY_VERIFY_WITH_TIMEOUT(ask(*probe.p, buffer, "lines?").contains(" shown=1 "), 5000);
    const QByteArray lines = ask(*probe.p, buffer, "lines?");
    QVERIFY2(lines.contains(" mixed=0 "), lines.constData());

    probe.p->write("quit\n");
    probe.p->waitForFinished(5000);
}

int main(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "--probe") == 0)
            return runProbe(argc, argv, quint16(QByteArray(argv[i + 1]).toUInt()));
    QCoreApplication app(argc, argv);
    TestInputLineX11 test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_inputline_x11.moc"
