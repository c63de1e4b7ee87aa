// The job summary dialog on real widgets: built from the session's buffer and
// following it, Add File with its progress and Stop, a file that cannot be opened,
// View All with Refresh, Add Name, Filter Out, and the settings it keeps.
// With TOLVEK_SUMMARY_SCREENSHOT set, the summary of the fixture capture is saved there.
#include "AllMessagesDialog.h"
#include "SummaryDialog.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "platform/Profile.h"
#include "session/Session.h"
#include "summary/SummaryModel.h"
#include "SessionTestAccess.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

using namespace tolvek;
using Root = SummaryModel::Root;

namespace {
// Hands text to the session's ShowText with the connection's m_receiveDepth raised by one for the
// duration of the call. The depth is then lowered again, so it is back at its old value on return.
// The tests use this to stand for output from the host.
void host(Session &v, const QByteArray &text)
{
    SessionTestAccess::conn(v).m_receiveDepth += 1;
    v.ShowText(text);
    SessionTestAccess::conn(v).m_receiveDepth -= 1;
}

// Opens the summary as the Output Summary command does and waits until it closes: its result.
int runSummary(Session *view)
{
    // The dialog deletes itself once it closes. A QPointer turns null at that point instead of
    // dangling, which is what the wait below polls for.
    const QPointer<SummaryDialog> d = SummaryDialog::openFor(view, nullptr);
    QSignalSpy finished(d.data(), &QDialog::finished);
    // Waits up to 5000 ms for finished; -1 means the dialog never closed in that time.
    if (!finished.wait(5000))
        return -1;
    // Deleted once closed.
    (void)QTest::qWaitFor([&] { return d.isNull(); }, 5000);
    // Returns the int carried by the first finished signal, such as QDialog::Accepted after a
    // Refresh click in these tests. If the dialog was still alive 5 s after closing, it returns -2
    // instead.
    return d.isNull() ? finished.at(0).at(0).toInt() : -2;
}

// TOLVEK_SOURCE_DIR is a string literal, so the path is joined at compile time.
QString fixture() { return QStringLiteral(TOLVEK_SOURCE_DIR "/tests/fixtures/summary_console.txt"); }

// Scans only the direct children of parent, in column 0. Returns the first row whose textOf equals
// text exactly, or an invalid index when none does.
QModelIndex child(const SummaryModel &m, const QModelIndex &parent, const QByteArray &text)
{
    for (int r = 0; r < m.rowCount(parent); ++r)
        if (m.textOf(m.index(r, 0, parent)) == text)
            return m.index(r, 0, parent);
    return QModelIndex();
}

// Searches every descendant push button and matches the whole label text, so a label carrying an
// '&' mnemonic would not match a bare word. Returns nullptr when nothing matches.
QPushButton *button(QWidget &w, const QString &text)
{
    for (QPushButton *b : w.findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}
} // namespace

// Each slot gets a fresh rig and session view from init, and cleanup drops them.
class TestSummaryDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void buildsFromBufferAndFollows();
    void settingsReadBeforeAndWrittenAfter();
    void addFileAndViewAll();
    void missingFileLeavesEmptyTree();
    void stopReading();
    void addNameOnSearch();
    void outputDuringAddFileJoinsAfterIt_data();
    void outputDuringAddFileJoinsAfterIt();
    void filterOutOnConsoleLine_data();
    void filterOutOnConsoleLine();

private:
    // m_view is not owned here: it comes from m_rig->newView() and is not used after cleanup
    // resets the rig.
    std::unique_ptr<test::SessionRig> m_rig;
    Session *m_view = nullptr;
};

void TestSummaryDialog::init()
{
    m_rig = std::make_unique<test::SessionRig>();
    m_view = m_rig->newView();
    // This is the name the dialog shows in its "host" label.
    SessionTestAccess::conn(*m_view).m_host = "hostA";
    // Time stamps are on unless a data row switches them off.
    SessionTestAccess::options(*m_view).m_timeStamp = 1;
    host(*m_view, "READY\r\n"); // the open line was started without a stamp
}

void TestSummaryDialog::cleanup() { m_rig.reset(); }

