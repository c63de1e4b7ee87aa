// The job summary's tree: where runs go as their console lines arrive, the filter,
// descriptive names, the details pattern and the capture-file reader.
#include "TestSupport.h"
#include "platform/Profile.h"
#include "summary/SummaryModel.h"
#include "summary/SummaryReader.h"

#include <QAbstractItemModelTester>
#include <QTemporaryDir>
#include <QtTest>

using namespace tolvek;
using Root = SummaryModel::Root;

namespace {
// A console line: marker, time, run id at 10, name field at 21, event word at 28.
QByteArray conLine(const char *runId, const char *name, const char *event, const char *time = "10:00:00")
{
    // Columns follow from the parts: '>' is column 0, the eight-character time fills 1 to 8, a
    // blank is at 9, the run id starts at 10 padded to six, five blanks follow, the name starts at
    // 21 padded to six, and a blank puts the event at 28. leftJustified only pads and never cuts,
    // so an id or name longer than six pushes every later column right.
    return ">" + QByteArray(time) + " " + QByteArray(runId).leftJustified(6) + "     "
            + QByteArray(name).leftJustified(6) + " " + event;
}
QByteArray start(const char *id, const char *name, const char *time = "10:00:00")
{
    return conLine(id, name, "START", time);
}
QByteArray fin(const char *id, const char *name, const char *time = "10:05:00")
{
    // The two trailing blanks belong to the event word: the intake rules expect "FIN" followed by
    // two blanks, and "FIN DONE" is not taken as an end.
    return conLine(id, name, "FIN  ", time);
}
QByteArray abortFin(const char *id, const char *name, const char *time = "10:02:00")
{
    // The default time 10:02:00 falls between start's 10:00:00 and fin's 10:05:00, so stamped
    // children sorted by text keep the order start, abort, fin.
    return conLine(id, name, "ABORT FIN", time);
}
// Activity of a run: no event word.
QByteArray activity(const char *id, const char *name) { return conLine(id, name, "TAPE MOUNTED"); }
// As the tree keeps a line: marker blanked.
QByteArray kept(QByteArray line)
{
    // Only column 0 changes, so the time and every field stay at the columns conLine gave them.
    line[0] = ' ';
    return line;
}

// A model with a consistency checker watching every change.
struct Fixture {
    // The tester is made before setSubTreeLen and InitCategories, so it also checks the rows
    // inserted while the roots are built. A subTreeLen of 3 groups completed runs under their
    // first three characters, e.g. PAYROL under "PAY". Passing checked as false leaves the tester
    // out.
    explicit Fixture(int subTreeLen = 3, bool checked = true)
    {
        if (checked)
            tester = std::make_unique<QAbstractItemModelTester>(&model,
                                                                QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSubTreeLen(subTreeLen);
        model.InitCategories();
    }
    void feed(const QByteArrayList &lines)
    {
        // Lines go through AddSummaryLine one at a time in list order, the same call the
        // capture-file reader's lines reach in the reader tests.
        for (const QByteArray &l : lines)
            model.AddSummaryLine(l);
    }
    QByteArrayList texts(Root r) const { return model.childTexts(model.rootIndex(r)); }
    QModelIndex child(const QModelIndex &parent, const QByteArray &text) const
    {
        // Returns the first child whose text matches exactly, or an invalid index when none does.
        for (int r = 0; r < model.rowCount(parent); ++r) {
            const QModelIndex i = model.index(r, 0, parent);
            if (model.textOf(i) == text)
                return i;
        }
        return QModelIndex();
    }
    QByteArrayList childrenOf(Root r, const QByteArray &text) const
    {
        // When no child has the text, child returns an invalid index and childTexts of that lists
        // the top-level roots, so a missing item shows up as a mismatch against the root names.
        return model.childTexts(child(model.rootIndex(r), text));
    }

    // Members are destroyed in reverse order, so the tester declared below goes before the model
    // it watches.
    SummaryModel model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};
} // namespace

class TestSummary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void rootsAndSearches();
    void startThenFinCompletesInGroup();
    void secondRunMarksGroup();
    void failedThenCompleted();
    void activityOfFailedRunMakesNoRunningItem();
    void activeWithoutStartIsOtherActive();
    void filterByRunName();
    void demandSessionHidesItsRuns();
    void filterOutOnConsoleLineChangesNothing();
    void sessionLinesWaitForTheFile();
    void linesWithoutTimeStamps();
    void threadsAndRunIds();
    void lineIntakeRules_data();
    void lineIntakeRules();
    void runNames();
    void namedCustomSearchListsItsText();
    void detailPattern_data();
    void detailPattern();
    void sortByNameKeepsSelection();
    void readerSlicesAndLineEnds();
    void readerMissingFile();

private:
    // init makes a fresh TempSettings before each test function and cleanup drops it after, so
    // every test starts from its own settings for the Profile reads and writes.
    std::unique_ptr<test::TempSettings> m_settings;
};

