// The output pipeline and the line interpreter put together without a session: small
// stand-ins for their ports record what the interpreter tells, so its reactions can
// be checked one by one.
#include "TestSupport.h"
#include "interpret/LineInterpreter.h"
#include "platform/Clock.h"

#include <QtTest>

#include <ctime>

using namespace tolvek;

namespace {

// The rig with a listener that records what the interpreter tells, in order.
struct StandIns : test::PipelineRig {
    QStringList told;
    void WaitEnded(bool abnormal) override
    {
        told << (abnormal ? "wait ended abnormally" : "wait ended");
        awaited.clear();
    }
    void TimeoutWarning() override { told << "timeout warning"; }
    void Prompt() override { told << "prompt"; }
    void SignOnQuestion(LineInterpreter::Question q) override { told << "question " + QString::number(int(q)); }
    void RunIdCollected() override { told << "run id"; }
    void HostClock(qint64 t) override { told << "clock " + QString::number(t); }
    void CaptureStartMarker() override { told << "capture start"; }
    void CaptureEndMarker(const QByteArray &name, bool named) override
    {
        told << "capture end " + QString::fromLatin1(name) + (named ? " named" : "");
    }
    void CaptureRunEnded() override { told << "run ended"; }
    void TellUser(const QByteArray &text) override { told << "tell " + QString::fromLatin1(text).trimmed(); }
};

} // namespace

class TestInterpreterPorts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void reactions_data();
    void reactions();
};

void TestInterpreterPorts::initTestCase()
{
    qputenv("TZ", "UTC");
    tzset();
    Clock::setFixed(Clock::makeLocal(2026, 12, 16, 9, 8, 7));
}

void TestInterpreterPorts::cleanupTestCase() { Clock::useSystem(); }

void TestInterpreterPorts::reactions_data()
{
    QTest::addColumn<bool>("stamps");
    QTest::addColumn<int>("state");
    QTest::addColumn<QByteArray>("awaited");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QStringList>("told");
    struct Row {
        const char *name;
        int state;
        QByteArray awaited, host;
        QStringList told;
        bool stampsOnly = false; // the host clock is read only while lines are stamped
    };
    const Row rows[] = {
            {"user-id while logging on", 2, {}, "Enter user-id/password:", {"question 0"}},
            {"identifier after the logon", 4, {}, "Enter your identifier:\r\n", {"question 1"}},
            {"prompt ends the wait, then the step", 5, ">", "FREEM COMPLETE\r\n>", {"wait ended", "prompt"}},
            {"abnormal prompt", 0, ">", "Do you want auto recovery? (Y/N)", {"wait ended abnormally"}},
            {"time-out warning", 0, {}, "*TIMEOUT WARNING*\r\n", {"timeout warning"}},
            {"host clock",
             0,
             {},
             "DATE: 2011-03-04 TIME: 05:06:07\r\n",
             {"clock " + QString::number(Clock::makeLocal(2011, 3, 4, 5, 6, 7))},
             true},
            {"capture start marker", 0, {}, "R1 *MSG USER1 !S%\\OUT!\r\n", {"capture start"}},
            {"nothing of interest", 0, {}, "PLAIN CONSOLE LINE\r\n", {}},
    };
    // The interpreter reads the line after the time stamp, so every rule holds with stamps on and off.
    for (const bool stamps : {true, false})
        for (const Row &r : rows)
            QTest::addRow("%s, stamps %s", r.name, stamps ? "on" : "off")
                    << stamps << r.state << r.awaited << r.host << (stamps || !r.stampsOnly ? r.told : QStringList());
}

void TestInterpreterPorts::reactions()
{
    QFETCH(bool, stamps);
    QFETCH(int, state);
    QFETCH(QByteArray, awaited);
    QFETCH(QByteArray, host);
    QFETCH(QStringList, told);
    test::TempSettings settings;
    // Filters that drop and mark nothing, so every line reaches the interpreter.
    const auto rig = [&](StandIns &r) {
        r.options.m_timeStamp = stamps;
        r.start.m_userPrefix = "USER1";
        r.filters.setFilter(";");
        r.filters.setHighlight1(";");
        r.filters.setHighlight2(";");
        r.state = state;
        r.awaited = awaited;
    };
    StandIns s;
    rig(s);
    s.output.ShowText(host);
    QCOMPARE(s.told, told);

    // The same text split across two reads of the connection tells the same.
    StandIns split;
    rig(split);
    split.receive(host.left(host.size() / 2));
    split.receive(host.mid(host.size() / 2));
    QCOMPARE(split.told, told);
}

QTEST_GUILESS_MAIN(TestInterpreterPorts)
#include "test_interpreterports.moc"
