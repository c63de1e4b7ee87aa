// The Options dialog on real widgets, and the Options command's reload-show-save flow.
#include "OptionsDialog.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "platform/Profile.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace tolvek;

class TestOptionsDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rangeRefusalKeepsDialogOpen_data();
    void rangeRefusalKeepsDialogOpen();
    void tooltipsClickShowsRestartMessage();
    void commandSavesOnOkOnly();
    void sessionClosedWhileOptionsAreOpen();
    void rowsReadAsLaidOut();
    void tabFollowsTheScreen();
    void colourButtonsShowTheirColour();
    void fileLocationShowsTheCaptureFolder_data();
    void fileLocationShowsTheCaptureFolder();
    void alertsGroupHoldsTheAlertRows();
    void notifySwitchesFollowNotifications_data();
    void notifySwitchesFollowNotifications();
    void alertFieldsAreChecked_data();
    void alertFieldsAreChecked();
};

void TestOptionsDialog::rangeRefusalKeepsDialogOpen_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("31 refused") << "31" << false;
    QTest::newRow("not a number") << "x" << false;
    QTest::newRow("0 accepted") << "0" << true;
}

// Calls accept() directly, so the dialog's own checks decide, not a button. A refused value leaves
// the dialog shown, raises exactly one message and leaves the Options untouched.
void TestOptionsDialog::rangeRefusalKeepsDialogOpen()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    test::TempSettings settings;
    RecordingUserPort port;
    UserPort::install(&port);
    Options o;
    OptionsDialog dlg(o);
    dlg.show();
    // The edit whose accepted text lands in m_removeDays, as the accepted row shows.
    auto *days = qobject_cast<QLineEdit *>(dlg.control(1050));
    QVERIFY(days);
    days->setText(text);
    dlg.accept();
    QCOMPARE(dlg.result() == QDialog::Accepted, accepted);
    QCOMPARE(dlg.isVisible(), !accepted);
    if (accepted) {
        QVERIFY(port.messages.isEmpty());
        QCOMPARE(o.m_removeDays, 0);
    } else {
        QCOMPARE(port.messages.size(), 1);
        QCOMPARE(o.m_removeDays, 7); // nothing taken from a refused dialog
    }
    // Undoes the install before the local port goes out of scope.
    UserPort::install(nullptr);
}

void TestOptionsDialog::tooltipsClickShowsRestartMessage()
{
    test::TempSettings settings;
    RecordingUserPort port;
    UserPort::install(&port);
    Options o;
    OptionsDialog dlg(o);
    // The dialog is never shown; click() still toggles the box and runs its handler.
    auto *tips = qobject_cast<QCheckBox *>(dlg.control(1079));
    QVERIFY(tips);
    tips->click();
    QCOMPARE(port.messages, QStringList{"You need to close and re-open tolvek for this option to take effect"});
    // The box ends unchecked after the click, with the restart message as the only box raised.
    QVERIFY(!tips->isChecked());
    UserPort::install(nullptr);
}

void TestOptionsDialog::commandSavesOnOkOnly()
{
    test::TempSettings settings;
    Application app;
    Session v(app);
    // Another window saved a change meanwhile: the command shows it.
    Profile::writeString("TOLVEK.INI", "Options", "m_iSOE", "33");
    // The callback stands in for the dialog: it gets the Options shown and returns true for OK,
    // false for Cancel.
    v.OptionsCommand([](Options &o) {
        // QCOMPARE returns on failure, which would not compile inside a bool-returning lambda, so
        // it sits in an inner void lambda. Seeing 33 shows the command reloads the profile before
        // showing the options.
        [&] { QCOMPARE(o.m_startOfEntry, 33); }();
        o.m_filterOn = 0;
        return false; // Cancel
    });
    QCOMPARE(SessionTestAccess::options(v).m_filterOn, 0);
    // A default of "none" tells a missing key apart from any stored number: Cancel wrote nothing.
    QCOMPARE(Profile::getString("TOLVEK.INI", "Options", "m_BFilter", "none"), QByteArray("none"));
    // The application's line filters keep their value after a Cancel.
    QCOMPARE(app.m_lineFilters.m_filterOn, 1);

    v.OptionsCommand([](Options &o) {
        o.m_filterOn = 0;
        return true; // OK
    });
    // OK writes m_filterOn under the profile key m_BFilter, and the application's line filters
    // follow it.
    QCOMPARE(Profile::getInt("TOLVEK.INI", "Options", "m_BFilter", 1), 0);
    QCOMPARE(app.m_lineFilters.m_filterOn, 0);
}

