// The All Messages dialog on real widgets: the list and its last lines in view, live
// following until Pause or OK, the reply controls, and code tips over words.
#include "AllMessagesDialog.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "session/Session.h"
#include "summary/AllMessages.h"
#include "SessionTestAccess.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>

using namespace tolvek;

namespace {
void host(Session &v, const QByteArray &text)
{
    SessionTestAccess::conn(v).m_receiveDepth += 1;
    v.ShowText(text);
    SessionTestAccess::conn(v).m_receiveDepth -= 1;
}
} // namespace

class TestAllMessagesDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void listFollowsUntilPaused();
    void replyControls();
    void tipOverWord();

private:
    std::unique_ptr<test::SessionRig> m_rig;
    Session *m_view = nullptr;
};

void TestAllMessagesDialog::init()
{
    m_rig = std::make_unique<test::SessionRig>();
    m_view = m_rig->newView();
    SessionTestAccess::conn(*m_view).m_host = "hostA";
    SessionTestAccess::options(*m_view).m_timeStamp =
            1;                  // console lines as the operator sees them: time at 1, run id at 10
    host(*m_view, "READY\r\n"); // the open line was started without a stamp
}

void TestAllMessagesDialog::cleanup() { m_rig.reset(); }

void TestAllMessagesDialog::listFollowsUntilPaused()
{
    for (int i = 0; i < 60; ++i)
        host(*m_view, "A10231     PAYROL STEP " + QByteArray::number(i) + "\r\n");
    AllMessages m;
    m.Open(m_view, AllMessages::FindAllFilter("PAYROL"), true);
    AllMessagesDialog d(m);
    d.show();
    QVERIFY(d.list()->toPlainText().contains("PAYROL STEP 59"));
    // The last lines are in view.
    QScrollBar *bar = d.list()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(!d.refreshButton()->isVisible());
    QVERIFY(!d.replyButton()->isVisible());
    QVERIFY(!d.replyEdit()->isVisible());

    host(*m_view, "A10231     PAYROL FIN  \r\nA10232     LEDGUP START\r\n");
    const QString text = d.list()->toPlainText();
    QVERIFY(text.contains("PAYROL FIN"));
    QVERIFY(!text.contains("LEDGUP"));
    QVERIFY(text.endsWith(QLatin1Char('\n'))); // each new line goes at the end

    d.pauseButton()->click();
    host(*m_view, "A10231     PAYROL AFTER PAUSE\r\n");
    QVERIFY(!d.list()->toPlainText().contains("AFTER PAUSE"));
    d.accept();
    QVERIFY(!m_view->messagesOpen());
}

void TestAllMessagesDialog::replyControls()
{
    host(*m_view, "A10236 3   BACKUP FORMAT MOUNT TAPE BK0042\r\n");
    AllMessages m;
    m.Open(m_view, "BACKUP%;", false);
    AllMessagesDialog d(m);
    d.show();
    QVERIFY(d.refreshButton()->isVisible());
    QVERIFY(d.replyButton()->isVisible());
    QVERIFY(d.messageLabel()->text().contains("FORMAT MOUNT TAPE"));
    d.replyEdit()->setText(QStringLiteral("Y"));
    SessionTestAccess::options(*m_view).m_autoReply = 0;
    d.replyButton()->click();
    QCOMPARE(m_rig->port.messages, QStringList{"STR34 Reply not turned on - see tools/options"});
    QVERIFY(m_rig->app->m_command.isEmpty());

    SessionTestAccess::options(*m_view).m_autoReply = 1;
    m_rig->app->m_sessions.setCommandSession(m_rig->newView());
    m_rig->app->m_commandHost = "hostB";
    d.replyButton()->click();
    QCOMPARE(m_rig->port.messages.last(), QStringLiteral("@REPLY SESSION LOGGED ON TO WRONG MAINFRAME"));
    QCOMPARE(m_rig->app->m_command, QByteArray("@MSG,W REPLY>3 Y\n"));
    QVERIFY(d.messageLabel()->text().isEmpty());

    // Refresh ends the dialog with its own result and stops following.
    d.refreshButton()->click();
    QCOMPARE(d.result(), AllMessagesDialog::RefreshResult);
    QVERIFY(!m_view->messagesOpen());
}

void TestAllMessagesDialog::tipOverWord()
{
    m_rig->app->m_codes.insert("PAYROL", "Monthly payroll");
    host(*m_view, "A10231     PAYROL START\r\n");
    AllMessages m;
    m.Open(m_view, "PAYROL%;", true);
    AllMessagesDialog d(m);
    d.show();
    const QTextBlock block = d.list()->document()->firstBlock();
    const int column = int(block.text().indexOf(QStringLiteral("PAYROL"))) + 2;
    QTextCursor c(block);
    c.setPosition(block.position() + column);
    const QRect r = d.list()->cursorRect(c);
    const QPoint inside(r.x() + 2, r.center().y()); // within the character after the cursor
    QVERIFY(d.tipAt(inside).contains(QStringLiteral("Monthly payroll")));
    // Over the blank before the word: no tip.
    c.setPosition(block.position() + column - 3);
    const QRect blank = d.list()->cursorRect(c);
    QVERIFY(d.tipAt(QPoint(blank.x() + 2, blank.center().y())).isEmpty());
}

QTEST_MAIN(TestAllMessagesDialog)
#include "test_allmessagesdialog.moc"
