// The Search Captures dialog on real widgets (offscreen): opened from the Tools menu,
// filled as lines are found, stopped, a result copied, and a result opened in a
// read-only session window at its line, with code tooltips there.
#include "MainWindow.h"
#include "SearchCapturesDialog.h"
#include "SessionFrame.h"
#include "SessionWidget.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "archive/SearchModel.h"
#include "CommandIds.h"
#include "interpret/CodeTables.h"
#include "platform/UserPort.h"
#include "session/Session.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace tolvek;

namespace {
// The capture searched and then opened; the result window's title is this name plus ":20".
const char kCapture[] = "HOSTA CONMON 20261215 080000.txt";

QByteArray captureLine(int i)
{
    QByteArray text = "RUN001 1   LEDGER line " + QByteArray::number(i);
    if (i == 20)
        text += " disk error";
    return ' ' + QByteArray("08:") + QByteArray::number(10 + i) + ":00 " + text;
}

// storedLines() is reached through the LineSource base.
const LineStore &lines(const Session &view) { return static_cast<const LineSource &>(view).storedLines(); }

// A shown line without its marker column and the blanks the window may pad it with
// (the highlight lists still mark lines, as in a live session).
QByteArray shown(const QByteArray &line)
{
    // Drops the first byte, the marker column, then the trailing blanks.
    QByteArray t = line.mid(1);
    while (t.endsWith(' '))
        t.chop(1);
    return t;
}

// A QVERIFY failure returns from this helper only; the calling test goes on and fails later.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}
} // namespace

class TestSearchCapturesDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void fillsAndOpensAResult();
    void stops();
    void copiesSelectedRows();

private:
    SearchCapturesDialog *openDialog();

    std::unique_ptr<test::TempSettings> m_settings;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<MainWindow> m_main;
    RecordingUserPort m_port;
    // One folder for the whole test object: files stops() adds to backup are still there for
    // copiesSelectedRows.
    QTemporaryDir m_dir;
};

void TestSearchCapturesDialog::init()
{
    m_settings = std::make_unique<test::TempSettings>();
    UserPort::install(&m_port);
    m_app = std::make_unique<Application>();
    m_app->m_options.m_autoTile = 0;
    m_app->m_options.m_captureDir = QFile::encodeName(m_dir.path());
    // Code tables from the test fixtures supply the tooltip text checked after a result is opened.
    CodeTables::LoadCodeTables(m_app->m_codes, CodeTables::kDefaultMrpListFile,
                               QByteArrayLiteral(TOLVEK_SOURCE_DIR "/tests/fixtures/codes/"));
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("backup"))));
    QByteArray content;
    for (int i = 1; i <= 40; ++i)
        content += captureLine(i) + "\r\n";
    writeFile(m_dir.filePath(QLatin1String(kCapture)), content);
    // Upper-case text in a backup file: a search for "disk error" finds two lines in two files
    // unless the search is case-sensitive.
    writeFile(m_dir.filePath(QStringLiteral("backup/HOSTA CONMON 20261201 080000.txt")),
              " 09:00:00 RUN002 2   OTHER  DISK ERROR in backup\r\n");
    m_main = std::make_unique<MainWindow>(*m_app);
    m_main->show();
}

void TestSearchCapturesDialog::cleanup()
{
    m_main.reset();
    m_app.reset();
    UserPort::install(nullptr);
    m_settings.reset();
}

// Returns null unless the command is enabled, sits under &Tools, and its dialog is visible after
// triggering.
SearchCapturesDialog *TestSearchCapturesDialog::openDialog()
{
    // The Tools menu holds the command, enabled without any session.
    QAction *action = m_main->action(cmd::SearchCaptures);
    if (!action || !action->isEnabled())
        return nullptr;
    bool inTools = false;
    for (QAction *menu : m_main->menuBar()->actions())
        if (menu->text() == QLatin1String("&Tools"))
            inTools = menu->menu()->actions().contains(action);
    if (!inTools)
        return nullptr;
    action->trigger();
    auto *dlg = m_main->findChild<SearchCapturesDialog *>();
    return dlg && dlg->isVisible() ? dlg : nullptr;
}

