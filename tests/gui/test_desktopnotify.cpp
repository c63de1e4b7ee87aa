// Desktop notices on a private session bus: a stand-in notification service records
// the Notify calls a real main window makes for its sessions' console events.
#include "DesktopNotifier.h"
#include "MainWindow.h"
#include "PrivateBus.h"
#include "SessionFrame.h"
#include "SessionTestAccess.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "platform/Clock.h"
#include "platform/UserPort.h"
#include "session/Session.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMdiArea>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

using namespace tolvek;

namespace {
const QString kName = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString summary;
    QString body;
    QStringList actions;
    uint id = 0;
};

// Everything Qt would print while a test step runs.
QStringList g_logged;
// Installed as the Qt message handler only in the two "without" tests. Any warning the notifier
// prints there lands in g_logged and fails the emptiness check.
void recordMessage(QtMsgType, const QMessageLogContext &, const QString &text) { g_logged << text; }
} // namespace

// The notification service as the desktop offers it, on a bus connection of its own.
class StandInService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Kept in arrival order and cleared in init, so `first()` is the earliest notice of the
    // current test.
    QList<NotifyCall> calls;

public Q_SLOTS:
    // Exported through ExportAllSlots. The unnamed parameters (icon, hints and timeout in the
    // Notifications interface) are accepted but not recorded.
    uint Notify(const QString &appName, uint replacesId, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int)
    {
        calls.append({appName, replacesId, summary, body, actions, m_next});
        // Hands out ids one apart, e.g. 41, then 42. m_service lives for the whole test case, so a
        // later test does not start again at 41.
        return m_next++;
    }
    // Lists body-markup among the capabilities, which matches the data row that expects "<" and
    // "&" escaped in the body.
    QStringList GetCapabilities()
    {
        return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
    }

private:
    // Starts above zero, so no returned id can be confused with the replacesId of 0 that the tests
    // expect.
    uint m_next = 41;
};

class TestDesktopNotify : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void noticesOnlyWhileTheWindowIsInactive_data();
    void noticesOnlyWhileTheWindowIsInactive();
    void warningsArriveAsOneNotice();
    void hostLinesGiveNotices_data();
    void hostLinesGiveNotices();
    void clickRaisesTheSession();
    void withoutServiceNothingHappens();
    void withoutBusNothingHappens();

private:
    SessionFrame *openSession(const QByteArray &title);
    void emitEvent(SessionFrame *frame, ConsoleEvent::Kind kind, const QByteArray &text = "TEXT");
    void makeInactive();
    void makeActive();
    // Waits until the stand-in holds `n` calls, then a moment for any stray one.
    bool settle(int n);

    std::unique_ptr<test::PrivateBus> m_bus;
    std::optional<QDBusConnection> m_serviceBus;
    StandInService m_service;
    std::unique_ptr<test::TempSettings> m_settings;
    RecordingUserPort m_port;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<MainWindow> m_main;
    // Activated by makeInactive to take the focus away from every tolvek window.
    QWindow m_elsewhere; // not one of tolvek's windows
};

