// The console input line end to end: a CONMON session logged on to the test host, which
// streams a console line every 2 ms from the CONMON start on. A statement typed meanwhile stays
// on the session's input line (the host gets nothing, the scrollback holds none of it)
// until Enter; then the host gets exactly the statement in one piece and the scrollback
// shows it once, on a line of its own, whether the host echoes it or the session shows
// it. With the option off, typing goes to the host at once as before. Macros, a paste
// and the buffer recall fill the line without sending it.
#include "TestHost.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "platform/Clipboard.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

using namespace tolvek;
using namespace tolvek::testhost;

namespace {

constexpr int kWait = 20000; // safety net only
const QByteArray kStatement = "@ASG,T X.";

// The text of stored line `i` after its marker and time stamp.
QByteArray lineText(const Session &v, int i)
{
    const QByteArrayView line = v.lines().view(i);
    return line.sliced(OutputPipeline::PrefixLength(line)).toByteArray();
}

// Scrollback lines (the open one included) whose text is exactly `text`, and those holding `part`.
int linesEqual(const Session &v, const QByteArray &text)
{
    int n = 0;
    for (int i = 0; i <= v.lastLine(); ++i)
        n += lineText(v, i) == text ? 1 : 0;
    return n;
}

int linesHolding(const Session &v, const QByteArray &part)
{
    int n = 0;
    for (int i = 0; i <= v.lastLine(); ++i)
        n += v.lines().view(i).contains(part) ? 1 : 0;
    return n;
}

// Keys as the window hands them on: the key code and the character it types.
void typeKeys(Session &v, const QByteArray &text, int pauseMs)
{
    for (char c : text) {
        const int key = (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
        v.keyPress(key, Qt::NoModifier, QByteArray(1, c));
        if (pauseMs > 0)
            QTest::qWait(pauseMs);
    }
}

HostScript streamingHost(bool echoing)
{
    HostScript script = echoing ? HostScript::standard() : HostScript::nonEchoing();
    script.userIdQuestion = "Enter user-id/password:\r\n";
    script.logonReplyDelayMs = 20;
    // After "@CONMON", a console line every 2 ms for as long as the test runs.
    for (int i = 1; i <= 100; ++i)
        script.conmon.append(ConsoleEntry::line(console::streamLine(i)));
    script.conmonPaceMs = 2;
    script.conmonRepeat = true;
    return script;
}

} // namespace

class TestInputLineE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void statementWaitsForEnter_data();
    void statementWaitsForEnter();
    void optionOffSendsAtOnce();
    void macroPasteAndRecallFillTheLine_data();
    void macroPasteAndRecallFillTheLine();
    void controlBytesStillGoAtOnce();
    void statementBetweenSplitReads_data();
    void statementBetweenSplitReads();

private:
    // A logged-on CONMON session of `host` with its console stream running.
    Session *consoleSession(TestHost &host, bool timeStamps, bool inputLine);
    std::unique_ptr<test::SessionRig> m_rig;
    test::RecordingFrontend m_frontend;
    QTemporaryDir m_busDir;
};

void TestInputLineE2E::initTestCase()
{
    qputenv("TZ", "UTC");
    tzset();
    qputenv("TOLVEK_TIMER_SCALE", "0.01");
    qputenv("TOLVEK_BUS_DIR", m_busDir.path().toLocal8Bit());
}

void TestInputLineE2E::cleanup()
{
    m_rig.reset();
    m_frontend = test::RecordingFrontend();
}

Session *TestInputLineE2E::consoleSession(TestHost &host, bool timeStamps, bool inputLine)
{
    m_rig = std::make_unique<test::SessionRig>(QList<QPair<QByteArray, int>>{
            {"m_iInterval2", 1}, {"m_bTimeStamp", timeStamps ? 1 : 0}, {"SeparateInputLine", inputLine ? 1 : 0}});
    m_rig->conmonLogon(host.serverPort());
    Session *v = m_rig->newView();
    v->setFrontend(&m_frontend);
    if (!host.waitForStatement("@CONMON", kWait)) {
        qWarning().noquote() << test::screen(*v) << host.session(0)->statements();
        return nullptr;
    }
    // The stream runs.
    if (!QTest::qWaitFor([v] { return linesHolding(*v, "STEADY CONSOLE OUTPUT") > 20; }, kWait))
        return nullptr;
    return v;
}

void TestInputLineE2E::statementWaitsForEnter_data()
{
    QTest::addColumn<bool>("timeStamps");
    QTest::addColumn<bool>("echoing");
    QTest::newRow("stamped, echoing host") << true << true;
    QTest::newRow("stamped, host does not echo") << true << false;
    QTest::newRow("unstamped, echoing host") << false << true;
    QTest::newRow("unstamped, host does not echo") << false << false;
}