void TestSummary::init() { m_settings = std::make_unique<test::TempSettings>(); }
void TestSummary::cleanup() { m_settings.reset(); }

void TestSummary::rootsAndSearches()
{
    // The key is the search's name without its first character, so "earch4" names Search4.
    Profile::writeString("runnames.ini", "Runs", "earch4", "Payroll checks");
    Fixture f;
    // Top-level order is fixed by InitCategories and does not follow the Root enum's names.
    QCOMPARE(f.model.childTexts(QModelIndex()),
             (QByteArrayList{"Custom Searches", "Demand Sessions", "Completed", "Failed", "Running"}));
    QCOMPARE(f.texts(Root::Running), QByteArrayList{"Other Active"});
    // Nine custom searches exist before any line arrives; index 3 is Search4, shown with its name
    // after " ------ ".
    QCOMPARE(f.texts(Root::CustomSearches).size(), 9);
    QCOMPARE(f.texts(Root::CustomSearches)[3], QByteArray("Search4 ------ Payroll checks"));
    // Failed starts expanded and Completed collapsed, which the ExpandedRole data reports.
    QVERIFY(f.model.rootIndex(Root::Failed).data(SummaryModel::ExpandedRole).toBool());
    QVERIFY(!f.model.rootIndex(Root::Completed).data(SummaryModel::ExpandedRole).toBool());
}

void TestSummary::startThenFinCompletesInGroup()
{
    Fixture f;
    f.feed({start("R10001", "PAYROL")});
    // A new running item is inserted before "Other Active", which stays last.
    QCOMPARE(f.texts(Root::Running), (QByteArrayList{"PAYROL", "Other Active"}));
    QCOMPARE(f.childrenOf(Root::Running, "PAYROL"), QByteArrayList{kept(start("R10001", "PAYROL"))});
    f.feed({activity("R10001", "PAYROL"), fin("R10001", "PAYROL")});
    QCOMPARE(f.texts(Root::Running), QByteArrayList{"Other Active"});
    // With the FIN the item leaves Running and lands in Completed under the group "PAY", the first
    // subTreeLen characters of PAYROL. It keeps both kept lines; the activity line is not among
    // them.
    QCOMPARE(f.texts(Root::Completed), QByteArrayList{"PAY"});
    const QModelIndex group = f.child(f.model.rootIndex(Root::Completed), "PAY");
    const QModelIndex run = f.child(group, "PAYROL");
    QCOMPARE(f.model.imageOf(run), int(SummaryModel::ImageCompleted));
    QCOMPARE(f.model.childTexts(run), (QByteArrayList{kept(start("R10001", "PAYROL")), kept(fin("R10001", "PAYROL"))}));

    // Without a session to read the group length from, runs go straight under Completed.
    Fixture flat(0);
    flat.feed({start("R10001", "PAYROL"), fin("R10001", "PAYROL")});
    QCOMPARE(flat.texts(Root::Completed), QByteArrayList{"PAYROL"});
}