// Runs once. The bus must become the session bus before the object is exported and before the
// session-bus check at the end. Per-test setup only claims and releases the name.
void TestDesktopNotify::initTestCase()
{
    m_bus = std::make_unique<test::PrivateBus>();
    QVERIFY2(m_bus->becomeSessionBus(), "dbus-daemon did not start");
    m_serviceBus = QDBusConnection::connectToBus(QString::fromLatin1(m_bus->address()), QStringLiteral("stand-in"));
    QVERIFY(m_serviceBus->isConnected());
    QVERIFY(m_serviceBus->registerObject(kPath, &m_service, QDBusConnection::ExportAllSlots));
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void TestDesktopNotify::init()
{
    // Fails if the name is still held, for example when a previous cleanup did not run.
    QVERIFY(m_serviceBus->registerService(kName));
    m_service.calls.clear();
    m_settings = std::make_unique<test::TempSettings>();
    UserPort::install(&m_port);
    m_app = std::make_unique<Application>();
    m_app->m_options.m_autoTile = 0;
    m_main = std::make_unique<MainWindow>(*m_app);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
}

void TestDesktopNotify::cleanup()
{
    // Undoes Clock::setFixed from the warning tests, so later tests see real time.
    Clock::useSystem();
    // The main window is built from *m_app, so it is destroyed first. The user port is uninstalled
    // only after both are gone.
    m_main.reset();
    m_app.reset();
    UserPort::install(nullptr);
    m_settings.reset();
    m_serviceBus->unregisterService(kName);
}

SessionFrame *TestDesktopNotify::openSession(const QByteArray &title)
{
    SessionFrame *frame = m_main->newSession();
    frame->setWindowTitle(QString::fromLatin1(title));
    SessionTestAccess::automation(*frame->view()).m_conmon = true;
    return frame;
}

void TestDesktopNotify::emitEvent(SessionFrame *frame, ConsoleEvent::Kind kind, const QByteArray &text)
{
    ConsoleEvent e;
    e.kind = kind;
    // The host name appears only in the connection-lost body; the session comes from the frame
    // title, e.g. "SYS1".
    e.host = "mainframe.example";
    e.session = frame->windowTitle().toLatin1();
    e.text = text;
    // Only questions carry a message number, which gives "Question 4 on SYS1: ..." in the expected
    // body.
    e.messageNumber = kind == ConsoleEvent::Kind::Question ? "4" : "";
    // Emits the view's signal directly, skipping host text parsing. hostLinesGiveNotices covers
    // the parsing path.
    emit frame->view()->consoleEvent(e);
}

void TestDesktopNotify::makeInactive()
{
    // Another program's window comes to the front.
    m_elsewhere.show();
    m_elsewhere.requestActivate();
    // QTRY_VERIFY retries until no application window is active, or fails the test once its
    // default timeout runs out.
    QTRY_VERIFY(!QApplication::activeWindow());
}

void TestDesktopNotify::makeActive()
{
    m_main->activateWindow();
    QTRY_VERIFY(m_main->isActiveWindow());
}

bool TestDesktopNotify::settle(int n)
{
    // Waits up to 5000 ms for at least n calls, then 100 ms more for any stray call, and is true
    // only at exactly n. With n = 0 the first wait passes at once, so it checks that nothing
    // arrived within those 100 ms.
    if (!QTest::qWaitFor([&] { return m_service.calls.size() >= n; }, 5000))
        return false;
    QTest::qWait(100);
    return m_service.calls.size() == n;
}

void TestDesktopNotify::noticesOnlyWhileTheWindowIsInactive_data()
{
    // The event kind is stored as an int and cast back in the test.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::newRow("question") << int(ConsoleEvent::Kind::Question) << QByteArray("TEXT") << "Console question"
                              << "Question 4 on SYS1: TEXT";
    QTest::newRow("connection lost") << int(ConsoleEvent::Kind::ConnectionLost) << QByteArray("TEXT")
                                     << "Connection lost"
                                     << "SYS1: the connection to mainframe.example was lost";
    QTest::newRow("job end") << int(ConsoleEvent::Kind::JobEnd) << QByteArray("TEXT") << "Batch job ended"
                             << "SYS1: TEXT";
    // The service reads markup: the line's own "<" and "&" stay text.
    QTest::newRow("line with markup characters")
            << int(ConsoleEvent::Kind::JobEnd) << QByteArray("ERR <EOF> & more") << "Batch job ended"
            << "SYS1: ERR &lt;EOF&gt; &amp; more";
}

// The same event is sent first while active and then while inactive. settle(1) shows that only the
// second one gave a call.
void TestDesktopNotify::noticesOnlyWhileTheWindowIsInactive()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, text);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    SessionFrame *frame = openSession("SYS1");
    makeActive();
    emitEvent(frame, ConsoleEvent::Kind(kind), text);
    makeInactive();
    emitEvent(frame, ConsoleEvent::Kind(kind), text);
    // Only the event while tolvek was in the background gave a notice.
    QVERIFY(settle(1));
    const NotifyCall &call = m_service.calls.first();
    QCOMPARE(call.appName, QStringLiteral("tolvek"));
    // A replacesId of 0 means each notice is new rather than replacing an earlier one.
    QCOMPARE(call.replacesId, 0u);
    QCOMPARE(call.summary, summary);
    QCOMPARE(call.body, body);
    // One action pair: key "default" with label "Show".
    QCOMPARE(call.actions, QStringList({"default", "Show"}));
    // Switched off in the session's options: none.
    SessionTestAccess::options(*frame->view()).m_notifications = false;
    emitEvent(frame, ConsoleEvent::Kind(kind));
    // Still one call, so the event sent after switching notifications off gave none.
    QVERIFY(settle(1));
}

