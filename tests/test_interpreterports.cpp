// The output pipeline and the line interpreter put together without a session: small
// stand-ins for their ports record what the interpreter tells, so its reactions can
// be checked one by one.
#include "TestSupport.h"
#include "app/Application.h"
#include "display/LineStore.h"
#include "display/OutputPipeline.h"
#include "display/SelectionModel.h"
#include "interpret/AutoReplies.h"
#include "interpret/LineInterpreter.h"
#include "interpret/QeditTrap.h"
#include "platform/Clock.h"

#include <QtTest>

#include <ctime>

using namespace tolvek;

namespace {

struct StandIns : OutputPipeline::Port, OutputPipeline::LineObserver, LineInterpreter::Context,
                  LineInterpreter::Listener {
    // Context
    int state = 0;
    QByteArray awaited;
    bool captureOpen = false;
    int SessionState() const override { return state; }
    const QByteArray *AwaitedText() const override { return awaited.isEmpty() ? nullptr : &awaited; }
    bool FromHost() const override { return true; }
    bool CaptureOpen() const override { return captureOpen; }
    bool CapturePending() const override { return false; }
    // Listener: what was told, in order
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
    bool summaryOpen() const override { return false; }
    bool messagesOpen() const override { return false; }
    void summaryLine(const QByteArray &) override {}
    void messageLine(const QByteArray &) override {}
    // Pipeline port and observer
    LineInterpreter *interp = nullptr;
    bool Quitting() const override { return false; }
    bool ModalBusy() const override { return false; }
    void OutputChanged(bool) override {}
    void BeforeLinePrefix() override {}
    void LineChanged() override { interp->InterpretLine(); }
    void LineRewritten() override { interp->LineRewritten(); }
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
    Application app;
    app.m_userPrefix = "USER1";
    app.m_lineFilters.setFilter(";");
    app.m_lineFilters.setHighlight1(";");
    app.m_lineFilters.setHighlight2(";");
    Options options;
    LineStore lines(" ");
    SelectionModel selection;
    AutoReplies replies;
    QeditTrap qedit;
    StandIns s;
    s.state = state;
    s.awaited = awaited;
    OutputPipeline output(lines, options, app.m_lineFilters, app, selection, s);
    LineInterpreter interp(lines, output, options, app, app, replies, qedit, s, s);
    s.interp = &interp;
    output.addObserver(&s);
    output.ShowText(host);
    QCOMPARE(s.told, told);
}

QTEST_GUILESS_MAIN(TestInterpreterPorts)
#include "test_interpreterports.moc"
