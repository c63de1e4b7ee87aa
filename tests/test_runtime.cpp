// Run durations appended to listed console lines.
#include "platform/Options.h"
#include "summary/RunTime.h"

#include <QtTest>

using namespace tolvek;

namespace {
// A console line: marker, time, run id at 10, name field at 21, event word at 28.
QByteArray conLine(const char *time, const char *runId, const char *name, const char *event)
{
    // The columns add up as 1 + 8 + 1 = 10 for the run id, 10 + 6 + 5 = 21 for the name and 21 + 7
    // = 28 for the event; for example, ("10:00:00", "R10001", "PAYROLL", "START") gives " 10:00:00
    // R10001     PAYROLLSTART". leftJustified pads but does not cut, so a longer field moves the
    // fields after it.
    return " " + QByteArray(time) + " " + QByteArray(runId).leftJustified(6) + "     "
            + QByteArray(name).leftJustified(7) + event;
}
// The same line stored with time stamps off: marker, then the host text.
QByteArray plainLine(const char *runId, const char *name, const char *event)
{
    // Without the time field, the run id sits at column 1, the name at 12 and the event at 19,
    // nine columns earlier than in conLine.
    return " " + QByteArray(runId).leftJustified(6) + "     " + QByteArray(name).leftJustified(7) + event;
}
} // namespace

class TestRunTime : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runTimeText_data();
    void runTimeText();
    void annotate_data();
    void annotate();
    void offLeavesLinesAlone();
};

// The rows fix the format: nine leading spaces, "S sec" below a minute, "M min S sec" below ten
// minutes and minutes alone from ten minutes on; an end earlier than the start counts one day
// later.
void TestRunTime::runTimeText_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("end");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("seconds only") << QByteArray("10:00:00") << QByteArray("10:00:45")
                                  << QByteArray("         - Run time 45 sec");
    QTest::newRow("minutes and seconds") << QByteArray("10:00:00") << QByteArray("10:09:59")
                                         << QByteArray("         - Run time 9 min 59 sec");
    QTest::newRow("ten minutes or more: minutes only")
            << QByteArray("10:00:00") << QByteArray("10:12:05") << QByteArray("         - Run time 12 min");
    // From 23:59:30 to 00:01:00 of the next day is 90 seconds, which gives 1 min 30 sec.
    QTest::newRow("across midnight") << QByteArray("23:59:30") << QByteArray("00:01:00")
                                     << QByteArray("         - Run time 1 min 30 sec");
    // 09:00:00 to 08:59:00 of the next day is 86340 seconds, which is 1439 minutes.
    QTest::newRow("over a day: one midnight assumed")
            << QByteArray("09:00:00") << QByteArray("08:59:00") << QByteArray("         - Run time 1439 min");
    QTest::newRow("zero") << QByteArray("01:02:03") << QByteArray("01:02:03")
                          << QByteArray("         - Run time 0 sec");
    // The whole time decides the day: an end earlier in the same hour is the next day,
    // as an end in an earlier hour already is (never a negative time).
    QTest::newRow("earlier in the same hour: next day")
            << QByteArray("10:30:00") << QByteArray("10:10:00") << QByteArray("         - Run time 1420 min");
    // 86399 seconds is 1439 min 59 sec, but at ten minutes or more only the minutes are shown.
    QTest::newRow("a second earlier: next day")
            << QByteArray("10:30:01") << QByteArray("10:30:00") << QByteArray("         - Run time 1439 min");
    QTest::newRow("later in the same hour: same day")
            << QByteArray("10:10:00") << QByteArray("10:30:00") << QByteArray("         - Run time 20 min");
}

void TestRunTime::runTimeText()
{
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, end);
    QFETCH(QByteArray, text);
    QCOMPARE(RunTime::RunTimeText(start, end), text);
}

