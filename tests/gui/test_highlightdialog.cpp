// The Filter/Highlight dialog on real widgets: one entry a line, stored back with
// each entry followed by "%;", and entries without "%;" working on the next lines.
#include "HighlightDialog.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "platform/Profile.h"
#include "session/Session.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QtTest>

using namespace tolvek;

class TestHighlightDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsOneEntryPerLine();
    void typedEntriesAreStoredAndApplied();
};

void TestHighlightDialog::showsOneEntryPerLine()
{
    test::TempSettings settings;
    LineFilters hl;
    LineFilters::Form form = hl.dialogForm();
    HighlightDialog dlg(form);
    QCOMPARE(dlg.filterEdit()->toPlainText(), QStringLiteral("POLLGEN\nCBMDS\nLogging on:\n"));
    QCOMPARE(dlg.warningEdit()->toPlainText(), QStringLiteral("ERR\nABORT\n"));
    QVERIFY(dlg.filterBox()->isChecked());
}

void TestHighlightDialog::typedEntriesAreStoredAndApplied()
{
    test::TempSettings settings;
    Profile::writeInt("TOLVEK.INI", "Options", "m_bTimeStamp", 0);
    Application app;
    Session view(app);
    view.OnInitialUpdate();
    view.filterHighlight([](LineFilters::Form &form) {
        HighlightDialog dlg(form);
        dlg.show();
        // Entries as a user types them: plain words, an old-style "%;" entry, blank lines.
        dlg.filterEdit()->setPlainText(QStringLiteral("NOISE\n\n   \n"));
        dlg.warningEdit()->setPlainText(QStringLiteral("PAYROL\nERR%;\n"));
        dlg.goodEdit()->setPlainText(QString());
        dlg.accept();
        return dlg.result() == QDialog::Accepted;
    });
    QCOMPARE(Profile::getString("TOLVEK.INI", "Options", "Filter", "x"), QByteArray("NOISE%;"));
    QCOMPARE(Profile::getString("TOLVEK.INI", "Options", "Highlight1", "x"), QByteArray("PAYROL%;ERR%;"));
    QCOMPARE(Profile::getString("TOLVEK.INI", "Options", "Highlight2", "x"), QByteArray());

    const auto show = [&view](const QByteArray &text) {
        const int before = view.lastLine();
        view.ShowText(text + "\r\n");
        return view.lastLine() == before ? QByteArray() : view.lines().at(before);
    };
    QCOMPARE(show("R1 PAYROL START"), QByteArray("*R1 PAYROL START   "));
    QCOMPARE(show("SOME NOISE HERE"), QByteArray());
    // An empty good list marks nothing; other lines stay.
    QCOMPARE(show("RUN FIN"), QByteArray(";RUN FIN"));
    QCOMPARE(show("RUN FIN"), QByteArray(" RUN FIN"));
}

QTEST_MAIN(TestHighlightDialog)
#include "test_highlightdialog.moc"