void TestSummaryDialog::buildsFromBufferAndFollows()
{
    // Three lines: PAYROL starts, and LEDGUP starts and finishes. Completed runs appear under a
    // three-letter group, so LEDGUP is filed under "LED". "Other Active" stays last under Running.
    host(*m_view, "A10231     PAYROL START\r\nA10233     LEDGUP START\r\nA10233     LEDGUP FIN  \r\n");
    SummaryDialog d(m_view);
    d.show();
    SummaryModel &m = *d.model();
    QCOMPARE(m.childTexts(m.rootIndex(Root::Running)), (QByteArrayList{"PAYROL", "Other Active"}));
    QCOMPARE(m.childTexts(m.rootIndex(Root::Completed)), QByteArrayList{"LED"});
    QCOMPARE(d.findChild<QLabel *>(QStringLiteral("host"))->text(), QStringLiteral("hostA"));
    // Failed and Running are open; their runs show.
    QVERIFY(d.tree()->isExpanded(d.tree()->model()->index(4, 0)));
    QVERIFY(d.tree()->isExpanded(d.tree()->model()->index(3, 0)));
    QVERIFY(!d.tree()->isExpanded(d.tree()->model()->index(2, 0)));

    // PAYROL finishing moves it out of Running into a new "PAY" group under Completed.
    host(*m_view, "A10231     PAYROL FIN  \r\n");
    QCOMPARE(m.childTexts(m.rootIndex(Root::Running)), QByteArrayList{"Other Active"});
    QCOMPARE(m.childTexts(m.rootIndex(Root::Completed)), (QByteArrayList{"LED", "PAY"}));

    // Once rejected, the session no longer reports an open summary. The model, still alive while d
    // is, stops following: the STOCKV start does not reach it.
    d.reject();
    QVERIFY(!m_view->summaryOpen());
    host(*m_view, "A10234     STOCKV START\r\n");
    QCOMPARE(m.childTexts(m.rootIndex(Root::Running)), QByteArrayList{"Other Active"});
}

void TestSummaryDialog::settingsReadBeforeAndWrittenAfter()
{
    // This filter is saved before the dialog opens and is read at open. That is why PAYROL is left
    // out of Running below.
    Profile::writeString("tolvek.ini", "summary", "m_strFilter", "PAY%;");
    host(*m_view, "A10231     PAYROL START\r\nA10232     LEDGUP START\r\n");
    QByteArrayList running;
    // A zero-delay single shot fires inside runSummary's wait, while the modal dialog is active.
    // Its Refresh click closes the dialog with Accepted.
    QTimer::singleShot(0, [&] {
        auto *d = qobject_cast<SummaryDialog *>(QApplication::activeModalWidget());
        QVERIFY(d);
        running = d->model()->childTexts(d->model()->rootIndex(Root::Running));
        // This is the file name shown when the fresh rig settings hold no saved m_strFileName.
        QCOMPARE(d->fileNameEdit()->text(), QStringLiteral("c:\\event 7 all.txt"));
        d->filterEdit()->setText(QStringLiteral("PAY%;LED%;"));
        d->fileNameEdit()->setText(QStringLiteral("/tmp/console.txt"));
        button(*d, QStringLiteral("Refresh"))->click();
    });
    QCOMPARE(runSummary(m_view), int(QDialog::Accepted));
    QCOMPARE(running, (QByteArrayList{"LEDGUP", "Other Active"}));
    // The edited filter and file name are written to tolvek.ini only after the dialog has closed.
    QCOMPARE(Profile::getString("tolvek.ini", "summary", "m_strFilter", ""), QByteArray("PAY%;LED%;"));
    QCOMPARE(Profile::getString("tolvek.ini", "summary", "m_strFileName", ""), QByteArray("/tmp/console.txt"));
}

