// A session closed while one of its sequences waits: the sequence ends at its wait
// and never touches the closed session again (run under AddressSanitizer too). The
// host does not answer the statement the sequence waits on; the session is closed
// from the event loop, as its window's close would.
#include "TestHost.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "automation/Automation.h"
#include "input/Macros.h"
#include "platform/Profile.h"
#include "platform/ProgramLauncher.h"
#include "platform/UserPort.h"
#include "platform/WindowBus.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace tolvek;
using namespace tolvek::testhost;

namespace {

constexpr int kWait = 20000; // safety net only

using Settings = QList<QByteArrayList>; // {section, key, value}

const char kQeditBanner[] = "rem!  ***************CONSOL OUTPUT****************************************";
const char kQeditSeeFile[] = "rem!  ************************ SEE FILE BELOW FOR FULL OUTPUT  *******";

} // namespace

class TestSequenceClose : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void closedWhileStatementWaits();
    void closedDuringJobStep_data();
    void closedDuringJobStep();
    void closedDuringConmonStart();
    void closedDuringSignOn_data();
    void closedDuringSignOn();
    void closedWhileMacroParameterIsAsked();
    void closedWhileMacroWaitsForPrompt();
    void closedWhileAnswerIsAwaited();
    void closedDuringQeditPass_data();
    void closedDuringQeditPass();

private:
    // Closes the session from the event loop when the host gets a statement that
    // begins with `prefix`, which is not answered.
    void closeOn(TestHost &host, const QByteArray &prefix);
    bool waitClosed()
    {
        return QTest::qWaitFor([this] { return m_rig->views.empty(); }, kWait);
    }

    std::unique_ptr<test::SessionRig> m_rig;
    QTemporaryDir m_busDir;
    RecordingLauncher m_launcher;
};

void TestSequenceClose::initTestCase()
{
    qputenv("TOLVEK_TIMER_SCALE", "0.01");
    qputenv("TOLVEK_BUS_DIR", m_busDir.path().toLocal8Bit());
}

void TestSequenceClose::init()
{
    m_rig = std::make_unique<test::SessionRig>(QList<QPair<QByteArray, int>>{{"m_iInterval2", 1}});
    ProgramLauncher::install(&m_launcher);
}

void TestSequenceClose::cleanup()
{
    m_rig.reset();
    ProgramLauncher::install(nullptr);
    Automation::ResetQuit();
}

void TestSequenceClose::closeOn(TestHost &host, const QByteArray &prefix)
{
    host.script().handlers = {[this, prefix](HostSession &, const QByteArray &statement) {
        if (!statement.startsWith(prefix))
            return false;
        QMetaObject::invokeMethod(
                this, [this] { m_rig->views.clear(); }, Qt::QueuedConnection);
        return true;
    }};
}

// The plainest wait: a statement sent, its prompt never comes, the session goes.
void TestSequenceClose::closedWhileStatementWaits()
{
    Session *v = m_rig->newView();
    QCoro::Task<bool> send = SessionTestAccess::automation(*v).SendStatement("@HOLD\r");
    QVERIFY(!send.isReady());
    QVERIFY(SessionTestAccess::automation(*v).isWaiting());
    QMetaObject::invokeMethod(
            this, [this] { m_rig->views.clear(); }, Qt::QueuedConnection);
    QVERIFY(waitClosed());
    QTRY_VERIFY_WITH_TIMEOUT(send.isReady(), kWait);
    QVERIFY(!QCoro::waitFor(send));
    QVERIFY(!Automation::AppQuitting()); // a closed session does not end the program
}

