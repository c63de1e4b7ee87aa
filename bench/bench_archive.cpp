// The capture archive search over a generated archive of 200 captures of 10 MB
// (2 GB; generated once into the temporary folder and reused), warm cache: our
// plain search beside grep -F -r -n on the same files in the same run, our regular
// expression search beside grep -E, and the peak memory of the process. Goals:
// at most grep's time, at most 64 MB.
#include "archive/ArchiveSearch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

using namespace tolvek;

namespace {

// Setting TOLVEK_BENCH_SMOKE, whatever its value, switches every size below to the small smoke
// run.
bool smoke() { return qEnvironmentVariableIsSet("TOLVEK_BENCH_SMOKE"); }
int fileCount() { return smoke() ? 4 : 200; }
// Smoke run: 4 files of 1 MB (4 MB in all). Full run: 200 files of 10 MB (2000 MB in all).
qint64 fileBytes() { return smoke() ? (1 << 20) : 10 * (1 << 20); }

// archive() writes this text only in the rare "DISK ERROR on unit 12" lines, so every hit is one
// of those.
const char kPlain[] = "DISK ERROR";
// It matches the generated line layout "RUN" + three digits, a space, one digit, spaces, then a
// name. "PAY[A-Z]+" accepts PAYROL or PAYDAY. "unit 1[0-9]" appears only in the disk error text.
// So the hits are the disk error lines that carry those two names.
const char kRegex[] = "RUN[0-9]{3} [0-9] +PAY[A-Z]+ .*unit 1[0-9]";

// Scans /proc/self/status for the line that starts with "field:" and parses the number after it.
// std::stol skips the leading blanks and stops at " kB". Returns 0 when the file or the field is
// missing.
long statusKB(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::stol(line.substr(key.size()));
    return 0;
}

// Console lines as a capture holds them: marker, time stamp, run id, number, name, text.
QString archive()
{
    // The path is cached in a static, so generation runs at most once per process and later calls
    // return at once.
    static QString folder;
    if (!folder.isEmpty())
        return folder;
    // The folder has a fixed name under the temporary folder, so it outlives the process and a
    // later run reuses the files already there.
    folder = QDir::tempPath()
            + (smoke() ? QStringLiteral("/tolvek-bench-archive-smoke") : QStringLiteral("/tolvek-bench-archive"));
    QDir().mkpath(folder + QStringLiteral("/backup"));
    static const char *const names[] = {"PAYROL", "LEDGER", "BILLNG", "STOCKS", "PAYDAY", "AUDITS", "BACKUP"};
    static const char *const texts[] = {"START",
                                        "FIN  ",
                                        "TAPE MOUNT REQUEST ON DRIVE 4",
                                        "OPEN FILE ACCOUNTS*MASTER",
                                        "RECORDS READ 0001234",
                                        "WAITING FOR FACILITIES",
                                        "CHECKPOINT TAKEN"};
    // A fixed seed and a fixed multiply-add step make every run write the same bytes. next() drops
    // the low 8 bits of the state.
    quint32 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int f = 0; f < fileCount(); ++f) {
        // Odd f goes to backup/ and even f to the top folder. The host number is f % 3, and the
        // date is f days after the first of the year, as MMdd. For example, f = 31 gives
        // backup/HOST1 with a day offset of 31.
        const QString name = (f % 2 ? folder + QStringLiteral("/backup/") : folder + QLatin1Char('/'))
                + QStringLiteral("HOST%1 CONMON 2026%2 000000.txt")
                          .arg(f % 3)
                          .arg(QDate(2026, 1, 1).addDays(f).toString(QStringLiteral("MMdd")));
        // A missing file has size 0 and is written. A file already at full size is skipped, which
        // is what makes reuse work. A shorter file, such as one left by an interrupted run, is
        // rewritten from the start, because WriteOnly truncates.
        if (QFileInfo(name).size() >= fileBytes())
            continue;
        QFile out(name);
        if (!out.open(QIODevice::WriteOnly))
            qFatal("cannot write the archive");
        QByteArray chunk;
        qint64 written = 0;
        int second = 0;
        while (written < fileBytes()) {
            char line[160];
            const quint32 r = next();
            // About one line in 5000 gets the disk error text. Every other line gets one of the
            // seven texts, chosen by r % 7.
            const char *text = r % 5000 == 0 ? "DISK ERROR on unit 12" : texts[r % 7];
            // Run number, digit and name come from different bit ranges of r, so they vary
            // independently of the text choice.
            const int n = std::snprintf(line, sizeof line, " %02d:%02d:%02d RUN%03u %u   %s %s\r\n",
                                        (second / 3600) % 24, (second / 60) % 60, second % 60, (r >> 3) % 1000,
                                        (r >> 13) % 10, names[(r >> 17) % 7], text);
            ++second;
            chunk.append(line, n);
            // Writes in chunks of just over 1 MB. written grows only on a flush, so each file ends
            // a little past fileBytes() and passes the size check on the next run.
            if (chunk.size() >= (1 << 20)) {
                out.write(chunk);
                written += chunk.size();
                chunk.clear();
            }
        }
        out.write(chunk);
    }
    return folder;
}