void TestSummary::secondRunMarksGroup()
{
    Fixture f;
    // PAYDAY finishes with no START before it and still joins the group.
    f.feed({start("R1", "PAYROL"), fin("R1", "PAYROL"), start("R2", "PAYSLP"), fin("R2", "PAYSLP"),
            fin("R3", "PAYDAY")});
    // A group holding more than one run gets "..." after its prefix; the runs stay in arrival
    // order.
    QCOMPARE(f.texts(Root::Completed), QByteArrayList{"PAY..."});
    QCOMPARE(f.model.childTexts(f.child(f.model.rootIndex(Root::Completed), "PAY...")),
             (QByteArrayList{"PAYROL", "PAYSLP", "PAYDAY"}));
}

void TestSummary::failedThenCompleted()
{
    Fixture f;
    // An ABORT FIN moves the run from Running to Failed with the failed image, keeping its start
    // line and the abort line.
    f.feed({start("R1", "PAYROL"), abortFin("R1", "PAYROL")});
    QCOMPARE(f.texts(Root::Running), QByteArrayList{"Other Active"});
    QCOMPARE(f.texts(Root::Failed), QByteArrayList{"PAYROL"});
    QCOMPARE(f.model.imageOf(f.child(f.model.rootIndex(Root::Failed), "PAYROL")), int(SummaryModel::ImageFailed));
    QCOMPARE(f.childrenOf(Root::Failed, "PAYROL"),
             (QByteArrayList{kept(start("R1", "PAYROL")), kept(abortFin("R1", "PAYROL"))}));

    // A later FIN for the same run id takes the item out of Failed and puts it under Completed
    // with " *" after its name. It gets the completed-after-failure image and all three lines in
    // order.
    f.feed({fin("R1", "PAYROL")});
    QVERIFY(f.texts(Root::Failed).isEmpty());
    const QModelIndex run = f.child(f.child(f.model.rootIndex(Root::Completed), "PAY"), "PAYROL *");
    QVERIFY(run.isValid());
    QCOMPARE(f.model.imageOf(run), int(SummaryModel::ImageCompletedAfterFailure));
    QCOMPARE(f.model.childTexts(run),
             (QByteArrayList{kept(start("R1", "PAYROL")), kept(abortFin("R1", "PAYROL")), kept(fin("R1", "PAYROL"))}));
}

void TestSummary::activityOfFailedRunMakesNoRunningItem()
{
    Fixture f;
    // After the abort the run's restart and its activity add nothing under Running: the run stays
    // in Failed.
    f.feed({start("R1", "PAYROL"), abortFin("R1", "PAYROL"), start("R1", "PAYROL"), activity("R1", "PAYROL")});
    QCOMPARE(f.texts(Root::Running), QByteArrayList{"Other Active"});
    // Other failure words, and a run's error line found by its run id.
    f.feed({conLine("R2", "LEDGER", "ERROR FIN"), conLine("R3", "STOCK", "FAC ERROR FIN")});
    // Failed items stand in the order their failure lines arrived.
    QCOMPARE(f.texts(Root::Failed), (QByteArrayList{"PAYROL", "LEDGER", "STOCK"}));
}

void TestSummary::activeWithoutStartIsOtherActive()
{
    Fixture f;
    // The second activity line for the same run id adds no second item.
    f.feed({activity("R1", "PAYROL"), activity("R1", "PAYROL")});
    // Without a START line the run is known by its run id, and lists no lines.
    QCOMPARE(f.texts(Root::OtherActive), QByteArrayList{"R1"});
    QVERIFY(f.model.childTexts(f.child(f.model.rootIndex(Root::OtherActive), "R1")).isEmpty());
    QCOMPARE(f.texts(Root::Running), QByteArrayList{"Other Active"});
}

