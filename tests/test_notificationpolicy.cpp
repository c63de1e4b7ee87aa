// Which console events give a desktop notice, and the gathering of warnings per session.
#include "alerts/NotificationPolicy.h"
#include "platform/Clock.h"
#include "platform/Options.h"
#include "platform/SessionTimers.h"

#include <QSignalSpy>
#include <QtTest>

using namespace tolvek;
using Kind = ConsoleEvent::Kind;

namespace {
// Builds an event on host "mainframe.example" with text "TEXT" in session "SYS1" unless told
// otherwise. The expected texts in noticeTexts_data depend on these names, e.g. "SYS1: the
// connection to mainframe.example was lost".
ConsoleEvent consoleEvent(Kind kind, const QByteArray &text = "TEXT", const QByteArray &session = "SYS1")
{
    ConsoleEvent e;
    e.kind = kind;
    e.host = "mainframe.example";
    e.session = session;
    e.text = text;
    return e;
}
// Turns the spy's recordings into notices in the order they were emitted. Each recording is one
// emission's argument list, and its first argument is the Notice.
QList<Notice> notices(const QSignalSpy &spy)
{
    QList<Notice> out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).value<Notice>();
    return out;
}
// Maps a switch name used in the test data to the matching Options member, so a row can turn one
// switch off by name. The names are the settings keys of those members, and any other name gives
// nullptr.
bool *option(Options &o, const QString &name)
{
    if (name == "Notifications")
        return &o.m_notifications;
    if (name == "NotifyQuestions")
        return &o.m_notifyQuestions;
    if (name == "NotifyWarnings")
        return &o.m_notifyWarnings;
    if (name == "NotifyConnectionLost")
        return &o.m_notifyConnectionLost;
    if (name == "NotifyJobEnd")
        return &o.m_notifyJobEnd;
    return nullptr;
}
} // namespace

class TestNotificationPolicy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each test starts on a fixed clock, so Clock::advance moves time by exact steps and the due
    // time of gathered warnings is predictable. Cleanup hands the clock back to the system.
    void init() { Clock::setFixed(1'000'000); }
    void cleanup() { Clock::useSystem(); }
    void whichEventsNotify_data();
    void whichEventsNotify();
    void noticeTexts_data();
    void noticeTexts();
    void warningsWithinTheWindowMakeOneNotice();
    void eachSessionGathersItsOwnWarnings();
    void becomingActiveDropsGatheredWarnings();
    void forgottenSessionGivesNoNotice();
    void theTimerGivesTheGatheredNotice();
};

// The loops build 24 CONMON rows: four kinds, times three switch states, times two window states.
// A notice is expected only when no switch is off and the window is inactive, so "Warning,
// NotifyWarnings off, window inactive" expects none. The master switch silences every kind, and
// each own switch silences only its kind.
void TestNotificationPolicy::whichEventsNotify_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("switchedOff"); // the option turned off, empty: all on
    QTest::addColumn<bool>("windowActive");
    QTest::addColumn<bool>("conmon");
    QTest::addColumn<bool>("notifies");
    const QList<std::pair<Kind, QString>> kinds = {{Kind::Question, "NotifyQuestions"},
                                                   {Kind::Warning, "NotifyWarnings"},
                                                   {Kind::ConnectionLost, "NotifyConnectionLost"},
                                                   {Kind::JobEnd, "NotifyJobEnd"}};
    for (const auto &[kind, own] : kinds) {
        // The empty string stands for nothing switched off, own is the kind's own switch, and
        // Notifications is the master switch.
        for (const QString &off : {QString(), own, QStringLiteral("Notifications")}) {
            for (bool active : {false, true}) {
                const QString name = QStringLiteral("%1, %2 off, window %3")
                                             .arg(ConsoleEvent::kindName(kind), off.isEmpty() ? "nothing" : off,
                                                  active ? "active" : "inactive");
                QTest::newRow(qPrintable(name)) << int(kind) << off << active << true << (off.isEmpty() && !active);
            }
        }
    }
    // Warnings count only in a CONMON session; the other kinds anywhere.
    QTest::newRow("warning outside CONMON") << int(Kind::Warning) << QString() << false << false << false;
    QTest::newRow("question outside CONMON") << int(Kind::Question) << QString() << false << false << true;
    QTest::newRow("job end outside CONMON") << int(Kind::JobEnd) << QString() << false << false << true;
    // Events no notice is about.
    for (Kind k : {Kind::Line, Kind::RunStart, Kind::RunEnd, Kind::RunAbort, Kind::ConnectionRestored})
        QTest::newRow(ConsoleEvent::kindName(k)) << int(k) << QString() << false << true << false;
}

