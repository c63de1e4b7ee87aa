// The status bar tells whether the active session's connection is encrypted; the main
// window's title, by which other programs find it, stays as it is.
#include "MainWindow.h"
#include "SessionFrame.h"
#include "TestHost.h"
#include "TestSupport.h"
#include "TestTls.h"
#include "app/Application.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QLabel>
#include <QMdiArea>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace tolvek;
using namespace tolvek::testhost;

class TestSecurityStatus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void statusBarFollowsTheActiveSession();

private:
    // Temporary directory holding the generated certificates and key; it lives as long as the test
    // object, so the test can build paths into it after initTestCase.
    QTemporaryDir m_certs;
};

void TestSecurityStatus::initTestCase()
{
    QString why;
    // TestTls::make fills why when it fails, and QVERIFY2 prints that text as the failure message.
    QVERIFY2(test::TestTls::make(m_certs.path(), &why), qPrintable(why));
}

void TestSecurityStatus::statusBarFollowsTheActiveSession()
{
    test::TempSettings settings;
    RecordingUserPort port;
    // The recording port is installed before any window exists and removed only after the main
    // window's block has ended.
    UserPort::install(&port);
    // Points the TlsCaFile option at the test CA, written into the temporary settings before any
    // session is opened.
    Profile::writeString("TOLVEK.INI", "Options", "TlsCaFile", test::TestTls::caA(m_certs.path()).toLocal8Bit());
    TestHost tlsHost(HostScript::nonEchoing());
    QVERIFY(tlsHost.listenTls(test::TestTls::serverConfig(test::TestTls::localCert(m_certs.path()),
                                                          test::TestTls::localKey(m_certs.path()))));
    TestHost plainHost(HostScript::nonEchoing());
    QVERIFY(plainHost.listen());

    Application app;
    app.m_options.m_autoTile = 0;
    {
        // The window lives in its own block so it is destroyed, with its sessions, before the user
        // port is uninstalled.
        MainWindow main(app);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        auto *label = main.statusBar()->findChild<QLabel *>(QStringLiteral("security"));
        QVERIFY(label);

        // Opens one session: the spec put in m_nextHost is what newSession picks up, m_interval2
        // is set to 1, and ConnectToHost starts connecting; the frame comes back without waiting
        // for the connection.
        const auto open = [&](const QByteArray &spec) {
            app.m_nextHost = spec;
            SessionFrame *frame = main.newSession();
            Session *v = frame->view();
            SessionTestAccess::options(*v).m_interval2 = 1;
            SessionTestAccess::conn(*v).ConnectToHost();
            return frame;
        };
        // The tls: prefix asks for an encrypted connection; the plain session below uses a bare
        // host:port.
        SessionFrame *secure = open("tls:localhost:" + QByteArray::number(tlsHost.serverPort()));
        QTRY_VERIFY_WITH_TIMEOUT(SessionTestAccess::conn(*secure->view()).isConnected(), 20000);
        SessionFrame *plain = open("127.0.0.1:" + QByteArray::number(plainHost.serverPort()));
        QTRY_VERIFY_WITH_TIMEOUT(SessionTestAccess::conn(*plain->view()).isConnected(), 20000);

        auto *mdi = main.findChild<QMdiArea *>();
        QVERIFY(mdi);
        mdi->setActiveSubWindow(secure);
        // QTRY_COMPARE because the label follows the activation through events, not at once.
        QTRY_COMPARE(label->text(), QStringLiteral("Encrypted (TLS 1.3)"));
        mdi->setActiveSubWindow(plain);
        QTRY_COMPARE(label->text(), QStringLiteral("Not encrypted"));
        // The title names the active session, here the second one opened, and carries no
        // encryption state.
        QCOMPARE(main.windowTitle(), QStringLiteral("tolvek - Tolvek2"));
        mdi->setActiveSubWindow(secure);
        QTRY_COMPARE(label->text(), QStringLiteral("Encrypted (TLS 1.3)"));
        QCOMPARE(main.windowTitle(), QStringLiteral("tolvek - Tolvek1"));
        QVERIFY(!main.windowTitle().contains(QLatin1String("TLS")));
        QVERIFY(!main.windowTitle().contains(QLatin1String("ncrypted")));

        // The host goes away: the session is no longer encrypted.
        tlsHost.close();
        // The label must fall back on its own, while the secure session stays active; connection
        // loss may take a while, hence the 20 second timeout.
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("Not encrypted"), 20000);
    }
    UserPort::install(nullptr);
}

QTEST_MAIN(TestSecurityStatus)
#include "test_securitystatus.moc"
