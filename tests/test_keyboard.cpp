// The session keyboard against a real loopback peer: what each key sends to the
// host, what it shows, how it moves the selection, recalls commands and runs macros.
#include "TestSupport.h"
#include "app/Application.h"
#include "input/Keyboard.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

using namespace tolvek;

namespace {
// Records the macros a keyboard runs; everything else reaches the session.
using test::MacroRecorder;
} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void typedCharacterIsSentAndEchoed_data();
    void typedCharacterIsSentAndEchoed();
    void macroKeysRunTheirMacro_data();
    void macroKeysRunTheirMacro();
    void withoutMacrosNothingIsSwallowed();
    void swallowLastsOneCharacter();
    void keyNames_data();
    void keyNames();
    void homeMovesTheLineRightOfTheCursor();
    void leftRightEndDeleteInsert();
    void endStopsWhenNothingIsShown();
    void selectionKeys();
    void selectionUpStopsAtLineTwo();
    void shiftExtendsTheSelection();
    void commandRecallRetypesTheLine();
    void withoutTimeStampsRecallResendAndHome();
    void sessionClosedWhileMacroWaits();
    void keyTypedWhileMacroWaitsKeepsItsSwallow();
    void conmonSwapsUpAndCtrlUp();
    void inputLineTakesTypingAndEditingKeys();
    void interruptOutput_data();
    void interruptOutput();

private:
    QByteArray received(int waitMs = 200);
    QByteArray currentLine() const { return m_view->lines().at(m_view->lastLine()); }
    void setCurrentLine(const QByteArray &text);
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QByteArray &text = {})
    {
        SessionTestAccess::keyboard(*m_view).keyPress(key, mods, text);
    }

    std::unique_ptr<test::TempSettings> m_settings;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<Session> m_view;
    QTcpServer m_server;
    QTcpSocket *m_peer = nullptr;
    QList<int> m_scrolledTo;
    RecordingUserPort m_port;
};

void TestKeyboard::init()
{
    m_settings = std::make_unique<test::TempSettings>();
    UserPort::install(&m_port);
    m_app = std::make_unique<Application>();
    m_view = std::make_unique<Session>(*m_app);
    SessionTestAccess::options(*m_view).m_filterOn = 0;
    SessionTestAccess::options(*m_view).m_interval2 = 1;
    m_view->OnInitialUpdate();
    m_scrolledTo.clear();
    connect(m_view.get(), &Session::scrollRequested, this, [this](int line) { m_scrolledTo.append(line); });
    QVERIFY(m_server.listen(QHostAddress::LocalHost));
    m_app->m_nextHost = "127.0.0.1:" + QByteArray::number(m_server.serverPort());
    SessionTestAccess::conn(*m_view).ConnectToHost();
    QVERIFY(m_server.waitForNewConnection(5000));
    m_peer = m_server.nextPendingConnection();
    QTRY_VERIFY(SessionTestAccess::conn(*m_view).isConnected());
}

void TestKeyboard::cleanup()
{
    m_view.reset();
    delete m_peer;
    m_peer = nullptr;
    m_server.close();
    m_app.reset();
    UserPort::install(nullptr);
    m_settings.reset();
}

QByteArray TestKeyboard::received(int waitMs)
{
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < waitMs) {
        QCoreApplication::processEvents();
        if (m_peer->bytesAvailable() || m_peer->waitForReadyRead(20))
            out += m_peer->readAll();
    }
    return out;
}

void TestKeyboard::setCurrentLine(const QByteArray &text)
{
    m_view->lines().last() = text;
    SessionTestAccess::output(*m_view).m_curCol = int(text.size());
}

void TestKeyboard::typedCharacterIsSentAndEchoed_data()
{
    QTest::addColumn<int>("localEcho");
    QTest::newRow("echo on") << 1;
    QTest::newRow("echo off") << 0;
}

void TestKeyboard::typedCharacterIsSentAndEchoed()
{
    QFETCH(int, localEcho);
    SessionTestAccess::options(*m_view).m_localEcho = localEcho;
    setCurrentLine(" >");
    press(Qt::Key_A, Qt::NoModifier, "a");
    QCOMPARE(received(), QByteArray("a"));
    QCOMPARE(currentLine(), localEcho ? QByteArray(" >a") : QByteArray(" >"));
}