void TestDesktopNotify::warningsArriveAsOneNotice()
{
    SessionFrame *frame = openSession("SYS1");
    makeInactive();
    // Time is fixed, so warnings gather without a real timer firing.
    Clock::setFixed(2'000'000);
    for (int i = 1; i <= 5; ++i)
        emitEvent(frame, ConsoleEvent::Kind::Warning, "WARNING " + QByteArray::number(i));
    // Five warnings give no immediate notice; they are grouped.
    QVERIFY(settle(0));
    Clock::advance(5);
    // After the fixed clock moves on by 5, flushDue sends the group as one call. The summary
    // counts all five, and the body is the last line, "WARNING 5".
    m_main->notifier()->policy().flushDue();
    QVERIFY(settle(1));
    QCOMPARE(m_service.calls.first().summary, QStringLiteral("5 warnings on SYS1"));
    QCOMPARE(m_service.calls.first().body, QStringLiteral("WARNING 5"));
    // A group still gathering when the window comes to the front is dropped.
    emitEvent(frame, ConsoleEvent::Kind::Warning);
    makeActive();
    makeInactive();
    Clock::advance(5);
    m_main->notifier()->policy().flushDue();
    // The count stays at 1: the single warning pending when the window was reactivated is never
    // sent.
    QVERIFY(settle(1));
}

void TestDesktopNotify::hostLinesGiveNotices_data()
{
    QTest::addColumn<bool>("timeStamps");
    QTest::newRow("stamps") << true;
    QTest::newRow("no stamps") << false;
}

void TestDesktopNotify::hostLinesGiveNotices()
{
    // From host text through the receive path, split across reads: a console question
    // and a line of the red highlight list.
    QFETCH(bool, timeStamps);
    SessionFrame *frame = openSession("SYS1");
    Session &v = *frame->view();
    // Both rows expect the same body, so time stamps do not show up in the notice text.
    SessionTestAccess::options(v).m_timeStamp = timeStamps;
    // "ERR%;" is the red highlight list the second line is matched against.
    m_app->m_lineFilters.setHighlight1("ERR%;");
    makeInactive();
    Clock::setFixed(2'000'000);
    // Raised around the three reads and restored afterwards.
    SessionTestAccess::conn(v).m_receiveDepth += 1;
    // The reads join into two lines: "R12345 4 PAYROL FOR" + "MAT ANSWER Y OR N" is the question,
    // and "ERR ON TP" + "03 RUNX" is the highlighted line.
    v.ShowText("R12345 4 PAYROL FOR");
    v.ShowText("MAT ANSWER Y OR N\r\nERR ON TP");
    v.ShowText("03 RUNX\r\n");
    SessionTestAccess::conn(v).m_receiveDepth -= 1;
    // The question notice comes straight away, while the highlighted line waits in a warning group
    // until the flush below, where its summary is singular.
    QVERIFY(settle(1));
    QCOMPARE(m_service.calls.first().summary, QStringLiteral("Console question"));
    QCOMPARE(m_service.calls.first().body, QStringLiteral("Question 4 on SYS1: R12345 4 PAYROL FORMAT ANSWER Y OR N"));
    Clock::advance(5);
    m_main->notifier()->policy().flushDue();
    QVERIFY(settle(2));
    QCOMPARE(m_service.calls.last().summary, QStringLiteral("1 warning on SYS1"));
    QCOMPARE(m_service.calls.last().body, QStringLiteral("ERR ON TP03 RUNX"));
}

