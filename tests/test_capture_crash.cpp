// A capture writer killed at any moment leaves a complete earlier or later version
// of the file, never a partial one.
#include "TestSupport.h"
#include "../tools/CaptureCrashVersions.h"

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

    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    QRandomGenerator random(seed);

    qint64 onDisk = -1; // version the file held before this run
    int completedRuns = 0;
    for (int run = 0; run < kKills; ++run) {
        const qint64 first = qint64(run + 1) * 100000;
        QProcess p;
        p.start(program, {folder, QString::number(first), QString::number(kBaseLines)});
        QVERIFY2(p.waitForStarted(), qPrintable(p.errorString()));
        // A third of the runs die early, around the first write; the rest after
        // several writes (one takes some tens of milliseconds).
        const int delay = random.bounded(3) == 0 ? random.bounded(60) : 60 + random.bounded(440);
        QTest::qWait(delay);
        p.kill(); // SIGKILL
        QVERIFY(p.waitForFinished(5000));
        QVERIFY2(p.exitStatus() == QProcess::CrashExit, p.readAllStandardError().constData());

        const QList<QByteArray> printed = p.readAllStandardOutput().split('\n');
        qint64 lastDone = -1;
        for (const QByteArray &n : printed)
            if (!n.isEmpty())
                lastDone = n.toLongLong();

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
        QVERIFY2(data == content(version, kBaseLines),
                 qPrintable(QStringLiteral("version %1 on disk is not complete (%2 bytes)").arg(version).arg(data.size())));
        if (version != onDisk)
            ++completedRuns;
        onDisk = version;
    }
    // Only the capture file is left: interrupted writes leave no partial copies beside it.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"OUT.TXT"});
    qInfo("%d of %d runs left a newer version", completedRuns, kKills);
    QVERIFY(completedRuns > 0);
}

QTEST_GUILESS_MAIN(TestCaptureCrash)
#include "test_capture_crash.moc"
