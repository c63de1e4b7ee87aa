// The keys the session window handles itself (copy, paste, scrolling, going live,
// zoom) and which keys stay with the session's keyboard; a macro bound to a zoom
// key's name keeps that key.
#include "input/Keyboard.h"
#include "input/TerminalKeys.h"

#include <QtTest>

using namespace tolvek;
using Action = TerminalKeys::Action;

// Checks TerminalKeys::actionFor, which maps a Qt key code and modifier set either to the window
// action it claims or to None when the key belongs to the session's keyboard. The table test
// covers each claimed chord plus near misses with a modifier added or missing. The macro tests
// pass a MacroTable keyed by Keyboard::ctrlKeyName, so a binding can take back a zoom chord while
// copy, paste and going live stay claimed. Registering Action as a metatype lets it serve as a
// QTest data column.
Q_DECLARE_METATYPE(Action)

class TestTerminalKeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void actionFor_data();
    void actionFor();
    void macroKeepsItsZoomKey_data();
    void macroKeepsItsZoomKey();
    void macroOnOtherKeysKeepsCopyAndPaste();
};

void TestTerminalKeys::actionFor_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<Action>("action");
    // Modifiers are kept as plain ints so each row can OR them together and store them in an int
    // column; actionFor turns them back into Qt::KeyboardModifiers.
    const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier, pad = Qt::KeypadModifier;
    QTest::newRow("Ctrl+Shift+C") << int(Qt::Key_C) << (ctrl | shift) << Action::Copy;
    QTest::newRow("Ctrl+Insert") << int(Qt::Key_Insert) << ctrl << Action::Copy;
    // The keypad flag does not change the result for Insert, or for plus and minus with Ctrl, yet
    // keypad minus without Ctrl stays None.
    QTest::newRow("Ctrl+Insert keypad") << int(Qt::Key_Insert) << (ctrl | pad) << Action::Copy;
    QTest::newRow("Ctrl+Shift+V") << int(Qt::Key_V) << (ctrl | shift) << Action::Paste;
    QTest::newRow("Shift+Insert") << int(Qt::Key_Insert) << shift << Action::Paste;
    QTest::newRow("Shift+PgUp") << int(Qt::Key_PageUp) << shift << Action::PageBack;
    QTest::newRow("Shift+PgDn") << int(Qt::Key_PageDown) << shift << Action::PageForward;
    QTest::newRow("Ctrl+End") << int(Qt::Key_End) << ctrl << Action::Live;
    // Plus is given with Shift as well as Ctrl and still maps to ZoomIn, while Shift alone with
    // plus, in the "plus" row, yields None.
    QTest::newRow("Ctrl+plus") << int(Qt::Key_Plus) << (ctrl | shift) << Action::ZoomIn;
    QTest::newRow("Ctrl+equal") << int(Qt::Key_Equal) << ctrl << Action::ZoomIn;
    QTest::newRow("Ctrl+keypad plus") << int(Qt::Key_Plus) << (ctrl | pad) << Action::ZoomIn;
    QTest::newRow("Ctrl+minus") << int(Qt::Key_Minus) << ctrl << Action::ZoomOut;
    QTest::newRow("Ctrl+keypad minus") << int(Qt::Key_Minus) << (ctrl | pad) << Action::ZoomOut;
    QTest::newRow("Ctrl+0") << int(Qt::Key_0) << ctrl << Action::ZoomReset;
    // Keys that stay with the host path.
    QTest::newRow("Ctrl+C") << int(Qt::Key_C) << ctrl << Action::None;
    QTest::newRow("Ctrl+V") << int(Qt::Key_V) << ctrl << Action::None;
    QTest::newRow("Shift+C") << int(Qt::Key_C) << shift << Action::None;
    // An extra modifier breaks the match: Alt added to Ctrl+Shift+C, or Shift added to
    // Ctrl+Insert, leaves the key to the session.
    QTest::newRow("Ctrl+Alt+Shift+C") << int(Qt::Key_C) << (ctrl | shift | alt) << Action::None;
    QTest::newRow("Insert") << int(Qt::Key_Insert) << 0 << Action::None;
    QTest::newRow("Ctrl+Shift+Insert") << int(Qt::Key_Insert) << (ctrl | shift) << Action::None;
    QTest::newRow("PgUp") << int(Qt::Key_PageUp) << 0 << Action::None;
    QTest::newRow("Ctrl+PgUp") << int(Qt::Key_PageUp) << ctrl << Action::None;
    QTest::newRow("End") << int(Qt::Key_End) << 0 << Action::None;
    QTest::newRow("Shift+End") << int(Qt::Key_End) << shift << Action::None;
    QTest::newRow("plus") << int(Qt::Key_Plus) << shift << Action::None;
    QTest::newRow("keypad minus") << int(Qt::Key_Minus) << pad << Action::None;
    QTest::newRow("Ctrl+Alt+0") << int(Qt::Key_0) << (ctrl | alt) << Action::None;
    // Only the 0 key resets zoom; Ctrl with another digit is not claimed.
    QTest::newRow("Ctrl+1") << int(Qt::Key_1) << ctrl << Action::None;
    QTest::newRow("0") << int(Qt::Key_0) << 0 << Action::None;
}

