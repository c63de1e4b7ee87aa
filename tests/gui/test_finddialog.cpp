// The Find, Filter/Highlight and Action dialogs on real widgets (offscreen): what
// they show, what their buttons do to the session and the settings, and what they refuse.
#include "ActionDialog.h"
#include "FindDialog.h"
#include "HighlightDialog.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "automation/ActionModel.h"
#include "platform/Profile.h"
#include "platform/ProgramLauncher.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace tolvek;

// Fixture for the Find, Filter/Highlight and Action dialogs; init builds a fresh rig and session
// before every test, so no selection, message or setting carries over from one test to the next.
class TestFindDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void findButtonsSearchAndKeepTheDialogOpen();
    void columnsMustBeNumbers();
    void findAllHandsOverTheText();
    void findDialogClosesWithItsSession();
    void highlightDialogShowsOneItemALine();
    void highlightDialogRefusesALongList();
    void actionDialog();

private:
    // Owns the sessions and the application the dialogs work on; resetting it in cleanup destroys
    // them.
    std::unique_ptr<test::SessionRig> m_rig;
    // The rig's first view, which holds the four lines added in init.
    Session *m_view = nullptr;
};

void TestFindDialog::init()
{
    m_rig = std::make_unique<test::SessionRig>();
    m_view = m_rig->newView();
    // Of the four lines, the first and third contain "ABC"; seen from the bottom they are
    // lastLine()-3 and lastLine()-1, and the tests below expect hits on those numbers.
    for (const char *l : {" 12:00:00 JOB ABC", " 12:00:01 other", " 12:00:02 JOB2 ABC", " 12:00:03 >"}) {
        m_view->lines().append(l);
        // Appending to lines() alone does not move the session's last line, so it is advanced by
        // one per appended line and the selection is told about each new line.
        SessionTestAccess::output(*m_view).m_lastLine += 1;
        SessionTestAccess::selection(*m_view).OnNewLine(m_view->lastLine());
    }
}

// Destroys the rig with its sessions and application before the next init.
void TestFindDialog::cleanup() { m_rig.reset(); }

void TestFindDialog::findButtonsSearchAndKeepTheDialogOpen()
{
    // The model belongs to the session's tools, not to the dialog, so what one dialog stores is
    // there for the next dialog built on it.
    FindModel &model = SessionTestAccess::tools(*m_view).m_findDlg;
    FindDialog dlg(model, m_view);
    dlg.show();
    // A fresh model starts with columns 0 to 100.
    QCOMPARE(dlg.startColEdit()->text(), QStringLiteral("0"));
    QCOMPARE(dlg.endColEdit()->text(), QStringLiteral("100"));
    const int last = m_view->lastLine();
    dlg.textBox()->setEditText(QStringLiteral("abc"));
    // The lowercase "abc" finds "ABC" on lastLine()-1, so the search starts at the bottom and
    // ignores case; the dialog stays open afterwards.
    QTest::mouseClick(dlg.findButton(), Qt::LeftButton);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, last - 1);
    QVERIFY(dlg.isVisible());
    // Find Next carries on upward past the "other" line to the older hit at lastLine()-3.
    QTest::mouseClick(dlg.findNextButton(), Qt::LeftButton);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, last - 3);
    // Two searches for the same text leave one history entry, and it is stored with "%;" after it.
    QCOMPARE(dlg.textBox()->count(), 1);
    QCOMPARE(dlg.textBox()->itemText(0), QStringLiteral("abc%;"));
    // The values stay with the session for the next opening.
    dlg.close();
    // A second dialog on the same model opens with the stored entry as its current text.
    FindDialog again(model, m_view);
    QCOMPARE(again.textBox()->currentText(), QStringLiteral("abc%;"));
}

void TestFindDialog::columnsMustBeNumbers()
{
    FindDialog dlg(SessionTestAccess::tools(*m_view).m_findDlg, m_view);
    dlg.show();
    dlg.textBox()->setEditText(QStringLiteral("ABC"));
    // A start column that is not a number shows a message and searches nothing, so the selection
    // stays at -1.
    dlg.startColEdit()->setText(QStringLiteral("ten"));
    QTest::mouseClick(dlg.findButton(), Qt::LeftButton);
    QCOMPARE(m_rig->port.messages, QStringList{"Please enter an integer."});
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, -1);
    dlg.startColEdit()->setText(QStringLiteral("10"));
    dlg.endColEdit()->setText(QStringLiteral("20"));
    QTest::mouseClick(dlg.findButton(), Qt::LeftButton);
    // Once both columns are numbers they are written to the model before the search runs.
    QCOMPARE(SessionTestAccess::tools(*m_view).m_findDlg.m_startCol, 10);
    QCOMPARE(SessionTestAccess::tools(*m_view).m_findDlg.m_endCol, 20);
    const int last = m_view->lastLine();
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, last - 1);
    // From column 15 the older line's "ABC" is cut: the search wraps to the same hit.
    dlg.startColEdit()->setText(QStringLiteral("15"));
    QTest::mouseClick(dlg.findButton(), Qt::LeftButton);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, last - 1);
    QCOMPARE(m_rig->port.messages.last(), QStringLiteral("Started again at the bottom"));
}