// Both maps are keyed by the benchmark label that timed() receives. main reads them only after
// every benchmark has run.
std::map<std::string, double> g_seconds;
std::map<std::string, qint64> g_hits;

qint64 ourSearch(const QString &text, bool regex)
{
    ArchiveSearch search;
    ArchiveQuery q;
    q.text = text;
    q.regex = regex;
    q.caseSensitive = true; // as grep without -i
    q.folders = ArchiveSearch::archiveFolders(archive());
    qint64 hits = 0;
    // Each found signal carries a batch of hits. Only the batch sizes are summed.
    QObject::connect(&search, &ArchiveSearch::found, [&hits](const QList<ArchiveHit> &h) { hits += h.size(); });
    QEventLoop loop;
    // Both connections are made before start(), so no batch or finish signal can be missed.
    // loop.exec() then blocks until finished.
    QObject::connect(&search, &ArchiveSearch::finished, &loop, &QEventLoop::quit);
    if (!search.start(q))
        qFatal("search did not start");
    loop.exec();
    return hits;
}

// The archive folder goes last on grep's command line. The result is the count of newlines in
// grep's output, one per matching line.
qint64 grep(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("grep"), args + QStringList{archive()});
    p.waitForStarted();
    qint64 lines = 0;
    // Output is read at least once a second, so grep never blocks on a full pipe. The loop ends
    // only when grep has exited and nothing is left unread, so the tail of the output is counted
    // too.
    while (p.state() != QProcess::NotRunning || p.bytesAvailable() > 0) {
        p.waitForReadyRead(1000);
        lines += p.readAllStandardOutput().count('\n');
    }
    return lines;
}

template <typename F>
void timed(benchmark::State &state, const char *key, F &&run)
{
    // One untimed run first loads the archive into the page cache, so every timed round sees a
    // warm cache.
    run(); // warm the cache
    QElapsedTimer t;
    qint64 hits = 0;
    double total = 0;
    int rounds = 0;
    for (auto _ : state) {
        t.start();
        hits = run();
        total += double(t.nsecsElapsed()) / 1e9;
        ++rounds;
    }
    // Stores the mean seconds per round; std::max keeps the division defined when no round ran.
    // hits keeps the last round's count.
    g_seconds[key] = total / std::max(rounds, 1);
    g_hits[key] = hits;
    state.counters["hits"] = double(hits);
    // VmHWM is this process's peak. grep runs as a child process, so its memory is not included.
    state.counters["peak_MB"] = double(statusKB("VmHWM")) / 1024.0;
}

void BM_PlainOurs(benchmark::State &state)
{
    timed(state, "plain", [] { return ourSearch(QLatin1String(kPlain), false); });
}
void BM_PlainGrep(benchmark::State &state)
{
    timed(state, "grep -F", [] { return grep({"-F", "-r", "-n", QLatin1String(kPlain)}); });
}
void BM_RegexOurs(benchmark::State &state)
{
    timed(state, "regex", [] { return ourSearch(QLatin1String(kRegex), true); });
}
void BM_RegexGrep(benchmark::State &state)
{
    timed(state, "grep -E", [] { return grep({"-E", "-r", "-n", QLatin1String(kRegex)}); });
}

// Iteration counts are fixed because every round reads the whole archive.
BENCHMARK(BM_PlainOurs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainGrep)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RegexOurs)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RegexGrep)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Generates the archive before any benchmark, so its cost does not land in the first
    // benchmark's warm-up.
    archive();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto ratio = [](const char *ours, const char *theirs) {
        // Prints a line only if both benchmarks ran and grep's time is positive. count() is
        // checked first, so operator[] adds no entry. A ratio above 1 means ours was slower; for
        // example, 1.2 s against 0.8 s prints 1.50.
        if (g_seconds.count(ours) && g_seconds.count(theirs) && g_seconds[theirs] > 0)
            std::printf("%s: %.3f s (%lld lines), %s: %.3f s (%lld lines), ratio %.2f\n", ours, g_seconds[ours],
                        static_cast<long long>(g_hits[ours]), theirs, g_seconds[theirs],
                        static_cast<long long>(g_hits[theirs]), g_seconds[ours] / g_seconds[theirs]);
    };
    ratio("plain", "grep -F");
    ratio("regex", "grep -E");
    std::printf("peak memory %.1f MB\n", double(statusKB("VmHWM")) / 1024.0);
    return 0;
}
