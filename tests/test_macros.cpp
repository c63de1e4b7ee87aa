// The macro table in TOLVEK.INI, the expansion of user id, password and
// hexadecimal codes, and the runner against a logged-on test host: parameters
// asked first, complete lines sent and waited for, the tail typed.
#include "TestHost.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "input/Macros.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QtTest>

using namespace tolvek;
using namespace tolvek::testhost;

// Covers storage of the macro table in the Macro3 section of TOLVEK.INI, expansion of codes and
// parameters, and the runner sending macros to a logged-on test host through a Session.
class TestMacros : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    // table storage
    void firstStartHoldsTheDefaults();
    void slotValues_data();
    void slotValues();
    void loadReadsSlotsAndKeepsOtherEntries();
    void trailingBlankSurvivesARoundTrip();
    void lineFeedsSurviveSaveAndRestart();
    void deletedDefaultStaysDeleted();
    void moreThanThirtyEntries();

    // expansion
    void hexPairToChar_data();
    void hexPairToChar();
    void expandMacro_data();
    void expandMacro();
    void parameters_data();
    void parameters();

    // running against the host
    void parameterAskedOnceThenLineAndTail();
    void screenLinesDropTheirPrompt_data();
    void screenLinesDropTheirPrompt();
    void ctrl8DefaultIsTypedWhole();
    void cancelledParameterSendsNothing();
    void sessionClosedWhileParameterIsAsked();
    void localEchoOfTheTail();
    void escapedAndRealLineFeedsSendTheSame();
    void keyRunsTheRunner();
    void literalSendExpandsNothing_data();
    void literalSendExpandsNothing();

private:
    void logOn();
    // The screen line the cursor is on, where the host's prompt and any typed tail appear.
    QByteArray currentLine() const { return m_view->lines().at(m_view->lastLine()); }
    QByteArrayList allStatements() const { return m_host->statements(); }

    // Fresh per test, so every test starts without a TOLVEK.INI.
    std::unique_ptr<test::TempSettings> m_settings;
    // Records prompts and user messages and hands out promptAnswers in order.
    RecordingUserPort m_port;
    std::unique_ptr<TestHost> m_host;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<Session> m_view;
    QTimer m_watchdog;
};

static MacroTable defaults()
{
    return {
            {"CTRL+8", "@MSG,W REPLY>"},
            {"CTRL+1", "@$*$.FREEM"},
            {"CTRL+2", "@START "},
            {"CTRL+3", "@@CONS "},
            {"CTRL+4", "@@CONS FS,ATAPES"},
            {"CTRL+5", "@@CONS *CSC QUERY VOL"},
            {"CTRL+6", "@@CONS FS,MS"},
            {"CTRL+7", "@@CONS TP II OPCOMA OLENQ"},
            {"F6", "@@CONS MB01EP MODE ?"},
            {"F7", "@@CONS MB01EP MODE ON DB"},
            {"F9", "@@CONS TP II [OPC] [OL]NQ"},
            {"F8", "@FIN\n\n$USERID$/$PASSWORD$\n"},
    };
}

// Each slot is the key MacroN in section Macro3, N counting from 0.
static void writeSlot(int slot, const QByteArray &value)
{
    QVERIFY(Profile::writeString("TOLVEK.INI", "Macro3", "Macro" + QByteArray::number(slot), value));
}

static QByteArray storedSlot(int slot)
{
    return Profile::getString("TOLVEK.INI", "Macro3", "Macro" + QByteArray::number(slot), "<none>");
}

void TestMacros::init()
{
    // A prompt that never comes would hang the runner: give up as the application would on quitting.
    m_watchdog.setSingleShot(true);
    m_watchdog.setInterval(20000);
    // RequestQuit makes a waiting runner give up; cleanup then fails on AppQuitting.
    m_watchdog.callOnTimeout([] { Automation::RequestQuit(); });
    m_settings = std::make_unique<test::TempSettings>();
    m_port = RecordingUserPort();
    UserPort::install(&m_port);
}

// The session was built on the application, so it is destroyed first; the port and the settings go
// last, after everything that could still use them.
void TestMacros::cleanup()
{
    m_watchdog.stop();
    QVERIFY2(!Automation::AppQuitting(), "a macro waited for a prompt that never came");
    Automation::ResetQuit();
    m_view.reset();
    m_app.reset();
    m_host.reset();
    UserPort::install(nullptr);
    m_settings.reset();
}

