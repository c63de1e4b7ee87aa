// Automatic replies on their own: registrations, the message-number column, the
// single registration used once, the lowest slot answering, and what is shown.
#include "interpret/AutoReplies.h"

#include <QtTest>

using namespace tolvek;

namespace {

struct Recorder : AutoReplies::Port {
    QByteArrayList notices, boxes;
    QList<QPair<int, QByteArray>> queued;
    QByteArray single; // the single queue, as the application holds it
    void attach(AutoReplies &r) { r.setPort(this); }
    void notice(const QByteArray &t) override { notices.append(t); }
    void messageBox(const QByteArray &t) override { boxes.append(t); }
    QByteArray queue(int slot, const QByteArray &s) override
    {
        queued.append({slot, s});
        if (slot >= 0)
            return QByteArray();
        return std::exchange(single, s);
    }
};

// A console question of run `run` as the host writes it (run id, blank, message
// number), stored after the marker and time stamp (or the marker alone): the number
// lands in column 17 of a stamped line and 8 of one without.
QByteArray question(char n, const QByteArray &run, bool stamps = true)
{
    QByteArray line = stamps ? "~12:00:00 R12345 " : " R12345 ";
    line += QByteArray(1, n) + "   " + run + " ANSWER Y OR N (Y/N)";
    return line;
}

const QByteArray kForUser = "~12:00:00 R1 *MSG USER1 ";

} // namespace

class TestAutoReplies : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void messageNumberColumn_data();
    void messageNumberColumn();
    void singleRegistrationAnswersOnce();
    void slotRegistrations_data();
    void slotRegistrations();
    void lowestSlotAnswers();
    void switchedOff();
    void invalidNumberAndMessageInProgress();
};

void TestAutoReplies::messageNumberColumn_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("textStart");
    QTest::addColumn<char>("number");
    QTest::newRow("stamped") << question('3', "RUNX") << 10 << '3';
    QTest::newRow("no stamps") << question('4', "RUNX", false) << 1 << '4';
    QTest::newRow("replayed line, prefix dropped") << question('6', "RUNX", false).mid(1) << 0 << '6';
    QTest::newRow("too short") << QByteArray("~12:00:00 R1") << 10 << '\0';
}

void TestAutoReplies::messageNumberColumn()
{
    QFETCH(QByteArray, line);
    QFETCH(int, textStart);
    QFETCH(char, number);
    QCOMPARE(AutoReplies::MessageNumber(line, textStart), number);
}

void TestAutoReplies::singleRegistrationAnswersOnce()
{
    AutoReplies r;
    Recorder rec;
    rec.attach(r);
    QVERIFY(r.Registration(kForUser + "!REPLY! RUNX%Y", true, true));
    QCOMPARE(r.m_replyRun, QByteArray("RUNX"));
    QCOMPARE(r.m_replyText, QByteArray("Y"));
    // Not a message for this user: not a registration.
    QVERIFY(!r.Registration("~12:00:00 !REPLY! OTHER%N", false, true));
    // A line naming the run that is no question is left alone.
    QVERIFY(r.Answer("~12:00:00 R12345     RUNX STARTED", true, 10));
    QVERIFY(rec.queued.isEmpty());
    QVERIFY(r.Answer(question('3', "RUNX"), true, 10));
    QCOMPARE(rec.queued.size(), 1);
    QCOMPARE(rec.queued[0].first, -1);
    QCOMPARE(rec.queued[0].second, QByteArray("@MSG,W REPLY>3 Y\n"));
    QVERIFY(r.m_replyRun.isEmpty());
    // Used once: the same question again is not answered.
    r.Answer(question('3', "RUNX"), true, 10);
    QCOMPARE(rec.queued.size(), 1);
    QVERIFY(rec.boxes.isEmpty());
}

