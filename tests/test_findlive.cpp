// Find on a console that keeps writing: the host's lines arrive through the session's
// output pipeline while the operator searches. Find Next goes on above its last hit
// however many lines arrive, the hit keeps its text when old lines are trimmed, and a
// hit trimmed away makes the next search start again at the newest line.
#include "TestSupport.h"
#include "app/Application.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QtTest>

using namespace tolvek;

class TestFindLive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void findNextWalksBackWhileLinesArrive_data();
    void findNextWalksBackWhileLinesArrive();
    void trimmingKeepsTheHit_data();
    void trimmingKeepsTheHit();
    void hitTrimmedAwayWraps_data();
    void hitTrimmedAwayWraps();
    void linesSplitAcrossReads_data();
    void linesSplitAcrossReads();

private:
    void timeStampRows();
    // Host output through the pipeline's entry point, as a read delivers it.
    void receive(const QByteArray &text) { SessionTestAccess::output(*m_view).ShowText(text); }
    void receiveFiller(int count);
    QByteArrayView selectedLine() const;
    FindModel &find() { return SessionTestAccess::tools(*m_view).m_findDlg; }

    std::unique_ptr<test::SessionRig> m_rig;
    Session *m_view = nullptr;
};

void TestFindLive::init()
{
    m_rig = std::make_unique<test::SessionRig>();
    m_view = m_rig->newView();
    SessionTestAccess::options(*m_view).m_filterOn = 0;
}

void TestFindLive::cleanup() { m_rig.reset(); }

void TestFindLive::timeStampRows()
{
    QTest::addColumn<bool>("stamps");
    QTest::newRow("time stamps") << true;
    QTest::newRow("no time stamps") << false;
}

void TestFindLive::receiveFiller(int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "CONSOLE LINE " + QByteArray::number(i) + "\r\n";
    receive(text);
}

QByteArrayView TestFindLive::selectedLine() const
{
    const SelectionModel &sel = SessionTestAccess::selection(*m_view);
    if (sel.m_selStart < 0)
        return {};
    return m_view->lines().view(sel.m_selStart);
}

void TestFindLive::findNextWalksBackWhileLinesArrive_data() { timeStampRows(); }

void TestFindLive::findNextWalksBackWhileLinesArrive()
{
    QFETCH(bool, stamps);
    SessionTestAccess::options(*m_view).m_timeStamp = stamps;
    receive("REPORT A DONE\r\nother\r\nREPORT B DONE\r\n");
    find().m_text = "DONE";
    QVERIFY(find().OnFind());
    QVERIFY(selectedLine().endsWith("REPORT B DONE"));
    // The console goes on writing matching lines while the operator reads.
    for (int i = 1; i <= 5; ++i)
        receive("REPORT C" + QByteArray::number(i) + " DONE\r\n");
    QVERIFY(find().OnFindNext());
    QVERIFY2(selectedLine().endsWith("REPORT A DONE"), selectedLine().toByteArray().constData());
    QCOMPARE(SessionTestAccess::selection(*m_view).m_findLine, SessionTestAccess::selection(*m_view).m_selStart);
    QCOMPARE(m_rig->port.messages, QStringList());
    // The Find button with the same text goes on too.
    receive("REPORT C6 DONE\r\n");
    QVERIFY(find().OnFind());
    QVERIFY(selectedLine().endsWith("REPORT C6 DONE"));
    QCOMPARE(m_rig->port.messages, QStringList{"Started again at the bottom"});
    QVERIFY(find().OnFind());
    QVERIFY(selectedLine().endsWith("REPORT C5 DONE"));
    // A new text starts at the newest line.
    find().m_text = "REPORT";
    QVERIFY(find().OnFind());
    QVERIFY(selectedLine().endsWith("REPORT C6 DONE"));
    QCOMPARE(m_rig->port.messages.size(), 1);
}

void TestFindLive::trimmingKeepsTheHit_data() { timeStampRows(); }

void TestFindLive::trimmingKeepsTheHit()
{
    QFETCH(bool, stamps);
    SessionTestAccess::options(*m_view).m_timeStamp = stamps;
    SessionTestAccess::options(*m_view).m_maxLines = 160;
    receiveFiller(90);
    receive("REPORT A DONE\r\n");
    receiveFiller(10);
    receive("REPORT B DONE\r\n");
    find().m_text = "DONE";
    QVERIFY(find().OnFind());
    QVERIFY(selectedLine().endsWith("REPORT B DONE"));
    const int before = SessionTestAccess::selection(*m_view).m_findLine;
    receiveFiller(60); // past the limit: the oldest 100 lines go
    const int findLine = SessionTestAccess::selection(*m_view).m_findLine;
    QCOMPARE(findLine, before - 100);
    QVERIFY(m_view->lines().view(findLine).endsWith("REPORT B DONE"));
    QVERIFY(selectedLine().endsWith("REPORT B DONE"));
    QVERIFY(find().OnFindNext());
    QVERIFY2(selectedLine().endsWith("REPORT A DONE"), selectedLine().toByteArray().constData());
    QCOMPARE(m_rig->port.messages, QStringList());
}

void TestFindLive::hitTrimmedAwayWraps_data() { timeStampRows(); }

void TestFindLive::hitTrimmedAwayWraps()
{
    QFETCH(bool, stamps);
    SessionTestAccess::options(*m_view).m_timeStamp = stamps;
    SessionTestAccess::options(*m_view).m_maxLines = 160;
    receive("REPORT A DONE\r\n");
    receive("REPORT B DONE\r\n");
    find().m_text = "DONE";
    QVERIFY(find().OnFind());
    QVERIFY(find().OnFindNext());
    QVERIFY(selectedLine().endsWith("REPORT A DONE"));
    receiveFiller(140); // past the limit: the oldest 100 lines go, both hits with them
    receive("REPORT Z DONE\r\n");
    QVERIFY(!test::screen(*m_view).contains("REPORT A DONE"));
    QVERIFY(find().OnFindNext());
    QVERIFY2(selectedLine().endsWith("REPORT Z DONE"), selectedLine().toByteArray().constData());
    QCOMPARE(m_rig->port.messages, QStringList{"Started again at the bottom"});
}

void TestFindLive::linesSplitAcrossReads_data() { timeStampRows(); }

// The matching lines come in pieces, and the search runs while a line is half written.
void TestFindLive::linesSplitAcrossReads()
{
    QFETCH(bool, stamps);
    SessionTestAccess::options(*m_view).m_timeStamp = stamps;
    receive("REPORT A DO");
    receive("NE\r\nREPORT B DONE\r\nREPO");
    find().m_text = "DONE";
    QVERIFY(find().OnFind());
    QVERIFY(selectedLine().endsWith("REPORT B DONE"));
    receive("RT C DO");
    QVERIFY(find().OnFindNext());
    QVERIFY2(selectedLine().endsWith("REPORT A DONE"), selectedLine().toByteArray().constData());
    receive("NE\r\nREPORT D ");
    receive("DONE\r\n");
    QVERIFY(find().OnFindNext());
    QVERIFY2(selectedLine().endsWith("REPORT D DONE"), selectedLine().toByteArray().constData());
    QCOMPARE(m_rig->port.messages, QStringList{"Started again at the bottom"});
    QVERIFY(find().OnFindNext());
    QVERIFY(selectedLine().endsWith("REPORT C DONE"));
}

QTEST_GUILESS_MAIN(TestFindLive)
#include "test_findlive.moc"