void TestKeyboard::macroKeysRunTheirMacro_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("CTRL+B") << QByteArray("CTRL+B") << int(Qt::Key_B) << int(Qt::ControlModifier) << QByteArray("\x02");
    QTest::newRow("F8") << QByteArray("F8") << int(Qt::Key_F8) << 0 << QByteArray();
    QTest::newRow("F12 with shift") << QByteArray("F12") << int(Qt::Key_F12) << int(Qt::ShiftModifier) << QByteArray();
    QTest::newRow("CTRL+1") << QByteArray("CTRL+1") << int(Qt::Key_1) << int(Qt::ControlModifier) << QByteArray("1");
    QTest::newRow("Ctrl+F1 is CTRL+P") << QByteArray("CTRL+P") << int(Qt::Key_F1) << int(Qt::ControlModifier)
                                       << QByteArray();
    QTest::newRow("CTRL+@") << QByteArray("CTRL+@") << int(Qt::Key_QuoteLeft) << int(Qt::ControlModifier)
                            << QByteArray("`");
    QTest::newRow("WINDOW+X") << QByteArray("WINDOW+X") << int(Qt::Key_X) << int(Qt::AltModifier) << QByteArray("x");
    QTest::newRow("Ctrl+Home") << QByteArray("CTRL+$") << int(Qt::Key_Home) << int(Qt::ControlModifier) << QByteArray();
}

void TestKeyboard::macroKeysRunTheirMacro()
{
    QFETCH(QByteArray, name);
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(QByteArray, text);
    m_app->m_macros.insert(name, "@FIN");
    m_app->m_macros.insert("F9", "not this one");
    setCurrentLine(" >");
    // Home would move text: keep the line short so the key does only its macro.
    press(key, Qt::KeyboardModifiers(mods), text);
    // The macro is typed (default runner); the key's own character is not sent.
    QCOMPARE(received(), QByteArray("@FIN"));
    QCOMPARE(currentLine(), QByteArray(" >@FIN"));

    // A runner set by the macro work gets the text instead.
    QByteArrayList ran;
    MacroRecorder recorder(*m_view, ran);
    Keyboard keyboard(recorder, m_view->lines(), SessionTestAccess::output(*m_view),
                      SessionTestAccess::selection(*m_view), SessionTestAccess::options(*m_view), m_app->m_macros);
    setCurrentLine(" >");
    keyboard.keyPress(key, Qt::KeyboardModifiers(mods), text);
    QCOMPARE(ran, QByteArrayList{"@FIN"});
    QCOMPARE(received(100), QByteArray());
}

void TestKeyboard::withoutMacrosNothingIsSwallowed()
{
    press(Qt::Key_B, Qt::ControlModifier, "\x02");
    press(Qt::Key_F8);
    QCOMPARE(received(), QByteArray("\x02"));
}

void TestKeyboard::swallowLastsOneCharacter()
{
    m_app->m_macros.insert("F8", "X");
    QByteArrayList ran;
    MacroRecorder recorder(*m_view, ran);
    Keyboard keyboard(recorder, m_view->lines(), SessionTestAccess::output(*m_view),
                      SessionTestAccess::selection(*m_view), SessionTestAccess::options(*m_view), m_app->m_macros);
    keyboard.OnKeyDown(Qt::Key_F8, Qt::NoModifier);
    QVERIFY(keyboard.m_swallowChar);
    keyboard.OnChar('q'); // dropped
    keyboard.OnChar('r'); // sent
    keyboard.keyPress(Qt::Key_S, Qt::NoModifier, "s");
    QCOMPARE(ran, QByteArrayList{"X"});
    QCOMPARE(received(), QByteArray("rs"));
}