void TestSummary::filterByRunName()
{
    Fixture f;
    // Entries end with ";". The rows below show that both MYTEST and TESTER are hidden, while a
    // run whose run id is TEST01 but whose name is PAYROL is still shown.
    f.model.setFilter("TEST%;");
    f.feed({start("R1", "MYTEST"), fin("R1", "MYTEST"), start("TEST01", "PAYROL"),
            conLine("R3", "TESTER", "ABORT FIN")});
    QCOMPARE(f.texts(Root::Running), (QByteArrayList{"PAYROL", "Other Active"}));
    QVERIFY(f.texts(Root::Completed).isEmpty());
    QVERIFY(f.texts(Root::Failed).isEmpty());

    // Filter Out adds the selected item's name.
    const QModelIndex payroll = f.child(f.model.rootIndex(Root::Running), "PAYROL");
    // FilterOut returns the widened filter: the item's name plus "%;" appended to the old text.
    // The following FIN shows it is in force at once.
    QCOMPARE(f.model.FilterOut(payroll), QByteArray("TEST%;PAYROL%;"));
    f.feed({fin("TEST01", "PAYROL")});
    QVERIFY(f.texts(Root::Completed).isEmpty());
}

void TestSummary::demandSessionHidesItsRuns()
{
    Fixture f;
    // A START and a FIN under different run ids give OPERA1 items before any session exists.
    f.feed({start("R1", "OPERA1"), fin("R2", "OPERA1")});
    QVERIFY(!f.texts(Root::Completed).isEmpty());
    // "OPERA1/..." starts a demand session named OPERA: the run items of OPERA1 go.
    f.feed({">10:00:00 D00001     OPERA1/X START"});
    QCOMPARE(f.texts(Root::DemandSessions), QByteArrayList{"OPERA"});
    QCOMPARE(f.model.imageOf(f.child(f.model.rootIndex(Root::DemandSessions), "OPERA")),
             int(SummaryModel::ImageDemand));
    // The group "OPE" stays under Completed but loses its OPERA1 run.
    QCOMPARE(f.model.childTexts(f.child(f.model.rootIndex(Root::Completed), "OPE")), QByteArrayList{});
    // OPERA2 carries the same prefix as the session and leaves nothing under Failed or Running.
    f.feed({start("R3", "OPERA2"), fin("R3", "OPERA2")});
    QVERIFY(f.texts(Root::Failed).isEmpty());
    QCOMPARE(f.texts(Root::Running), QByteArrayList{"Other Active"});
}

void TestSummary::threadsAndRunIds()
{
    Fixture f;
    // A thread of PAY (a short name) and a thread line whose run id begins with "*".
    f.feed({start("R1", "PAY"), conLine("T00001", "PAY", "THREAD STARTED"), conLine("*T0002", "PAY", "TAPE MOUNTED")});
    // Thread ids are kept per run name in arrival order, each followed by "%;", with the leading
    // "*" kept.
    QCOMPARE(f.model.threadIds("PAY"), QByteArray("T00001%;*T0002%;"));
    // The thread's own lines count for its run: no item of their own.
    QCOMPARE(f.texts(Root::Running), (QByteArrayList{"PAY", "Other Active"}));
    QVERIFY(f.texts(Root::OtherActive).isEmpty());
    // A later error line of a thread fails the run it belongs to.
    f.feed({">10:03:00 *T0002     PAY    ERROR IN STEP 3"});
    QCOMPARE(f.texts(Root::Failed), QByteArrayList{"PAY"});
    // Details of the run find its threads (the names are recorded cut at the first blank).
    const QModelIndex pay = f.child(f.model.rootIndex(Root::Failed), "PAY");
    // The pattern starts with the run's own name and "%;", then lists its thread ids in the order
    // threadIds gives.
    QCOMPARE(f.model.DetailPattern(pay), QByteArray("PAY%;T00001%;*T0002%;"));
}

