// A capture writer killed at any moment leaves a complete earlier or later version
// of the file, never a partial one; beside it at most the capture's own temporary,
// which the next write removes.
#include "TestSupport.h"
#include "../tools/CaptureCrashVersions.h"
#include "capture/CaptureWriter.h"

#include <QtTest>

namespace {

using capturecrash::line;
using capturecrash::lineCount;
QByteArray content(qint64 version, int base)
{
    QByteArray out;
    const int n = lineCount(version, base);
    out.reserve(qsizetype(n) * 80);
    for (int i = 0; i < n; ++i)
        out += line(version, i) + "\r\n";
    return out;
}

constexpr int kBaseLines = 40000; // about 3 MB a version
constexpr int kKills = 30;

} // namespace

class TestCaptureCrash : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedWriterLeavesWholeVersion();
};

void TestCaptureCrash::killedWriterLeavesWholeVersion()
{
    tolvek::test::TempSettings settings;
    const QString program = tolvek::test::builtProgram(QStringLiteral("tools/tolvek-capturecrash"));
    if (!QFileInfo(program).isExecutable())
        QSKIP("tools/tolvek-capturecrash is not built");
    const QString folder = settings.dataDir() + QStringLiteral("/captures");
    const QString target = folder + QStringLiteral("/OUT.TXT");
    const QString temporary = QFileInfo(tolvek::CaptureTemporaryPath(target)).fileName();
    QVERIFY(temporary.startsWith(QLatin1String("OUT.TXT")) && temporary != QLatin1String("OUT.TXT"));
    const auto filesInFolder = [&] {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    };

    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    QRandomGenerator random(seed);

    qint64 onDisk = -1; // version the file held before this run
    int completedRuns = 0;
    int temporariesLeft = 0;
    for (int run = 0; run < kKills; ++run) {
        const qint64 first = qint64(run + 1) * 100000;
        QProcess p;
        p.start(program, {folder, QString::number(first), QString::number(kBaseLines)});
        QVERIFY2(p.waitForStarted(), qPrintable(p.errorString()));
        // A third of the runs die early, around the first write; the rest after
        // several writes (one takes some tens of milliseconds), counted from the
        // first completed one, so a slow start (a loaded machine, a sanitizer build)
        // still leaves writes to interrupt.
        const bool early = random.bounded(3) == 0;
        const int delay = early ? random.bounded(60) : random.bounded(440);
        if (!early)
            p.waitForReadyRead(10000);
        QTest::qWait(delay);
        p.kill(); // SIGKILL
        // A writer that stopped by itself (a failed write) says why below.
        QVERIFY(p.state() == QProcess::NotRunning || p.waitForFinished(5000));
        QVERIFY2(p.exitStatus() == QProcess::CrashExit, p.readAllStandardError().constData());

        const QList<QByteArray> printed = p.readAllStandardOutput().split('\n');
        qint64 lastDone = -1;
        for (const QByteArray &n : printed)
            if (!n.isEmpty())
                lastDone = n.toLongLong();

        // An interrupted write leaves at most the capture's own temporary beside it.
        const QStringList files = filesInFolder();
        for (const QString &f : files)
            QVERIFY2(f == QLatin1String("OUT.TXT") || f == temporary,
                     qPrintable(QStringLiteral("left in the folder: ") + files.join(QLatin1String(", "))));
        if (files.contains(temporary))
            ++temporariesLeft;

        if (!QFileInfo::exists(target)) {
            QVERIFY2(onDisk < 0 && lastDone < 0, "the capture file disappeared");
            continue;
        }
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray data = f.readAll();
        const qsizetype eol = data.indexOf("\r\n");
        QVERIFY2(data.startsWith("VERSION ") && eol > 0, "the file does not begin with a version line");
        const qint64 version = data.mid(8, eol - 8).toLongLong();
        // The writer's own report: it can be killed between a write and its print,
        // so the file may be one ahead of what was printed, never behind.
        if (lastDone >= 0)
            QVERIFY2(version == lastDone || version == lastDone + 1,
                     qPrintable(QStringLiteral("on disk %1, last completed %2").arg(version).arg(lastDone)));
        else
            QVERIFY2(version == onDisk || version == first,
                     qPrintable(QStringLiteral("on disk %1, before %2").arg(version).arg(onDisk)));
        QVERIFY2(
                data == content(version, kBaseLines),
                qPrintable(
                        QStringLiteral("version %1 on disk is not complete (%2 bytes)").arg(version).arg(data.size())));
        if (version != onDisk)
            ++completedRuns;
        onDisk = version;
    }
    qInfo("%d of %d runs left a newer version, %d a temporary", completedRuns, kKills, temporariesLeft);
    QVERIFY(completedRuns > 0);

    // The next write, left to finish, clears what the killed ones left: only the
    // capture remains, holding that write's version.
    const qint64 last = qint64(kKills + 1) * 100000;
    QProcess p;
    p.start(program, {folder, QString::number(last), QString::number(kBaseLines), QStringLiteral("1")});
    QVERIFY2(p.waitForFinished(60000), qPrintable(p.errorString()));
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
             qPrintable(QStringLiteral("exit status %1, code %2: %3")
                                .arg(int(p.exitStatus()))
                                .arg(p.exitCode())
                                .arg(QString::fromLocal8Bit(p.readAllStandardError()))));
    QCOMPARE(p.readAllStandardOutput(), QByteArray::number(last) + "\n");
    QCOMPARE(filesInFolder(), QStringList{"OUT.TXT"});
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY2(f.readAll() == content(last, kBaseLines), "the last write is not whole on disk");
}

QTEST_GUILESS_MAIN(TestCaptureCrash)
#include "test_capture_crash.moc"