void TestSequenceClose::closedDuringJobStep_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QByteArray>("closeOn");
    QTest::addColumn<QByteArray>("sentLast");
    QTest::newRow("job statement") << Settings{{"Command", "Command", "@ADD KPZ*QV.PAYROL"}}
                                   << QByteArray("@ADD KPZ*QV.PAYROL") << QByteArray("@ADD KPZ*QV.PAYROL\r");
    QTest::newRow("print routing") << Settings{{"Command", "Command", "@ADD KPZ*QV.PAYROL"}}
                                   << QByteArray("@CAT,P QVOUT") << QByteArray("@CAT,P QVOUT.,F///2000\r");
    QTest::newRow("build step") << Settings{{"Command", "Command", "BUILD"}} << QByteArray("@USE OUTB")
                                << QByteArray("@USE OUTB,BVOUT.\r");
    QTest::newRow("print retrieval") << Settings{{"Command", "Command", "@GETPRINT @ADD REL*REL.GET/PRINT"}}
                                     << QByteArray("@ADD REL*REL.GET/PRINT") << QByteArray("@ADD REL*REL.GET/PRINT\r");
    QTest::newRow("QEDIT pass before the job")
            << Settings{{"Command", "Command", "@ADD KPZ*QV.PAYROL"}, {"Command", "m_strConsolTrap", "TRP*"}}
            << QByteArray("@QEDIT CONSOL") << QByteArray("@QEDIT CONSOL\n");
    QTest::newRow("fresh logon after @FIN")
            << Settings{{"Command", "Command", "@ADD KPZ*QV.PAYROL"}} << QByteArray("@FIN") << QByteArray("@FIN\r");
}

void TestSequenceClose::closedDuringJobStep()
{
    QFETCH(Settings, settings);
    QFETCH(QByteArray, closeOn);
    QFETCH(QByteArray, sentLast);
    for (const QByteArrayList &s : settings)
        Profile::writeString("ravelin.ini", s[0], s[1], s[2]);
    HostScript script;
    script.userIdQuestion = "Enter user-id/password:\r\n";
    script.logonReplyDelayMs = 20;
    script.lfCrIsOneLineEnd = true;
    TestHost host(script);
    QVERIFY(host.listen());
    this->closeOn(host, closeOn);
    BusWindow editor(QStringLiteral("Ravelin Desk"));
    QList<int> told;
    connect(&editor, &BusWindow::commandReceived, this, [&told](int id) { told.append(id); });
    m_rig->app->m_startArg = "user/pw";
    m_rig->app->m_startMode = 1;
    m_rig->app->m_nextHost = "127.0.0.1:" + QByteArray::number(host.serverPort());
    m_rig->app->SetMaskPassword();
    m_rig->newView();
    QVERIFY(waitClosed());
    const QByteArray received = host.received(0);
    // Nothing after the statement it waited on, and the editor is not told of a job
    // that did not end.
    QTest::qWait(100);
    QCOMPARE(host.received(0), received);
    QVERIFY2(received.endsWith(sentLast), received.right(80).constData());
    QVERIFY(told.isEmpty());
    QVERIFY(!Automation::AppQuitting());
}

// The CONMON start's history replay waits for "@SLUT,L"'s prompt.
void TestSequenceClose::closedDuringConmonStart()
{
    HostScript script = HostScript::standard();
    TestHost host(script);
    QVERIFY(host.listen());
    closeOn(host, "@SLUT,L");
    m_rig->conmonLogon(host.serverPort());
    m_rig->app->m_backInTime = "30";
    m_rig->newView();
    QVERIFY(waitClosed());
    const QByteArray received = host.received(0);
    QTest::qWait(100);
    QCOMPARE(host.received(0), received);
    QVERIFY(received.endsWith("@SLUT,L\n"));
    QVERIFY(!received.contains("INTERVAL"));
}

void TestSequenceClose::closedDuringSignOn_data()
{
    QTest::addColumn<QByteArray>("closeOn");
    QTest::addColumn<AutoState>("waitingIn");
    QTest::addColumn<QByteArray>("sentLast");
    // Logged on, the identifier question not yet answered.
    QTest::newRow("waiting for a sign-on question")
            << QByteArray("user/secret") << AutoState::StartConmon << QByteArray("user/secret\r");
    // The last answer is out: the prompt would start CONMON.
    QTest::newRow("between the last answer and the CONMON start")
            << QByteArray("QUAL") << AutoState::StartConmon << QByteArray("QUAL\r");
}