void TestSummary::lineIntakeRules_data()
{
    // One line into a fresh tree: the root that gets an item, and its text ("" = nothing anywhere).
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("root");
    QTest::addColumn<QByteArray>("item");
    QTest::newRow("START") << start("R1", "PAYROL") << int(Root::Running) << QByteArray("PAYROL");
    // mid(10) keeps the whole line from the run id on, so a '>' now stands at column 10. Every
    // field sits one column further right, and the START is still found.
    QTest::newRow("> before the run id") << (">10:00:00 >" + start("R1", "PAYROL").mid(10)) << int(Root::Running)
                                         << QByteArray("PAYROL");
    // With one blank after FIN the line is mere activity of a run with no START, so it shows under
    // Other Active by its run id.
    QTest::newRow("FIN needs two blanks")
            << conLine("R1", "PAYROL", "FIN DONE") << int(Root::OtherActive) << QByteArray("R1");
    // The three leading blanks put "END OF PROCESS" at column 31, and it completes the run like a
    // FIN, into group PAY.
    QTest::newRow("END OF PROCESS") << conLine("R1", "PAYROL", "   END OF PROCESS") << int(Root::Completed)
                                    << QByteArray("PAY");
    QTest::newRow("PROCESS STARTED") << conLine("R1", "PAYROL", "   PROCESS STARTED") << int(Root::Running)
                                     << QByteArray("PAYROL");
    // A root of -1 means the line must add no node at all, counted with nodeCount.
    QTest::newRow("short line") << QByteArray(">10:00:00 R1     X") << -1 << QByteArray();
    // The blank inside "R 1" lands at column 11, inside the run id field, and the line is dropped.
    QTest::newRow("blank at column 11") << conLine("R 1", "PAYROL", "START") << -1 << QByteArray();
    QTest::newRow("empty") << QByteArray() << -1 << QByteArray();
}

void TestSummary::lineIntakeRules()
{
    QFETCH(QByteArray, line);
    QFETCH(int, root);
    QFETCH(QByteArray, item);
    // As stored with time stamps on, and with them off (marker, then the host text).
    for (const QByteArray &stored : {line, line.size() > 10 ? line.left(1) + line.mid(10) : line}) {
        Fixture f;
        const qsizetype before = f.model.nodeCount();
        f.feed({stored});
        if (root < 0) {
            // On rejection the node count must equal the count taken before the line was fed.
            QCOMPARE(f.model.nodeCount(), before);
            continue;
        }
        // On failure the message shows the fed line and that root's children joined by '|'.
        QVERIFY2(f.child(f.model.rootIndex(Root(root)), item).isValid(),
                 (stored + " -> " + f.texts(Root(root)).join('|')).constData());
    }
}

// Filter Out on a console line (it begins with a blank: no run name) leaves the
// filter alone; it used to add "%;", which hid every later run.
void TestSummary::filterOutOnConsoleLineChangesNothing()
{
    Fixture f;
    f.model.setFilter("TEST%;");
    f.feed({start("R1", "PAYROL")});
    const QModelIndex run = f.child(f.model.rootIndex(Root::Running), "PAYROL");
    const QModelIndex line = f.model.index(0, 0, run);
    QCOMPARE(f.model.textOf(line), kept(start("R1", "PAYROL")));
    // The selected item is the run's line, whose first character is a blank, so the filter comes
    // back unchanged.
    QCOMPARE(f.model.FilterOut(line), QByteArray("TEST%;"));
    QCOMPARE(f.model.filter(), QByteArray("TEST%;"));
    // LEDGUP still shows and PAYROL still completes, which proves nothing was added to the filter.
    f.feed({start("R2", "LEDGUP"), fin("R1", "PAYROL")});
    QCOMPARE(f.texts(Root::Running), (QByteArrayList{"LEDGUP", "Other Active"}));
    QCOMPARE(f.texts(Root::Completed), QByteArrayList{"PAY"});
}