void TestAutoReplies::slotRegistrations_data()
{
    QTest::addColumn<QByteArray>("marker");
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("replyMax");
    QTest::newRow("slot 7") << QByteArray("!REPLY7!MATCH7%N") << 7 << 7;
    QTest::newRow("slot 12") << QByteArray("!REPLY12!MATCH12%N") << 12 << 12;
    QTest::newRow("slot 0") << QByteArray("!REPLY0!MATCH0%N") << 0 << 0;
    QTest::newRow("no digit") << QByteArray("!REPLYX!MATCH%N") << -1 << 0;
    QTest::newRow("digit then letter") << QByteArray("!REPLY1XMATCH%N") << -1 << 0;
    QTest::newRow("no percent") << QByteArray("!REPLY5!MATCH") << -1 << 0;
    QTest::newRow("marker at the end") << QByteArray("!REPLY5") << -1 << 0;
}

void TestAutoReplies::slotRegistrations()
{
    QFETCH(QByteArray, marker);
    QFETCH(int, slot);
    QFETCH(int, replyMax);
    AutoReplies r;
    Recorder rec;
    rec.attach(r);
    QVERIFY(r.Registration(kForUser + marker, true, true));
    // The notice comes once, malformed or not.
    QCOMPARE(rec.notices, QByteArrayList{"\n***** AUTO STR34 REPLY REGISTERED\n"});
    QCOMPARE(r.m_replyMax, replyMax);
    for (int i = 0; i < AutoReplies::kSlots; ++i)
        QCOMPARE(r.m_slotMatch[size_t(i)].isEmpty(), i != slot);
    if (slot >= 0)
        QCOMPARE(r.m_slotReply[size_t(slot)], QByteArray("N"));
}

void TestAutoReplies::lowestSlotAnswers()
{
    AutoReplies r;
    Recorder rec;
    rec.attach(r);
    r.Registration(kForUser + "!REPLY12!JOBB%TWELVE", true, true);
    r.Registration(kForUser + "!REPLY7!JOBA%SEVEN", true, true);
    const QByteArray both = question('5', "JOBA JOBB");
    QVERIFY(r.Answer(both, true, 10));
    QCOMPARE(rec.queued.size(), 1);
    QCOMPARE(rec.queued[0], qMakePair(7, QByteArray("@MSG,W REPLY>5 SEVEN\n")));
    QVERIFY(r.m_slotMatch[7].isEmpty());
    QCOMPARE(r.m_slotMatch[12], QByteArray("JOBB"));
    // The next such question goes to the slot still registered.
    r.Answer(both, true, 10);
    QCOMPARE(rec.queued.size(), 2);
    QCOMPARE(rec.queued[1].first, 12);
}

void TestAutoReplies::switchedOff()
{
    AutoReplies r;
    Recorder rec;
    rec.attach(r);
    QVERIFY(r.Registration(kForUser + "!REPLY! RUNX%Y", true, false));
    QCOMPARE(rec.notices, QByteArrayList{"\n***** AUTO STR34 REPLY TURNED OFF - REPLY PROCESSING WILL NOT WORK\n"});
    QVERIFY(r.m_replyRun.isEmpty());
    // Questions are not examined.
    r.m_replyRun = "RUNX";
    QVERIFY(r.Answer(question('3', "RUNX"), false, 10));
    QVERIFY(rec.queued.isEmpty());
}

void TestAutoReplies::invalidNumberAndMessageInProgress()
{
    AutoReplies r;
    Recorder rec;
    rec.attach(r);
    r.Registration(kForUser + "!REPLY! RUNX%Y", true, true);
    r.Answer(question('x', "RUNX"), true, 10);
    QCOMPARE(rec.boxes, QByteArrayList{"Invalid strNum:x"});
    QCOMPARE(r.m_replyRun, QByteArray("RUNX")); // still pending
    // An answer still waiting to be sent: a warning, and the new one replaces it.
    rec.single = "@MSG,W REPLY>1 OLD\n";
    r.Answer(question('2', "RUNX"), true, 10);
    QCOMPARE(rec.boxes.last(), QByteArray("Message Already in Progress"));
    QCOMPARE(rec.single, QByteArray("@MSG,W REPLY>2 Y\n"));
}

QTEST_GUILESS_MAIN(TestAutoReplies)
#include "test_autoreplies.moc"
