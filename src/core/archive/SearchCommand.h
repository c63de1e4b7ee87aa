#pragma once
// "tolvek --search TEXT [--regex] [--case] [--since DATE] [--until DATE] [--host H]
// [--run R]": the capture archive searched from the command line, without a display.
// Prints "file:line:text" per hit like grep -n and ends like grep: 0 when something
// was found, 1 when nothing was, 2 on an error (a bad argument, a file that could
// not be read).
#include <QStringList>

#include <cstdio>

namespace tolvek {

class SearchCommand {
public:
    static constexpr const char *kSwitch = "--search";
    static bool wanted(const QStringList &args) { return args.contains(QLatin1String(kSwitch)); }
    static const char *usage();
    // Runs the search over the archive of `captureFolder` with an event loop of its
    // own (a QCoreApplication must exist, none may be running).
    static int run(const QStringList &args, const QString &captureFolder, std::FILE *out, std::FILE *err);
};

} // namespace tolvek