// While a file is read the session's new lines wait, then follow the file's lines.
void TestSummary::sessionLinesWaitForTheFile()
{
    Fixture f;
    // While holding, FollowLine queues its line, but AddSummaryLine, the file's path, goes into
    // the tree at once.
    f.model.setHoldingSessionLines(true);
    f.model.FollowLine(start("R1", "PAYROL"));
    f.model.AddSummaryLine(start("R2", "LEDGUP")); // the file's line
    f.model.FollowLine(fin("R1", "PAYROL"));
    // Only the file's LEDGUP is running: the session's START for R1 is still held.
    QCOMPARE(f.texts(Root::Running), (QByteArrayList{"LEDGUP", "Other Active"}));
    QCOMPARE(f.model.heldLineCount(), 2);
    // Turning holding off replays the held lines in arrival order, so R1 starts and then completes
    // under "PAY".
    f.model.setHoldingSessionLines(false);
    QCOMPARE(f.model.heldLineCount(), 0);
    QCOMPARE(f.texts(Root::Running), (QByteArrayList{"LEDGUP", "Other Active"}));
    QCOMPARE(f.model.childTexts(f.child(f.child(f.model.rootIndex(Root::Completed), "PAY"), "PAYROL")),
             (QByteArrayList{kept(start("R1", "PAYROL")), kept(fin("R1", "PAYROL"))}));
    // Not holding: taken in at once.
    f.model.FollowLine(start("R3", "STOCKV"));
    QCOMPARE(f.texts(Root::Running), (QByteArrayList{"LEDGUP", "STOCKV", "Other Active"}));
}

// Lines stored with time stamps off are read by the same columns after their marker,
// and kept as they came; a thread's run is found the same way.
void TestSummary::linesWithoutTimeStamps()
{
    // Keeps the '>' marker and drops the time and its blank, the same form as the intake test's
    // second pass.
    const auto plain = [](const QByteArray &stamped) { return stamped.left(1) + stamped.mid(10); };
    Fixture f;
    f.feed({plain(start("R1", "PAYROL")), plain(conLine("T00001", "PAYROL", "THREAD STARTED")),
            plain(abortFin("R1", "PAYROL")), plain(start("R2", "LEDGUP")), plain(fin("R2", "LEDGUP"))});
    QCOMPARE(f.texts(Root::Failed), QByteArrayList{"PAYROL"});
    // Without a stamp to lead them, the sorted children stand in the order of their text.
    QCOMPARE(f.childrenOf(Root::Failed, "PAYROL"),
             (QByteArrayList{kept(plain(abortFin("R1", "PAYROL"))), kept(plain(start("R1", "PAYROL")))}));
    // The thread line without its stamp is still read by its columns after the marker and linked
    // to PAYROL.
    QCOMPARE(f.model.threadIds("PAYROL"), QByteArray("T00001%;"));
    // LEDGUP's START and FIN under R2 complete in group "LED".
    QCOMPARE(f.texts(Root::Completed), QByteArrayList{"LED"});
    QCOMPARE(f.texts(Root::Running), QByteArrayList{"Other Active"});
}

void TestSummary::runNames()
{
    // Key "AYROL" is PAYROL without its first character.
    Profile::writeString("runnames.ini", "Runs", "AYROL", "Monthly payroll");
    Fixture f;
    // The key is the name without its first character; trailing blanks and a failure mark do not count.
    QCOMPARE(f.model.GetRunName("PAYROL"), QByteArray("Monthly payroll"));
    QCOMPARE(f.model.GetRunName("PAYROL   "), QByteArray("Monthly payroll"));
    QCOMPARE(f.model.GetRunName("PAYROL *"), QByteArray("Monthly payroll"));
    // XAYROL shares the key, because the first character is never looked at.
    QCOMPARE(f.model.GetRunName("XAYROL"), QByteArray("Monthly payroll"));
    QCOMPARE(f.model.GetRunName("LEDGER"), QByteArray());
    f.feed({start("R1", "PAYROL"), abortFin("R1", "PAYROL")});
    // A named item's text is its name, " ------ " and the stored description.
    QCOMPARE(f.texts(Root::Failed), QByteArrayList{"PAYROL ------ Monthly payroll"});
    f.feed({fin("R1", "PAYROL")});
    const QModelIndex group = f.child(f.model.rootIndex(Root::Completed), "PAY");
    QCOMPARE(f.model.childTexts(group), QByteArrayList{"PAYROL * ------ Monthly payroll"});

    // Add Name on a completed-after-failure run keeps the mark out of the stored key.
    const QModelIndex run = f.model.index(0, 0, group);
    // NameForNaming drops " *", so AddName below stores under "AYROL" and not under a key holding
    // the mark.
    QCOMPARE(f.model.NameForNaming(run), QByteArray("PAYROL"));
    // AddName writes the description to runnames.ini and rewrites the item's text, keeping the
    // mark on screen.
    f.model.AddName(run, "Payroll, month end");
    QCOMPARE(f.model.textOf(run), QByteArray("PAYROL * ------ Payroll, month end"));
    QCOMPARE(Profile::getString("runnames.ini", "Runs", "AYROL", ""), QByteArray("Payroll, month end"));
    // At most 49 characters are read back.
    Profile::writeString("runnames.ini", "Runs", "ONG", QByteArray(60, 'x'));
    f.model.InitCategories();
    QCOMPARE(f.model.GetRunName("LONG"), QByteArray(49, 'x'));
}