// A session logged on to a fresh test host, its prompt on the screen.
void TestMacros::logOn()
{
    m_host = std::make_unique<TestHost>(HostScript::nonEchoing());
    QVERIFY(m_host->listen(QHostAddress::LocalHost));
    m_app = std::make_unique<Application>();
    // The session connects to the port the host actually got from listen.
    m_app->m_nextHost = "127.0.0.1:" + QByteArray::number(m_host->serverPort());
    m_view = std::make_unique<Session>(*m_app);
    SessionTestAccess::timers(*m_view).setScale(0.01);
    SessionTestAccess::options(*m_view).m_interval2 = 1;
    SessionTestAccess::options(*m_view).m_filterOn = 0;
    m_view->OnInitialUpdate();
    SessionTestAccess::conn(*m_view).ConnectToHost();
    QTRY_VERIFY(currentLine().contains("user-id"));
    m_view->TypeText("USER1/SECRET\r");
    QVERIFY(m_host->waitForLogon());
    QTRY_VERIFY(currentLine().endsWith('>'));
    // The same logon as start argument, so $USERID$ and $PASSWORD$ expand to USER1 and SECRET.
    m_app->m_startArg = "USER1/SECRET";
    // Started only after logon, so a slow logon is not counted as a lost prompt.
    m_watchdog.start();
}

// ---- table storage

void TestMacros::firstStartHoldsTheDefaults()
{
    // With no file, LoadMacros fills in the twelve defaults.
    MacroTable table;
    LoadMacros(table);
    QCOMPARE(table, defaults());
    QCOMPARE(table.size(), 12);
}

// Slot values have the form KEY=TEXT!: the key is upper-cased, the split is at the first '=', one
// closing '!' is dropped, and "%%", values without '=' and empty values are not entries.
void TestMacros::slotValues_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("entry");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("entry with !") << QByteArray("CTRL+2=@START !") << true << QByteArray("CTRL+2")
                                  << QByteArray("@START ");
    QTest::newRow("key upper-cased") << QByteArray("ctrl+b=@add x!") << true << QByteArray("CTRL+B")
                                     << QByteArray("@add x");
    QTest::newRow("without !") << QByteArray("F2=@FIN") << true << QByteArray("F2") << QByteArray("@FIN");
    QTest::newRow("only the last ! goes") << QByteArray("F2=hi!!") << true << QByteArray("F2") << QByteArray("hi!");
    QTest::newRow("split at first =") << QByteArray("F3=A=B!") << true << QByteArray("F3") << QByteArray("A=B");
    QTest::newRow("empty text") << QByteArray("F4=!") << true << QByteArray("F4") << QByteArray();
    QTest::newRow("%%") << QByteArray("%%") << false << QByteArray() << QByteArray();
    QTest::newRow("%") << QByteArray("%") << false << QByteArray() << QByteArray();
    QTest::newRow("no =") << QByteArray("garbage!") << false << QByteArray() << QByteArray();
    QTest::newRow("lone !") << QByteArray("!") << false << QByteArray() << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << QByteArray() << QByteArray();
}

// ParseSlotValue reports whether the value is an entry; key and text are checked only when it is.
void TestMacros::slotValues()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, entry);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, text);
    QByteArray k, t;
    QCOMPARE(Macros::ParseSlotValue(value, k, t), entry);
    if (entry) {
        QCOMPARE(k, key);
        QCOMPARE(t, text);
    }
}