void TestOptionsDialog::sessionClosedWhileOptionsAreOpen()
{
    test::TempSettings settings;
    Application app;
    auto v = std::make_unique<Session>(app);
    // The session closes (a time-out warning, say) while the dialog is open; OK still saves.
    v->OptionsCommand([&](Options &o) {
        // The session is destroyed inside its own command while the callback runs; the save after
        // OK must still happen.
        v.reset();
        o.m_startOfEntry = 44;
        return true;
    });
    QVERIFY(!v);
    QCOMPARE(Profile::getInt("TOLVEK.INI", "Options", "m_iSOE", 0), 44);
}

namespace {
// Maps each widget's origin into the dialog's coordinates, so widgets in different nested layouts
// compare directly.
QPoint topLeft(const QWidget *w, const QWidget *top) { return w->mapTo(top, QPoint(0, 0)); }
// The widgets sit on one row, left to right.
void verifyOneRow(const QWidget *top, const QList<const QWidget *> &widgets)
{
    // QRect::right() is left + width - 1, so b.left() >= a.right() allows a one-pixel overlap.
    // Centres may differ by up to 4 px vertically.
    for (int i = 1; i < widgets.size(); ++i) {
        const QRect a(topLeft(widgets[i - 1], top), widgets[i - 1]->size());
        const QRect b(topLeft(widgets[i], top), widgets[i]->size());
        QVERIFY2(qAbs(a.center().y() - b.center().y()) <= 4, qPrintable(QString::number(i)));
        QVERIFY2(b.left() >= a.right(), qPrintable(QString::number(i)));
    }
}
// Exact text match, and only visible labels; the first match wins.
const QLabel *labelWithText(const QWidget *top, const QString &text)
{
    for (const QLabel *l : top->findChildren<QLabel *>())
        if (l->text() == text && l->isVisible())
            return l;
    return nullptr;
}
} // namespace

void TestOptionsDialog::rowsReadAsLaidOut()
{
    test::TempSettings settings;
    Options o;
    OptionsDialog dlg(o);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QLabel *remove = labelWithText(&dlg, "Remove After ");
    const QLabel *days = labelWithText(&dlg, "days (0=Never Remove)");
    const QLabel *by = labelWithText(&dlg, "by");
    QVERIFY(remove && days && by);
    verifyOneRow(&dlg, {remove, dlg.control(1050), days});
    verifyOneRow(&dlg, {dlg.control(1057), dlg.control(1071), by, dlg.control(1072)});
    QVERIFY(!labelWithText(&dlg, "Columns"));
    // The read interval is in milliseconds, and says so.
    QVERIFY(labelWithText(&dlg, "Refresh Int (ms)"));
    for (const QLabel *l : dlg.findChildren<QLabel *>()) {
        // U+2026 is the single ellipsis character, and no label may use it or the text "uSecs".
        QVERIFY2(!l->text().contains(QChar(0x2026)), qPrintable(l->text()));
        QVERIFY2(!l->text().contains(QStringLiteral("uSecs")), qPrintable(l->text()));
    }
}