void TestKeyboard::keyNames_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<QByteArray>("ctrl");
    QTest::addColumn<QByteArray>("alt");
    QTest::newRow("plain letter") << int(Qt::Key_B) << 0 << QByteArray() << QByteArray();
    QTest::newRow("ctrl letter") << int(Qt::Key_B) << int(Qt::ControlModifier) << QByteArray("CTRL+B") << QByteArray();
    QTest::newRow("ctrl shift letter") << int(Qt::Key_B) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                       << QByteArray("CTRL+B") << QByteArray();
    QTest::newRow("ctrl digit") << int(Qt::Key_7) << int(Qt::ControlModifier) << QByteArray("CTRL+7") << QByteArray();
    QTest::newRow("ctrl F1") << int(Qt::Key_F1) << int(Qt::ControlModifier) << QByteArray("CTRL+P") << QByteArray();
    QTest::newRow("ctrl F12") << int(Qt::Key_F12) << int(Qt::ControlModifier) << QByteArray("CTRL+{") << QByteArray();
    QTest::newRow("ctrl backquote") << int(Qt::Key_QuoteLeft) << int(Qt::ControlModifier) << QByteArray("CTRL+@")
                                    << QByteArray();
    QTest::newRow("ctrl keypad 1") << int(Qt::Key_1) << int(Qt::ControlModifier | Qt::KeypadModifier)
                                   << QByteArray("CTRL+A") << QByteArray();
    QTest::newRow("ctrl alone") << int(Qt::Key_Control) << int(Qt::ControlModifier) << QByteArray() << QByteArray();
    QTest::newRow("alt letter") << int(Qt::Key_Q) << int(Qt::AltModifier) << QByteArray() << QByteArray("WINDOW+Q");
    QTest::newRow("ctrl alt letter") << int(Qt::Key_Q) << int(Qt::AltModifier | Qt::ControlModifier)
                                     << QByteArray("CTRL+Q") << QByteArray("WINDOW+Q");
    QTest::newRow("unknown key") << int(Qt::Key_MediaPlay) << int(Qt::ControlModifier) << QByteArray() << QByteArray();
}

void TestKeyboard::keyNames()
{
    QFETCH(int, key);
    QFETCH(int, mods);
    QTEST(Keyboard::ctrlKeyName(key, Qt::KeyboardModifiers(mods)), "ctrl");
    QTEST(Keyboard::altKeyName(key, Qt::KeyboardModifiers(mods)), "alt");
}

void TestKeyboard::homeMovesTheLineRightOfTheCursor()
{
    const QByteArray line = "~12:00:00 >@ADD ABCDEFGHI"; // 25 characters
    QCOMPARE(line.size(), 25);
    setCurrentLine(line);
    press(Qt::Key_Home);
    QCOMPARE(received(), QByteArray(14, '\b'));
    QCOMPARE(SessionTestAccess::output(*m_view).m_afterCursor, line.mid(11));
    QCOMPARE(currentLine().size(), 11);
    QVERIFY(currentLine().endsWith(" >"));
    // At 11 characters Home does nothing more.
    press(Qt::Key_Home);
    QCOMPARE(received(100), QByteArray());
}