// Slots are read from 0 to 29: an empty slot keeps its default, "%%" removes it, a named entry
// replaces the slot's default key, and keys already in the table but not named by a slot are kept.
void TestMacros::loadReadsSlotsAndKeepsOtherEntries()
{
    writeSlot(0, "%%"); // CTRL+8's default gone
    writeSlot(1, "");   // empty: the default applies
    writeSlot(2, "F2=first!");
    writeSlot(5, "F2=second!"); // a later slot wins
    writeSlot(12, "ctrl+q=@@CONS Q!");
    writeSlot(14, ""); // no default beyond slot 13
    writeSlot(29, "F12=last slot!");
    writeSlot(30, "F11=never read!");
    // "K=" plus 397 x's plus "!" is 400 characters.
    writeSlot(7, "K=" + QByteArray(397, 'x') + "!"); // cut to 299 characters: the "!" is lost

    MacroTable table{{"OLD", "kept"}, {"F2", "replaced"}};
    LoadMacros(table);
    QVERIFY(!table.contains("CTRL+8"));
    QCOMPARE(table.value("CTRL+1"), QByteArray("@$*$.FREEM"));
    QVERIFY(!table.contains("CTRL+2")); // slot 2 named F2 instead
    QVERIFY(!table.contains("CTRL+5"));
    // Slot 5 names F2 again, so its text "second" replaces slot 2's "first" and the preloaded
    // "replaced".
    QCOMPARE(table.value("F2"), QByteArray("second!").chopped(1));
    QCOMPARE(table.value("CTRL+Q"), QByteArray("@@CONS Q"));
    QCOMPARE(table.value("F12"), QByteArray("last slot"));
    QVERIFY(!table.contains("F11"));
    // 299 characters less "K=" leaves 297 x's, and with the "!" cut off no terminator is stripped.
    QCOMPARE(table.value("K"), QByteArray(297, 'x'));
    QCOMPARE(table.value("OLD"), QByteArray("kept"));
    // Slot 11 was not written, so F8's default still applies.
    QCOMPARE(table.value("F8"), defaults().value("F8"));
}

void TestMacros::trailingBlankSurvivesARoundTrip()
{
    MacroTable table;
    LoadMacros(table);
    QVERIFY(SaveMacros(table));
    // The leading '=' separates the ini key from the value; the closing '!' keeps the blank after
    // "@START" from being lost.
    QVERIFY(m_settings->read("tolvek.ini").contains("=CTRL+2=@START !\n"));
    MacroTable again;
    LoadMacros(again);
    QCOMPARE(again.value("CTRL+2"), QByteArray("@START "));
    QCOMPARE(again.value("CTRL+3"), QByteArray("@@CONS "));
    QCOMPARE(again.size(), 12);
}

// Saving keeps each value on one line: a real line feed is written as the two characters backslash
// and n, and a carriage return as the code $0X0D$.
void TestMacros::lineFeedsSurviveSaveAndRestart()
{
    MacroTable table;
    LoadMacros(table);
    table.insert("F2", "a\rb");
    QVERIFY(SaveMacros(table));
    // Every value is one line in the file.
    const QByteArray file = m_settings->read("tolvek.ini");
    QVERIFY(file.contains("F8=@FIN\\n\\n$USERID$/$PASSWORD$\\n!"));
    QVERIFY(file.contains("F2=a$0X0D$b!"));
    MacroTable again;
    LoadMacros(again);
    // F8 comes back in its escaped form, not with real line feeds.
    QCOMPARE(again.value("F8"), QByteArray("@FIN\\n\\n$USERID$/$PASSWORD$\\n"));
    QCOMPARE(ExpandMacro(again.value("F2"), {}), QByteArray("a\rb"));
    // The twelve defaults plus F2.
    QCOMPARE(again.size(), 13);
}

// Every slot 0 to 29 is now written, with an entry or with "%%", so no empty slot can bring
// CTRL+1's default back after a restart.
void TestMacros::deletedDefaultStaysDeleted()
{
    MacroTable table;
    LoadMacros(table);
    table.remove("CTRL+1");
    QVERIFY(SaveMacros(table));
    // 11 entries: slots 11 to 29 are empty slots.
    for (int i = 0; i < 11; ++i)
        QVERIFY2(storedSlot(i).endsWith('!'), storedSlot(i).constData());
    for (int i = 11; i < 30; ++i)
        QCOMPARE(storedSlot(i), QByteArray("%%"));
    QCOMPARE(storedSlot(30), QByteArray("<none>"));

    MacroTable restarted;
    LoadMacros(restarted);
    QVERIFY(!restarted.contains("CTRL+1"));
    MacroTable expected = defaults();
    expected.remove("CTRL+1");
    expected["F8"] = "@FIN\\n\\n$USERID$/$PASSWORD$\\n";
    QCOMPARE(restarted, expected);
    // Eleven entries fit, so the user is not warned.
    QVERIFY(m_port.messages.isEmpty());
}

