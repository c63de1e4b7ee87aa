// The Debug menu on real widgets (offscreen): shown only with the Debug switch; the
// listen commands through the TCP Port dialog to an accepted peer; Check Host Name
// through the Host Name dialog to the host information dialog or the error report.
#include "SessionFrame.h"
#include "SessionWidget.h"
#include "HostInfoDialog.h"
#include "HostNameDialog.h"
#include "GuiUserPort.h"
#include "MainWindow.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "CommandIds.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <functional>

using namespace tolvek;

namespace {

constexpr int kWait = 20000; // safety net only

QByteArray screen(const Session &v)
{
    QByteArray out;
    for (int i = 0; i <= v.lastLine(); ++i)
        out += v.lines().at(i) + "\n";
    return out;
}

// Matches the menu bar's top-level action text exactly, mnemonic ampersand included (as "&Debug").
// A menu that exists but is hidden counts as absent, which is how debugMenuOnlyWithTheSwitch tells
// whether the Debug menu is shown; nullptr when nothing matches.
QMenu *menuNamed(QMainWindow &w, const QString &text)
{
    for (QAction *a : w.menuBar()->actions())
        if (a->text() == text && a->isVisible())
            return a->menu();
    return nullptr;
}

// Answers modal dialogs as a user would: `answer` gets each newly shown one.
class ModalDriver {
public:
    // Polls every 10 ms, and the timer fires only while an event loop runs: inside the dialog's
    // own exec loop or the test's waits. A dialog that stays visible is handed to `answer` on
    // every tick, so callbacks must tolerate repeats. The timer dies with the driver, so tests
    // scope the driver in a block that ends before steps that must go unanswered.
    explicit ModalDriver(std::function<void(QDialog *)> answer) : m_answer(std::move(answer))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // qobject_cast gives null for a modal widget that is not a QDialog, and the visibility
            // check skips one that is already closing.
            auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (dlg && dlg->isVisible())
                m_answer(dlg);
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
    std::function<void(QDialog *)> m_answer;
};

// Clicks the first button box's Ok button with a real mouse click, so the dialog's own accept
// handling and checks run as they would for a user. Relies on the dialog having a button box with
// an Ok button.
void clickOk(QDialog *dlg)
{
    auto *buttons = dlg->findChild<QDialogButtonBox *>();
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

// The TCP Port dialog: enters `entries` one after the other, noting whether it stayed open.
struct PortEntries {
    // Texts to type, one per time the dialog is answered.
    QStringList entries;
    // One "text:open" or "text:closed" per entry, such as "65536:open" when OK was refused.
    QStringList openAfter;
    // Index of the next entry. Because the driver repeats calls, this counter decides what each
    // call types.
    int next = 0;
    QStringList found; // the port field's text as the dialog showed it
    // Records the field before overwriting it, so found[0] is the value the dialog opened with.
    // Example with entries {"65536","0"}: the first call records "0", types 65536 and clicks OK,
    // and the dialog stays open ("65536:open"). The next tick types "0" and OK closes it
    // ("0:closed").
    void answer(QDialog *dlg)
    {
        if (dlg->windowTitle() != QStringLiteral("TCP Port"))
            return;
        if (next >= entries.size()) {
            // Still open after the last entry: a refused entry must not hang the test.
            dlg->reject();
            return;
        }
        // Looked up by object name "port"; a null edit here would crash the test.
        auto *edit = dlg->findChild<QLineEdit *>(QStringLiteral("port"));
        found << edit->text();
        edit->setText(entries[next]);
        clickOk(dlg);
        // Checked right after the click: OK either closed the dialog or left it open with a
        // refusal.
        openAfter << entries[next] + (dlg->isVisible() ? ":open" : ":closed");
        ++next;
    }
    // The dialog does not wait: the command goes on once its entries are used and it has closed.
    void waitAnswered()
    {
        (void)QTest::qWaitFor([this] { return !QApplication::activeModalWidget(); }, kWait);
    }
};

} // namespace

// Records boxes as the recording port does; the TCP port is asked in the window's own dialog.
class DialogUserPort : public RecordingUserPort {
public:
    // Sends only the port question to the window's real dialog, parented on the active window, so
    // ModalDriver meets a real modal. Every other box stays recorded, which is where the refusal
    // text in m_port.messages comes from.
    void askTcpPort(int preset, QObject *owner, PortAnswered answered) override
    {
        GuiUserPort::openTcpPortDialog(QApplication::activeWindow(), preset, owner, std::move(answered));
    }
};

class TestNetDiagDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void debugMenuOnlyWithTheSwitch_data();
    void debugMenuOnlyWithTheSwitch();
    void listenFromTheMenuAcceptsAPeer();
    void listenCommandsSetTheTitle_data();
    void listenCommandsSetTheTitle();
    void portAbove999IsListenedOn();
    void titleAnnouncedOncePerChange();
    void checkHostName_data();
    void checkHostName();

private:
    Session *openSession();
    std::unique_ptr<test::TempSettings> m_settings;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<MainWindow> m_main;
    DialogUserPort m_port;
};

