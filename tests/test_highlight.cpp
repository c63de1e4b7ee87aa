// The filter and highlight lists: their defaults on output, the dialog form and its
// limit, and the Filter/Highlight command saving the lists and switching filtering
// in the active session.
#include "TestSupport.h"
#include "app/Application.h"
#include "platform/Profile.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QtTest>

using namespace tolvek;

// init gives each test fresh settings with timestamps off, a fresh Application, and one
// initialised Session.
class TestHighlight : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void defaultsMarkAndDrop_data();
    void defaultsMarkAndDrop();
    void emptyFilterListDropsNothing();
    void dialogFormRoundTrip_data();
    void dialogFormRoundTrip();
    void longListIsRefused();
    void commandSavesAndSwitchesTheActiveSession();
    void cancelWritesTheReloadedValues();

private:
    // Shows a line from the host; returns the line as stored, empty when dropped.
    QByteArray show(Session &v, const QByteArray &text);

    std::unique_ptr<test::TempSettings> m_settings;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<Session> m_view;
};

void TestHighlight::init()
{
    m_settings = std::make_unique<test::TempSettings>();
    // Timestamps are turned off before Application and Session exist, so a stored line starts with
    // its marker character and then the text.
    Profile::writeInt("TOLVEK.INI", "Options", "m_bTimeStamp", 0);
    m_app = std::make_unique<Application>();
    m_view = std::make_unique<Session>(*m_app);
    m_view->OnInitialUpdate();
}

void TestHighlight::cleanup()
{
    // The objects are destroyed in reverse order of creation: the session before the Application
    // it was built with, and the settings last.
    m_view.reset();
    m_app.reset();
    m_settings.reset();
}

QByteArray TestHighlight::show(Session &v, const QByteArray &text)
{
    // Compares lastLine() before and after showing the text. An unchanged count means the line was
    // dropped; otherwise the newest stored line is returned.
    const int before = v.lastLine();
    v.ShowText(text + "\r\n");
    return v.lastLine() == before ? QByteArray() : v.lines().at(v.lastLine() - 1);
}

void TestHighlight::defaultsMarkAndDrop_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("stored");
    // A warning line gets "*" and a good line "!", each followed by three spaces; a plain line is
    // stored with a leading space.
    QTest::newRow("warning") << QByteArray("RUN ABORTED") << QByteArray("*RUN ABORTED   ");
    QTest::newRow("good") << QByteArray("FIN") << QByteArray("!FIN   ");
    // A line that matches both lists takes the warning marker.
    QTest::newRow("both lists: the warning wins") << QByteArray("FIN ERR") << QByteArray("*FIN ERR   ");
    // POLLGEN is in the default filter list, and filtering is on, so the line is dropped.
    QTest::newRow("dropped") << QByteArray("POLLGEN 12") << QByteArray();
    QTest::newRow("plain") << QByteArray("HELLO") << QByteArray(" HELLO");
}

void TestHighlight::defaultsMarkAndDrop()
{
    QCOMPARE(SessionTestAccess::options(*m_view).m_filterOn, 1);
    QFETCH(QByteArray, text);
    QTEST(show(*m_view, text), "stored");
}

void TestHighlight::emptyFilterListDropsNothing()
{
    // An empty filter list drops nothing; it is not read as matching everything.
    m_app->m_lineFilters.setFilter(QByteArray());
    QCOMPARE(show(*m_view, "POLLGEN 12"), QByteArray(" POLLGEN 12"));
    QCOMPARE(show(*m_view, "ANY"), QByteArray(" ANY"));
}

void TestHighlight::dialogFormRoundTrip_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("shown"); // in the dialog: one entry a line
    QTest::addColumn<QByteArray>("storedBack");
    // The stored form ends each entry with "%;"; the dialog form puts one entry on each line,
    // ending in CR LF.
    QTest::newRow("usual list") << QByteArray("ERR%;ABORT%;") << QByteArray("ERR\r\nABORT\r\n")
                                << QByteArray("ERR%;ABORT%;");
    // A missing final "%;" is added back when the list is stored again.
    QTest::newRow("last entry without %;")
            << QByteArray("POLLGEN%;PAYROL") << QByteArray("POLLGEN\r\nPAYROL\r\n") << QByteArray("POLLGEN%;PAYROL%;");
    // Only the text up to the first "%" survives: "50%DONE%;" shows as "50".
    QTest::newRow("entry up to its %") << QByteArray("50%DONE%;") << QByteArray("50\r\n") << QByteArray("50%;");
    // Empty entries disappear in both directions.
    QTest::newRow("empty entries left out") << QByteArray(";%;X%;;") << QByteArray("X\r\n") << QByteArray("X%;");
    QTest::newRow("empty list") << QByteArray() << QByteArray() << QByteArray();
}