// Saving 32 entries warns once and still writes slots past 29, but loading reads only slots 0 to
// 29, so K130 and K131 are lost.
void TestMacros::moreThanThirtyEntries()
{
    MacroTable table;
    for (int i = 0; i < 32; ++i)
        table.insert("K" + QByteArray::number(100 + i), "T" + QByteArray::number(i));
    QVERIFY(SaveMacros(table));
    QCOMPARE(m_port.messages,
             QStringList{QStringLiteral("Sorry only 30 macros supported - later macros will not be saved")});
    QCOMPARE(storedSlot(31), QByteArray("K131=T31!")); // written, but never read back
    MacroTable again;
    LoadMacros(again);
    for (int i = 0; i < 30; ++i)
        QCOMPARE(again.value("K" + QByteArray::number(100 + i)), "T" + QByteArray::number(i));
    QVERIFY(!again.contains("K130"));
    QVERIFY(!again.contains("K131"));

    // Exactly thirty fit without a word.
    m_port.messages.clear();
    table.remove("K130");
    table.remove("K131");
    QVERIFY(SaveMacros(table));
    QVERIFY(m_port.messages.isEmpty());
}

// ---- expansion

void TestMacros::hexPairToChar_data()
{
    QTest::addColumn<QByteArray>("pair");
    QTest::addColumn<QByteArray>("result");
    QTest::newRow("41") << QByteArray("41") << QByteArray("A");
    QTest::newRow("lower case") << QByteArray("ff") << QByteArray("\xff");
    QTest::newRow("mixed") << QByteArray("0a") << QByteArray("\n");
    QTest::newRow("zero") << QByteArray("00") << QByteArray(1, '\0');
    QTest::newRow("bad second") << QByteArray("4G") << QByteArray("!errordig-4G!");
    QTest::newRow("bad first") << QByteArray("x1") << QByteArray("!errordig-x1!");
    QTest::newRow("short") << QByteArray("4") << QByteArray("!errorlen-4!");
    QTest::newRow("long") << QByteArray("123") << QByteArray("!errorlen-123!");
    QTest::newRow("empty") << QByteArray() << QByteArray("!errorlen-!");
}

void TestMacros::hexPairToChar()
{
    QFETCH(QByteArray, pair);
    QFETCH(QByteArray, result);
    QCOMPARE(HexPairToChar(pair), result);
}

// $0Xhh$ codes, with x in either case, become bytes until the first form that is not a code, which
// stops the scan and is left as it stands with everything after it; $USERID$ and $PASSWORD$
// replace only their first occurrence.
void TestMacros::expandMacro_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("startArg");
    QTest::addColumn<QByteArray>("result");
    const QByteArray logon = "USER1/SECRET";
    QTest::newRow("two codes") << QByteArray("$0X41$$0x42$") << logon << QByteArray("AB");
    QTest::newRow("lower case first") << QByteArray("$0x41$$0X42$") << logon << QByteArray("AB");
    QTest::newRow("bad digit") << QByteArray("$0X4G$") << logon << QByteArray("!errordig-4G!");
    QTest::newRow("no closing $") << QByteArray("$0X41") << logon << QByteArray("$0X41");
    QTest::newRow("code inside text") << QByteArray("A$0X2C$B") << logon << QByteArray("A,B");
    QTest::newRow("a bad form stops the scan") << QByteArray("$0X41 $0X42$") << logon << QByteArray("$0X41 $0X42$");
    QTest::newRow("stops at a later bad form")
            << QByteArray("$0X41$ $0X4$ $0X43$") << logon << QByteArray("A $0X4$ $0X43$");
    // "$0X24$" yields '$', and the scan goes on after it, so the remaining "0X41$" is not seen as
    // a code.
    QTest::newRow("inserted $ is not rescanned") << QByteArray("$0X24$0X41$") << logon << QByteArray("$0X41$");
    // The explicit length keeps the NUL byte in the expected value.
    QTest::newRow("zero byte") << QByteArray("a$0X00$b") << logon << QByteArray("a\0b", 3);
    QTest::newRow("user and password") << QByteArray("$USERID$/$PASSWORD$") << logon << QByteArray("USER1/SECRET");
    QTest::newRow("first occurrence only") << QByteArray("$USERID$ $USERID$ $PASSWORD$ $PASSWORD$") << logon
                                           << QByteArray("USER1 $USERID$ SECRET $PASSWORD$");
    // The start argument splits at its first '/': the user id is before it and the password is all
    // that follows, including a second '/'.
    QTest::newRow("new password kept with the password")
            << QByteArray("[$PASSWORD$]") << QByteArray("U/OLD/NEW") << QByteArray("[OLD/NEW]");
    // Without a '/', both the user id and the password are empty.
    QTest::newRow("no logon: both empty")
            << QByteArray("<$USERID$/$PASSWORD$>") << QByteArray("USER1") << QByteArray("</>");
}