// Set once, before any init() builds an Application, so every test in the run sees it.
void TestNetDiagDialogs::initTestCase() { qputenv("TOLVEK_TIMER_SCALE", "0.01"); }

void TestNetDiagDialogs::init()
{
    m_settings = std::make_unique<test::TempSettings>();
    // Assigns a fresh port so messages recorded by an earlier test do not carry into this one.
    m_port = DialogUserPort();
    // Installed before the Application is built, so anything the Application or the window reports
    // reaches this port.
    UserPort::install(&m_port);
    m_app = std::make_unique<Application>();
    m_app->m_options.m_autoTile = 0;
    // On by default so the Debug commands exist; debugMenuOnlyWithTheSwitch overrides it before
    // the window is built.
    m_app->m_options.m_debug = 1;
}

void TestNetDiagDialogs::cleanup()
{
    // Torn down in reverse order: the window is built from *m_app and goes first, and the port is
    // uninstalled before the settings it ran under are dropped.
    m_main.reset();
    m_app.reset();
    UserPort::install(nullptr);
    m_settings.reset();
}

Session *TestNetDiagDialogs::openSession()
{
    // A new window per test, so menus are built from the options in force at this moment.
    m_main = std::make_unique<MainWindow>(*m_app);
    m_main->show();
    Session *v = m_main->newSession()->view();
    SessionTestAccess::options(*v).m_filterOn = 0;
    return v;
}

void TestNetDiagDialogs::debugMenuOnlyWithTheSwitch_data()
{
    QTest::addColumn<int>("debug");
    QTest::newRow("Debug set") << 1;
    QTest::newRow("Debug not set") << 0;
}

void TestNetDiagDialogs::debugMenuOnlyWithTheSwitch()
{
    QFETCH(int, debug);
    // Must be set before openSession constructs the window, since the check reads the menus built
    // there.
    m_app->m_options.m_debug = debug;
    openSession();
    QMenu *menu = menuNamed(*m_main, QStringLiteral("&Debug"));
    QCOMPARE(menu != nullptr, debug != 0);
    if (!menu)
        return;
    QStringList items;
    for (QAction *a : menu->actions()) {
        items << a->text();
        // Every Debug item is enabled, and the items appear in exactly the order listed below.
        QVERIFY(a->isEnabled());
    }
    QCOMPARE(items,
             (QStringList{"&Check Host Name (gethostbyname)", "&Listen (blocking)", "Listen with &Threads",
                          "&Async Listen - (WSA extensions)", "&Cancel async listen"}));
}

