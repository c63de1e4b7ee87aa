// The job summary built from a capture file of a million console lines (about
// 50 000 runs: START, threads, activity, FIN, ABORT FIN and END OF PROCESS lines,
// the runs interleaved). Goal: under 1.2 s and under three times the file's size
// in peak memory.
#include "BenchMain.h"
#include "summary/SummaryModel.h"
#include "summary/SummaryReader.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <deque>
#include <fstream>
#include <string>

using namespace tolvek;

namespace {

// True whenever TOLVEK_BENCH_SMOKE is set, whatever its value.
bool smoke() { return qEnvironmentVariableIsSet("TOLVEK_BENCH_SMOKE"); }
// The smoke run generates a 20 000 line capture instead of a million.
int lineCount() { return smoke() ? 20000 : 1000000; }

// Returns the number after "field:" in /proc/self/status, in the kB those lines carry, or 0 when
// no line starts with that key.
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

// A console line: marker, time, run id at 10, name field at 21, event at 28.
QByteArray conLine(int second, const QByteArray &id, const QByteArray &name, const QByteArray &event)
{
    char time[16];
    // Hours wrap at 24, so a million lines of seconds still give a valid clock; second 3725 prints
    // as 01:02:05.
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", (second / 3600) % 24, (second / 60) % 60, second % 60);
    return " " + QByteArray(time) + " " + id + " 1   " + name + " " + event;
}

struct Run {
    QByteArray id, name;
    // Starts at 20 and is decremented once per turn at the front of the queue; the run is dropped
    // when it reaches 0.
    int left = 0; // lines still to come
    int number = 0;
};

struct Fixture {
    QTemporaryDir dir;
    QString file;
    qint64 bytes = 0;
    int lines = 0;
};

Fixture &fixture()
{
    // Built once on first call and shared by every iteration, so generating the file is never
    // timed; it also points the config dir at the temporary folder.
    static std::unique_ptr<Fixture> f = [] {
        auto x = std::make_unique<Fixture>();
        qputenv("TOLVEK_CONFIG_DIR", x->dir.path().toLocal8Bit());
        x->file = x->dir.filePath(QStringLiteral("console.txt"));
        QFile out(x->file);
        if (!out.open(QIODevice::WriteOnly))
            qFatal("cannot write the capture");
        const int total = lineCount();
        const int perRun = 20;
        std::deque<Run> active;
        int started = 0, second = 0, written = 0;
        QByteArray buf;
        const auto put = [&](const QByteArray &l) {
            buf += l;
            buf += "\r\n";
            ++written;
            // Writes in chunks of about 1 MiB so the whole file is never held in memory.
            if (buf.size() > (1 << 20)) {
                out.write(buf);
                buf.clear();
            }
        };
        while (written < total) {
            // About 64 runs at a time, each line from the next run in turn.
            while (active.size() < 64) {
                Run r;
                r.number = started++;
                // The id is base 36 after "R", padded on the left to 6 characters: run 40 gives
                // "R14", then "000R14".
                r.id = ("R" + QByteArray::number(r.number, 36).toUpper()).rightJustified(6, '0');
                // Names repeat every 1500 runs and are cut or padded to exactly 6 characters: run
                // 1499 gives "J15NRUN", cut to "J15NRU".
                r.name = ("J" + QByteArray::number(r.number % 1500, 36).toUpper() + "RUN").left(6).leftJustified(6);
                r.left = perRun;
                active.push_back(r);
                put(conLine(second++, r.id, r.name, "START"));
            }
            // Round robin: each run writes one line, then goes to the back, which interleaves
            // about 64 runs.
            Run r = active.front();
            active.pop_front();
            --r.left;
            const int n = r.number;
            // On a run's second turn, every fifth run writes a thread line in place of an activity
            // line; at left 1, runs divisible by 10 abort and those divisible by 7 end the
            // process.
            if (r.left == perRun - 2 && n % 5 == 0)
                put(conLine(second++, "T" + r.id.mid(1), r.name, "THREAD STARTED"));
            else if (r.left > 1)
                put(conLine(second, r.id, r.name, "TAPE MOUNTED ON DRIVE 12 FOR STEP " + QByteArray::number(r.left)));
            else if (r.left == 1 && n % 10 == 0)
                put(conLine(second++, r.id, r.name, "ABORT FIN"));
            else if (r.left == 1 && n % 7 == 0)
                put(conLine(second++, r.id, r.name, "   END OF PROCESS"));
            if (r.left == 0) {
                // A run that aborted gets a FIN only when it is also divisible by 20, so runs like
                // 10 and 30 end without one.
                if (n % 10 != 0 || n % 20 == 0)
                    put(conLine(second++, r.id, r.name, "FIN  "));
                continue;
            }
            active.push_back(r);
        }
        // Flushes the tail that stayed under the chunk size.
        out.write(buf);
        out.close();
        x->bytes = QFileInfo(x->file).size();
        x->lines = written;
        return x;
    }();
    return *f;
}

void BM_SummaryFromCaptureFile(benchmark::State &state)
{
    Fixture &f = fixture();
    long peakKB = 0;
    qsizetype nodes = 0;
    for (auto _ : state) {
        const long before = statusKB("VmRSS");
        // Reset the high-water mark so the peak is this build's.
        if (FILE *c = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", c);
            std::fclose(c);
        }
        {
            SummaryModel model;
            model.setSubTreeLen(3);
            model.beginBulk();
            model.InitCategories();
            if (!SummaryReader::readAll(f.file, model))
                state.SkipWithError("cannot read");
            model.endBulk();
            nodes = model.nodeCount();
            // Peak growth over the resident size taken before the reset; the largest value across
            // iterations is kept.
            peakKB = std::max(peakKB, statusKB("VmHWM") - before);
        }
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
    state.counters["lines"] = double(f.lines);
    state.counters["file_MB"] = double(f.bytes) / 1e6;
    state.counters["tree_items"] = double(nodes);
    state.counters["peak_MB"] = double(peakKB) * 1024 / 1e6;
    state.counters["peak_over_file"] = double(peakKB) * 1024 / double(f.bytes);
}
BENCHMARK(BM_SummaryFromCaptureFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

TOLVEK_BENCHMARK_MAIN()