void TestMacros::expandMacro()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, startArg);
    QFETCH(QByteArray, result);
    QCOMPARE(ExpandMacro(text, startArg), result);
}

// Each [name] is asked with its name as the prompt and replaced by the answer, and the scan
// continues after the inserted answer; unmatched brackets stay as text.
void TestMacros::parameters_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("answers"); // a null string cancels
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QByteArray>("result");
    QTest::newRow("two") << QByteArray("@ASG,A [File].,[Type]") << QStringList{"Q*F", "F"} << true
                         << QStringList{"File", "Type"} << QByteArray("@ASG,A Q*F.,F");
    QTest::newRow("answer holding brackets is not asked again")
            << QByteArray("[a] [b]") << QStringList{"[b]", "2"} << true << QStringList{"a", "b"} << QByteArray("[b] 2");
    QTest::newRow("empty name") << QByteArray("x[]y") << QStringList{"-"} << true << QStringList{""}
                                << QByteArray("x-y");
    QTest::newRow("no closing bracket") << QByteArray("a [b c") << QStringList{} << true << QStringList{}
                                        << QByteArray("a [b c");
    QTest::newRow("closing before opening")
            << QByteArray("a] [b") << QStringList{} << true << QStringList{} << QByteArray("a] [b");
    // Both parameters are asked before the cancel, and the result is empty, so the text is left
    // unfilled.
    QTest::newRow("cancel the second") << QByteArray("[a] [b]") << QStringList{"1", QString()} << false
                                       << QStringList{"a", "b"} << QByteArray("[a] [b]");
}

void TestMacros::parameters()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, answers);
    QFETCH(bool, ok);
    QFETCH(QStringList, asked);
    QFETCH(QByteArray, result);
    m_port.promptAnswers = answers;
    // QCoro::waitFor runs the coroutine until it finishes, answering prompts from m_port.
    const std::optional<QByteArray> filled = QCoro::waitFor(FillMacroParameters(text));
    QCOMPARE(filled.has_value(), ok);
    QCOMPARE(m_port.prompts, asked);
    // On cancel, value_or compares the untouched macro text.
    QCOMPARE(filled.value_or(text), result);
}

// ---- running against the host

void TestMacros::parameterAskedOnceThenLineAndTail()
{
    logOn();
    // A late reply shows whether the runner really waits for the prompt before typing the tail.
    m_host->lastSession()->script().replyDelayMs = 150; // the answer comes late: the tail must wait
    QByteArray receivedWhenAnswered;
    connect(m_host->lastSession(), &HostSession::lineReceived, this, [&](const QByteArray &line) {
        if (line.startsWith("@ADD"))
            receivedWhenAnswered = m_host->lastSession()->received();
    });
    const qsizetype before = m_host->received().size();
    m_port.promptAnswers = {"Q*F.ELT"};
    QVERIFY(QCoro::waitFor(RunMacro(*m_view, "@ADD [File]\\n@FIN")));
    QCOMPARE(m_port.prompts, QStringList{"File"});
    QVERIFY(m_host->waitForReceived("@FIN", 5000, -1, before));
    QCOMPARE(m_host->received().mid(before), QByteArray("@ADD Q*F.ELT\n@FIN"));
    QVERIFY(m_host->waitForStatement("@ADD Q*F.ELT"));
    // Only "@ADD" became a statement; the tail was typed without a line end.
    QCOMPARE(allStatements().size(), 1);
    // The host had only the line when it answered: the tail went after its prompt.
    QVERIFY(receivedWhenAnswered.endsWith("@ADD Q*F.ELT\n"));
    QTRY_VERIFY(currentLine().endsWith(">@FIN"));
}

// Text copied from the screen loses everything through the first '>' of each line, unless the '>'
// ends the text; each escaped or real line feed makes a statement.
void TestMacros::screenLinesDropTheirPrompt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArrayList>("statements");
    QTest::newRow("screen line typed") << QByteArray("12:00:00 >@FIN") << QByteArray("@FIN") << QByteArrayList{};
    QTest::newRow("screen line sent") << QByteArray("12:00:00 >@FIN\n") << QByteArray("@FIN\n")
                                      << QByteArrayList{"@FIN"};
    QTest::newRow("prompt of each line") << QByteArray("a >@ASG,T X.\\nb >@FREE X.\nc >@ED")
                                         << QByteArray("@ASG,T X.\n@FREE X.\n@ED")
                                         << QByteArrayList{"@ASG,T X.", "@FREE X."};
    QTest::newRow("only the first > goes")
            << QByteArray("x >@SYM A>B\\n") << QByteArray("@SYM A>B\n") << QByteArrayList{"@SYM A>B"};
    // Two line feeds give two statements, the second one empty.
    QTest::newRow("empty line") << QByteArray("@ED\\n\\n") << QByteArray("@ED\n\n") << QByteArrayList{"@ED", ""};
}

