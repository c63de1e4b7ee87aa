// What the menus ask of a session: the Host Name check looks the name up only on OK and
// keeps the dialog's result as the network status; Trace switches and is saved at once;
// the command window and Finished Testing do nothing where they cannot run.
#include "TestSupport.h"
#include "app/Application.h"
#include "platform/Profile.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QSignalSpy>
#include <QtTest>

using namespace tolvek;

class TestSessionCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void checkHostName_data();
    void checkHostName();
    void traceSwitchesAndIsSaved();
    void commandsThatCannotRunDoNothing();

private:
    std::unique_ptr<test::SessionRig> m_rig;
    Session *m_view = nullptr;
};

void TestSessionCommands::init()
{
    m_rig = std::make_unique<test::SessionRig>();
    m_view = m_rig->newView();
}

void TestSessionCommands::cleanup() { m_rig.reset(); }

void TestSessionCommands::checkHostName_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<qint64>("netStatus");
    QTest::addColumn<int>("found");
    QTest::newRow("ok") << true << qint64(1) << 1;
    QTest::newRow("cancel") << false << qint64(0) << 0;
}

void TestSessionCommands::checkHostName()
{
    QFETCH(bool, accepted);
    QFETCH(qint64, netStatus);
    QFETCH(int, found);
    Connection &conn = SessionTestAccess::conn(*m_view);
    conn.m_netStatus = 77; // left by an earlier network call
    QSignalSpy entries(m_view, &Session::hostEntryFound);
    m_view->checkHostName(accepted, "127.0.0.1");
    QCOMPARE(conn.m_netStatus, netStatus);
    QTRY_VERIFY(!conn.m_diag.lookupPending());
    QCOMPARE(entries.count(), found);
}

void TestSessionCommands::traceSwitchesAndIsSaved()
{
    const bool before = m_view->tracing();
    m_view->toggleTrace();
    QCOMPARE(m_view->tracing(), !before);
    QCOMPARE(Profile::getInt("TOLVEK.INI", "Options", "Trace", -1), before ? 0 : 1);
    m_view->toggleTrace();
    QCOMPARE(m_view->tracing(), before);
    QCOMPARE(Profile::getInt("TOLVEK.INI", "Options", "Trace", -1), before ? 1 : 0);
}

void TestSessionCommands::commandsThatCannotRunDoNothing()
{
    m_rig->app->m_progView = false; // no program view to tell: Finished Testing cannot run
    QVERIFY(!m_view->canOpenCommandWindow());
    QVERIFY(!m_view->canFinishTesting());
    const AutoState state = SessionTestAccess::automation(*m_view).state();
    const QByteArray shown = test::screen(*m_view);
    m_view->openCommandWindow();
    m_view->finishTesting();
    QCoreApplication::processEvents();
    QCOMPARE(SessionTestAccess::automation(*m_view).state(), state);
    QCOMPARE(test::screen(*m_view), shown);
    QCOMPARE(m_rig->views.size(), std::size_t(1)); // no command session was made
}

QTEST_GUILESS_MAIN(TestSessionCommands)
#include "test_sessioncommands.moc"
