// Fault-test helper: rewrites one capture file in a loop, each time with a new
// version of the buffer, and prints the version number after every completed
// write. A test kills it at random moments and checks the file on disk; with a
// count it stops after that many writes.
//   tolvek-capturecrash <folder> <first version> <base line count> [count]
#include "app/Application.h"
#include "capture/CaptureFiles.h"
#include "capture/CaptureWriter.h"
#include "platform/Paths.h"
#include "session/Session.h"

#include "CaptureCrashVersions.h"

#include <QCoreApplication>

#include <cstdio>

using namespace tolvek;

namespace {

using capturecrash::line;
using capturecrash::lineCount;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication qapp(argc, argv);
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s <folder> <first version> <base line count> [count]\n", argv[0]);
        return 2;
    }
    const QByteArray folder = argv[1];
    const qint64 first = QByteArray(argv[2]).toLongLong();
    const int base = QByteArray(argv[3]).toInt();
    const qint64 count = argc == 5 ? QByteArray(argv[4]).toLongLong() : -1;
    CaptureFiles::s_bHousekeepingDone = true;
    Application app;
    Session v(app);
    for (qint64 version = first; count < 0 || version < first + count; ++version) {
        LineStore &lines = v.lines();
        const int n = lineCount(version, base);
        lines.clear(line(version, 0));
        for (int i = 1; i < n; ++i)
            lines.append(line(version, i));
        const CaptureWriteResult r = WriteCaptureLines(lines, Paths::fromWindows(folder), "\\OUT.TXT", 0, n, false);
        if (!r.ok()) {
            std::fprintf(stderr, "%s\n", r.message.constData());
            return 1;
        }
        std::printf("%lld\n", static_cast<long long>(version));
        std::fflush(stdout);
    }
    return 0;
}