void TestSummary::namedCustomSearchListsItsText()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("capture.txt"));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The LEDGER activity carries run id R1, the same as PAYROL's lines; the STOCK start
        // belongs to R2.
        out.write(start("R1", "PAYROL") + "\r\n" + activity("R1", "LEDGER") + "\r\n" + fin("R1", "PAYROL") + "\r\n"
                  + start("R2", "STOCK") + "\r\n");
    }
    Fixture f;
    // readAll feeds every line of the file into the model and returns true when the file could be
    // read.
    QVERIFY(SummaryReader::readAll(file, f.model));
    const QModelIndex search1 = f.model.index(0, 0, f.model.rootIndex(Root::CustomSearches));
    QCOMPARE(f.model.NameForNaming(search1), QByteArray("Search1"));
    // On a search, AddName stores the text under "earch1", and that text becomes the search's
    // detail pattern.
    f.model.AddName(search1, "AYROL%;LEDGER%;");
    QCOMPARE(Profile::getString("runnames.ini", "Runs", "earch1", ""), QByteArray("AYROL%;LEDGER%;"));
    QCOMPARE(f.model.textOf(search1), QByteArray("Search1 ------ AYROL%;LEDGER%;"));
    const QByteArray pattern = f.model.DetailPattern(search1);
    QCOMPARE(pattern, QByteArray("AYROL%;LEDGER%;"));
    // Without a session: the file's matching lines only, an empty line after the end of a run.
    const CollectedMessages c = SummaryReader::CollectDetails(pattern, file, nullptr);
    QCOMPARE(c.text,
             start("R1", "PAYROL") + "\r\n" + activity("R1", "LEDGER") + "\r\n" + fin("R1", "PAYROL") + "\r\n\r\n");
    QVERIFY(c.question.isEmpty());
}

void TestSummary::detailPattern_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<int>("root");
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("pattern");
    // A row of -1 asks for the root itself instead of one of its children.
    QTest::newRow("running run") << QByteArrayList{start("R1", "PAYROL")} << int(Root::Running) << 0
                                 << QByteArray("PAYROL%;");
    // The group "PAY..." gives "PAY%;": the dots are dropped and "%;" appended.
    QTest::newRow("group: dots dropped") << QByteArrayList{fin("R1", "PAYROL"), fin("R2", "PAYDAY")}
                                         << int(Root::Completed) << 0 << QByteArray("PAY%;");
    QTest::newRow("root Failed: nothing") << QByteArrayList{} << int(Root::Running) << -1 << QByteArray();
    // An unnamed search gives its own name plus "%;".
    QTest::newRow("unnamed search") << QByteArrayList{} << int(Root::CustomSearches) << 1 << QByteArray("Search2%;");
}

