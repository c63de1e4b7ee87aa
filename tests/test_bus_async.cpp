// Telling the sibling editor from inside the receive path: a window that accepts but
// never answers holds up neither the session's output nor the event loop, and a
// session closed meanwhile is not touched when the delivery gives up.
#include "TestHost.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "platform/UserPort.h"
#include "platform/WindowBus.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace tolvek;
using namespace tolvek::testhost;

namespace {
// Joins every line of the session's buffer with "\n", the open last line included, so a test can
// look for a text anywhere on screen with one contains call.
QByteArray screen(const Session &v)
{
    QByteArray all;
    for (int i = 0; i < v.lines().size(); ++i)
        all += v.lines().at(i) + "\n";
    return all;
}
} // namespace

class TestBusAsync : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void silentEditorHoldsNothingUp_data();
    void silentEditorHoldsNothingUp();
    void busFolderIsChecked_data();
    void busFolderIsChecked();

private:
    // Private folder that every case uses as the bus folder; busFolderIsChecked points the bus
    // elsewhere for a while and restores this path when it ends.
    QTemporaryDir m_busDir;
};

// The variable is set before any case creates a window or a session, so the sockets these tests
// make or look up lie in m_busDir.
void TestBusAsync::initTestCase() { qputenv("TOLVEK_BUS_DIR", m_busDir.path().toLocal8Bit()); }

// Four rows cross time stamps on and off with whether the session is destroyed while the delivery
// to the editor still waits.
void TestBusAsync::silentEditorHoldsNothingUp_data()
{
    QTest::addColumn<int>("timeStamp");
    QTest::addColumn<bool>("closeWhileWaiting");
    QTest::newRow("stamps on, session stays") << 1 << false;
    QTest::newRow("stamps off, session stays") << 0 << false;
    QTest::newRow("stamps on, session closed") << 1 << true;
    QTest::newRow("stamps off, session closed") << 0 << true;
}

void TestBusAsync::silentEditorHoldsNothingUp()
{
    QFETCH(int, timeStamp);
    QFETCH(bool, closeWhileWaiting);
    test::TempSettings settings;
    RecordingUserPort user;
    // Any message box lands in user.messages; the case ends by requiring that none was raised.
    UserPort::install(&user);
    // The editor's window accepts the connection and never answers.
    QLocalServer editor;
    // The server listens at the path the bus derives for the title "Ravelin Desk", so the bus
    // finds a window of that name; it never reads or writes, so a delivery gets no answer.
    QVERIFY(editor.listen(WindowBus::socketPathFor(QStringLiteral("Ravelin Desk"))));
    QList<QLocalSocket *> accepted;
    connect(&editor, &QLocalServer::newConnection, this, [&] {
        while (QLocalSocket *c = editor.nextPendingConnection())
            accepted.append(c);
    });
    TestHost host(HostScript::standard());
    QVERIFY(host.listen(QHostAddress::LocalHost));
    Application app;
    app.m_nextHost = "127.0.0.1:" + QByteArray::number(host.serverPort());
    auto v = std::make_unique<Session>(app);
    SessionTestAccess::options(*v).m_interval2 = 1;
    SessionTestAccess::options(*v).m_timeStamp = timeStamp;
    v->OnInitialUpdate();
    SessionTestAccess::conn(*v).ConnectToHost();
    QTRY_VERIFY(screen(*v).contains("user-id"));

    QElapsedTimer elapsed;
    elapsed.start();
    // This host line makes the session tell the editor; the case then waits until the silent
    // server has accepted exactly one connection.
    host.sendLine("R1 %COBCONT! DONE");
    QTRY_VERIFY(accepted.size() == 1);
    // The session goes on showing output while the editor keeps silent.
    host.sendLine("AFTER THE POKE");
    QTRY_VERIFY(screen(*v).contains("AFTER THE POKE"));
    // Under 1.5 s from the poke to the next line on screen: the receive path went on while the
    // delivery still waited.
    QVERIFY(elapsed.elapsed() < 1500);
    QVERIFY(!screen(*v).contains("Neither Ravelin Desk or kerrowlink Found"));
    if (closeWhileWaiting) {
        v.reset();
        // The delivery gives up after its time-out and finds the session gone.
        QTest::qWait(2500);
    } else {
        // Without closing, the give-up message appears within 6 s but no earlier than 1.9 s after
        // the poke, so the delivery waited out its time-out rather than failing at once.
        QTRY_VERIFY_WITH_TIMEOUT(screen(*v).contains("Neither Ravelin Desk or kerrowlink Found"), 6000);
        QVERIFY(elapsed.elapsed() >= 1900);
    }
    // In every row the command line did reach the editor; only the answer is missing.
    QTRY_VERIFY(accepted.first()->canReadLine());
    QCOMPARE(accepted.first()->readLine(), QByteArray("command 1\n"));
    QVERIFY(user.messages.isEmpty());
    UserPort::install(nullptr);
}