// The menu command, the TCP Port dialog (opens on 0; 65536 refused, 0 taken), a peer
// connecting, the accept report, and the host play towards the peer.
void TestNetDiagDialogs::listenFromTheMenuAcceptsAPeer()
{
    Session *v = openSession();
    SessionFrame *frame = m_main->activeSession();
    PortEntries port{{"65536", "0"}, {}, 0, {}};
    {
        // Scoped so that polling stops before the peer connects.
        ModalDriver driver([&](QDialog *dlg) { port.answer(dlg); });
        m_main->action(cmd::ListenBlocking)->trigger();
        port.waitAnswered();
    }
    // value(0) gives an empty string if the dialog never opened, so that case fails the comparison
    // instead of crashing.
    QCOMPARE(port.found.value(0), QStringLiteral("0"));
    QCOMPARE(port.openAfter, (QStringList{"65536:open", "0:closed"}));
    // The refusal was reported exactly once, as a message box through the user port.
    QCOMPARE(m_port.messages, QStringList{"Please enter an integer between 0 and 65535."});
    QCOMPARE(frame->windowTitle(), QStringLiteral("Waiting for connection.."));
    QVERIFY(SessionTestAccess::conn(*v).m_diag.isAccepting());

    QTcpSocket peer;
    // Port 0 was entered, so localPort() reports the port the listener actually bound.
    peer.connectToHost(QHostAddress::LocalHost, SessionTestAccess::conn(*v).m_diag.localPort());
    QVERIFY(peer.waitForConnected(kWait));
    // The accept report names the peer's own ephemeral port.
    QTRY_VERIFY_WITH_TIMEOUT(screen(*v).contains("accept():Accepted a connection! Peer 127.0.0.1 port "
                                                 + QByteArray::number(peer.localPort())),
                             kWait);
    QByteArray received;
    // QTRY re-evaluates the expression on each try, so += gathers data that arrives in several
    // pieces.
    QTRY_VERIFY_WITH_TIMEOUT((received += peer.readAll()).contains("user-id\n"), kWait);
}

void TestNetDiagDialogs::listenCommandsSetTheTitle_data()
{
    QTest::addColumn<QList<int>>("commands");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("accepting");
    // The commands run in order, each followed by a wait for the port dialog. Only async listen
    // leaves the session accepting; after a cancel it still listens but no longer accepts.
    QTest::newRow("listen with threads") << QList<int>{cmd::ListenThreads} << "Waiting for connection.." << false;
    QTest::newRow("async listen") << QList<int>{cmd::AsyncListen} << "Waiting for connection.. (Async)" << true;
    QTest::newRow("async listen cancelled")
            << QList<int>{cmd::AsyncListen, cmd::CancelAsyncListen} << "Async Listen cancelled.." << false;
}

void TestNetDiagDialogs::listenCommandsSetTheTitle()
{
    QFETCH(QList<int>, commands);
    QFETCH(QString, title);
    QFETCH(bool, accepting);
    Session *v = openSession();
    // A single entry: if a later command opened the TCP Port dialog again, answer() would reject
    // it.
    PortEntries port{{"0"}, {}, 0, {}};
    ModalDriver driver([&](QDialog *dlg) { port.answer(dlg); });
    for (int id : commands) {
        m_main->action(id)->trigger();
        port.waitAnswered();
    }
    QCOMPARE(m_main->activeSession()->windowTitle(), title);
    QVERIFY(SessionTestAccess::conn(*v).m_diag.isListening());
    QCOMPARE(SessionTestAccess::conn(*v).m_diag.isAccepting(), accepting);
}

// Ports from 1024 up need no rights: the dialog takes them and the session listens there.
void TestNetDiagDialogs::portAbove999IsListenedOn()
{
    // The OS picks a free port, and the probe releases it when the block ends so the session can
    // bind it.
    quint16 free = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        free = probe.serverPort();
    }
    QVERIFY(free > 999);
    Session *v = openSession();
    PortEntries port{{QString::number(free)}, {}, 0, {}};
    {
        ModalDriver driver([&](QDialog *dlg) { port.answer(dlg); });
        m_main->action(cmd::ListenThreads)->trigger();
        port.waitAnswered();
    }
    // Taken on the first try with no refusal, and no message box was raised.
    QCOMPARE(port.openAfter, QStringList{QString::number(free) + ":closed"});
    QVERIFY(m_port.messages.isEmpty());
    // On failure, the last 300 bytes of the screen are printed.
    QVERIFY2(SessionTestAccess::conn(*v).m_diag.isListening(), screen(*v).right(300).constData());
    QCOMPARE(SessionTestAccess::conn(*v).m_diag.localPort(), free);
    QVERIFY(screen(*v).contains("Listening on 127.0.0.1 port " + QByteArray::number(free)));
}