void TestKeyboard::leftRightEndDeleteInsert()
{
    setCurrentLine(" >AB");
    press(Qt::Key_Left);
    QCOMPARE(received(), QByteArray("\b"));
    QCOMPARE(SessionTestAccess::output(*m_view).m_afterCursor, QByteArray("B"));
    QCOMPARE(currentLine(), QByteArray(" >A"));
    // Right re-types the character right of the cursor (overwrite: the echo consumes it).
    press(Qt::Key_Right);
    QCOMPARE(received(), QByteArray("B"));
    QCOMPARE(SessionTestAccess::output(*m_view).m_afterCursor, QByteArray());
    // At the end of the line Right sends a blank.
    press(Qt::Key_Right);
    QCOMPARE(received(), QByteArray(" "));
    // End types everything right of the cursor.
    press(Qt::Key_Left);
    press(Qt::Key_Left);
    QCOMPARE(received(), QByteArray("\b\b"));
    QCOMPARE(SessionTestAccess::output(*m_view).m_afterCursor, QByteArray("B "));
    press(Qt::Key_End);
    QCOMPARE(received(), QByteArray("B "));
    QCOMPARE(SessionTestAccess::output(*m_view).m_afterCursor, QByteArray());
    QCOMPARE(currentLine(), QByteArray(" >AB "));
    // Delete drops the first character right of the cursor and sends nothing.
    SessionTestAccess::output(*m_view).m_afterCursor = "XYZ";
    press(Qt::Key_Delete, Qt::NoModifier, "\x7f");
    QCOMPARE(SessionTestAccess::output(*m_view).m_afterCursor, QByteArray("YZ"));
    // Insert mode: Right takes the character out of the text right of the cursor itself.
    press(Qt::Key_Insert);
    QVERIFY(SessionTestAccess::output(*m_view).m_insertMode);
    press(Qt::Key_Right);
    QCOMPARE(SessionTestAccess::output(*m_view).m_afterCursor, QByteArray("Z"));
    QCOMPARE(received(), QByteArray("Y"));
    press(Qt::Key_Insert);
    QVERIFY(!SessionTestAccess::output(*m_view).m_insertMode);
    // Left at the start of an empty line still sends a backspace.
    setCurrentLine("");
    SessionTestAccess::output(*m_view).m_afterCursor.clear();
    press(Qt::Key_Left);
    QCOMPARE(received(), QByteArray("\b"));
    QCOMPARE(SessionTestAccess::output(*m_view).m_afterCursor, QByteArray());
}

void TestKeyboard::endStopsWhenNothingIsShown()
{
    SessionTestAccess::quit(*m_view) = true; // the screen takes nothing now
    SessionTestAccess::output(*m_view).m_afterCursor = "ABC";
    press(Qt::Key_End);
    QCOMPARE(SessionTestAccess::output(*m_view).m_afterCursor, QByteArray());
    QCOMPARE(received(), QByteArray("ABC"));
}

void TestKeyboard::selectionKeys()
{
    const int last = m_view->lastLine();
    // Down with no selection selects the current line; again clears it.
    press(Qt::Key_Down);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, last);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selEnd, last);
    QVERIFY(SessionTestAccess::userScrolled(*m_view));
    QCOMPARE(m_scrolledTo, QList<int>{last - 5});
    press(Qt::Key_Down);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, -1);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selEnd, -1);
    // Up starts at the current line and moves one up; Page Up ten more.
    press(Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, last - 1);
    press(Qt::Key_PageUp);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, last - 11);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selEnd, last - 11);
    QCOMPARE(m_scrolledTo.last(), last - 16);
    press(Qt::Key_PageDown);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, last - 1);
    press(Qt::Key_PageDown);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, last);
    // Typing a character clears the selection and is sent.
    press(Qt::Key_A, Qt::NoModifier, "a");
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, -1);
    QCOMPARE(received(), QByteArray("a"));
}

void TestKeyboard::selectionUpStopsAtLineTwo()
{
    for (int i = 0; i < 5; ++i)
        press(Qt::Key_PageUp);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, 2);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selEnd, 2);
    QCOMPARE(m_scrolledTo.last(), -3);
}

void TestKeyboard::shiftExtendsTheSelection()
{
    const int last = m_view->lastLine();
    press(Qt::Key_PageUp);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, last - 10);
    press(Qt::Key_Down, Qt::ShiftModifier);
    press(Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, last - 10);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selEnd, last - 8);
    press(Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, last - 11);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selEnd, last - 8);
    press(Qt::Key_Down);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, last - 7);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selEnd, last - 7);
}

void TestKeyboard::withoutTimeStampsRecallResendAndHome()
{
    SessionTestAccess::options(*m_view).m_localEcho = 0;
    SessionTestAccess::options(*m_view).m_timeStamp = 0;
    m_view->ShowText("START\r\n");
    m_view->ShowText(">@ADD FIRST\r\n");
    m_view->ShowText("OUTPUT 1\r\n");
    const int first = m_view->lastLine() - 2;
    QCOMPARE(m_view->lines().at(first), QByteArray(" >@ADD FIRST"));
    // Recall finds the command line by its prompt right after the marker.
    press(Qt::Key_Up);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, first);
    // Enter re-types it without marker and prompt.
    press(Qt::Key_Return, Qt::NoModifier, "\r");
    QCOMPARE(received(), QByteArray("@ADD FIRST"));
    // Home moves everything after the prompt right of the cursor.
    setCurrentLine(" >@ADD X");
    press(Qt::Key_Home);
    QCOMPARE(received(), QByteArray(6, '\b'));
    QCOMPARE(SessionTestAccess::output(*m_view).m_afterCursor, QByteArray("@ADD X"));
}

