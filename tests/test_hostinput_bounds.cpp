// Hostile host input costs work in proportion to its size: a long open line edited
// by a storm of backspaces is never searched or copied whole again, and what the
// interpreter recognises after the storm is still recognised. Counted, not timed.
#include "TestSupport.h"
#include "app/Application.h"
#include "platform/Clock.h"
#include "platform/ProgramLauncher.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionHostRig.h"
#include "SessionTestAccess.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

using namespace tolvek;

class TestHostInputBounds : public QObject, public test::SessionHostRig {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void backspaceStormIsLinear_data();
    void backspaceStormIsLinear();
    void runErrorCopyFollowsBackspaces_data();
    void runErrorCopyFollowsBackspaces();
    void markerCutByBackspacesIsForgotten_data();
    void markerCutByBackspacesIsForgotten();
    void longQuestionAndControlLinesStayLinear_data();
    void longQuestionAndControlLinesStayLinear();

private:
    std::unique_ptr<Session> fresh(bool timeStamps);
    static quint64 work(const Session &v)
    {
        const LineInterpreter &interp = SessionTestAccess::interp(v);
        return interp.scannedBytes() + interp.copiedBytes() + interp.wholeLineBytes();
    }
};

void TestHostInputBounds::initTestCase() { startCase(Clock::makeLocal(2026, 12, 16, 9, 8, 7)); }

void TestHostInputBounds::cleanupTestCase() { endCase(); }

void TestHostInputBounds::init() { startTest(); }

void TestHostInputBounds::cleanup() { endTest(); }

std::unique_ptr<Session> TestHostInputBounds::fresh(bool timeStamps)
{
    auto v = SessionHostRig::fresh({.timeStamps = timeStamps, .startMode = 2, .userPrefix = "USER1"}, [](Session &s) {
        SessionTestAccess::options(s).m_maxLineLength = 4 << 20; // the whole storm stays on one line
    });
    host(*v, "first\r\n", 1000);
    return v;
}

void TestHostInputBounds::backspaceStormIsLinear_data()
{
    QTest::addColumn<bool>("timeStamps");
    QTest::addColumn<int>("readSize");
    for (const bool stamps : {true, false})
        for (const int read : {1000, 7, 1})
            QTest::addRow("%s, reads of %d", stamps ? "stamps" : "no stamps", read) << stamps << read;
}