void TestHighlight::dialogFormRoundTrip()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, shown);
    QFETCH(QByteArray, storedBack);
    QCOMPARE(LineFilters::toDialogForm(stored), shown);
    QCOMPARE(LineFilters::fromDialogForm(shown), storedBack);
    // Lines typed the stored way, or with LF only, give the same list.
    QCOMPARE(LineFilters::fromDialogForm("AAA%;\r\nBBB%;\nCCC\n\n"), QByteArray("AAA%;BBB%;CCC%;"));
}

void TestHighlight::longListIsRefused()
{
    // The default lists pass checkForm unchanged.
    LineFilters::Form form = m_app->m_lineFilters.dialogForm();
    QCOMPARE(LineFilters::checkForm(form), QString());
    // A list of exactly kMaxListLength characters passes; one character more is refused.
    form.highlight2 = QByteArray(LineFilters::kMaxListLength, 'A');
    QCOMPARE(LineFilters::checkForm(form), QString());
    form.highlight2 += 'A';
    QCOMPARE(LineFilters::checkForm(form), QStringLiteral("Enter no more than 4000 characters."));
}

void TestHighlight::commandSavesAndSwitchesTheActiveSession()
{
    Session other(*m_app);
    other.OnInitialUpdate();
    bool busyWhileShown = false;
    // The callback stands in for the dialog: it edits the form and returns true for OK.
    m_view->filterHighlight([&](LineFilters::Form &form) {
        busyWhileShown = SessionTestAccess::modalBusy(*m_view);
        // On failure QCOMPARE expands to a bare return, which cannot compile inside this
        // bool-returning callback. So it sits in a void lambda called at once, and a failure ends
        // only that lambda.
        [&] { QCOMPARE(form.highlight1, QByteArray("ERR\r\nABORT\r\n")); }();
        form.highlight1 = "AAA\r\nBBB\r\n";
        form.m_filterOn = 0;
        return true;
    });
    // The session is marked busy while the form is shown, and the mark is cleared once it closes.
    QVERIFY(busyWhileShown);
    QVERIFY(!SessionTestAccess::modalBusy(*m_view));
    QCOMPARE(Profile::getString("TOLVEK.INI", "Options", "Highlight1", ""), QByteArray("AAA%;BBB%;"));
    QCOMPARE(Profile::getInt("TOLVEK.INI", "Options", "m_bFilter", 1), 0);
    // The new list applies at once: "BBB" is stored with the warning marker "*".
    QCOMPARE(show(*m_view, "BBB"), QByteArray("*BBB   "));
    // Filtering stops in the active session; the other keeps its own copy of the option.
    QCOMPARE(show(*m_view, "POLLGEN"), QByteArray(" POLLGEN"));
    // The other session keeps its own m_filterOn of 1 and still drops POLLGEN.
    QCOMPARE(show(other, "POLLGEN"), QByteArray());
}

void TestHighlight::cancelWritesTheReloadedValues()
{
    Profile::writeString("TOLVEK.INI", "Options", "Filter", "NOISE%;");
    m_view->filterHighlight([](LineFilters::Form &form) {
        form.filter = "CHANGED%;";
        // Returning false cancels the dialog, so the edited filter is not stored.
        return false;
    });
    // Cancel still writes the lists as reloaded from settings: Filter keeps "NOISE%;", and
    // Highlight2, which was never stored, is written with its default.
    QCOMPARE(Profile::getString("TOLVEK.INI", "Options", "Filter", ""), QByteArray("NOISE%;"));
    QCOMPARE(Profile::getString("TOLVEK.INI", "Options", "Highlight2", ""),
             QByteArray(LineFilters::kDefaultHighlight2));
    // NOISE is dropped, which shows that the reloaded filter list is the one in use.
    QCOMPARE(show(*m_view, "NOISE"), QByteArray());
    // The line after a dropped one keeps the dropped line's marker ";".
    QCOMPARE(show(*m_view, "POLLGEN"), QByteArray(";POLLGEN"));
}

QTEST_GUILESS_MAIN(TestHighlight)
#include "test_highlight.moc"
