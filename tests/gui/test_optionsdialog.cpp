// The Options dialog on real widgets, and the Options command's reload-show-save flow.
#include "OptionsDialog.h"
#include "TestSupport.h"
#include "app/CTolvekApp.h"
#include "platform/Profile.h"
#include "session/CTolvekView.h"

#include <QCheckBox>
#include <QLineEdit>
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
};

void TestOptionsDialog::rangeRefusalKeepsDialogOpen_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("31 refused") << "31" << false;
    QTest::newRow("not a number") << "x" << false;
    QTest::newRow("0 accepted") << "0" << true;
}

void TestOptionsDialog::rangeRefusalKeepsDialogOpen()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    test::TempSettings settings;
    RecordingUserPort port;
    UserPort::install(&port);
    COptions o;
    OptionsDialog dlg(o);
    dlg.show();
    auto *days = qobject_cast<QLineEdit *>(dlg.control(1050));
    QVERIFY(days);
    days->setText(text);
    dlg.accept();
    QCOMPARE(dlg.result() == QDialog::Accepted, accepted);
    QCOMPARE(dlg.isVisible(), !accepted);
    if (accepted) {
        QVERIFY(port.messages.isEmpty());
        QCOMPARE(o.m_iRemoveDays, 0);
    } else {
        QCOMPARE(port.messages.size(), 1);
        QCOMPARE(o.m_iRemoveDays, 7); // nothing taken from a refused dialog
    }
    UserPort::install(nullptr);
}

void TestOptionsDialog::tooltipsClickShowsRestartMessage()
{
    test::TempSettings settings;
    RecordingUserPort port;
    UserPort::install(&port);
    COptions o;
    OptionsDialog dlg(o);
    auto *tips = qobject_cast<QCheckBox *>(dlg.control(1079));
    QVERIFY(tips);
    tips->click();
    QCOMPARE(port.messages, QStringList{"You need to close and re-open tolvek for this option to take effect"});
    QVERIFY(!tips->isChecked());
    UserPort::install(nullptr);
}

void TestOptionsDialog::commandSavesOnOkOnly()
{
    test::TempSettings settings;
    CTolvekApp app;
    CTolvekView v(app);
    // Another window saved a change meanwhile: the command shows it.
    Profile::writeString("TOLVEK.INI", "Options", "m_iSOE", "33");
    v.OptionsCommand([](COptions &o) {
        [&] { QCOMPARE(o.m_iSOE, 33); }();
        o.m_bFilter = 0;
        return false; // Cancel
    });
    QCOMPARE(v.m_options.m_bFilter, 0);
    QCOMPARE(Profile::getString("TOLVEK.INI", "Options", "m_BFilter", "none"), QByteArray("none"));
    QCOMPARE(app.m_Highlight.m_bFilter, 1);

    v.OptionsCommand([](COptions &o) {
        o.m_bFilter = 0;
        return true; // OK
    });
    QCOMPARE(Profile::getInt("TOLVEK.INI", "Options", "m_BFilter", 1), 0);
    QCOMPARE(app.m_Highlight.m_bFilter, 0);
}

void TestOptionsDialog::sessionClosedWhileOptionsAreOpen()
{
    test::TempSettings settings;
    CTolvekApp app;
    auto v = std::make_unique<CTolvekView>(app);
    // The session closes (a time-out warning, say) while the dialog is open; OK still saves.
    v->OptionsCommand([&](COptions &o) {
        v.reset();
        o.m_iSOE = 44;
        return true;
    });
    QVERIFY(!v);
    QCOMPARE(Profile::getInt("TOLVEK.INI", "Options", "m_iSOE", 0), 44);
}

QTEST_MAIN(TestOptionsDialog)
#include "test_optionsdialog.moc"
