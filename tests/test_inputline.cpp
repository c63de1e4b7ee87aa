// The console input line on its own: editing keys, insert and overwrite, the history
// of statements sent (with the draft given back), Escape, and what it refuses to hold
// (line ends cut a paste, control bytes are dropped).
#include "input/InputLine.h"

#include <QtTest>

using namespace tolvek;
using Action = InputLine::Action;

namespace {

// Types `text` one key at a time, as the window hands printable keys on.
void type(InputLine &line, const QByteArray &text)
{
    for (char c : text)
        line.keyPress(Qt::Key_unknown, Qt::NoModifier, QByteArray(1, c));
}

Action press(InputLine &line, int key) { return line.keyPress(key, Qt::NoModifier, {}); }

} // namespace

class TestInputLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void editingKeys_data();
    void editingKeys();
    void overwriteReplacesAndExtends();
    void enterAsksToSendAndTakeRecords();
    void historyWalksAndGivesBackTheDraft();
    void historyDropsRepeatsAndKeepsFifty();
    void escapeClears();
    void insertCutsAtLineEndAndDropsControlBytes_data();
    void insertCutsAtLineEndAndDropsControlBytes();
    void controlKeysTypeNothing();
};

void TestInputLine::editingKeys_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QByteArray>("typedAfter");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("cursor");

    // Starting from "@ASG,T X." with the caret at the end.
    QTest::newRow("nothing") << QList<int>{} << QByteArray() << QByteArray("@ASG,T X.") << 9;
    QTest::newRow("left, type") << QList<int>{Qt::Key_Left} << QByteArray("Y") << QByteArray("@ASG,T XY.") << 9;
    QTest::newRow("home, type") << QList<int>{Qt::Key_Home} << QByteArray(">") << QByteArray(">@ASG,T X.") << 1;
    QTest::newRow("home, end, type") << QList<int>{Qt::Key_Home, Qt::Key_End} << QByteArray("Z")
                                     << QByteArray("@ASG,T X.Z") << 10;
    QTest::newRow("backspace twice") << QList<int>{Qt::Key_Backspace, Qt::Key_Backspace} << QByteArray()
                                     << QByteArray("@ASG,T ") << 7;
    QTest::newRow("home, delete") << QList<int>{Qt::Key_Home, Qt::Key_Delete} << QByteArray() << QByteArray("ASG,T X.")
                                  << 0;
    QTest::newRow("delete at the end") << QList<int>{Qt::Key_Delete} << QByteArray() << QByteArray("@ASG,T X.") << 9;
    QTest::newRow("right at the end") << QList<int>{Qt::Key_Right} << QByteArray() << QByteArray("@ASG,T X.") << 9;
    QTest::newRow("home, right, backspace") << QList<int>{Qt::Key_Home, Qt::Key_Right, Qt::Key_Backspace}
                                            << QByteArray() << QByteArray("ASG,T X.") << 0;
    QTest::newRow("home, left, backspace") << QList<int>{Qt::Key_Home, Qt::Key_Left, Qt::Key_Backspace} << QByteArray()
                                           << QByteArray("@ASG,T X.") << 0;
}

void TestInputLine::editingKeys()
{
    QFETCH(QList<int>, keys);
    QFETCH(QByteArray, typedAfter);
    QFETCH(QByteArray, text);
    QFETCH(int, cursor);

    InputLine line;
    type(line, "@ASG,T X.");
    for (int key : keys)
        press(line, key);
    type(line, typedAfter);
    QCOMPARE(line.text(), text);
    QCOMPARE(line.cursor(), cursor);
}

