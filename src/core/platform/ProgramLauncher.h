#pragma once
// Starts another program with an argument list (never through a shell), detached,
// and answers with the platform's old result codes so callers' messages stay exact.
#include <QString>
#include <QStringList>

namespace tolvek {

class ProgramLauncher {
public:
    enum Result { OutOfResources = 0, FileNotFound = 2, PathNotFound = 3, BadFormat = 11, Started = 33 };
    virtual ~ProgramLauncher() = default;
    // >= 32 started; 2 file not found; 3 path not found; 11 not a program; 0 out of resources.
    virtual int start(const QString &program, const QStringList &args, const QString &workDir = QString());

    // The message for a failed start: program name + the platform's text.
    static QString failureText(const QString &program, int result);

    static ProgramLauncher *instance();
    static void install(ProgramLauncher *launcher); // not owned; nullptr restores the real one
};

} // namespace tolvek
