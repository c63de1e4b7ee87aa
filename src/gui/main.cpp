#include "GuiUserPort.h"
#include "MainWindow.h"
#include "app/CTolvekApp.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("tolvek"));
    MainWindow w(tolvek::theApp());
    GuiUserPort port(&w);
    tolvek::UserPort::install(&port);
    w.show();
    w.newSession();
    return app.exec();
}