void TestInputLine::overwriteReplacesAndExtends()
{
    InputLine line;
    QVERIFY(line.insertMode());
    type(line, "@ASG,T X.");
    QCOMPARE(press(line, Qt::Key_Insert), Action::Edited);
    QVERIFY(!line.insertMode());
    for (int i = 0; i < 3; ++i)
        press(line, Qt::Key_Left);
    // Over " X." and on past the end.
    type(line, "-YZW");
    QCOMPARE(line.text(), QByteArray("@ASG,T-YZW"));
    QCOMPARE(line.cursor(), 10);
    // A paste in overwrite mode replaces as much as it brings.
    press(line, Qt::Key_Home);
    line.insert("#Q");
    QCOMPARE(line.text(), QByteArray("#QSG,T-YZW"));
    QCOMPARE(line.cursor(), 2);
    press(line, Qt::Key_Insert);
    QVERIFY(line.insertMode());
    type(line, "!");
    QCOMPARE(line.text(), QByteArray("#Q!SG,T-YZW"));
}

void TestInputLine::enterAsksToSendAndTakeRecords()
{
    InputLine line;
    type(line, "@ASG,T X.");
    press(line, Qt::Key_Left);
    // Enter sends the whole line wherever the caret is; the line itself does not change.
    QCOMPARE(line.keyPress(Qt::Key_Return, Qt::NoModifier, "\r"), Action::Submit);
    QCOMPARE(line.keyPress(Qt::Key_Enter, Qt::KeypadModifier, "\r"), Action::Submit);
    QCOMPARE(line.text(), QByteArray("@ASG,T X."));
    QCOMPARE(line.take(), QByteArray("@ASG,T X."));
    QVERIFY(line.text().isEmpty());
    QCOMPARE(line.cursor(), 0);
    QCOMPARE(line.history(), QList<QByteArray>{"@ASG,T X."});
    // An empty line is sent (a bare line end) but not recorded.
    QCOMPARE(line.take(), QByteArray());
    QCOMPARE(line.history().size(), 1);
}

void TestInputLine::historyWalksAndGivesBackTheDraft()
{
    InputLine line;
    for (const QByteArray s : {"@ONE", "@TWO", "@THREE"}) {
        type(line, s);
        line.take();
    }
    type(line, "@DRA");
    press(line, Qt::Key_Left); // the caret inside the draft
    QCOMPARE(press(line, Qt::Key_Up), Action::Edited);
    QCOMPARE(line.text(), QByteArray("@THREE"));
    QCOMPARE(line.cursor(), 6);
    press(line, Qt::Key_Up);
    QCOMPARE(line.text(), QByteArray("@TWO"));
    press(line, Qt::Key_Up);
    QCOMPARE(line.text(), QByteArray("@ONE"));
    // The oldest stays.
    QCOMPARE(press(line, Qt::Key_Up), Action::None);
    QCOMPARE(line.text(), QByteArray("@ONE"));
    press(line, Qt::Key_Down);
    QCOMPARE(line.text(), QByteArray("@TWO"));
    press(line, Qt::Key_Down);
    press(line, Qt::Key_Down);
    // Past the newest: the draft as it was typed.
    QCOMPARE(line.text(), QByteArray("@DRA"));
    QCOMPARE(line.cursor(), 4);
    QCOMPARE(press(line, Qt::Key_Down), Action::None);
    QCOMPARE(line.text(), QByteArray("@DRA"));

    // A recalled statement edited and sent becomes the newest.
    press(line, Qt::Key_Up);
    press(line, Qt::Key_Up);
    type(line, ",X");
    QCOMPARE(line.take(), QByteArray("@TWO,X"));
    press(line, Qt::Key_Up);
    QCOMPARE(line.text(), QByteArray("@TWO,X"));
    // Typing leaves the walk: Up starts again from the newest with this as the draft.
    type(line, "Y");
    press(line, Qt::Key_Up);
    QCOMPARE(line.text(), QByteArray("@TWO,X"));
    press(line, Qt::Key_Down);
    QCOMPARE(line.text(), QByteArray("@TWO,XY"));

    // Nothing sent yet: Up and Down do nothing.
    InputLine fresh;
    type(fresh, "@A");
    QCOMPARE(press(fresh, Qt::Key_Up), Action::None);
    QCOMPARE(press(fresh, Qt::Key_Down), Action::None);
    QCOMPARE(fresh.text(), QByteArray("@A"));
}

