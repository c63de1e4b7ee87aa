#pragma once
// A private X desktop for real-keys tests: Xvfb on a free display with a window
// manager on it, both ended when the test ends.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace tolvek::test {

// A child process ended with the scope that started it.
struct ChildProcess {
    std::unique_ptr<QProcess> p = std::make_unique<QProcess>();
    ~ChildProcess()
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

struct X11Desktop {
    ChildProcess xvfb, wm;
    QString display;
    // The environment of programs on this desktop (xcb, not offscreen).
    QProcessEnvironment env;

    // The first of Xvfb, xdotool and openbox that is not installed; empty when all are.
    static QString missingTool()
    {
        for (const char *tool : {"Xvfb", "xdotool", "openbox"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QString::fromLatin1(tool);
        return {};
    }

    // Starts the server on the first free display from `firstDisplay`, then the window
    // manager, and waits until the manager answers (windows mapped before it are not
    // managed alike). False: either did not come up.
    bool start(int firstDisplay)
    {
        int n = firstDisplay;
        while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
               || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            ++n;
        display = QStringLiteral(":%1").arg(n);
        xvfb.p->start(QStringLiteral("Xvfb"),
                      {display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24"),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!xvfb.p->waitForStarted())
            return false;
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        if (!QTest::qWaitFor([&] { return QFile::exists(socket); }, 10000))
            return false;

        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        wm.p->setProcessEnvironment(env);
        wm.p->start(QStringLiteral("openbox"), {});
        if (!wm.p->waitForStarted())
            return false;
        return QTest::qWaitFor(
                [&] {
                    QProcess x;
                    x.setProcessEnvironment(env);
                    x.start(QStringLiteral("xdotool"), {QStringLiteral("get_num_desktops")});
                    return x.waitForFinished(5000) && x.exitStatus() == QProcess::NormalExit && x.exitCode() == 0;
                },
                15000);
    }
};

} // namespace tolvek::test
