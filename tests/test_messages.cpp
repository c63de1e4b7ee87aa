// All Messages: the listed lines and the open question, the reply to it through the
// command session, and live following of a session's new lines.
#include "TestSupport.h"
#include "app/Application.h"
#include "display/LineStore.h"
#include "display/PatternList.h"
#include "session/Session.h"
#include "summary/AllMessages.h"
#include "summary/MessageCollector.h"
#include "SessionTestAccess.h"

#include <QtTest>

using namespace tolvek;

namespace {
// A console message: run id, message number at column 17, text.
QByteArray msg(char number, const QByteArray &text, const char *runId = "R10001")
{
    // Fields sit at fixed columns: the marker and time take 0 to 9, the run id 10 to 15 padded
    // with blanks, and the number lands at 17. For example msg('3', "PAYROL TAPE") gives
    // ">10:00:00 R10001 3   PAYROL TAPE". A run id longer than six characters is not cut, so it
    // would push the number past column 17.
    return ">10:00:00 " + QByteArray(runId).leftJustified(6) + " " + QByteArray(1, number) + "   " + text;
}
// Every question carries the same text, so the cases below tell questions apart only by their
// number character.
QByteArray question(char number) { return msg(number, "PAYROL FORMAT REPLY GO OR STOP"); }

void host(Session &v, const QByteArray &text)
{
    // The depth is raised only around ShowText and put back afterwards, so the text goes through
    // the path for received data while the rest of the test runs at the depth it had before.
    SessionTestAccess::conn(v).m_receiveDepth += 1;
    v.ShowText(text);
    SessionTestAccess::conn(v).m_receiveDepth -= 1;
}
} // namespace

class TestMessages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void questions_data();
    void questions();
    void questionThroughTheSession_data();
    void questionThroughTheSession();
    void listsFromIndexFiveWithEndGaps();
    void reply_data();
    void reply();
    void followsUntilPaused();
    void tipText();
};

// Each row gives console lines and the question and number expected back. With 2 and 3 both open,
// the last one, 3, is returned; answering 3 leaves 2; 7 stays once 5 is answered; a question
// numbered X followed by a line numbered X gives none, while an X question after an open 4 is
// returned.
void TestMessages::questions_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("question");
    QTest::addColumn<QByteArray>("number");
    QTest::newRow("none") << QByteArrayList{msg(' ', "PAYROL STARTED"), msg('3', "PAYROL TAPE")} << QByteArray()
                          << QByteArray();
    QTest::newRow("the last question") << QByteArrayList{question('2'), question('3')} << question('3')
                                       << QByteArray("3");
    QTest::newRow("answered 3, pending 2")
            << QByteArrayList{question('2'), question('3'), msg('3', "PAYROL GO")} << question('2') << QByteArray("2");
    QTest::newRow("all answered") << QByteArrayList{question('2'), msg('2', "PAYROL GO"), question('3'),
                                                    msg('3', "PAYROL GO")}
                                  << QByteArray() << QByteArray("3");
    QTest::newRow("no digit: never pending")
            << QByteArrayList{question('X'), msg('X', "PAYROL GO")} << QByteArray() << QByteArray("X");
    QTest::newRow("no digit, still the last")
            << QByteArrayList{question('4'), question('X')} << question('X') << QByteArray("X");
    QTest::newRow("the lowest pending") << QByteArrayList{question('7'), question('5'), msg('5', "PAYROL GO")}
                                        << question('7') << QByteArray("7");
}

void TestMessages::questions()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, question);
    QFETCH(QByteArray, number);
    // Five unmatched lines at indexes 0 to 4 come first, so the listed lines start at index 5; the
    // empty line appended last is the one still being written, and its index is passed as the end.
    LineStore store("0");
    for (int i = 1; i < 5; ++i)
        store.append(QByteArray::number(i));
    for (const QByteArray &l : lines)
        store.append(l);
    store.append(QByteArray()); // the open line
    const CollectedMessages c = CollectMessages(PatternList("PAYROL%;"), store, store.lastIndex(), nullptr);
    QCOMPARE(c.question, question);
    // The number is compared only when a question is open; with none, as in "all answered", the
    // number column is not checked.
    if (!question.isEmpty())
        QCOMPARE(c.number, number);
}

void TestMessages::questionThroughTheSession_data()
{
    QTest::addColumn<int>("stamps");
    QTest::newRow("time stamps on") << 1;
    QTest::newRow("time stamps off") << 0;
}

