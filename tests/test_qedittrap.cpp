// The QEDIT console trap on its own: the host's collating order, the FIND pass,
// the answering pass, the control messages and what never gets trapped.
#include "interpret/QeditTrap.h"

#include <QtTest>

using namespace tolvek;

namespace {
// A console message as the QEDIT CONSOL listing shows it: the 0x0F marker in the
// pipeline's notation, the message number in column 23 (time stamps on).
QByteArray message(const QByteArray &number, const QByteArray &word)
{
    return "~12:00:00 { f} X       " + number + " " + word + " DETAILS";
}

// Stands in for the automation: records the steps the trap starts.
struct StepRecorder : QeditTrap::Port {
    QList<int> steps;
    void step(int state) override { steps.append(state); }
};
} // namespace

class TestQeditTrap : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void collationKey_data();
    void collationKey();
    void findPassThenAnsweringPass();
    void autoQeditFields_data();
    void autoQeditFields();
    void qeditDeleteStartsAPass();
};

void TestQeditTrap::collationKey_data()
{
    QTest::addColumn<QByteArray>("low");
    QTest::addColumn<QByteArray>("high");
    QTest::newRow("letters before $") << QByteArray("Z9") << QByteArray("$1");
    QTest::newRow("$ before digits") << QByteArray("$1") << QByteArray("10");
    QTest::newRow("digits in order") << QByteArray("A1") << QByteArray("A2");
}

void TestQeditTrap::collationKey()
{
    QFETCH(QByteArray, low);
    QFETCH(QByteArray, high);
    QCOMPARE(QeditTrap::HostCollationKey("A1$"), QByteArray("Aca"));
    QVERIFY(QeditTrap::HostCollationKey(low) < QeditTrap::HostCollationKey(high));
}

void TestQeditTrap::findPassThenAnsweringPass()
{
    QeditTrap t;
    StepRecorder rec;
    t.setPort(&rec);
    QList<int> &steps = rec.steps;
    QVERIFY(t.ControlMessage("~12:00:00 R1 *MSG USER1 !AUTOQEDIT!TRP,CP,OUT.TXT!", true));
    QVERIFY(t.m_qeditActive);
    QCOMPARE(t.m_qeditMode, QByteArray("FIND"));
    // FIND: only the highest identifier is noted; a lower one leaves it.
    QVERIFY(t.ConsoleMessage(message("00012", "TRPA5"), true));
    QVERIFY(t.ConsoleMessage(message("00013", "TRPA3"), true));
    QCOMPARE(t.m_qeditLastId, QByteArray("TRPA5"));
    // A console key-in echo is never trapped.
    QVERIFY(!t.ConsoleMessage("~12:00:00 { f} @@CONS TRPZZ", true));
    // The pass end keeps the trap armed.
    QVERIFY(t.ControlMessage("~12:00:00 QEDIT terminated", true));
    QVERIFY(t.m_qeditActive);
    QVERIFY(steps.isEmpty());

    // Answering pass with copy prefix "CP": a newer message is copied, once.
    t.m_qeditMode = t.m_autoQeditMode;
    t.m_qeditDone.insert("B1 ");                                // tokens drop the trap text
    QVERIFY(t.ConsoleMessage(message("00020", "TRPB1"), true)); // handled token: skipped
    QVERIFY(steps.isEmpty());
    QVERIFY(t.ConsoleMessage(message("00021-1", "TRPB2"), true));
    QCOMPARE(steps, QList<int>{8});
    QCOMPARE(t.m_qeditToken, QByteArray("B2 "));
    QCOMPARE(t.m_qeditCmd, QByteArray("00021"));
    QVERIFY(!t.m_qeditActive);               // the automation re-arms it after the copy
    QVERIFY(!t.m_qeditDone.contains("B2 ")); // handled once its copy statement is sent
    // "terminated" in answering mode ends the processing.
    t.m_qeditActive = true;
    QVERIFY(t.ControlMessage("~12:00:00 QEDIT terminated", true));
    QVERIFY(!t.m_qeditActive);
}

void TestQeditTrap::autoQeditFields_data()
{
    QTest::addColumn<QByteArray>("rest");
    QTest::addColumn<QByteArrayList>("fields");
    QTest::addColumn<bool>("armed");
    QTest::newRow("three fields") << QByteArray("T,M,F!") << QByteArrayList{"T", "M", "F"} << true;
    QTest::newRow("two fields") << QByteArray("T,M") << QByteArrayList{"T", "M", "M"} << true;
    QTest::newRow("one field") << QByteArray("T") << QByteArrayList{"T", "", ""} << true;
    QTest::newRow("no trap text") << QByteArray(",M,F!") << QByteArrayList{"", "", ""} << false;
}

void TestQeditTrap::autoQeditFields()
{
    QFETCH(QByteArray, rest);
    QFETCH(QByteArrayList, fields);
    QFETCH(bool, armed);
    QeditTrap t;
    QVERIFY(t.ControlMessage("R1 *MSG USER1 !AUTOQEDIT!" + rest, true));
    QCOMPARE(t.m_autoQeditTrap, fields[0]);
    QCOMPARE(t.m_autoQeditMode, fields[1]);
    QCOMPARE(t.m_autoQeditFile, fields[2]);
    QCOMPARE(t.m_qeditActive, armed);
    // Switched off: the message is not a control message.
    QeditTrap off;
    QVERIFY(!off.ControlMessage("R1 *MSG USER1 !AUTOQEDIT!" + rest, false));
}

void TestQeditTrap::qeditDeleteStartsAPass()
{
    QeditTrap t;
    StepRecorder rec;
    t.setPort(&rec);
    QList<int> &steps = rec.steps;
    QVERIFY(t.ControlMessage("R1 *MSG USER1 %QED!ITDEL!>ABC%QEDITDEL!", true));
    QCOMPARE(t.m_qeditMatch, QByteArray("ABC"));
    QCOMPARE(t.m_qeditCmd, QByteArray("@QEDIT CONSOL"));
    QVERIFY(t.m_qeditMode.isEmpty());
    QCOMPARE(steps, QList<int>{6});
    // Without its delimiters nothing is armed.
    QeditTrap u;
    QVERIFY(u.ControlMessage("R1 %QED!ITDEL! junk", true));
    QVERIFY(!u.m_qeditActive);
}

QTEST_GUILESS_MAIN(TestQeditTrap)
#include "test_qedittrap.moc"