void TestTerminalKeys::actionFor()
{
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(Action, action);
    // Uses the overload without a macro table.
    QCOMPARE(TerminalKeys::actionFor(key, Qt::KeyboardModifiers(mods)), action);
}

void TestTerminalKeys::macroKeepsItsZoomKey_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<Action>("unbound");
    const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, pad = Qt::KeypadModifier;
    QTest::newRow("Ctrl+0") << int(Qt::Key_0) << ctrl << Action::ZoomReset;
    QTest::newRow("Ctrl+minus") << int(Qt::Key_Minus) << ctrl << Action::ZoomOut;
    QTest::newRow("Ctrl+equal") << int(Qt::Key_Equal) << ctrl << Action::ZoomIn;
    QTest::newRow("Ctrl+plus") << int(Qt::Key_Plus) << (ctrl | shift) << Action::ZoomIn;
    QTest::newRow("Ctrl+keypad plus") << int(Qt::Key_Plus) << (ctrl | pad) << Action::ZoomIn;
}

void TestTerminalKeys::macroKeepsItsZoomKey()
{
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(Action, unbound);
    const auto m = Qt::KeyboardModifiers(mods);
    // The macro table is keyed by the name ctrlKeyName builds for the chord; an empty name would
    // make the binding below meaningless, hence the check.
    const QByteArray name = Keyboard::ctrlKeyName(key, m);
    QVERIFY(!name.isEmpty());
    MacroTable macros;
    // A macro on an unrelated name must leave the zoom action in place, so the first comparison
    // shows that a non-empty table by itself changes nothing.
    macros.insert("F1", "@FIN");
    QCOMPARE(TerminalKeys::actionFor(key, m, macros), unbound);
    // Once the chord's own name is bound, actionFor returns None and the key stays with the
    // session's keyboard.
    macros.insert(name, "@ASG,T X.");
    QCOMPARE(TerminalKeys::actionFor(key, m, macros), Action::None);
}

void TestTerminalKeys::macroOnOtherKeysKeepsCopyAndPaste()
{
    // Copy and paste keys are the window's even where a macro names their key.
    MacroTable macros;
    // Bindings exist under the names of both copy chords, yet actionFor still returns Copy for
    // each; Ctrl+End, which has no binding here, still maps to Live.
    macros.insert(Keyboard::ctrlKeyName(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier), "X");
    macros.insert(Keyboard::ctrlKeyName(Qt::Key_Insert, Qt::ControlModifier), "Y");
    QCOMPARE(TerminalKeys::actionFor(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, macros), Action::Copy);
    QCOMPARE(TerminalKeys::actionFor(Qt::Key_Insert, Qt::ControlModifier, macros), Action::Copy);
    QCOMPARE(TerminalKeys::actionFor(Qt::Key_End, Qt::ControlModifier, macros), Action::Live);
}

QTEST_GUILESS_MAIN(TestTerminalKeys)
#include "test_terminalkeys.moc"