void TestSummaryDialog::addFileAndViewAll()
{
    SummaryDialog d(m_view);
    d.show();
    d.fileNameEdit()->setText(fixture());
    // Add File keeps reading after it returns. QTRY_VERIFY spins the event loop until loading
    // ends.
    d.onAddFile();
    QTRY_VERIFY(!d.loading());
    SummaryModel &m = *d.model();
    // A group label gains "..." when more than one run sits under it, as with "PAY..." and
    // "LED..." from the fixture.
    QCOMPARE(m.childTexts(m.rootIndex(Root::Completed)), (QByteArrayList{"PAY...", "LED...", "INV"}));
    QCOMPARE(m.childTexts(m.rootIndex(Root::Failed)), QByteArrayList{"INVPRT"});
    QCOMPARE(m.childTexts(m.rootIndex(Root::DemandSessions)), QByteArrayList{"OPERA"});
    QCOMPARE(m.childTexts(child(m, m.rootIndex(Root::Completed), "INV")), QByteArrayList{"INVOIC *"});
    QVERIFY(d.statusLabel()->text().startsWith(QStringLiteral("Read ")));
    QVERIFY(!d.progress()->isVisible());

    // The screenshot is taken only when the environment variable names a file; saving it must
    // succeed.
    if (const QByteArray shot = qgetenv("TOLVEK_SUMMARY_SCREENSHOT"); !shot.isEmpty()) {
        d.resize(720, 640);
        d.tree()->expandAll();
        d.select(child(m, child(m, m.rootIndex(Root::Completed), "PAY..."), "PAYROL"));
        QApplication::processEvents();
        QVERIFY(d.grab().save(QString::fromLocal8Bit(shot)));
    }

    // View All on a run: its lines with the run time, its thread's lines; Refresh collects again.
    d.select(child(m, child(m, m.rootIndex(Root::Completed), "PAY..."), "PAYROL"));
    QStringList shown;
    // The hook replaces showing the details dialog. Its first call ends with RefreshResult, so the
    // lines are collected again and the hook runs a second time. That second call ends with
    // Accepted, which gives the two entries in shown.
    d.showDetails = [&](AllMessagesDialog &dlg) {
        shown << dlg.list()->toPlainText();
        dlg.done(shown.size() == 1 ? AllMessagesDialog::RefreshResult : int(QDialog::Accepted));
    };
    d.onViewAll();
    QCOMPARE(shown.size(), 2);
    QVERIFY(shown[0].contains(QStringLiteral("T10231     PAYROL THREAD STARTED")));
    QVERIFY(shown[0].contains(QStringLiteral("A10231     PAYROL FIN         - Run time 7 min 51 sec\n\n")));
    QVERIFY(!shown[0].contains(QStringLiteral("LEDGUP")));
    // Nothing for a root.
    d.select(m.rootIndex(Root::Completed));
    d.onViewAll();
    QCOMPARE(shown.size(), 2);
}

void TestSummaryDialog::missingFileLeavesEmptyTree()
{
    // This buffer run is in the tree before the failed Add File.
    host(*m_view, "A10231     PAYROL START\r\n");
    SummaryDialog d(m_view);
    d.show();
    d.fileNameEdit()->setText(QStringLiteral("/nonexistent/console.txt"));
    d.onAddFile();
    // The open failure is reported at once, with no reading left running.
    QVERIFY(!d.loading());
    QVERIFY(d.statusLabel()->text().startsWith(QStringLiteral("Cannot open /nonexistent/console.txt")));
    SummaryModel &m = *d.model();
    // Add File empties the tree before opening the file. PAYROL is gone even though the open
    // failed, and only the "Other Active" entry remains.
    QCOMPARE(m.childTexts(m.rootIndex(Root::Running)), QByteArrayList{"Other Active"});
    // New lines follow again.
    host(*m_view, "A10232     LEDGUP START\r\n");
    // Following the session's buffer resumes after the failure.
    QCOMPARE(m.childTexts(m.rootIndex(Root::Running)), (QByteArrayList{"LEDGUP", "Other Active"}));
}