void TestDesktopNotify::clickRaisesTheSession()
{
    SessionFrame *one = openSession("SYS1");
    SessionFrame *two = openSession("SYS2");
    // SYS2 was opened last, so it is the current subwindow; the notice is for SYS1 on a minimized,
    // inactive window.
    m_main->showMinimized();
    makeInactive();
    QCOMPARE(m_main->mdiArea()->currentSubWindow(), two);
    QSignalSpy delivered(m_main->notifier(), &DesktopNotifier::delivered);
    emitEvent(one, ConsoleEvent::Kind::Question);
    QVERIFY(settle(1));
    QTRY_COMPARE(delivered.size(), 1);
    const uint id = m_service.calls.first().id;
    QCOMPARE(delivered.first().first().toUInt(), id);
    // Another action, or another notice's id, changes nothing.
    for (const auto &[which, key] : QList<std::pair<uint, QString>>{{id, "Show"}, {id + 100, "default"}}) {
        QDBusMessage other = QDBusMessage::createSignal(kPath, kName, QStringLiteral("ActionInvoked"));
        other << which << key;
        QVERIFY(m_serviceBus->send(other));
    }
    // Gives the two ignored signals time to be handled before checking that nothing moved.
    QTest::qWait(200);
    QCOMPARE(m_main->mdiArea()->currentSubWindow(), two);
    QVERIFY(m_main->isMinimized());
    QDBusMessage clicked = QDBusMessage::createSignal(kPath, kName, QStringLiteral("ActionInvoked"));
    clicked << id << QStringLiteral("default");
    QVERIFY(m_serviceBus->send(clicked));
    QTRY_COMPARE(m_main->mdiArea()->currentSubWindow(), one);
    QCOMPARE(m_main->mdiArea()->activeSubWindow(), one);
    QTRY_VERIFY(!m_main->isMinimized());
    QTRY_VERIFY(m_main->isActiveWindow());
}

void TestDesktopNotify::withoutServiceNothingHappens()
{
    m_serviceBus->unregisterService(kName);
    // Waits until the daemon itself reports the name as gone, so the notifier cannot still reach
    // it.
    QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(kName).value());
    SessionFrame *frame = openSession("SYS1");
    makeInactive();
    g_logged.clear();
    // Results are kept in bools and the handler is restored before any QVERIFY. A failing check
    // returns early, which would otherwise leave recordMessage installed.
    QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    emitEvent(frame, ConsoleEvent::Kind::Question);
    emitEvent(frame, ConsoleEvent::Kind::ConnectionLost);
    // Two events are enough for the notifier to report the service missing within 5000 ms.
    const bool gaveUp = QTest::qWaitFor([&] { return m_main->notifier()->serviceMissing(); }, 5000);
    for (int i = 0; i < 20; ++i)
        emitEvent(frame, ConsoleEvent::Kind::JobEnd);
    // Once found missing, no further calls: a service that turns up later hears nothing.
    const bool registered = m_serviceBus->registerService(kName);
    emitEvent(frame, ConsoleEvent::Kind::Question);
    QTest::qWait(200);
    qInstallMessageHandler(previous);
    QVERIFY(gaveUp);
    QVERIFY(registered);
    QVERIFY2(g_logged.isEmpty(), qPrintable(g_logged.join('\n')));
    QCOMPARE(m_service.calls.size(), 0);
    QVERIFY(!m_main->notifier()->serviceFound());
}

void TestDesktopNotify::withoutBusNothingHappens()
{
    SessionFrame *frame = openSession("SYS1");
    makeInactive();
    g_logged.clear();
    QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    m_main->notifier()->useBus(
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tolvek-bus"), QStringLiteral("none")));
    emitEvent(frame, ConsoleEvent::Kind::Question);
    emitEvent(frame, ConsoleEvent::Kind::JobEnd);
    QTest::qWait(100);
    qInstallMessageHandler(previous);
    // The missing bus is reported as a missing service, and nothing is logged.
    QVERIFY(m_main->notifier()->serviceMissing());
    QVERIFY2(g_logged.isEmpty(), qPrintable(g_logged.join('\n')));
    QCOMPARE(m_service.calls.size(), 0);
}

QTEST_MAIN(TestDesktopNotify)
#include "test_desktopnotify.moc"
