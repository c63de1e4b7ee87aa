// A stand-in for another program's window on the window bus:
//   tolvek-buspeer listen TITLE   registers TITLE, prints "ready", then prints
//                                 "command N" / "title T" for what it receives
//                                 (it follows a retitle); ends on "command 57665".
//   tolvek-buspeer send TITLE ID  sends a command id; exit 0 when delivered
//   tolvek-buspeer find TITLE     exit 0 when a window with TITLE exists
#include "platform/WindowBus.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <functional>

using namespace tolvek;

namespace {
QCoro::Task<> finish(std::function<QCoro::Task<bool>()> deliver)
{
    const bool delivered = co_await deliver();
    QCoreApplication::exit(delivered ? 0 : 1);
}

// Exit 0 when the delivery succeeds; it is answered through the event loop.
int exitWith(QCoreApplication &app, std::function<QCoro::Task<bool>()> deliver)
{
    QTimer::singleShot(0, &app, [deliver] { finish(deliver); });
    return app.exec();
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() >= 3 && a[1] == QLatin1String("listen")) {
        BusWindow w(a[2]);
        if (!w.isListening())
            return 1;
        QObject::connect(&w, &BusWindow::commandReceived, [](int id) {
            std::printf("command %d\n", id);
            std::fflush(stdout);
            if (id == 57665)
                QCoreApplication::quit();
        });
        QObject::connect(&w, &BusWindow::titleChangeRequested, [&w](const QString &t) {
            std::printf("title %s\n", qPrintable(t));
            std::fflush(stdout);
            w.setTitle(t);
        });
        std::printf("ready\n");
        std::fflush(stdout);
        return app.exec();
    }
    if (a.size() >= 4 && a[1] == QLatin1String("send"))
        return exitWith(app, [a] { return WindowBus::instance()->sendCommand(a[2], a[3].toInt()); });
    if (a.size() >= 4 && a[1] == QLatin1String("title"))
        return exitWith(app, [a] { return WindowBus::instance()->setWindowText(a[2], a[3]); });
    if (a.size() >= 3 && a[1] == QLatin1String("find"))
        return exitWith(app, [a] { return WindowBus::instance()->findWindow(a[2]); });
    std::fprintf(stderr, "usage: tolvek-buspeer listen TITLE | send TITLE ID | title TITLE NEW | find TITLE\n");
    return 2;
}