// The logon sequence waits for the host's next question or prompt; the session
// closes. Nothing more is answered or sent, and CONMON is not started.
void TestSequenceClose::closedDuringSignOn()
{
    QFETCH(QByteArray, closeOn);
    QFETCH(AutoState, waitingIn);
    QFETCH(QByteArray, sentLast);
    HostScript script = HostScript::standard();
    script.userIdQuestion = "Enter user-id/password:\r\n";
    script.identifierQuestion = "Enter your identifier:\r\n";
    script.logonReplyDelayMs = 50;
    script.askIdentifier = true;
    TestHost host(script);
    QVERIFY(host.listen());
    Profile::writeString("TOLVEK.INI", "Options", "m_strQual", "QUAL");
    m_rig->conmonLogon(host.serverPort());
    Session *v = m_rig->newView();
    QByteArray got;
    AutoState stateAtClose = AutoState::Idle;
    bool closing = false;
    connect(&host, &TestHost::dataReceived, this, [&](int, const QByteArray &bytes) {
        got += bytes;
        if (closing || !got.contains(closeOn))
            return;
        closing = true;
        QMetaObject::invokeMethod(
                this,
                [&, v] {
                    stateAtClose = SessionTestAccess::automation(*v).state();
                    m_rig->views.clear();
                },
                Qt::QueuedConnection);
    });
    QVERIFY2(waitClosed(), got.right(200).toPercentEncoding(" /").constData());
    QCOMPARE(stateAtClose, waitingIn);
    const QByteArray received = host.received(0);
    QTest::qWait(200);
    QCOMPARE(host.received(0), received);
    QVERIFY2(received.endsWith(sentLast), received.right(80).constData());
    QVERIFY(!received.contains("@CONMON"));
    QVERIFY(!Automation::AppQuitting());
}

// The Macro Parameter box is open when the session closes; the answer comes anyway.
void TestSequenceClose::closedWhileMacroParameterIsAsked()
{
    Session *v = m_rig->newView();
    m_rig->port.holdAnswers = true;
    m_rig->port.promptAnswers = {QStringLiteral("Q*F.ELT")};
    QCoro::Task<bool> macro = RunMacro(*v, "@ADD [File]\\nTAIL");
    QCOMPARE(m_rig->port.pending.size(), 1);
    QVERIFY(!macro.isReady());
    m_rig->views.clear();
    QVERIFY(m_rig->port.answerNext());
    QTRY_VERIFY_WITH_TIMEOUT(macro.isReady(), kWait);
    QVERIFY(!QCoro::waitFor(macro));
    QCOMPARE(m_rig->port.prompts, QStringList{QStringLiteral("File")});
}

// A macro's line waits for its prompt; the session closes and the rest of the
// macro is never shown or sent.
void TestSequenceClose::closedWhileMacroWaitsForPrompt()
{
    Session *v = m_rig->newView();
    QCoro::Task<bool> macro = RunMacro(*v, "@ASG,T A.\\n@FREE A.\\n@ED");
    QVERIFY(!macro.isReady());
    QVERIFY(SessionTestAccess::automation(*v).isWaiting());
    QVERIFY(test::screen(*v).contains("@ASG,T A."));
    QVERIFY(!test::screen(*v).contains("@FREE"));
    QMetaObject::invokeMethod(
            this, [this] { m_rig->views.clear(); }, Qt::QueuedConnection);
    QVERIFY(waitClosed());
    QTRY_VERIFY_WITH_TIMEOUT(macro.isReady(), kWait);
    QVERIFY(!QCoro::waitFor(macro));
}

// A question whose box is open when the session closes: a sequence that awaited it
// learns of the close from its session's token and touches nothing more.
void TestSequenceClose::closedWhileAnswerIsAwaited()
{
    Session *v = m_rig->newView();
    m_rig->port.holdAnswers = true;
    bool touched = false;
    bool ended = false;
    const auto sequence = [](Session *view, bool &wentOn, bool &resumed) -> QCoro::Task<> {
        const auto alive = SessionTestAccess::automation(*view).lifeToken();
        const int answer = co_await UserPort::instance()->ask(QStringLiteral("Go on?"), MbYesNo);
        resumed = true;
        if (!*alive || answer != IdYes)
            co_return;
        wentOn = true;
        view->ShowText("GONE ON\r\n");
    };
    sequence(v, touched, ended);
    QCOMPARE(m_rig->port.pending.size(), 1);
    m_rig->views.clear();
    QVERIFY(m_rig->port.answerNext());
    QVERIFY(ended);
    QVERIFY(!touched);
    QCOMPARE(m_rig->port.messages, QStringList{QStringLiteral("Go on?")});
}