void TestMacros::screenLinesDropTheirPrompt()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArrayList, statements);
    logOn();
    const qsizetype before = m_host->received().size();
    const qsizetype statementsBefore = allStatements().size();
    QVERIFY(QCoro::waitFor(RunMacro(*m_view, text)));
    QVERIFY(m_host->waitForReceived(sent, 5000, -1, before));
    QCOMPARE(m_host->received().mid(before), sent);
    QCOMPARE(allStatements().mid(statementsBefore), statements);
    QVERIFY(m_port.prompts.isEmpty());
}

// The default's only '>' ends the text, so nothing is dropped, and with no line end it stays typed
// on the prompt line.
void TestMacros::ctrl8DefaultIsTypedWhole()
{
    logOn();
    MacroTable table;
    LoadMacros(table);
    const qsizetype before = m_host->received().size();
    QVERIFY(QCoro::waitFor(RunMacro(*m_view, table.value("CTRL+8"))));
    QVERIFY(m_host->waitForReceived("@MSG,W REPLY>", 5000, -1, before));
    QCOMPARE(m_host->received().mid(before), QByteArray("@MSG,W REPLY>"));
    QVERIFY(currentLine().endsWith(">@MSG,W REPLY>"));
}

// The lambda stands in for the parameter prompt and destroys the session before it answers; the
// runner must report failure and send nothing.
void TestMacros::sessionClosedWhileParameterIsAsked()
{
    logOn();
    const qsizetype before = m_host->received().size();
    // The session goes away while the parameter box is open; the answer comes anyway.
    Session *view = m_view.get();
    const bool ran = QCoro::waitFor(
            RunMacro(*view, "@ADD [File]\\nTAIL", [this](QByteArray) -> QCoro::Task<std::optional<QByteArray>> {
                m_view.reset();
                co_return QByteArray("Q*F.ELT");
            }));
    QVERIFY(!ran);
    QVERIFY(!m_view);
    // Waits long enough for any bytes to reach the host.
    QTest::qWait(100);
    QCOMPARE(m_host->received().mid(before), QByteArray());
}

// Cancelling the second parameter also drops the first line, whose parameter already had an
// answer, and leaves the screen as it was.
void TestMacros::cancelledParameterSendsNothing()
{
    logOn();
    const qsizetype before = m_host->received().size();
    const QByteArray shown = currentLine();
    m_port.promptAnswers = {"ONE", QString()};
    QVERIFY(!QCoro::waitFor(RunMacro(*m_view, "@ASG,A [A]\\n@COPY [B] x\\n")));
    QCOMPARE(m_port.prompts, (QStringList{"A", "B"}));
    QCOMPARE(currentLine(), shown);
    // The next thing the host gets is what is typed next, nothing before it.
    QVERIFY(QCoro::waitFor(RunMacro(*m_view, "Z")));
    QVERIFY(m_host->waitForReceived("Z", 5000, -1, before));
    QCOMPARE(m_host->received().mid(before), QByteArray("Z"));
}

// With local echo off, the typed tail is not shown on the screen.
void TestMacros::localEchoOfTheTail()
{
    logOn();
    SessionTestAccess::options(*m_view).m_localEcho = 0;
    const qsizetype before = m_host->received().size();
    QVERIFY(QCoro::waitFor(RunMacro(*m_view, "@START X")));
    QVERIFY(m_host->waitForReceived("@START X", 5000, -1, before));
    QVERIFY(!currentLine().contains("@START"));
    // Complete lines are shown whatever the option says.
    QVERIFY(QCoro::waitFor(RunMacro(*m_view, "\n@ED")));
    QVERIFY(m_host->waitForReceived("@ED", 5000, -1, before));
    QVERIFY(!currentLine().contains("@ED"));
}