void TestSearchCapturesDialog::fillsAndOpensAResult()
{
    SearchCapturesDialog *dlg = openDialog();
    QVERIFY(dlg);
    dlg->textEdit()->setText(QStringLiteral("disk error"));
    QSignalSpy ended(dlg->model(), &SearchModel::searchEnded);
    QTest::mouseClick(dlg->searchButton(), Qt::LeftButton);
    QVERIFY(ended.wait(10000));
    QCOMPARE(dlg->model()->rowCount(), 2);
    QCOMPARE(dlg->statusLabel()->text(), QStringLiteral("2 lines found, 2 of 2 files searched"));
    QCOMPARE(dlg->progress()->value(), dlg->progress()->maximum());
    QVERIFY(!dlg->stopButton()->isEnabled());
    QCOMPARE(dlg->model()->data(dlg->model()->index(0, SearchModel::LineColumn)).toInt(), 20);

    // Double-click: the file in a read-only window at that line, the line selected.
    const QModelIndex first = dlg->model()->index(0, SearchModel::TextColumn);
    QTableView *table = dlg->results();
    table->scrollTo(first);
    const QPoint at = table->visualRect(first).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    // A click first selects the row, then a double-click opens it.
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    QTRY_COMPARE(m_main->sessions().size(), 1);
    SessionFrame *frame = m_main->sessions().first();
    Session *view = frame->view();
    QVERIFY(view->isReadOnly());
    QCOMPARE(frame->windowTitle(), QLatin1String(kCapture) + QStringLiteral(":20"));
    const int line = view->selection().m_selStart;
    QVERIFY(line > 0);
    QCOMPARE(shown(lines(*view).at(line)), captureLine(20).mid(1));
    QCOMPARE(shown(lines(*view).at(line - 19)), captureLine(1).mid(1));
    QCOMPARE(shown(lines(*view).at(line + 20)), captureLine(40).mid(1));
    // The code tooltips work as in a live session.
    const int col = int(captureLine(20).indexOf("LEDGER")) + 2;
    QCOMPARE(view->selectionTools().TooltipTextAt(line, col), QByteArray("XYZ Month end (LEDGER)"));
    // Typing and pasting change nothing and send nothing.
    const int last = view->lastLine();
    const QByteArray open = lines(*view).at(last);
    QApplication::clipboard()->setText(QStringLiteral("@FIN"));
    QTest::keyClicks(frame->widget(), QStringLiteral("hello"));
    QTest::keyClick(frame->widget(), Qt::Key_Return);
    view->editPaste();
    // Neither typing, Return nor paste added or changed a line, and no box was raised.
    QCOMPARE(view->lastLine(), last);
    QCOMPARE(lines(*view).at(last), open);
    QVERIFY(m_port.messages.isEmpty());
}

void TestSearchCapturesDialog::stops()
{
    // An archive large enough to be stopped half way.
    QByteArray content;
    // 40000 hits per file over 30 files is 1,200,000 rows in all, so fewer rows shows the search
    // really stopped.
    for (int i = 0; i < 40000; ++i)
        content += " 10:00:00 RUN003 3   BULK   line with a hit " + QByteArray::number(i) + "\r\n";
    for (int f = 1; f <= 30; ++f)
        writeFile(m_dir.filePath(QStringLiteral("backup/CONMON 202611%1 100000.txt").arg(f, 2, 10, QLatin1Char('0'))),
                  content);
    SearchCapturesDialog *dlg = openDialog();
    QVERIFY(dlg);
    dlg->textEdit()->setText(QStringLiteral("hit"));
    QTest::mouseClick(dlg->searchButton(), Qt::LeftButton);
    // Enabled right after the click, before any rows arrive: the search goes on while the event
    // loop runs.
    QVERIFY(dlg->stopButton()->isEnabled());
    QTRY_VERIFY(dlg->model()->rowCount() > 0);
    QTest::mouseClick(dlg->stopButton(), Qt::LeftButton);
    QVERIFY(!dlg->model()->isRunning());
    QVERIFY(!dlg->stopButton()->isEnabled());
    QVERIFY(dlg->searchButton()->isEnabled());
    QVERIFY(dlg->statusLabel()->text().endsWith(QLatin1String("(stopped)")));
    const int rows = dlg->model()->rowCount();
    QVERIFY(rows < 30 * 40000);
    // No rows arrive after the stop.
    QTest::qWait(300);
    QCOMPARE(dlg->model()->rowCount(), rows);
    // Closing while nothing runs leaves nothing behind; closing a running one stops it.
    QTest::mouseClick(dlg->searchButton(), Qt::LeftButton);
    QVERIFY(dlg->model()->isRunning());
    QPointer<SearchCapturesDialog> gone(dlg);
    dlg->close();
    // A QPointer becomes null once the object is deleted, so closing a running dialog deletes it.
    QTRY_VERIFY(gone.isNull());
}

void TestSearchCapturesDialog::copiesSelectedRows()
{
    SearchCapturesDialog *dlg = openDialog();
    QVERIFY(dlg);
    dlg->textEdit()->setText(QStringLiteral("DISK ERROR"));
    // Case-sensitive: only the upper-case backup line matches, not the bulk files stops() added.
    dlg->caseBox()->setChecked(true);
    QSignalSpy ended(dlg->model(), &SearchModel::searchEnded);
    QTest::mouseClick(dlg->searchButton(), Qt::LeftButton);
    QVERIFY(ended.wait(10000));
    QCOMPARE(dlg->model()->rowCount(), 1);
    dlg->results()->selectAll();
    QTest::mouseClick(dlg->copyButton(), Qt::LeftButton);
    // A copied row is the full path, a colon, the line number, a colon, then the line text with
    // its leading blank, ending in a newline.
    QCOMPARE(QApplication::clipboard()->text(),
             m_dir.filePath(QStringLiteral("backup/HOSTA CONMON 20261201 080000.txt"))
                     + QStringLiteral(":1: 09:00:00 RUN002 2   OTHER  DISK ERROR in backup\n"));
}

QTEST_MAIN(TestSearchCapturesDialog)
#include "test_searchcapturesdialog.moc"