// The window hears of each new title once.
void TestNetDiagDialogs::titleAnnouncedOncePerChange()
{
    Session *v = openSession();
    SessionFrame *frame = m_main->activeSession();
    // Both spies count synchronously. The counts are compared right after the cancel trigger with
    // no wait, so each change must be announced during the command itself.
    QSignalSpy session(v, &Session::titleChanged);
    QSignalSpy window(frame->widget(), &SessionWidget::titleRequested);
    PortEntries port{{"0"}, {}, 0, {}};
    {
        ModalDriver driver([&](QDialog *dlg) { port.answer(dlg); });
        m_main->action(cmd::AsyncListen)->trigger();
        port.waitAnswered();
    }
    // The cancel opens no dialog, so it needs no driver.
    m_main->action(cmd::CancelAsyncListen)->trigger();
    // Two title changes (async listen, then the cancel) give exactly two signals on each side,
    // with no duplicate announcement.
    QCOMPARE(session.size(), 2);
    QCOMPARE(window.size(), 2);
    QCOMPARE(window.at(0).at(0).toString(), QStringLiteral("Waiting for connection.. (Async)"));
    QCOMPARE(window.at(1).at(0).toString(), QStringLiteral("Async Listen cancelled.."));
    QCOMPARE(frame->windowTitle(), QStringLiteral("Async Listen cancelled.."));
}

void TestNetDiagDialogs::checkHostName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("officialName");
    QTest::addColumn<QString>("address");
    QTest::newRow("localhost") << "localhost"
                               << "localhost"
                               << "127.0.0.1";
    // The .invalid top-level domain is reserved and never resolves. An empty officialName marks
    // the row where the lookup must fail.
    QTest::newRow("unresolvable") << "no-such-host.invalid" << QString() << QString();
}

void TestNetDiagDialogs::checkHostName()
{
    QFETCH(QString, name);
    QFETCH(QString, officialName);
    QFETCH(QString, address);
    Session *v = openSession();
    // What each dialog displayed, collected by the driver for the checks after the wait.
    struct Shown {
        QString hostField; // as the Host Name dialog opened
        QString officialName;
        QStringList addresses;
        int infoDialogs = 0;
    } shown;
    // The Host Name dialog gets `name` typed and OK clicked. The host information dialog is read
    // and closed. Any other modal is left alone.
    ModalDriver driver([&](QDialog *dlg) {
        if (auto *ask = qobject_cast<HostNameDialog *>(dlg)) {
            shown.hostField = ask->hostEdit()->text();
            ask->hostEdit()->setText(name);
            clickOk(ask);
        } else if (auto *info = qobject_cast<HostInfoDialog *>(dlg)) {
            shown.infoDialogs += 1;
            shown.officialName = info->officialName()->text();
            for (int i = 0; i < info->addresses()->count(); ++i)
                shown.addresses << info->addresses()->item(i)->text();
            clickOk(info);
        }
    });
    m_main->action(cmd::CheckHostName)->trigger();
    // The lookup is asynchronous and the information dialog opens only after it ends, so this
    // waits for both the lookup and every modal to finish.
    QTRY_VERIFY_WITH_TIMEOUT(!SessionTestAccess::conn(*v).m_diag.lookupPending() && !QApplication::activeModalWidget(),
                             kWait);
    // The Host Name dialog opens with an empty field.
    QCOMPARE(shown.hostField, QString());
    if (officialName.isEmpty()) {
        QVERIFY(screen(*v).contains("Error:gethostbyname() failed"));
        QCOMPARE(shown.infoDialogs, 0);
        return;
    }
    QCOMPARE(shown.infoDialogs, 1);
    QCOMPARE(shown.officialName, officialName);
    // contains() because the address list may hold more than one entry for the name.
    QVERIFY(shown.addresses.contains(address));
}

QTEST_MAIN(TestNetDiagDialogs)
#include "test_netdiag_dialogs.moc"