void TestRunTime::annotate_data()
{
    // Lines passed in order; the expected text appended to the last one ("" = none).
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("appended");
    // Each START and FIN pair has the same run id and the same name, so only the midnight wrap is
    // tested here.
    QTest::newRow("START then FIN across midnight") << QByteArrayList{conLine("23:59:30", "R10001", "PAYROLL", "START"),
                                                                      conLine("00:01:00", "R10001", "PAYROLL", "FIN  ")}
                                                    << QByteArray("         - Run time 1 min 30 sec");
    // The run id matches but the name does not, so runs are paired by their name field, and the
    // FIN gets nothing.
    QTest::newRow("FIN without its START") << QByteArrayList{conLine("10:00:00", "R10001", "OTHER", "START"),
                                                             conLine("10:00:45", "R10001", "PAYROLL", "FIN  ")}
                                           << QByteArray();
    // The FIN is measured from the second START at 10:05:00, not from the first at 10:00:00.
    QTest::newRow("the later START wins") << QByteArrayList{conLine("10:00:00", "R10001", "PAYROLL", "START"),
                                                            conLine("10:05:00", "R10002", "PAYROLL", "START"),
                                                            conLine("10:05:45", "R10002", "PAYROLL", "FIN")}
                                          << QByteArray("         - Run time 45 sec");
    // Threads pair by run id, so the differing name fields still give 10:00:00 to 10:12:05, which
    // is 12 min.
    QTest::newRow("threads by run id") << QByteArrayList{conLine("10:00:00", "T00001", "PAYROLL", "THREAD STARTED"),
                                                         conLine("10:12:05", "T00001", "OTHER", "END OF THREAD")}
                                       << QByteArray("         - Run time 12 min");
    // Processes pair by name even though their ids differ; the event text starts three spaces into
    // the event field.
    QTest::newRow("processes by name field")
            << QByteArrayList{conLine("10:00:00", "P00001", "PAYROLL", "   PROCESS STARTED"),
                              conLine("10:03:10", "P00002", "PAYROLL", "   END OF PROCESS")}
            << QByteArray("         - Run time 3 min 10 sec");
    QTest::newRow("earlier in the same hour, through the lines")
            << QByteArrayList{conLine("10:30:00", "R10001", "PAYROLL", "START"),
                              conLine("10:10:00", "R10001", "PAYROLL", "FIN  ")}
            << QByteArray("         - Run time 1420 min");
    // Stored with time stamps off: nothing to measure (the text is no time).
    QTest::newRow("threads without time stamps") << QByteArrayList{plainLine("T00001", "PAYROLL", "THREAD STARTED"),
                                                                   plainLine("T00001", "PAYROLL", "END OF THREAD")}
                                                 << QByteArray();
    // In plain lines the columns where the time belongs hold run id text, so no duration can be
    // read.
    QTest::newRow("runs without time stamps") << QByteArrayList{plainLine("R10001", "PAYROLL", "       START"),
                                                                plainLine("R10001", "PAYROLL", "       FIN")}
                                              << QByteArray();
    // These lines end before the name and event columns, so they are never taken as runs.
    QTest::newRow("short lines are not runs") << QByteArrayList{" 10:00:00 X START", " 10:00:10 X FIN"} << QByteArray();
}

// Each line gets trailing blanks and CRLF, and only the result for the last line is kept; the
// expected text shows that trailing whitespace is stripped and the leading marker space is kept.
void TestRunTime::annotate()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, appended);
    Options o;
    // This test relies on rt seeing later changes to o.
    o.m_runTimes = 1;
    RunTime rt(o);
    QByteArray out;
    for (const QByteArray &l : lines)
        out = rt.AnnotateRunTime(l + "   \r\n");
    QCOMPARE(out, lines.last().trimmed().prepend(' ') + appended);
}

// While switched off, lines come back exactly as given, trailing blanks included.
void TestRunTime::offLeavesLinesAlone()
{
    Options o;
    o.m_runTimes = 0;
    RunTime rt(o);
    const QByteArray start = conLine("10:00:00", "R1", "PAYROLL", "START   ");
    const QByteArray fin = conLine("10:00:45", "R1", "PAYROLL", "FIN  ");
    QCOMPARE(rt.AnnotateRunTime(start), start);
    QCOMPARE(rt.AnnotateRunTime(fin), fin);
    // Nothing was stored meanwhile either.
    o.m_runTimes = 1;
    // Switched on afterwards, the FIN is only trimmed with nothing appended, because the START
    // seen while off was not stored.
    QCOMPARE(rt.AnnotateRunTime(fin), fin.trimmed().prepend(' '));
}

QTEST_GUILESS_MAIN(TestRunTime)
#include "test_runtime.moc"