void TestKeyboard::sessionClosedWhileMacroWaits()
{
    // A macro key whose first line waits for the prompt; the session closes meanwhile
    // (by the user, or by the host's time-out warning).
    m_app->m_macros.insert("F5", "@ADD X\\nMORE");
    QTimer::singleShot(50, this, [this] { m_view.reset(); });
    press(Qt::Key_F5, Qt::NoModifier, QByteArray());
    // The key press returned without touching the freed session (the sanitizer run
    // would report it), and nothing after the waiting line was sent. The macro waits
    // from the event loop: the close comes after the key press has returned.
    QTRY_VERIFY(!m_view);
    QCOMPARE(received(), QByteArray("@ADD X\n"));
}

void TestKeyboard::keyTypedWhileMacroWaitsKeepsItsSwallow()
{
    m_app->m_macros.insert("CTRL+K", "@ADD Y\\n");
    QTimer::singleShot(50, this, [this] {
        press(Qt::Key_A, Qt::NoModifier, "a"); // typed while the macro waits
        m_peer->write(">");                    // then the prompt comes
    });
    press(Qt::Key_K, Qt::ControlModifier, "\x0b");
    // The macro line and the typed "a"; never the macro key's own control character.
    const QByteArray got = received();
    QVERIFY2(!got.contains('\x0b'), got.toHex().constData());
    QVERIFY(got.contains("@ADD Y\n"));
    QVERIFY(got.contains('a'));
}

void TestKeyboard::commandRecallRetypesTheLine()
{
    SessionTestAccess::options(*m_view).m_localEcho = 0;
    m_view->ShowText("START\r\n"); // the session's first line carries no time stamp
    m_view->ShowText(">@ADD FIRST\r\n");
    m_view->ShowText("OUTPUT 1\r\n");
    m_view->ShowText(">@ADD SECOND\r\n");
    m_view->ShowText("OUTPUT > 2\r\n"); // ">" outside columns 9 to 15
    m_view->ShowText(">");
    const int last = m_view->lastLine();
    const int second = last - 2;
    QVERIFY(m_view->lines().at(second).endsWith(">@ADD SECOND"));
    QCOMPARE(m_view->lines().at(second).indexOf(" >"), 9);

    press(Qt::Key_Up);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, second);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selEnd, second);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_searchLine, second);
    QCOMPARE(m_scrolledTo.last(), second - 4);

    // Carriage return types the command without time stamp, prompt or line end.
    press(Qt::Key_Return, Qt::NoModifier, "\r");
    QCOMPARE(received(), QByteArray("@ADD SECOND"));
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, -1);
    press(Qt::Key_Return, Qt::NoModifier, "\r");
    QCOMPARE(received(), QByteArray("\r"));

    // Up again steps further back from the line found last.
    press(Qt::Key_Up);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, second - 2);
    // Past the oldest it starts again at the newest (the open prompt line), without a message.
    press(Qt::Key_Up);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, last);
    QVERIFY(m_port.messages.isEmpty());
}

void TestKeyboard::conmonSwapsUpAndCtrlUp()
{
    m_view->ShowText("START\r\n");
    m_view->ShowText(">@ADD FIRST\r\n");
    m_view->ShowText("OUTPUT\r\n");
    const int prompt = m_view->lastLine() - 2;
    SessionTestAccess::automation(*m_view).m_conmon = true;
    // Typing goes to the host as it is typed (no input line of its own).
    SessionTestAccess::options(*m_view).m_separateInputLine = false;
    QVERIFY(!m_view->inputLineActive());
    press(Qt::Key_Up);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, m_view->lastLine() - 1);
    SessionTestAccess::selection(*m_view).m_selStart = SessionTestAccess::selection(*m_view).m_selEnd = -1;
    press(Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(SessionTestAccess::selection(*m_view).m_selStart, prompt);
}