void TestBusAsync::busFolderIsChecked_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<bool>("usable");
    QTest::newRow("own folder open to others is closed and used") << QByteArray("open") << true;
    QTest::newRow("symlink to an own folder") << QByteArray("symlink") << false;
    QTest::newRow("another user's folder") << QByteArray("foreign") << false;
    QTest::newRow("a file") << QByteArray("file") << false;
}

void TestBusAsync::busFolderIsChecked()
{
    QFETCH(QByteArray, kind);
    QFETCH(bool, usable);
    QTemporaryDir root;
    const QString real = root.filePath("real");
    QString busDir = real;
    QVERIFY(QDir().mkdir(real));
    if (kind == "open") {
        // Mode 0755 leaves the own folder readable by others; the bus is expected to tighten it to
        // 0700, which is checked near the end.
        QVERIFY(::chmod(QFile::encodeName(real).constData(), 0755) == 0);
    } else if (kind == "symlink") {
        busDir = root.filePath("link");
        QVERIFY(QFile::link(real, busDir));
    } else if (kind == "foreign") {
        // Handing the folder to another user id needs root, so the row is skipped otherwise.
        if (geteuid() != 0)
            QSKIP("needs root to hand a folder to another user");
        QVERIFY(::chmod(QFile::encodeName(real).constData(), 0755) == 0);
        QVERIFY(::chown(QFile::encodeName(real).constData(), 65534, 65534) == 0);
    } else {
        busDir = root.filePath("file");
        QFile f(busDir);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    qputenv("TOLVEK_BUS_DIR", QFile::encodeName(busDir));
    // The guard puts the shared bus folder back when the case ends, also when a failed check
    // returns early.
    const auto restore = qScopeGuard([this] { qputenv("TOLVEK_BUS_DIR", m_busDir.path().toLocal8Bit()); });

    // A program already listening in that folder (as another user's would be).
    int commands = 0;
    QLocalServer other;
    if (kind != "file") {
        // The listener sits in the real folder under the socket name the bus derives for "Other
        // Window", so a send to that title reaches it only if the bus accepts the folder; it
        // counts each line and answers "ok".
        QVERIFY(other.listen(real + "/" + QFileInfo(WindowBus::socketPathFor("Other Window")).fileName()));
        connect(&other, &QLocalServer::newConnection, this, [&] {
            while (QLocalSocket *c = other.nextPendingConnection()) {
                connect(c, &QLocalSocket::readyRead, c, [c, &commands] {
                    while (c->canReadLine()) {
                        c->readLine();
                        ++commands;
                        c->write("ok\n");
                    }
                });
            }
        });
    }

    QCOMPARE(WindowBus::busDirIsPrivate(), usable);
    BusWindow mine;
    // For a refused folder the window neither claims its title nor listens, and the send fails,
    // leaving commands at zero.
    QCOMPARE(mine.setTitle("Checked Window"), usable);
    QCOMPARE(mine.isListening(), usable);
    const bool sent = QCoro::waitFor(WindowBus::instance()->sendCommand("Other Window", 57600));
    QCOMPARE(sent, usable);
    QCOMPARE(commands, usable ? 1 : 0);
    if (kind == "open") {
        struct stat st = {};
        QCOMPARE(::lstat(QFile::encodeName(real).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
    }
    // A window of this same program is still told directly.
    int local = 0;
    connect(&mine, &BusWindow::commandReceived, this, [&local](int) { ++local; });
    // Even with the folder refused, a send to a title this program holds reaches its window
    // directly and fires commandReceived once.
    QVERIFY(QCoro::waitFor(WindowBus::instance()->sendCommand("Checked Window", 57600)));
    QCOMPARE(local, 1);
}

QTEST_GUILESS_MAIN(TestBusAsync)
#include "test_bus_async.moc"