// A real line feed and the written "\n" must send the same bytes to the host.
void TestMacros::escapedAndRealLineFeedsSendTheSame()
{
    logOn();
    qsizetype before = m_host->received().size();
    QVERIFY(QCoro::waitFor(RunMacro(*m_view, "@ASG,T A.\n@FREE A.\n@ED")));
    QVERIFY(m_host->waitForReceived("@ED", 5000, -1, before));
    const QByteArray real = m_host->received().mid(before);
    // The carriage return completes the typed "@ED", so the host runs it and prompts again before
    // the second run.
    m_view->TypeText("\r");
    QVERIFY(m_host->waitForStatement("@ED"));
    QTRY_VERIFY(currentLine().endsWith('>'));
    before = m_host->received().size();
    QVERIFY(QCoro::waitFor(RunMacro(*m_view, "@ASG,T A.\\n@FREE A.\\n@ED")));
    QVERIFY(m_host->waitForReceived("@ED", 5000, -1, before));
    QCOMPARE(m_host->received().mid(before), real);
    QCOMPARE(real, QByteArray("@ASG,T A.\n@FREE A.\n@ED"));
}

void TestMacros::keyRunsTheRunner()
{
    logOn();
    // The key text from the application's table is run like any macro, so the [F] parameter is
    // asked.
    m_app->m_macros.insert("CTRL+B", "@ASG,A [F]\\n");
    m_port.promptAnswers = {"X."};
    const qsizetype before = m_host->received().size();
    // Ctrl+B carries the control character 0x02 as its text.
    SessionTestAccess::keyboard(*m_view).keyPress(Qt::Key_B, Qt::ControlModifier, "\x02");
    QVERIFY(m_host->waitForReceived("@ASG,A X.\n", 5000, -1, before));
    QCOMPARE(m_host->received().mid(before), QByteArray("@ASG,A X.\n"));
    QCOMPARE(m_port.prompts, QStringList{"F"});
}

// SendLiteral drops the screen prompt like the runner but expands nothing: user id, password, hex
// codes, parameters and the written "\n" are sent as written, and only real line feeds end lines.
void TestMacros::literalSendExpandsNothing_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArrayList>("statements");
    // Only "RESEND>" goes, so the blank after it is sent.
    QTest::newRow("password and user id codes") << QByteArray("RESEND> @@CONS ACK $USERID$ PW=$PASSWORD$")
                                                << QByteArray(" @@CONS ACK $USERID$ PW=$PASSWORD$") << QByteArrayList{};
    QTest::newRow("hex code and parameter") << QByteArray("x >@ADD $0X41$ $0x42$ [File]")
                                            << QByteArray("@ADD $0X41$ $0x42$ [File]") << QByteArrayList{};
    QTest::newRow("written line break is text")
            << QByteArray("@SYM A\\nB") << QByteArray("@SYM A\\nB") << QByteArrayList{};
    QTest::newRow("prompt as the last character") << QByteArray("READY>") << QByteArray("READY>") << QByteArrayList{};
    QTest::newRow("line feed ends a line") << QByteArray("a >@ED $PASSWORD$\nb >@FIN")
                                           << QByteArray("@ED $PASSWORD$\n@FIN") << QByteArrayList{"@ED $PASSWORD$"};
}

void TestMacros::literalSendExpandsNothing()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArrayList, statements);
    logOn();
    // Screen lines from here on are checked for the password.
    const int firstNew = m_view->lastLine();
    const qsizetype before = m_host->received().size();
    const qsizetype statementsBefore = allStatements().size();
    QVERIFY(QCoro::waitFor(SendLiteral(*m_view, text)));
    QVERIFY(m_host->waitForReceived(sent, 5000, -1, before));
    // A short pause lets any extra bytes arrive, so the exact comparison would see them.
    QTest::qWait(50);
    QCOMPARE(m_host->received().mid(before), sent);
    QCOMPARE(allStatements().mid(statementsBefore), statements);
    QVERIFY(m_port.prompts.isEmpty());
    // Shown as sent: the stored password appears nowhere.
    for (int i = firstNew; i <= m_view->lastLine(); ++i)
        QVERIFY(!m_view->lines().at(i).contains("SECRET"));
    // With no line feed, lastIndexOf gives -1 and the whole sent text is the tail that must end
    // the screen line.
    QVERIFY(currentLine().endsWith(sent.mid(sent.lastIndexOf('\n') + 1)));
}

QTEST_GUILESS_MAIN(TestMacros)
#include "test_macros.moc"
