// The real start-up with the CONMON switch: the Conmon Logon dialog answered here,
// three test hosts on loopback addresses, and the cancel path.
#include "ConmonLogonDialog.h"
#include "Startup.h"
#include "TestHost.h"
#include "TestSupport.h"
#include "app/AppVersion.h"
#include "app/Application.h"
#include "app/ConmonLogonModel.h"
#include "platform/Profile.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace tolvek;
using namespace tolvek::testhost;

class TestStartupE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cancelEndsWithMinusOne();
    void conmonLogsOnToTickedSystems();
    void endWhileTheDialogIsUpEndsTheOneLoop();

private:
    // Acts on the Conmon Logon dialog once it is up.
    void whenDialogShows(std::function<void(ConmonLogonDialog *)> act);
    std::unique_ptr<test::CipherSettings> m_fixture;
    QTemporaryDir m_bus;
};

void TestStartupE2E::init()
{
    m_fixture.reset();
    m_fixture = std::make_unique<test::CipherSettings>();
    qputenv("TOLVEK_BUS_DIR", m_bus.path().toLocal8Bit());
    qputenv("TOLVEK_TIMER_SCALE", "0.02");
    // No release-notes question: this version is already recorded.
    Profile::writeString("ravelin.ini", "TolvekVersion", "strVersion", GetProgramVersion());
}

void TestStartupE2E::whenDialogShows(std::function<void(ConmonLogonDialog *)> act)
{
    auto *poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [poll, act] {
        if (auto *dlg = qobject_cast<ConmonLogonDialog *>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(dlg);
        }
    });
    poll->start(20);
}

void TestStartupE2E::cancelEndsWithMinusOne()
{
    whenDialogShows([](ConmonLogonDialog *dlg) { dlg->reject(); });
    QCOMPARE(RunTolvekWithArguments(*qApp, {"CONMON"}), -1);
}

void TestStartupE2E::conmonLogsOnToTickedSystems()
{
    HostScript script = HostScript::standard();
    QList<std::shared_ptr<TestHost>> hosts;
    quint16 port = 0;
    for (const char *addr : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        auto h = std::make_shared<TestHost>(script);
        QVERIFY2(h->listen(QHostAddress(QString::fromLatin1(addr)), port), qPrintable(h->errorString()));
        port = h->serverPort();
        hosts.append(h);
    }
    const QByteArray p = ":" + QByteArray::number(port);
    Profile::writeMany("ravelin.ini",
                       {{"SaveHost", "m_strUserid", "oper1"},
                        {"SaveHost", "m_strHostTCP", "127.0.0.2" + p},
                        {"SaveHost", "m_strMF2", "127.0.0.3" + p},
                        {"SaveHost", "m_strMF3", "127.0.0.4" + p},
                        {"SaveHost", "m_bMF1b", "1"},
                        {"SaveHost", "m_bMF2", "1"},
                        {"SaveHost", "m_bMF3", "1"}});
    whenDialogShows([](ConmonLogonDialog *dlg) {
        auto *pw = qobject_cast<QLineEdit *>(dlg->control(ConmonLogonModel::IdPasswd));
        QTest::keyClicks(pw, "secret");
        dlg->okButton()->click();
    });
    // Once every host has seen @CONMON, end the program's event loop.
    auto *done = new QTimer(this);
    connect(done, &QTimer::timeout, this, [&hosts, done] {
        for (const auto &h : hosts)
            if (!h->received().contains("@CONMON\r"))
                return;
        done->stop();
        qApp->exit(0);
    });
    done->start(50);
    QTimer::singleShot(60000, qApp, [] { qApp->exit(3); });
    QCOMPARE(RunTolvekWithArguments(*qApp, {"CONMON"}), 0);
    for (const auto &h : hosts) {
        QVERIFY(h->received().contains("oper1/secret\r"));
        QVERIFY(h->received().contains("@$*$.FREEM\r"));
    }
    QCOMPARE(theApp().m_userPrefix, QByteArray("OPER1"));
}

// The dialog waits in the program's own event loop: ending that loop while the dialog
// is up ends the start with the code asked for, and the dialog goes with its window.
void TestStartupE2E::endWhileTheDialogIsUpEndsTheOneLoop()
{
    bool shown = false;
    whenDialogShows([&shown](ConmonLogonDialog *) {
        shown = true;
        qApp->exit(5);
    });
    QCOMPARE(RunTolvekWithArguments(*qApp, {"CONMON"}), 5);
    QVERIFY(shown);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<ConmonLogonDialog *>(w));
}

QTEST_MAIN(TestStartupE2E)
#include "test_startup_e2e.moc"