void TestSummary::detailPattern()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(int, root);
    QFETCH(int, row);
    QFETCH(QByteArray, pattern);
    Fixture f;
    f.feed(lines);
    const QModelIndex r = f.model.rootIndex(Root(root));
    QCOMPARE(f.model.DetailPattern(row < 0 ? r : f.model.index(row, 0, r)), pattern);
    // Whatever the row's data, the Failed and Completed roots themselves always give an empty
    // pattern.
    QCOMPARE(f.model.DetailPattern(f.model.rootIndex(Root::Failed)), QByteArray());
    QCOMPARE(f.model.DetailPattern(f.model.rootIndex(Root::Completed)), QByteArray());
}

void TestSummary::sortByNameKeepsSelection()
{
    Fixture f;
    // Arrival order is ZED, ALPHA, MID, each inserted before Other Active.
    f.feed({start("R1", "ZED"), start("R2", "ALPHA"), start("R3", "MID")});
    const QPersistentModelIndex zed = f.child(f.model.rootIndex(Root::Running), "ZED");
    // SortByName orders all children by text, Other Active included, so it lands between MID and
    // ZED because 'O' sorts before 'Z'.
    f.model.SortByName(f.model.rootIndex(Root::Running));
    QCOMPARE(f.texts(Root::Running), (QByteArrayList{"ALPHA", "MID", "Other Active", "ZED"}));
    // The persistent index follows ZED to its new row 3.
    QVERIFY(zed.isValid());
    QCOMPARE(f.model.textOf(zed), QByteArray("ZED"));
    QCOMPARE(zed.row(), 3);
    // New runs go just before Other Active.
    f.feed({start("R4", "BETA")});
    QCOMPARE(f.texts(Root::Running), (QByteArrayList{"ALPHA", "MID", "BETA", "Other Active", "ZED"}));
}

void TestSummary::readerSlicesAndLineEnds()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("capture.txt"));
    QByteArray content;
    QByteArrayList lines;
    // 3000 runs give 6000 lines; the names cycle through RUN0 to RUN96, so the completed runs
    // group under "RUN".
    for (int i = 0; i < 3000; ++i) {
        const QByteArray id = "R" + QByteArray::number(10000 + i);
        const QByteArray name = "RUN" + QByteArray::number(i % 97);
        lines << start(id, name) << fin(id, name);
    }
    for (int i = 0; i < lines.size(); ++i)
        content += lines[i] + (i % 2 ? "\r\n" : "\n");
    // The last line has no line end and still has to reach the tree.
    content += abortFin("R9", "LAST"); // no line end
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    // Both models run without the tester over 6001 lines; whole is fed directly as the reference
    // for sliced.
    Fixture whole(3, false), sliced(3, false);
    whole.feed(lines + QByteArrayList{abortFin("R9", "LAST")});
    SummaryReader r;
    QVERIFY(r.open(file));
    int steps = 0;
    // step reads one more part of the file into the model each call and returns false once the
    // file is done.
    while (r.step(sliced.model, 0))
        ++steps;
    // When the last step returns, the reader is already closed and its position equals the file
    // size, so the unterminated tail was taken.
    QVERIFY(!r.isOpen());
    QCOMPARE(r.position(), qint64(content.size()));
    QCOMPARE(sliced.model.nodeCount(), whole.model.nodeCount());
    QCOMPARE(sliced.texts(Root::Completed), whole.texts(Root::Completed));
    // Only LAST fails, and its one kept line is the unterminated ABORT FIN.
    QCOMPARE(sliced.texts(Root::Failed), QByteArrayList{"LAST"});
    QCOMPARE(sliced.childrenOf(Root::Failed, "LAST"), QByteArrayList{kept(abortFin("R9", "LAST"))});
}

void TestSummary::readerMissingFile()
{
    Fixture f;
    f.feed({start("R1", "PAYROL")});
    SummaryReader r;
    // Opening a missing file fails with a message in errorString, and readAll fails for the same
    // path.
    QVERIFY(!r.open(QStringLiteral("/nonexistent/capture.txt")));
    QVERIFY(!r.errorString().isEmpty());
    QVERIFY(!SummaryReader::readAll(QStringLiteral("/nonexistent/capture.txt"), f.model));
}

QTEST_GUILESS_MAIN(TestSummary)
#include "test_summary.moc"