void TestKeyboard::inputLineTakesTypingAndEditingKeys()
{
    m_view->ShowText("START\r\n");
    m_view->ShowText(">@ADD FIRST\r\n");
    m_view->ShowText("OUTPUT\r\n");
    const int prompt = m_view->lastLine() - 2;
    SessionTestAccess::automation(*m_view).m_conmon = true;
    QVERIFY(m_view->inputLineActive());
    const QByteArray screenBefore = test::screen(*m_view);

    for (char c : QByteArray("@FREE"))
        press(c, Qt::NoModifier, QByteArray(1, c));
    press(Qt::Key_Left);
    press(Qt::Key_Insert);
    press('X', Qt::NoModifier, "X");
    QCOMPARE(m_view->inputLine().text(), QByteArray("@FREX"));
    QVERIFY(!m_view->inputLine().insertMode());
    // The character mode's own state is left alone.
    QVERIFY(!SessionTestAccess::output(*m_view).m_insertMode);
    QVERIFY(SessionTestAccess::output(*m_view).m_afterCursor.isEmpty());
    // Up walks the line's history (empty so far), not the selection; PageUp still selects.
    press(Qt::Key_Up);
    QVERIFY(!m_view->selection().hasSelection());
    QCOMPARE(m_view->inputLine().text(), QByteArray("@FREX"));
    press(Qt::Key_PageUp);
    QVERIFY(m_view->selection().hasSelection());
    press(Qt::Key_Escape, Qt::NoModifier, "\x1b");
    QVERIFY(m_view->inputLine().text().isEmpty());
    QCOMPARE(received(), QByteArray());
    QCOMPARE(test::screen(*m_view), screenBefore);

    // Enter on the empty line picks the selected line, unsent; Ctrl+Up's hit fills it too.
    SessionTestAccess::selection(*m_view).m_selStart = SessionTestAccess::selection(*m_view).m_selEnd = prompt;
    press(Qt::Key_Return, Qt::NoModifier, "\r");
    QCOMPARE(m_view->inputLine().text(), QByteArray("@ADD FIRST"));
    QVERIFY(!m_view->selection().hasSelection());
    press(Qt::Key_Escape, Qt::NoModifier, "\x1b");
    press(Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(m_view->selection().m_selStart, prompt);
    QCOMPARE(m_view->inputLine().text(), QByteArray("@ADD FIRST"));
    QCOMPARE(received(), QByteArray());

    // Enter sends the line in one piece; Up then brings it back.
    press(Qt::Key_Return, Qt::NoModifier, "\r");
    QCOMPARE(received(), QByteArray("@ADD FIRST\r"));
    QVERIFY(m_view->inputLine().text().isEmpty());
    press(Qt::Key_Up);
    QCOMPARE(m_view->inputLine().text(), QByteArray("@ADD FIRST"));
    // Enter on an empty line without a selection sends a bare line end.
    press(Qt::Key_Escape, Qt::NoModifier, "\x1b");
    press(Qt::Key_Return, Qt::NoModifier, "\r");
    QCOMPARE(received(), QByteArray("\r"));
}

void TestKeyboard::interruptOutput_data()
{
    QTest::addColumn<int>("soe");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("default") << 62 << QByteArray(">");
    QTest::newRow("control byte") << 3 << QByteArray("\x03");
    QTest::newRow("high byte") << 255 << QByteArray("\xff");
}

void TestKeyboard::interruptOutput()
{
    QFETCH(int, soe);
    SessionTestAccess::options(*m_view).m_startOfEntry = soe;
    SessionTestAccess::options(*m_view).m_localEcho = 0;
    setCurrentLine(" ");
    m_view->OnInterruptOutput();
    QTEST(received(), "sent");
    QCOMPARE(currentLine(), QByteArray(" >"));
}

QTEST_GUILESS_MAIN(TestKeyboard)
#include "test_keyboard.moc"
