#include "GuiUserPort.h"
#include "MainWindow.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("tolvek"));
    MainWindow w;
    GuiUserPort port(&w);
    tolvek::UserPort::install(&port);
    w.show();
    return app.exec();
}