void TestMessages::questionThroughTheSession()
{
    // Console lines as the host writes them: run id, blank, message number.
    QFETCH(int, stamps);
    test::SessionRig rig;
    Session *v = rig.newView();
    SessionTestAccess::options(*v).m_timeStamp = stamps;
    // m_autoReply 1 turns replies on, and a command session on the same host as this one lets
    // Reply queue its statement with no warning.
    SessionTestAccess::options(*v).m_autoReply = 1;
    SessionTestAccess::conn(*v).m_host = "hostA";
    rig.app->m_sessions.setCommandSession(rig.newView());
    rig.app->m_commandHost = "hostA";
    host(*v, "\r\n");
    // Question 2 arrives in two reads; question 3 is answered on the console.
    host(*v, "R10002 2   PAYROL FOR");
    host(*v, "MAT REPLY GO OR STOP\r\n");
    host(*v, "R10003 3   PAYROL FORMAT REPLY GO OR STOP\r\n");
    host(*v, "R10003 3   PAYROL GO\r\n");
    AllMessages m;
    m.Open(v, "PAYROL%;", true);
    // This passes only when the two reads of question 2 end up on one line, in either time-stamp
    // setting.
    QVERIFY2(m.m_message.contains("R10002 2   PAYROL FORMAT"), m.m_message.constData());
    QCOMPARE(m.m_msgNum, QByteArray("2"));
    m.m_reply = "GO";
    QVERIFY(m.Reply());
    // The statement names question 2, not 3, because 3 was followed by a line with its own number.
    QCOMPARE(rig.app->m_command, QByteArray("@MSG,W REPLY>2 GO\n"));
}

void TestMessages::listsFromIndexFiveWithEndGaps()
{
    Options o;
    o.m_runTimes = 1;
    RunTime rt(o);
    LineStore store(msg(' ', "ABC START early"));
    for (int i = 1; i < 5; ++i)
        store.append(msg(' ', "ABC early"));
    const QByteArray start = ">10:00:00 R10001     ABC    START";
    const QByteArray fin = ">10:00:45 R10001     ABC    FIN  ";
    store.append(start);
    store.append(msg(' ', "OTHER"));
    store.append(fin);
    store.append(msg(' ', "ABC   END OF PROCESS"));
    store.append(msg(' ', "ABC open line")); // not listed: the line being written
    const CollectedMessages c = CollectMessages(PatternList("ABC%;"), store, store.lastIndex(), &rt);
    QCOMPARE(c.text,
             start + "\r\n" + fin.trimmed() + "         - Run time 45 sec\r\n\r\n" + msg(' ', "ABC   END OF PROCESS")
                     + "\r\n\r\n");
    // FindAllFilter turns a bare code into a one-entry filter and leaves a filter already ending
    // in "%;" as it is.
    QCOMPARE(AllMessages::FindAllFilter("ABC"), QByteArray("ABC%;"));
    QCOMPARE(AllMessages::FindAllFilter("ABC%;DEF%;"), QByteArray("ABC%;DEF%;"));
}

// Each row sets the question, the reply option, the typed reply and the command session, then
// names the box expected and the statement queued. The wrong-mainframe row both warns and queues;
// the "new" row has no command session, so Reply opens a session aimed at hostA.
void TestMessages::reply_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("replyOption");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("commandHost"); // "" = no command session; "new" = one is opened
    QTest::addColumn<QString>("box");
    QTest::addColumn<QByteArray>("queued");
    const QByteArray q = question('3');
    const QByteArray statement = "@MSG,W REPLY>3 GO NOW\n";
    QTest::newRow("no question") << QByteArray() << 1 << QByteArray("GO") << QByteArray("hostA")
                                 << QStringLiteral("No Message To Reply To") << QByteArray();
    QTest::newRow("replies off") << q << 0 << QByteArray("GO") << QByteArray("hostA")
                                 << QStringLiteral("STR34 Reply not turned on - see tools/options") << QByteArray();
    QTest::newRow("no reply") << q << 1 << QByteArray() << QByteArray("hostA") << QStringLiteral("No Reply Entered")
                              << QByteArray();
    QTest::newRow("wrong mainframe") << q << 1 << QByteArray("GO NOW") << QByteArray("hostB")
                                     << QStringLiteral("@REPLY SESSION LOGGED ON TO WRONG MAINFRAME") << statement;
    QTest::newRow("command session of the host")
            << q << 1 << QByteArray("GO NOW") << QByteArray("hostA") << QString() << statement;
    QTest::newRow("no command session: one opens")
            << q << 1 << QByteArray("GO NOW") << QByteArray("new") << QString() << statement;
}

