#pragma once
// The program's start-up sequence on top of the core application object.
class QApplication;
#include <QStringList>

int TolvekMain(int argc, char **argv);
// Everything after the QApplication exists, up to the end of its event loop.
int RunTolvek(QApplication &qapp);
// The same with the arguments given (without the program name).
int RunTolvekWithArguments(QApplication &qapp, const QStringList &args);
