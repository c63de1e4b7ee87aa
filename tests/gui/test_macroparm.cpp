// The Macro Parameter box of a key macro: it opens without waiting as a child of the
// macro's session window, OK sends the expanded statement, and a session that closes
// under the open box takes the box with it, sends nothing and leaves the program going.
#include "SessionFrame.h"
#include "CommandsDialog.h"
#include "MainWindow.h"
#include "SessionWidget.h"
#include "TestHost.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QtTest>

using namespace tolvek;
using namespace tolvek::testhost;

class TestMacroParm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void answerSendsTheExpandedStatement_data();
    void answerSendsTheExpandedStatement();
    void sessionClosedUnderTheOpenBox();

private:
    // A new session window logged on to the test host, its prompt on the screen.
    SessionFrame *logOn(int stamps = 1);
    // Presses Ctrl+B (bound to a macro with a parameter) in the session; returns its box.
    MacroParameterDialog *pressMacroKey(SessionFrame *frame);
    static QByteArray currentLine(Session *v) { return v->lines().at(v->lastLine()); }

    std::unique_ptr<test::TempSettings> m_settings;
    std::unique_ptr<TestHost> m_host;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<MainWindow> m_main;
    RecordingUserPort m_port;
};

void TestMacroParm::init()
{
    m_settings = std::make_unique<test::TempSettings>();
    m_port = RecordingUserPort();
    UserPort::install(&m_port);
    m_host = std::make_unique<TestHost>(HostScript::nonEchoing());
    QVERIFY(m_host->listen(QHostAddress::LocalHost));
    m_app = std::make_unique<Application>();
    m_app->m_options.m_autoTile = 0;
    m_app->m_nextHost = "127.0.0.1:" + QByteArray::number(m_host->serverPort());
    m_app->m_macros.insert("CTRL+B", "@ASG,A [File]\\n");
    m_main = std::make_unique<MainWindow>(*m_app);
    m_main->resize(900, 700);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    InstallMacroParmDialog(m_main.get());
}

void TestMacroParm::cleanup()
{
    MacroParameter::setShower({});
    m_main.reset();
    m_app.reset();
    m_host.reset();
    UserPort::install(nullptr);
    m_settings.reset();
}

SessionFrame *TestMacroParm::logOn(int stamps)
{
    SessionFrame *frame = m_main->newSession();
    frame->showMaximized();
    Session *v = frame->view();
    SessionTestAccess::timers(*v).setScale(0.01);
    SessionTestAccess::options(*v).m_interval2 = 1;
    SessionTestAccess::options(*v).m_filterOn = 0;
    SessionTestAccess::options(*v).m_timeStamp = stamps;
    const int connections = m_host->connectionCount();
    SessionTestAccess::conn(*v).ConnectToHost();
    if (!QTest::qWaitFor([&] { return currentLine(v).contains("user-id"); }, 5000))
        return nullptr;
    v->TypeText("USER1/SECRET\r");
    if (!m_host->waitForLogon(5000, connections))
        return nullptr;
    if (!QTest::qWaitFor([&] { return currentLine(v).endsWith('>'); }, 5000))
        return nullptr;
    return frame;
}

MacroParameterDialog *TestMacroParm::pressMacroKey(SessionFrame *frame)
{
    // A box run in a loop of its own would hold the key press: it is closed, and the
    // test fails instead of hanging.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] {
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            d->reject();
    });
    guard.start(3000);
    SessionTestAccess::keyboard(*frame->view()).keyPress(Qt::Key_B, Qt::ControlModifier, "\x02");
    // Opened, not run: the key press has returned with the box up.
    return frame->widget()->findChild<MacroParameterDialog *>();
}

void TestMacroParm::answerSendsTheExpandedStatement_data()
{
    QTest::addColumn<int>("stamps");
    QTest::newRow("time stamps on") << 1;
    QTest::newRow("time stamps off") << 0;
}

void TestMacroParm::answerSendsTheExpandedStatement()
{
    QFETCH(int, stamps);
    SessionFrame *frame = logOn(stamps);
    QVERIFY(frame);
    const qsizetype before = m_host->received().size();
    MacroParameterDialog *box = pressMacroKey(frame);
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QCOMPARE(box->windowTitle(), QStringLiteral("Macro Parameter"));
    auto *label = box->findChild<QLabel *>(QStringLiteral("c%1").arg(MacroParameter::IdPrompt));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("File"));
    QCOMPARE(box->value()->objectName(), QStringLiteral("c%1").arg(MacroParameter::IdValue));
    // Nothing goes before the answer.
    QTest::qWait(50);
    QCOMPARE(m_host->received().size(), before);

    const QPointer<MacroParameterDialog> alive(box);
    QTest::keyClicks(box->value(), "Q*F.ELT");
    box->accept();
    QVERIFY(m_host->waitForStatement("@ASG,A Q*F.ELT", 5000, -1));
    QCOMPARE(m_host->received().mid(before), QByteArray("@ASG,A Q*F.ELT\n"));
    QTRY_VERIFY(alive.isNull());
    QVERIFY(m_port.prompts.isEmpty());
}

void TestMacroParm::sessionClosedUnderTheOpenBox()
{
    SessionFrame *frame = logOn();
    QVERIFY(frame);
    const QPointer<SessionFrame> frameAlive(frame);
    const qsizetype before = m_host->received().size();
    const QPointer<MacroParameterDialog> box(pressMacroKey(frame));
    QVERIFY(box);
    QTest::keyClicks(box->value(), "LOST.ELT");

    // The session ends by itself (as the command session's close does) under the box.
    frame->view()->frontend()->closeSession();
    QTRY_VERIFY(frameAlive.isNull());
    QVERIFY(box.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(100);
    QVERIFY(!m_host->received().mid(before).contains("@ASG"));
    QVERIFY(m_main->sessions().isEmpty());

    // The program goes on: another session's box, answered, reaches the host.
    SessionFrame *next = logOn();
    QVERIFY(next);
    const qsizetype nextBefore = m_host->received().size();
    MacroParameterDialog *nextBox = pressMacroKey(next);
    QVERIFY(nextBox);
    QTest::keyClicks(nextBox->value(), "KEPT.ELT");
    nextBox->accept();
    QVERIFY(m_host->waitForStatement("@ASG,A KEPT.ELT", 5000, -1));
    QCOMPARE(m_host->received().mid(nextBefore), QByteArray("@ASG,A KEPT.ELT\n"));
    QVERIFY(!m_host->received().contains("LOST.ELT"));
}

QTEST_MAIN(TestMacroParm)
#include "test_macroparm.moc"