void TestInputLine::historyDropsRepeatsAndKeepsFifty()
{
    InputLine line;
    for (int i = 0; i < 60; ++i) {
        line.setText("@S" + QByteArray::number(i));
        line.take();
        line.setText("@S" + QByteArray::number(i)); // sent twice in a row: kept once
        line.take();
    }
    QCOMPARE(line.history().size(), 50);
    QCOMPARE(line.history().first(), QByteArray("@S10"));
    QCOMPARE(line.history().last(), QByteArray("@S59"));
    // A repeat that is not in a row is kept.
    line.setText("@S58");
    line.take();
    QCOMPARE(line.history().last(), QByteArray("@S58"));
    QCOMPARE(line.history().at(48), QByteArray("@S59"));
}

void TestInputLine::escapeClears()
{
    InputLine line;
    type(line, "@ASG,T X.");
    QCOMPARE(press(line, Qt::Key_Escape), Action::Edited);
    QVERIFY(line.text().isEmpty());
    QCOMPARE(line.cursor(), 0);
    QVERIFY(line.history().isEmpty());
    // Escape during a history walk leaves the walk: Down has nothing to go to.
    type(line, "@A");
    line.take();
    press(line, Qt::Key_Up);
    press(line, Qt::Key_Escape);
    QCOMPARE(press(line, Qt::Key_Down), Action::None);
    QVERIFY(line.text().isEmpty());
}

void TestInputLine::insertCutsAtLineEndAndDropsControlBytes_data()
{
    QTest::addColumn<QByteArray>("pasted");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("plain") << QByteArray("@ASG,T X.") << QByteArray("@ASG,T X.");
    QTest::newRow("CR LF then more") << QByteArray("@ASG,T X.\r\n@FIN") << QByteArray("@ASG,T X.");
    QTest::newRow("LF") << QByteArray("@ASG\n,T") << QByteArray("@ASG");
    QTest::newRow("CR") << QByteArray("@ASG\r,T") << QByteArray("@ASG");
    QTest::newRow("leading line end") << QByteArray("\n@ASG") << QByteArray();
    QTest::newRow("tab, bell, escape, DEL") << QByteArray("@A\tS\aG\x1b,\x7fT") << QByteArray("@ASG,T");
    QTest::newRow("interrupt") << QByteArray("\x03") << QByteArray();
    QTest::newRow("pound sign kept") << QByteArray("@X \xa3") << QByteArray("@X \xa3");
}

void TestInputLine::insertCutsAtLineEndAndDropsControlBytes()
{
    QFETCH(QByteArray, pasted);
    QFETCH(QByteArray, text);

    InputLine line;
    line.insert(pasted);
    QCOMPARE(line.text(), text);
    QCOMPARE(line.cursor(), int(text.size()));
    // The same through setText, which replaces.
    InputLine other;
    other.insert("old");
    other.setText(pasted);
    QCOMPARE(other.text(), text);
    // And in the middle of a line, at the caret.
    InputLine middle;
    middle.insert("<>");
    middle.keyPress(Qt::Key_Left, Qt::NoModifier, {});
    middle.insert(pasted);
    QCOMPARE(middle.text(), "<" + text + ">");
    QCOMPARE(middle.cursor(), int(text.size()) + 1);
}

void TestInputLine::controlKeysTypeNothing()
{
    InputLine line;
    type(line, "@A");
    QCOMPARE(line.keyPress(Qt::Key_C, Qt::ControlModifier, "\x03"), Action::None);
    QCOMPARE(line.keyPress(Qt::Key_Tab, Qt::NoModifier, "\t"), Action::None);
    QCOMPARE(line.keyPress(Qt::Key_Shift, Qt::ShiftModifier, {}), Action::None);
    QCOMPARE(line.text(), QByteArray("@A"));
    QCOMPARE(line.keyPress(Qt::Key_B, Qt::ShiftModifier, "B"), Action::Edited);
    QCOMPARE(line.text(), QByteArray("@AB"));
}

QTEST_GUILESS_MAIN(TestInputLine)
#include "test_inputline.moc"
