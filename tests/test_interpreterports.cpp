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
    QTest::addColumn<int>("state");
    QTest::addColumn<QByteArray>("awaited");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QStringList>("told");
    QTest::newRow("user-id while logging on") << 2 << QByteArray() << QByteArray("Enter user-id/password:")
                                              << QStringList{"question 0"};
    QTest::newRow("identifier after the logon") << 4 << QByteArray() << QByteArray("Enter your identifier:\r\n")
                                                << QStringList{"question 1"};
    QTest::newRow("prompt ends the wait, then the step")
        << 5 << QByteArray(">") << QByteArray("FREEM COMPLETE\r\n>") << QStringList{"wait ended", "prompt"};
    QTest::newRow("abnormal prompt") << 0 << QByteArray(">") << QByteArray("Do you want auto recovery? (Y/N)")
                                     << QStringList{"wait ended abnormally"};
    QTest::newRow("time-out warning") << 0 << QByteArray() << QByteArray("*TIMEOUT WARNING*\r\n")
                                      << QStringList{"timeout warning"};
    QTest::newRow("host clock") << 0 << QByteArray() << QByteArray("DATE: 2011-03-04 TIME: 05:06:07\r\n")
                                << QStringList{"clock " + QString::number(Clock::makeLocal(2011, 3, 4, 5, 6, 7))};
    QTest::newRow("capture start marker") << 0 << QByteArray() << QByteArray("R1 *MSG USER1 !S%\\OUT!\r\n")
                                          << QStringList{"capture start"};
    QTest::newRow("nothing of interest") << 0 << QByteArray() << QByteArray("PLAIN CONSOLE LINE\r\n")
                                         << QStringList{};
}

void TestInterpreterPorts::reactions()
{
    QFETCH(int, state);
    QFETCH(QByteArray, awaited);
    QFETCH(QByteArray, host);
    QFETCH(QStringList, told);
    test::TempSettings settings;
    // Filters that drop and mark nothing, so every line reaches the interpreter.
    const auto rig = [&](StandIns &r) {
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