void TestSummaryDialog::stopReading()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.txt"));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QByteArray block;
        // 200000 lines so that reading cannot finish before onStopReading runs, because no events
        // are processed in between. Ids cycle through 10000 to 99999 and names through RUN000 to
        // RUN899. For example, i = 90000 gives "A10000     RUN000".
        for (int i = 0; i < 200000; ++i)
            block += " 02:10:44 A" + QByteArray::number(10000 + i % 90000) + "     RUN"
                    + QByteArray::number(i % 900).rightJustified(3, '0') + " START\r\n";
        out.write(block);
    }
    SummaryDialog d(m_view);
    d.show();
    d.fileNameEdit()->setText(file);
    d.onAddFile();
    // Still loading right after the call, because the read goes on from the event loop.
    QVERIFY(d.loading());
    QVERIFY(d.progress()->isVisible());
    QVERIFY(!button(d, QStringLiteral("View All"))->isEnabled());
    d.onStopReading();
    QVERIFY(!d.loading());
    QVERIFY(d.statusLabel()->text().startsWith(QStringLiteral("Reading stopped")));
    QVERIFY(button(d, QStringLiteral("View All"))->isEnabled());
    // Stopping keeps the tree's five top-level rows.
    QCOMPARE(d.tree()->model()->rowCount(), 5);
    // Closing while a file is being read ends the reading too.
    d.onAddFile();
    QVERIFY(d.loading());
    d.reject();
    QVERIFY(!d.loading());
    QVERIFY(!m_view->summaryOpen());
}

void TestSummaryDialog::addNameOnSearch()
{
    host(*m_view, "A10231     PAYROL START\r\nA10232     LEDGUP START\r\n");
    SummaryDialog d(m_view);
    d.show();
    SummaryModel &m = *d.model();
    // Selects the first entry under CustomSearches, which is the one Add Name renames.
    d.select(m.index(0, 0, m.rootIndex(Root::CustomSearches)));
    QByteArray label;
    // The hook stands in for the name prompt. It records the label and answers at once through the
    // callback with "LEDGUP%;".
    d.askRunName = [&](const QByteArray &l, const QByteArray &, const SummaryDialog::RunNamed &named) {
        label = l;
        named("LEDGUP%;");
    };
    d.onAddName();
    QCOMPARE(label, QByteArray("Search1"));
    // The answer is saved to runnames.ini under the key "earch1" in section Runs.
    QCOMPARE(Profile::getString("runnames.ini", "Runs", "earch1", ""), QByteArray("LEDGUP%;"));
    // The row shows the label, " ------ ", and the saved pattern.
    QCOMPARE(m.textOf(m.index(0, 0, m.rootIndex(Root::CustomSearches))), QByteArray("Search1 ------ LEDGUP%;"));
    QStringList shown;
    d.showDetails = [&](AllMessagesDialog &dlg) {
        shown << dlg.list()->toPlainText();
        dlg.accept();
    };
    // View All on the search lists only the lines that match its pattern.
    d.onViewAll();
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown[0].contains(QStringLiteral("LEDGUP START")));
    QVERIFY(!shown[0].contains(QStringLiteral("PAYROL")));

    // Filter Out: the selected run's name joins the filter.
    d.select(child(m, m.rootIndex(Root::Running), "PAYROL"));
    d.onFilterOut();
    // The filter was empty, so it becomes just the run name followed by "%;".
    QCOMPARE(d.filterEdit()->text(), QStringLiteral("PAYROL%;"));
    host(*m_view, "A10231     PAYROL FIN  \r\n");
    // PAYROL finishing is now filtered out, so Completed stays empty.
    QVERIFY(m.childTexts(m.rootIndex(Root::Completed)).isEmpty());
}

void TestSummaryDialog::outputDuringAddFileJoinsAfterIt_data()
{
    // Each row runs the test once with time stamps on and once with them off.
    QTest::addColumn<int>("stamps");
    QTest::newRow("time stamps on") << 1;
    QTest::newRow("time stamps off") << 0;
}