void TestHostInputBounds::backspaceStormIsLinear()
{
    QFETCH(bool, timeStamps);
    QFETCH(int, readSize);
    auto v = fresh(timeStamps);
    const quint64 before = work(*v);
    quint64 input = 0;
    // Work done so far against what arrived so far, checked as it goes: quadratic
    // work shows within the first few thousand pairs.
    const auto bounded = [&](const char *where) {
        const quint64 done = work(*v) - before;
        if (done > 64 * input)
            QFAIL(qPrintable(QStringLiteral("%1: %2 bytes searched or copied for %3 bytes of input")
                                     .arg(QLatin1String(where))
                                     .arg(done)
                                     .arg(input)));
    };
    // A 1 MB open line (1000-byte reads: the line itself is not what is measured).
    QByteArray chunk(1000, 'A');
    for (int i = 0; i < chunk.size(); i += 50)
        chunk[i] = ' ';
    for (int i = 0; i < 1000; ++i)
        host(*v, chunk, 1000);
    input += 1000 * 1000;
    const qsizetype lineSize = v->lines().last().size();
    // 200 000 "X\b" pairs, the time stamp re-stamped now and then on the way.
    const QByteArray burst = QByteArray("X\b").repeated(1000);
    for (int i = 0; i < 200; ++i) {
        host(*v, burst, readSize);
        input += quint64(burst.size());
        if (i % 50 == 49)
            Clock::advance(1);
        bounded("storm");
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(v->lines().last().size(), lineSize);
    // A marked capture's start on the same line after the storm, then on a line of its own.
    QVERIFY(!SessionTestAccess::capture(*v).m_captureOpen);
    const QByteArray marker = " R1 *MSG TO USER1 !S%STORM!";
    host(*v, marker, readSize);
    input += quint64(marker.size());
    bounded("marker");
    QVERIFY(SessionTestAccess::capture(*v).m_captureOpen);
    QVERIFY(v->lines().last().endsWith(marker));
    host(*v, "\r\n", readSize);
    SessionTestAccess::capture(*v).m_captureOpen = false;
    host(*v, "R2 *MSG TO USER1 !S%NEXT!\r\n", readSize);
    QVERIFY(SessionTestAccess::capture(*v).m_captureOpen);
    Clock::setFixed(Clock::makeLocal(2026, 12, 16, 9, 8, 7));
}

void TestHostInputBounds::runErrorCopyFollowsBackspaces_data()
{
    QTest::addColumn<bool>("timeStamps");
    QTest::addColumn<int>("readSize");
    for (const bool stamps : {true, false})
        for (const int read : {1000, 7, 1})
            QTest::addRow("%s, reads of %d", stamps ? "stamps" : "no stamps", read) << stamps << read;
}

void TestHostInputBounds::runErrorCopyFollowsBackspaces()
{
    // An "IO ERROR" line is the run report, copied as it changes: a storm on it
    // copies what changed, and the report stays the line.
    QFETCH(bool, timeStamps);
    QFETCH(int, readSize);
    auto v = fresh(timeStamps);
    const quint64 before = work(*v);
    const QByteArray start = "R1 IO ERROR ON TP03 " + QByteArray(100000, 'B');
    host(*v, start, 1000);
    const QByteArray storm = QByteArray("X\b").repeated(20000) + "ZZ\bY";
    host(*v, storm, readSize);
    const quint64 input = quint64(start.size() + storm.size());
    QVERIFY2(work(*v) - before <= 64 * input, qPrintable(QString::number(work(*v) - before)));
    QCOMPARE(SessionTestAccess::interp(*v).m_runErrors, v->lines().last());
    QVERIFY(v->lines().last().endsWith("BZY"));
    // Cut short and re-stamped, then grown again.
    Clock::advance(1);
    host(*v, "\b\bTAIL", readSize);
    QCOMPARE(SessionTestAccess::interp(*v).m_runErrors, v->lines().last());
    Clock::advance(-1);
}

void TestHostInputBounds::markerCutByBackspacesIsForgotten_data()
{
    QTest::addColumn<bool>("timeStamps");
    QTest::addColumn<int>("readSize");
    for (const bool stamps : {true, false})
        for (const int read : {1000, 7, 1})
            QTest::addRow("%s, reads of %d", stamps ? "stamps" : "no stamps", read) << stamps << read;
}

void TestHostInputBounds::markerCutByBackspacesIsForgotten()
{
    QFETCH(bool, timeStamps);
    QFETCH(int, readSize);
    auto v = fresh(timeStamps);
    // The marker is typed, taken back and replaced: only what stands counts.
    host(*v, "R1 *MSG TO USER1 !S\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b", readSize);
    QVERIFY(!SessionTestAccess::capture(*v).m_captureOpen);
    host(*v, "*MSG TO OTHER !S%X!", readSize);
    QVERIFY(!SessionTestAccess::capture(*v).m_captureOpen);
    host(*v, "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\bMSG TO USER1 !S%", readSize);
    QVERIFY(!SessionTestAccess::capture(*v).m_captureOpen); // "*" was taken back too
    host(*v, "\r\nR2 *MSG TO USER1 !S%", readSize);
    QVERIFY(SessionTestAccess::capture(*v).m_captureOpen);
}

void TestHostInputBounds::longQuestionAndControlLinesStayLinear_data()
{
    // What the host sends first (closed lines), the long line's start and end, and what
    // must have happened once it is in.
    QTest::addColumn<bool>("timeStamps");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QByteArray>("what");
    QTest::addColumn<QByteArray>("expected");
    for (const bool stamps : {true, false}) {
        const char *s = stamps ? "stamps" : "no stamps";
        QTest::addRow("slot reply, %s", s)
                << stamps << QByteArray("R1 *MSG USER1 !REPLY7!RUNX%GO\r\n") << QByteArray("R12345 3   (")
                << QByteArray(" RUNX") << QByteArray("slot 7") << QByteArray("@MSG,W REPLY>3 GO\n");
        QTest::addRow("single reply, %s", s)
                << stamps << QByteArray("R1 *MSG USER1 !REPLY! RUNX%GO\r\n") << QByteArray("R12345 4   FORMAT ")
                << QByteArray(" RUNX") << QByteArray("single") << QByteArray("@MSG,W REPLY>4 GO\n");
        QTest::addRow("QEDIT control, %s", s) << stamps << QByteArray() << QByteArray("!AUTOQEDIT!TRAP,FIND,FILE!")
                                              << QByteArray("\r\n") << QByteArray("trap file") << QByteArray("FILE");
        QTest::addRow("QEDIT console line, %s", s)
                << stamps << QByteArray("!AUTOQEDIT!TRAP,FIND,FILE!\r\n") << QByteArray("{ f} JOB TRAP42 ")
                << QByteArray("\r\n") << QByteArray("last id") << QByteArray("TRAP42");
    }
}

void TestHostInputBounds::longQuestionAndControlLinesStayLinear()
{
    // A question, registration or QEDIT line the host never ends is not reread on
    // each byte, and still does what it says.
    QFETCH(bool, timeStamps);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, tail);
    QFETCH(QByteArray, what);
    QFETCH(QByteArray, expected);
    auto v = fresh(timeStamps);
    SessionTestAccess::options(*v).m_autoReply = true;
    SessionTestAccess::options(*v).m_qeditAllowed = true;
    host(*v, before, 1000);
    const quint64 start = work(*v);
    QByteArray filler(64 * 1024, 'A');
    for (int i = 0; i < filler.size(); i += 9)
        filler[i] = ' ';
    const QByteArray line = head + filler + tail;
    host(*v, line, 1);
    const quint64 done = work(*v) - start;
    QVERIFY2(done <= 64 * quint64(line.size()),
             qPrintable(QStringLiteral("%1 bytes looked at for %2 bytes of input").arg(done).arg(line.size())));
    const QeditTrap &qedit = SessionTestAccess::qedit(*v);
    if (what == "slot 7")
        QCOMPARE(m_app->m_slotCommand[7], expected);
    else if (what == "single")
        QCOMPARE(m_app->m_command, expected);
    else if (what == "trap file")
        QVERIFY(qedit.m_qeditActive && qedit.m_qeditMatch == "TRAP" && qedit.m_autoQeditFile == expected);
    else
        QCOMPARE(qedit.m_qeditLastId, expected);
}

QTEST_GUILESS_MAIN(TestHostInputBounds)
#include "test_hostinput_bounds.moc"