void TestInputLineE2E::statementWaitsForEnter()
{
    QFETCH(bool, timeStamps);
    QFETCH(bool, echoing);

    TestHost host(streamingHost(echoing));
    QVERIFY2(host.listen(), qPrintable(host.errorString()));
    Session *v = consoleSession(host, timeStamps, true);
    QVERIFY(v);
    QVERIFY(v->inputLineActive());
    QCOMPARE(SessionTestAccess::conn(*v).hostEchoes(), echoing);
    HostSession *s = host.session(0);
    const qsizetype from = s->received().size();
    const qsizetype statementsBefore = s->statements().size();

    // Typed while the stream runs: each key a few stream lines apart.
    typeKeys(*v, kStatement, 7);
    QTest::qWait(50);
    QCOMPARE(v->inputLine().text(), kStatement);
    QCOMPARE(v->inputLine().cursor(), int(kStatement.size()));
    QVERIFY(m_frontend.inputLineChanges >= int(kStatement.size()));
    QCOMPARE(s->received().mid(from), QByteArray());
    QCOMPARE(linesHolding(*v, "@ASG"), 0);
    QCOMPARE(linesHolding(*v, "T X."), 0);

    // An edit before sending: the caret to the start and back, nothing reaches the host.
    v->keyPress(Qt::Key_Home, Qt::NoModifier, {});
    v->keyPress(Qt::Key_End, Qt::NoModifier, {});
    v->keyPress(Qt::Key_Backspace, Qt::NoModifier, "\b");
    typeKeys(*v, ".", 0);
    QCOMPARE(v->inputLine().text(), kStatement);

    v->keyPress(Qt::Key_Return, Qt::NoModifier, "\r");
    QVERIFY(v->inputLine().text().isEmpty());
    QCOMPARE(v->inputLine().history(), QList<QByteArray>{kStatement});
    QTRY_VERIFY_WITH_TIMEOUT(s->statements().size() > statementsBefore, kWait);
    QCOMPARE(s->statements().mid(statementsBefore), QByteArrayList{kStatement});
    QCOMPARE(s->received().mid(from), kStatement + "\r");
    // Once on screen, whole, on a line of its own: the echo or the session's own copy.
    QTRY_COMPARE_WITH_TIMEOUT(linesEqual(*v, kStatement), 1, kWait);
    QTest::qWait(100);
    QCOMPARE(linesEqual(*v, kStatement), 1);
    QCOMPARE(linesHolding(*v, "@ASG"), 1);
    // The stream's lines stay whole around it.
    for (int i = 0; i < v->lastLine(); ++i) {
        const QByteArray text = lineText(*v, i);
        if (text.contains("STREAM "))
            QVERIFY2(text.startsWith("STREAM ") && text.endsWith("STEADY CONSOLE OUTPUT"), text.constData());
    }
    // Up brings the statement back to the line, unsent.
    v->keyPress(Qt::Key_Up, Qt::NoModifier, {});
    QCOMPARE(v->inputLine().text(), kStatement);
    QTest::qWait(30);
    QCOMPARE(s->received().mid(from), kStatement + "\r");
}

void TestInputLineE2E::optionOffSendsAtOnce()
{
    TestHost host(streamingHost(true));
    QVERIFY2(host.listen(), qPrintable(host.errorString()));
    Session *v = consoleSession(host, true, false);
    QVERIFY(v);
    QVERIFY(!v->inputLineActive());
    HostSession *s = host.session(0);
    const qsizetype from = s->received().size();

    typeKeys(*v, "@ASG", 0);
    QTRY_COMPARE_WITH_TIMEOUT(s->received().mid(from), QByteArray("@ASG"), kWait);
    QVERIFY(v->inputLine().text().isEmpty());
    QCOMPARE(m_frontend.inputLineChanges, 0);
    v->keyPress(Qt::Key_Return, Qt::NoModifier, "\r");
    QTRY_COMPARE_WITH_TIMEOUT(s->received().mid(from), QByteArray("@ASG\r"), kWait);
}

void TestInputLineE2E::macroPasteAndRecallFillTheLine_data()
{
    QTest::addColumn<bool>("timeStamps");
    QTest::newRow("stamped") << true;
    QTest::newRow("unstamped") << false;
}