void TestOptionsDialog::tabFollowsTheScreen()
{
    test::TempSettings settings;
    Options o;
    OptionsDialog dlg(o);
    dlg.show();
    // Tab moves focus only in the active window, so the dialog is activated and the test waits for
    // that first.
    QApplication::setActiveWindow(&dlg);
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    const QList<QWidget *> &order = dlg.tabOrder();
    QVERIFY(order.size() > 30);
    // Every control is visited, in screen order: down a column (left to right within a
    // row), and each column starts right of the one before.
    QCOMPARE(order.size() - 2,
             dlg.findChildren<QLineEdit *>().size() + dlg.findChildren<QCheckBox *>().size() + 5 /* colour buttons */);
    order.first()->setFocus();
    QCOMPARE(QApplication::focusWidget(), order.first());
    int columnLeft = 0; // the first column starts at the left edge
    for (int i = 1; i < order.size() - 2; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), order[i]);
        const QPoint a = topLeft(order[i - 1], &dlg), b = topLeft(order[i], &dlg);
        // A 4 px slack absorbs differences in widget height. A jump up counts as a new column only
        // if it lands more than 50 px right of the current column's left edge. Example: from
        // (10,400) to (300,20) starts a column at 300; afterwards, a step down to x=10 fails
        // because 10 < 300-4.
        const bool sameRow = qAbs(a.y() - b.y()) <= 4 && b.x() > a.x();
        const bool down = b.y() > a.y() + 4 && b.x() >= columnLeft - 4; // never back into a column left behind
        const bool nextColumn = b.y() < a.y() - 4 && b.x() > columnLeft + 50;
        if (nextColumn)
            columnLeft = b.x();
        QVERIFY2(sameRow || down || nextColumn, qPrintable(QString::number(i)));
    }
}

void TestOptionsDialog::colourButtonsShowTheirColour()
{
    test::TempSettings settings;
    Options o;
    o.m_highlightColour1 = 0x0000FF; // red, stored as 0x00BBGGRR
    OptionsDialog dlg(o);
    auto *b = qobject_cast<QPushButton *>(dlg.control(1032));
    QVERIFY(b);
    // Samples the centre of the icon as rendered at the button's icon size.
    const QImage swatch = b->icon().pixmap(b->iconSize()).toImage();
    QVERIFY(!swatch.isNull());
    QCOMPARE(swatch.pixelColor(swatch.width() / 2, swatch.height() / 2), QColor(Qt::red));
}

void TestOptionsDialog::fileLocationShowsTheCaptureFolder_data()
{
    QTest::addColumn<QString>("typed"); // empty: the field is left as shown
    QTest::addColumn<QByteArray>("stored");
    // The field shows a resolved path that differs from the stored text, yet leaving it untouched
    // keeps the stored "c:\temp".
    QTest::newRow("unchanged keeps the stored value") << QString() << QByteArray("c:\\temp");
    QTest::newRow("edited stores the typed path") << QStringLiteral("/srv/captures") << QByteArray("/srv/captures");
}

void TestOptionsDialog::fileLocationShowsTheCaptureFolder()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);
    test::TempSettings settings;
    Options o;
    QCOMPARE(o.m_captureDir, QByteArray("c:\\temp"));
    OptionsDialog dlg(o);
    auto *location = qobject_cast<QLineEdit *>(dlg.control(1011));
    QVERIFY(location);
    // The folder captures really go to, under the data folder, not the stored Windows text.
    QCOMPARE(location->text(), settings.dataDir() + QStringLiteral("/temp"));
    // The shown text agrees with captureDirPath(), the path the Options resolve to.
    QCOMPARE(location->text(), o.captureDirPath());
    if (!typed.isEmpty())
        location->setText(typed);
    dlg.accept();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(o.m_captureDir, stored);
}

void TestOptionsDialog::alertsGroupHoldsTheAlertRows()
{
    test::TempSettings settings;
    Options o;
    OptionsDialog dlg(o);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QGroupBox *alerts = nullptr;
    for (const QGroupBox *g : dlg.findChildren<QGroupBox *>())
        if (g->title() == QStringLiteral("Alerts"))
            alerts = g;
    QVERIFY(alerts);
    // Every catalogue control is visible, and it sits inside the Alerts group exactly when its id
    // is between 1092 and 1100.
    for (const Options::Entry &e : Options::catalogue()) {
        const bool alertRow = e.controlId >= 1092 && e.controlId <= 1100;
        QVERIFY2(alerts->isAncestorOf(dlg.control(e.controlId)) == alertRow, e.key);
        QVERIFY2(dlg.control(e.controlId)->isVisible(), e.key);
    }
    // The notification switches first, the log collector's fields below them.
    for (int id = 1092; id <= 1096; ++id)
        for (int field = 1097; field <= 1100; ++field)
            QVERIFY(topLeft(dlg.control(id), &dlg).y() < topLeft(dlg.control(field), &dlg).y());
    QVERIFY(labelWithText(&dlg, "Log collector (host:port)"));
}