void TestSequenceClose::closedDuringQeditPass_data()
{
    QTest::addColumn<QByteArray>("closeOn");
    QTest::addColumn<bool>("copying");
    QTest::newRow("between message number and banner") << QByteArray("00043") << true;
    QTest::newRow("between banner and page width") << QByteArray(kQeditBanner) << true;
    QTest::newRow("in the pause before the copy statement") << QByteArray(kQeditSeeFile) << true;
    QTest::newRow("while the scan pages the listing") << QByteArray("@QEDIT CONSOL") << false;
}

// Two CONMON sessions run a QEDIT pass each; one closes between two lines of its
// pass. It sends nothing more, and the other session's pass completes.
void TestSequenceClose::closedDuringQeditPass()
{
    QFETCH(QByteArray, closeOn);
    QFETCH(bool, copying);
    HostScript script;
    script.userIdQuestion = "Enter user-id/password:\r\n";
    script.logonReplyDelayMs = 20;
    script.qeditMessages = {{43, "TRP*K0003", "LEDGER NEEDS OPERATOR"}};
    TestHost closing(script);
    TestHost going(script);
    QVERIFY(closing.listen());
    QVERIFY(going.listen());
    // The trap text "TRP", started by a message to the user.
    const QByteArray startPass = console::userMessage("R10001", "USER1", "%QED!ITDEL!>TRP%QEDITDEL!");

    m_rig->conmonLogon(closing.serverPort());
    Session *first = m_rig->newView();
    SessionTestAccess::options(*first).m_qeditAllowed = 1;
    QVERIFY(closing.waitForStatement("@CONMON", kWait));
    m_rig->app->m_extraSessions = 1; // the second session starts CONMON too
    m_rig->app->m_nextHost = "127.0.0.1:" + QByteArray::number(going.serverPort());
    Session *second = m_rig->newView();
    SessionTestAccess::options(*second).m_qeditAllowed = 1;
    QVERIFY(going.waitForStatement("@CONMON", kWait));

    bool closed = false;
    bool copyUnderWay = false;
    QByteArray receivedAtClose;
    connect(closing.session(0), &HostSession::lineReceived, this, [&](const QByteArray &line) {
        if (closed || !line.startsWith(closeOn))
            return;
        closed = true;
        // From the event loop, as the window's close: the pass waits for its next line.
        QMetaObject::invokeMethod(
                this,
                [&, first] {
                    copyUnderWay = SessionTestAccess::automation(*first).QeditCopyRunning();
                    receivedAtClose = closing.received(0);
                    m_rig->views.erase(m_rig->views.begin());
                },
                Qt::QueuedConnection);
    });
    closing.sendLine(startPass, 0);
    going.sendLine(startPass, 0);

    QTRY_VERIFY_WITH_TIMEOUT(m_rig->views.size() == 1, kWait);
    QCOMPARE(m_rig->views.front().get(), second);
    QVERIFY(closed);
    if (copying)
        QVERIFY(copyUnderWay); // closed between two lines of the copy
    // The other session's pass goes on to its copy and ends.
    QVERIFY(going.waitForStatement("@COPY,I $QEDIT$.,K0003", kWait));
    QTRY_VERIFY_WITH_TIMEOUT(!SessionTestAccess::qedit(*second).m_qeditActive
                                     && SessionTestAccess::automation(*second).state() == AutoState::Idle,
                             kWait);
    QVERIFY(SessionTestAccess::qedit(*second).m_qeditDone.contains("K0003 "));
    // Nothing reached the closed session's host after its close.
    QTest::qWait(100);
    QCOMPARE(closing.received(0), receivedAtClose);
    QVERIFY(!receivedAtClose.contains("@COPY"));
    QVERIFY(!Automation::AppQuitting());
}

QTEST_GUILESS_MAIN(TestSequenceClose)
#include "test_sequence_close.moc"