void TestMessages::reply()
{
    QFETCH(QByteArray, message);
    QFETCH(int, replyOption);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, commandHost);
    QFETCH(QString, box);
    QFETCH(QByteArray, queued);
    test::SessionRig rig;
    Session *v = rig.newView();
    SessionTestAccess::conn(*v).m_host = "hostA";
    SessionTestAccess::options(*v).m_autoReply = replyOption;
    if (commandHost != "new") {
        Session *command = rig.newView();
        rig.app->m_sessions.setCommandSession(command);
        rig.app->m_commandHost = commandHost;
    }
    // Counted after the command session exists, so the "new" row can check that Reply added
    // exactly one session.
    const size_t sessions = rig.views.size();
    AllMessages m;
    m.Show(v, "PAYROL%;", {message, message, "3"}, true);
    m.m_reply = reply;
    // Reply reports success when no box appears or when the statement was queued anyway, so the
    // wrong-mainframe row returns true despite its box.
    QCOMPARE(m.Reply(), box.isEmpty() || !queued.isEmpty());
    QCOMPARE(rig.port.messages, box.isEmpty() ? QStringList() : QStringList{box});
    QCOMPARE(rig.app->m_command, queued);
    // A queued reply clears the shown question; a refused one leaves it unchanged.
    if (!queued.isEmpty())
        QVERIFY(m.m_message.isEmpty());
    else
        QCOMPARE(m.m_message, message);
    if (commandHost == "new") {
        QCOMPARE(rig.views.size(), sessions + 1);
        QCOMPARE(rig.app->m_nextHost, QByteArray("hostA"));
    } else {
        QCOMPARE(rig.views.size(), sessions);
    }
}

void TestMessages::followsUntilPaused()
{
    test::SessionRig rig;
    Session *v = rig.newView();
    SessionTestAccess::options(*v).m_timeStamp = 0;
    host(*v, "R10001     ABC    START\r\n");
    AllMessages m;
    m.Open(v, AllMessages::FindAllFilter("ABC"), true);
    QVERIFY(m.m_text.contains("ABC    START"));
    QByteArrayList live;
    m.StartFollowing([&](const QByteArray &line) { live.append(line); });
    // Only the ABC line matches the filter from FindAllFilter("ABC"); the XYZ line in the same
    // read is not passed on.
    host(*v, "R10001     ABC    TAPE\r\nR10002     XYZ    START\r\n");
    QCOMPARE(live.size(), 1);
    QVERIFY(live[0].endsWith("ABC    TAPE"));
    m.StopFollowing(); // Pause
    // Pausing also tells the session no message list is open, so the FIN line below reaches no
    // callback.
    QVERIFY(!v->messagesOpen());
    host(*v, "R10001     ABC    FIN  \r\n");
    QCOMPARE(live.size(), 1);

    // Following a session that closes: the dialog outlives it untouched.
    {
        AllMessages other;
        other.Open(v, "ABC%;", false);
        other.StartFollowing([](const QByteArray &) {});
        // Clearing the rig's views destroys the session while other still follows it; source()
        // then reads null, and other is destroyed later without touching it.
        rig.views.clear();
        QVERIFY(!other.source());
    }
}

void TestMessages::tipText()
{
    test::SessionRig rig;
    Session *v = rig.newView();
    rig.app->m_codes.insert("PAYROL", "Monthly payroll");
    AllMessages m;
    m.Open(v, "X%;", true);
    const QByteArray line = ">10:00:00 R10001     PAYROL START";
    // PAYROL spans columns 21 to 26 of the line, so 21 and 23 fall on it and give its entry from
    // m_codes; 20 is the blank before it, 200 lies past the end, and a dialog never opened has no
    // session to look in.
    QVERIFY(m.TipText(line, 23).contains("Monthly payroll"));
    QVERIFY(m.TipText(line, 21).contains("Monthly payroll"));
    QCOMPARE(m.TipText(line, 20), QByteArray()); // a blank
    QCOMPARE(m.TipText(line, 200), QByteArray());
    AllMessages noView;
    QCOMPARE(noView.TipText(line, 23), QByteArray());
}

QTEST_GUILESS_MAIN(TestMessages)
#include "test_messages.moc"