void TestOptionsDialog::notifySwitchesFollowNotifications_data()
{
    QTest::addColumn<bool>("startOn");
    QTest::newRow("opened on") << true;
    QTest::newRow("opened off") << false;
}

void TestOptionsDialog::notifySwitchesFollowNotifications()
{
    QFETCH(bool, startOn);
    test::TempSettings settings;
    Options o;
    o.m_notifications = startOn;
    OptionsDialog dlg(o);
    dlg.show();
    auto *notifications = qobject_cast<QCheckBox *>(dlg.control(1092));
    QVERIFY(notifications);
    // 1093 to 1096 follow the check box 1092; 1097 to 1100 stay enabled whatever its state.
    auto verifyEnabled = [&](bool on) {
        for (int id = 1093; id <= 1096; ++id)
            QCOMPARE(dlg.control(id)->isEnabled(), on);
        for (int id = 1097; id <= 1100; ++id) // the log collector does not depend on it
            QVERIFY(dlg.control(id)->isEnabled());
    };
    verifyEnabled(startOn);
    // Two clicks return to the starting state, checking both directions.
    notifications->click();
    verifyEnabled(!startOn);
    notifications->click();
    verifyEnabled(startOn);
}

void TestOptionsDialog::alertFieldsAreChecked_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // empty: accepted
    const QString lines = QStringLiteral("Please enter all or events.");
    const QString collector = QStringLiteral("Please enter host:port (a port from 1 to 65535), or leave it empty.");
    QTest::newRow("lines all") << 1100 << "all" << QString();
    // Surrounding blanks are accepted; the stored value is trimmed, as the check after accept()
    // expects.
    QTest::newRow("lines events") << 1100 << " events " << QString();
    QTest::newRow("lines other") << 1100 << "everything" << lines;
    QTest::newRow("collector host:port") << 1097 << "logs.example:6514" << QString();
    QTest::newRow("collector empty") << 1097 << "" << QString();
    QTest::newRow("collector without port") << 1097 << "logs.example" << collector;
    // The port is outside 1 to 65535, so the message is the same as when the port is missing.
    QTest::newRow("collector bad port") << 1097 << "logs.example:70000" << collector;
}

void TestOptionsDialog::alertFieldsAreChecked()
{
    QFETCH(int, id);
    QFETCH(QString, text);
    QFETCH(QString, message);
    test::TempSettings settings;
    RecordingUserPort port;
    UserPort::install(&port);
    Options o;
    // A non-default collector, so a refused dialog can be shown to leave it unchanged.
    o.m_syslogCollector = "old.example:514";
    OptionsDialog dlg(o);
    dlg.show();
    auto *field = qobject_cast<QLineEdit *>(dlg.control(id));
    QVERIFY(field);
    field->setText(text);
    dlg.accept();
    const bool accepted = message.isEmpty();
    QCOMPARE(dlg.result() == QDialog::Accepted, accepted);
    QCOMPARE(dlg.isVisible(), !accepted);
    // lastError() is empty on acceptance, and otherwise holds the same text the user port
    // received.
    QCOMPARE(dlg.lastError(), message);
    if (accepted) {
        QVERIFY(port.messages.isEmpty());
        // The field checked follows the row's id.
        const QByteArray stored = id == 1100 ? o.m_syslogLines : o.m_syslogCollector;
        QCOMPARE(stored, text.trimmed().toLatin1());
    } else {
        QCOMPARE(port.messages, QStringList{message});
        // Nothing taken from a refused dialog.
        QCOMPARE(o.m_syslogLines, QByteArray("events"));
        QCOMPARE(o.m_syslogCollector, QByteArray("old.example:514"));
    }
    UserPort::install(nullptr);
}

QTEST_MAIN(TestOptionsDialog)
#include "test_optionsdialog.moc"