void TestInputLineE2E::macroPasteAndRecallFillTheLine()
{
    QFETCH(bool, timeStamps);

    TestHost host(streamingHost(true));
    QVERIFY2(host.listen(), qPrintable(host.errorString()));
    Session *v = consoleSession(host, timeStamps, true);
    QVERIFY(v);
    HostSession *s = host.session(0);
    const qsizetype from = s->received().size();

    // A macro key: its text (no line end) goes into the line, its own character nowhere.
    m_rig->app->m_macros.insert("CTRL+Q", "@ASG,T Y.");
    v->keyPress(Qt::Key_Q, Qt::ControlModifier, "\x11");
    QCOMPARE(v->inputLine().text(), QByteArray("@ASG,T Y."));
    // F-keys too, at the caret.
    m_rig->app->m_macros.insert("F2", ",Z");
    v->keyPress(Qt::Key_Left, Qt::NoModifier, {});
    v->keyPress(Qt::Key_F2, Qt::NoModifier, {});
    QCOMPARE(v->inputLine().text(), QByteArray("@ASG,T Y,Z."));
    v->keyPress(Qt::Key_Escape, Qt::NoModifier, "\x1b");
    QVERIFY(v->inputLine().text().isEmpty());

    // A paste of text without a line end.
    QVERIFY(Clipboard::instance()->setText("@FREE X."));
    v->editPaste();
    QCOMPARE(v->inputLine().text(), QByteArray("@FREE X."));
    v->keyPress(Qt::Key_Escape, Qt::NoModifier, "\x1b");

    // The buffer recall: its hit, without prompt and stamp, fills the line.
    v->keyPress(Qt::Key_Up, Qt::ControlModifier, {});
    const SelectionModel &sel = v->selection();
    QVERIFY(sel.hasSelection());
    QByteArray recalled = lineText(*v, sel.m_selStart);
    recalled = recalled.mid(recalled.indexOf('>') + 1);
    QVERIFY(!recalled.isEmpty());
    QCOMPARE(v->inputLine().text(), recalled);

    QTest::qWait(50);
    QCOMPARE(s->received().mid(from), QByteArray());
    // Enter sends what the recall filled in.
    v->keyPress(Qt::Key_Return, Qt::NoModifier, "\r");
    QTRY_COMPARE_WITH_TIMEOUT(s->received().mid(from), recalled + "\r", kWait);
    QVERIFY(!v->selection().hasSelection());
}

void TestInputLineE2E::controlBytesStillGoAtOnce()
{
    TestHost host(streamingHost(true));
    QVERIFY2(host.listen(), qPrintable(host.errorString()));
    Session *v = consoleSession(host, true, true);
    QVERIFY(v);
    HostSession *s = host.session(0);
    const qsizetype from = s->received().size();

    typeKeys(*v, "@A", 0);
    v->keyPress(Qt::Key_C, Qt::ControlModifier, "\x03");
    QTRY_COMPARE_WITH_TIMEOUT(s->received().mid(from), QByteArray("\x03"), kWait);
    QCOMPARE(v->inputLine().text(), QByteArray("@A"));
    // The editing keys type nothing on the host's side, even where the line cannot move.
    v->keyPress(Qt::Key_Home, Qt::NoModifier, {});
    v->keyPress(Qt::Key_Backspace, Qt::NoModifier, "\b");
    v->keyPress(Qt::Key_End, Qt::NoModifier, {});
    v->keyPress(Qt::Key_Delete, Qt::NoModifier, "\x7f");
    v->keyPress(Qt::Key_Escape, Qt::NoModifier, "\x1b");
    QTest::qWait(50);
    QCOMPARE(s->received().mid(from), QByteArray("\x03"));
}

void TestInputLineE2E::statementBetweenSplitReads_data()
{
    QTest::addColumn<bool>("timeStamps");
    QTest::newRow("stamped") << true;
    QTest::newRow("unstamped") << false;
}

void TestInputLineE2E::statementBetweenSplitReads()
{
    QFETCH(bool, timeStamps);

    test::PipelineRig rig;
    rig.options.m_timeStamp = timeStamps;
    rig.receive("R10003 BKPDSK START\r\n");
    const int hostLine = rig.output.m_lastLine;
    // The open host line is selected and searched from.
    rig.selection.m_selStart = rig.selection.m_selEnd = hostLine;
    rig.selection.m_searchLine = hostLine;

    rig.receive("R10004 BKP");
    rig.output.InsertClosedLine(kStatement);
    rig.receive("DSK COPY 42\r\n");

    const auto text = [&rig](int i) {
        const QByteArrayView line = rig.lines.view(i);
        return line.sliced(OutputPipeline::PrefixLength(line)).toByteArray();
    };
    QCOMPARE(rig.output.m_lastLine, hostLine + 2);
    QCOMPARE(text(hostLine - 1), QByteArray("R10003 BKPDSK START"));
    QCOMPARE(text(hostLine), kStatement);
    QCOMPARE(text(hostLine + 1), QByteArray("R10004 BKPDSK COPY 42"));
    QCOMPARE(text(hostLine + 2), QByteArray());
    QCOMPARE(OutputPipeline::PrefixLength(rig.lines.view(hostLine)), timeStamps ? 10 : 1);
    // The selection and the search line follow the host's line.
    QCOMPARE(rig.selection.m_selStart, hostLine + 1);
    QCOMPARE(rig.selection.m_selEnd, hostLine + 1);
    QCOMPARE(rig.selection.m_searchLine, hostLine + 2); // a new line opened since

    // With nothing of a host line received yet, it comes before the empty open line.
    rig.output.InsertClosedLine("@FIN");
    QCOMPARE(text(hostLine + 2), QByteArray("@FIN"));
    QCOMPARE(text(hostLine + 3), QByteArray());
    rig.receive("R10005 BKPDSK START\r\n");
    QCOMPARE(text(hostLine + 3), QByteArray("R10005 BKPDSK START"));
}

QTEST_GUILESS_MAIN(TestInputLineE2E)
#include "test_inputline_e2e.moc"