void TestNotificationPolicy::whichEventsNotify()
{
    QFETCH(int, kind);
    QFETCH(QString, switchedOff);
    QFETCH(bool, windowActive);
    QFETCH(bool, conmon);
    QFETCH(bool, notifies);
    // A fresh Options has every notification switch on, which the rows with nothing switched off
    // rely on.
    Options o;
    if (!switchedOff.isEmpty())
        *option(o, switchedOff) = false;
    NotificationPolicy policy;
    QSignalSpy spy(&policy, &NotificationPolicy::notice);
    policy.setWindowActive(windowActive);
    policy.handle(1, consoleEvent(Kind(kind)), o, conmon);
    // Warnings come when their gathering time is over.
    Clock::advance(NotificationPolicy::kWarningWindowMs / 1000);
    policy.flushDue();
    QCOMPARE(spy.size(), notifies ? 1 : 0);
    if (notifies)
        QCOMPARE(notices(spy).first().source, quintptr(1));
}

// Each row is a kind that notifies at once. The question row shows the console line's trailing
// spaces dropped from the body. The two job-end rows show the error flag choosing "Batch job
// failed" and adding the text after the session name.
void TestNotificationPolicy::noticeTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("error");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::newRow("question") << int(Kind::Question) << QByteArray("3")
                              << QByteArray("RUNX    12:00:01 3 TAPE FORMAT ? (Y/N)  ") << false << "Console question"
                              << "Question 3 on SYS1: RUNX    12:00:01 3 TAPE FORMAT ? (Y/N)";
    QTest::newRow("connection lost") << int(Kind::ConnectionLost) << QByteArray() << QByteArray() << false
                                     << "Connection lost"
                                     << "SYS1: the connection to mainframe.example was lost";
    QTest::newRow("job ended") << int(Kind::JobEnd) << QByteArray() << QByteArray() << false << "Batch job ended"
                               << "SYS1";
    QTest::newRow("job failed with its error")
            << int(Kind::JobEnd) << QByteArray() << QByteArray("ERROR: Element not found") << true << "Batch job failed"
            << "SYS1: ERROR: Element not found";
}

void TestNotificationPolicy::noticeTexts()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, number);
    QFETCH(QByteArray, text);
    QFETCH(bool, error);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    Options o;
    NotificationPolicy policy;
    QSignalSpy spy(&policy, &NotificationPolicy::notice);
    ConsoleEvent e = consoleEvent(Kind(kind), text);
    e.messageNumber = number;
    e.error = error;
    // No row here is a warning, so handle emits the notice at once without flushDue, and source 7
    // must come back unchanged.
    policy.handle(7, e, o, true);
    QCOMPARE(spy.size(), 1);
    const Notice n = notices(spy).first();
    QCOMPARE(n.summary, summary);
    QCOMPARE(n.body, body);
    QCOMPARE(n.source, quintptr(7));
}

// Five warnings arrive one second apart, with flushDue after each. At the fifth, 4 s after the
// first, nothing is out, yet one more second is enough. The window therefore runs from the group's
// first warning, and later warnings do not extend it.
void TestNotificationPolicy::warningsWithinTheWindowMakeOneNotice()
{
    Options o;
    NotificationPolicy policy;
    QSignalSpy spy(&policy, &NotificationPolicy::notice);
    for (int i = 1; i <= 5; ++i) {
        policy.handle(1, consoleEvent(Kind::Warning, "WARNING " + QByteArray::number(i)), o, true);
        policy.flushDue();
        if (i < 5)
            Clock::advance(1);
    }
    QCOMPARE(spy.size(), 0); // 4 s after the first: still gathering
    QVERIFY(policy.timers().isActive(NotificationPolicy::kFlushTimer));
    Clock::advance(1);
    policy.flushDue();
    QCOMPARE(spy.size(), 1);
    Notice n = notices(spy).first();
    QCOMPARE(n.kind, Notice::Kind::Warnings);
    // The summary counts the group's warnings and names the session, while the body holds only the
    // latest line.
    QCOMPARE(n.summary, QStringLiteral("5 warnings on SYS1"));
    QCOMPARE(n.body, QStringLiteral("WARNING 5")); // the latest line
    // Emitting the group clears it and, with nothing else pending, stops the flush timer.
    QVERIFY(!policy.hasPendingWarnings());
    QVERIFY(!policy.timers().isActive(NotificationPolicy::kFlushTimer));
    // The next warning starts a new group of its own.
    policy.handle(1, consoleEvent(Kind::Warning, "WARNING 6"), o, true);
    Clock::advance(5);
    policy.flushDue();
    QCOMPARE(spy.size(), 2);
    n = notices(spy).last();
    QCOMPARE(n.summary, QStringLiteral("1 warning on SYS1"));
    QCOMPARE(n.body, QStringLiteral("WARNING 6"));
}