// Host output that arrives while Add File reads (a line also split across reads)
// is taken in once the file is read, after its lines.
void TestSummaryDialog::outputDuringAddFileJoinsAfterIt()
{
    QFETCH(int, stamps);
    SessionTestAccess::options(*m_view).m_timeStamp = stamps;
    // This ends the line that was opened before the stamp setting changed.
    host(*m_view, "STAMPS SET\r\n"); // the open line was started before
    SummaryDialog d(m_view);
    d.show();
    d.fileNameEdit()->setText(fixture());
    d.onAddFile();
    QVERIFY(d.loading());
    // The QZXALT start line is split across two host reads while the file is still loading.
    host(*m_view, "Q10240     QZXRUN START\r\nQ10241     QZXA");
    host(*m_view, "LT START\r\n");
    host(*m_view, "Q10241     QZXALT FIN  \r\n");
    QTRY_VERIFY(!d.loading());
    SummaryModel &m = *d.model();
    const QByteArrayList running = m.childTexts(m.rootIndex(Root::Running));
    QVERIFY(running.size() >= 2);
    // QZXRUN comes second to last, right before "Other Active", after the runs from the file.
    QCOMPARE(running[running.size() - 2], QByteArray("QZXRUN")); // after the file's runs
    const QByteArrayList startLine = m.childTexts(child(m, m.rootIndex(Root::Running), "QZXRUN"));
    QCOMPARE(startLine.size(), 1);
    QVERIFY(startLine[0].endsWith("Q10240     QZXRUN START"));
    // "Q10240     QZXRUN START" is 23 characters. Without stamps the row has one leading
    // character, giving 24; stamps add 9 more, giving 33.
    QCOMPARE(startLine[0].size(), stamps ? 33 : 24);
    // The file's runs are there too, and the split run completed after them.
    QCOMPARE(m.childTexts(m.rootIndex(Root::Completed)), (QByteArrayList{"PAY...", "LED...", "INV", "QZX"}));
    // The split start line joined into one, so QZXALT holds its start line and its FIN line.
    QCOMPARE(m.childTexts(child(m, child(m, m.rootIndex(Root::Completed), "QZX"), "QZXALT")).size(), 2);
    // Nothing is still held back once the load has ended.
    QCOMPARE(m.heldLineCount(), 0);
    // Following goes on.
    host(*m_view, "Q10240     QZXRUN FIN  \r\n");
    // A second QZX run completes, so the group label becomes "QZX...".
    QCOMPARE(m.childTexts(m.rootIndex(Root::Completed)).last(), QByteArray("QZX..."));
}

void TestSummaryDialog::filterOutOnConsoleLine_data()
{
    QTest::addColumn<int>("stamps");
    QTest::newRow("time stamps on") << 1;
    QTest::newRow("time stamps off") << 0;
}

// Filter Out on a console line names no run: the filter and the saved setting stay
// as they were, and later runs still show.
void TestSummaryDialog::filterOutOnConsoleLine()
{
    QFETCH(int, stamps);
    SessionTestAccess::options(*m_view).m_timeStamp = stamps;
    host(*m_view, "STAMPS SET\r\n"); // the open line was started before
    Profile::writeString("tolvek.ini", "summary", "m_strFilter", "TEST%;");
    host(*m_view, "A10231     PAYROL START\r\n");
    QByteArrayList running;
    QByteArray selectedText;
    QString filterShown;
    // Runs inside runSummary's wait, while the modal dialog is active. An absent dialog just
    // returns, and the checks after runSummary then fail.
    QTimer::singleShot(0, [&] {
        auto *d = qobject_cast<SummaryDialog *>(QApplication::activeModalWidget());
        if (!d)
            return;
        SummaryModel &m = *d->model();
        const QModelIndex run = child(m, m.rootIndex(Root::Running), "PAYROL");
        // Selects the first child of the PAYROL run, which is a console line rather than a run.
        d->select(m.index(0, 0, run));
        selectedText = m.textOf(d->selected());
        d->onFilterOut();
        filterShown = d->filterEdit()->text();
        // Host output is still followed while the modal dialog is up.
        host(*m_view, "A10232     LEDGUP START\r\n");
        running = m.childTexts(m.rootIndex(Root::Running));
        // Refresh closes the dialog with Accepted, after which the saved filter is compared.
        button(*d, QStringLiteral("Refresh"))->click();
    });
    QCOMPARE(runSummary(m_view), int(QDialog::Accepted));
    QVERIFY(selectedText.startsWith(' ') && selectedText.endsWith("A10231     PAYROL START"));
    // The same sizes as the split-line test: 23 characters of line, one leading character, and 9
    // more with stamps.
    QCOMPARE(selectedText.size(), stamps ? 33 : 24);
    QCOMPARE(filterShown, QStringLiteral("TEST%;"));
    QCOMPARE(running, (QByteArrayList{"PAYROL", "LEDGUP", "Other Active"}));
    QCOMPARE(Profile::getString("tolvek.ini", "summary", "m_strFilter", ""), QByteArray("TEST%;"));
}

QTEST_MAIN(TestSummaryDialog)
#include "test_summarydialog.moc"