void TestFindDialog::findAllHandsOverTheText()
{
    FindDialog dlg(SessionTestAccess::tools(*m_view).m_findDlg, m_view);
    QByteArrayList asked;
    // Find All passes the typed text to this callback as bytes and then closes the dialog with
    // FindAllResult instead of searching itself.
    dlg.findAll = [&](const QByteArray &text) { asked.append(text); };
    dlg.show();
    dlg.textBox()->setEditText(QStringLiteral("JOB"));
    QTest::mouseClick(dlg.findAllButton(), Qt::LeftButton);
    QCOMPARE(asked, QByteArrayList{"JOB"});
    QCOMPARE(dlg.result(), FindDialog::FindAllResult);
    QVERIFY(!dlg.isVisible());
}

void TestFindDialog::findDialogClosesWithItsSession()
{
    // A second session, so the one whose dialog is open is the one the rig removes.
    Session *other = m_rig->newView();
    FindDialog dlg(SessionTestAccess::tools(*other).m_findDlg, other);
    dlg.show();
    // Removing the last view from the rig takes its session away, and the dialog that belongs to
    // it hides.
    m_rig->views.pop_back();
    QVERIFY(!dlg.isVisible());
}

void TestFindDialog::highlightDialogShowsOneItemALine()
{
    // The form is a copy taken from the application's line filters; the dialog edits the copy, not
    // the filters themselves.
    LineFilters::Form form = m_rig->app->m_lineFilters.dialogForm();
    HighlightDialog dlg(form);
    dlg.show();
    // Each stored entry is shown on its own line, and the last one is followed by a newline too.
    QCOMPARE(dlg.warningEdit()->toPlainText(), QStringLiteral("ERR\nABORT\n"));
    QVERIFY(dlg.filterBox()->isChecked());
    // Entries typed with the old "%;" ending: the stored form below is "AAA%;BBB%;", so the ending
    // is not added twice.
    dlg.warningEdit()->setPlainText(QStringLiteral("AAA%;\nBBB%;"));
    dlg.filterBox()->setChecked(false);
    dlg.accept();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    // The unchecked filter box is stored as 0.
    QCOMPARE(form.m_filterOn, 0);
    QCOMPARE(LineFilters::fromDialogForm(form.highlight1), QByteArray("AAA%;BBB%;"));
}

void TestFindDialog::highlightDialogRefusesALongList()
{
    LineFilters::Form form = m_rig->app->m_lineFilters.dialogForm();
    const QByteArray before = form.filter;
    HighlightDialog dlg(form);
    dlg.show();
    // 4001 characters, one more than the limit: accept shows a message, the dialog stays open and
    // form.filter is not changed.
    dlg.filterEdit()->setPlainText(QString(4001, QLatin1Char('A')));
    dlg.accept();
    QVERIFY(dlg.isVisible());
    QCOMPARE(m_rig->port.messages, QStringList{"Enter no more than 4000 characters."});
    QCOMPARE(form.filter, before);
}

void TestFindDialog::actionDialog()
{
    // The recording launcher is installed so the accepted dialog starts no real program; it is
    // uninstalled at the end of the test.
    RecordingLauncher launcher;
    ProgramLauncher::install(&launcher);
    ActionModel model;
    model.m_host = "mainframe1";
    // The file field is filled from this line: its "QUAL*SRC.PROG1-3" token is taken as the file
    // name.
    model.m_line = "A12 ** QUAL*SRC.PROG1-3 CREATED";
    ActionDialog dlg(model);
    dlg.show();
    QCOMPARE(dlg.fileEdit()->text(), QStringLiteral("QUAL*SRC.PROG1-3"));
    QCOMPARE(dlg.hostEdit()->text(), QStringLiteral("mainframe1"));
    QCOMPARE(dlg.lineEdit()->text(), QStringLiteral("A12 ** QUAL*SRC.PROG1-3 CREATED"));
    // An emptied file field keeps the dialog open.
    dlg.fileEdit()->clear();
    dlg.accept();
    QVERIFY(dlg.isVisible());
    QCOMPARE(m_rig->port.messages, QStringList{"No file selected"});
    // A corrected name goes to the editor.
    dlg.fileEdit()->setText(QStringLiteral("QUAL*SRC.PROG2"));
    dlg.accept();
    QVERIFY(!dlg.isVisible());
    // "QUAL*SRC.PROG2" is stored split at the dot: "QUAL*SRC" as the host file and "PROG2" as the
    // member.
    QCOMPARE(Profile::getString("ravelin.ini", "SaveHost", "m_strHostFile", ""), QByteArray("QUAL*SRC"));
    QCOMPARE(Profile::getString("ravelin.ini", "SaveHost", "m_strMember", ""), QByteArray("PROG2"));
    // Exactly one launch follows the accepted dialog.
    QCOMPARE(launcher.calls.size(), 1);
    ProgramLauncher::install(nullptr);
}

// QTEST_MAIN creates the application object the widgets need.
QTEST_MAIN(TestFindDialog)
#include "test_finddialog.moc"