// SYS1's warning comes at t=0 and SYS2's two at t=3. At t=5 only SYS1's 5 s window is over, so one
// notice for source 1 is out and the timer stays on for SYS2. At t=8 SYS2's group is due, with its
// own count of two.
void TestNotificationPolicy::eachSessionGathersItsOwnWarnings()
{
    Options o;
    NotificationPolicy policy;
    QSignalSpy spy(&policy, &NotificationPolicy::notice);
    policy.handle(1, consoleEvent(Kind::Warning, "A1", "SYS1"), o, true);
    Clock::advance(3);
    policy.handle(2, consoleEvent(Kind::Warning, "B1", "SYS2"), o, true);
    policy.handle(2, consoleEvent(Kind::Warning, "B2", "SYS2"), o, true);
    Clock::advance(2);
    policy.flushDue(); // the first session's window is over, not the second's
    QCOMPARE(spy.size(), 1);
    QCOMPARE(notices(spy).at(0).summary, QStringLiteral("1 warning on SYS1"));
    QCOMPARE(notices(spy).at(0).source, quintptr(1));
    QVERIFY(policy.timers().isActive(NotificationPolicy::kFlushTimer));
    Clock::advance(3);
    policy.flushDue();
    QCOMPARE(spy.size(), 2);
    QCOMPARE(notices(spy).at(1).summary, QStringLiteral("2 warnings on SYS2"));
    QCOMPARE(notices(spy).at(1).source, quintptr(2));
}

// Making the window active discards gathered warnings rather than emitting them. Going back to the
// background does not restore them, so nothing is emitted 10 s later.
void TestNotificationPolicy::becomingActiveDropsGatheredWarnings()
{
    Options o;
    NotificationPolicy policy;
    QSignalSpy spy(&policy, &NotificationPolicy::notice);
    policy.handle(1, consoleEvent(Kind::Warning), o, true);
    policy.handle(1, consoleEvent(Kind::Warning), o, true);
    policy.setWindowActive(true);
    QVERIFY(!policy.hasPendingWarnings());
    policy.setWindowActive(false);
    Clock::advance(10);
    policy.flushDue();
    QCOMPARE(spy.size(), 0);
    // Back in the background, warnings gather again from one.
    policy.handle(1, consoleEvent(Kind::Warning), o, true);
    Clock::advance(5);
    policy.flushDue();
    QCOMPARE(spy.size(), 1);
    QCOMPARE(notices(spy).first().summary, QStringLiteral("1 warning on SYS1"));
}

// forget drops source 1's gathered warnings, so nothing is emitted when they would have been due.
// With nothing else pending, the flush timer is stopped.
void TestNotificationPolicy::forgottenSessionGivesNoNotice()
{
    Options o;
    NotificationPolicy policy;
    QSignalSpy spy(&policy, &NotificationPolicy::notice);
    policy.handle(1, consoleEvent(Kind::Warning), o, true);
    policy.forget(1);
    Clock::advance(5);
    policy.flushDue();
    QCOMPARE(spy.size(), 0);
    QVERIFY(!policy.timers().isActive(NotificationPolicy::kFlushTimer));
}

// This test runs the real timer, scaled so the 5000 ms wait becomes 5000 × 0.002 = 10 ms, as the
// interval check shows.
void TestNotificationPolicy::theTimerGivesTheGatheredNotice()
{
    Options o;
    NotificationPolicy policy;
    policy.timers().setScale(0.002); // the 5 s wait as 10 ms
    QSignalSpy spy(&policy, &NotificationPolicy::notice);
    for (int i = 0; i < 3; ++i)
        policy.handle(1, consoleEvent(Kind::Warning), o, true);
    QCOMPARE(policy.timers().interval(NotificationPolicy::kFlushTimer), 10);
    // The timer runs out on a clock that has not moved: nothing is due yet.
    QTest::qWait(50);
    QCOMPARE(spy.size(), 0);
    QVERIFY(policy.hasPendingWarnings());
    // Once the clock has moved the full window, QTRY_COMPARE keeps the event loop running until a
    // later timer run finds the group due. The timer must therefore keep firing after its first
    // run found nothing due.
    Clock::advance(5);
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(notices(spy).first().summary, QStringLiteral("3 warnings on SYS1"));
    QVERIFY(!policy.timers().isActive(NotificationPolicy::kFlushTimer));
}

// Runs the tests without a GUI application. Its event loop is what drives the flush timer in
// theTimerGivesTheGatheredNotice.
QTEST_GUILESS_MAIN(TestNotificationPolicy)
#include "test_notificationpolicy.moc"
