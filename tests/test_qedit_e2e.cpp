// The QEDIT console trap end to end over loopback: a CONMON session gets the message for
// its user that starts a QEDIT pass, runs "@QEDIT CONSOL" on the test host and copies each
// new console message that carries the trap text, one pass per message; messages handled
// before and messages without the trap text are left alone. A pass with no files disarms.
#include "TestHost.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace tolvek;
using namespace tolvek::testhost;

namespace {
constexpr int kWait = 20000; // safety net only

const QByteArray kBanner = "rem!  ***************CONSOL OUTPUT****************************************";
const QByteArray kSeeFile = "rem!  ************************ SEE FILE BELOW FOR FULL OUTPUT  *******";
// Trap text "TRP", no copy prefix.
const QByteArray kStartPass = console::userMessage("R10001", "USER1", "%QED!ITDEL!>TRP%QEDITDEL!");

using test::screen;

// The session fills the wait for a listing with empty lines; how many depends on timing.
QByteArrayList withoutEmpty(QByteArrayList lines)
{
    lines.removeAll(QByteArray());
    return lines;
}

bool passOver(const Session &v)
{
    return !SessionTestAccess::qedit(v).m_qeditActive && SessionTestAccess::automation(v).state() == AutoState::Idle;
}
} // namespace

class TestQeditE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void newTrappedMessagesAreCopied();
    void passWithNoFilesDisarms();
    void listingLineSplitAcrossReads_data();
    void listingLineSplitAcrossReads();

private:
    Session *conmonSession(TestHost &host);
    std::unique_ptr<test::SessionRig> m_rig;
    QTemporaryDir m_busDir;
};

void TestQeditE2E::initTestCase()
{
    qputenv("TOLVEK_TIMER_SCALE", "0.01");
    qputenv("TOLVEK_BUS_DIR", m_busDir.path().toLocal8Bit());
}

void TestQeditE2E::init()
{
    m_rig = std::make_unique<test::SessionRig>(QList<QPair<QByteArray, int>>{{"m_iInterval2", 1}, {"m_bQEDIT", 1}});
}

void TestQeditE2E::cleanup() { m_rig.reset(); }

// A CONMON session of USER1, logged on to `host` with the console stream running.
Session *TestQeditE2E::conmonSession(TestHost &host)
{
    m_rig->conmonLogon(host.serverPort());
    Session *v = m_rig->newView();
    if (!host.waitForStatement("@CONMON", kWait))
        return nullptr;
    return v;
}

void TestQeditE2E::newTrappedMessagesAreCopied()
{
    HostScript script;
    script.userIdQuestion = "Enter user-id/password:\r\n";
    script.logonReplyDelayMs = 20;
    script.qeditMessages = {
            {41, "TRP*K0001", "PAYROL DISK DK0012 OFFLINE"}, // handled in an earlier pass
            {42, "OPR*K0002", "TAPE TP03 MOUNTED"},          // no trap text
            {43, "TRP*K0003", "LEDGER NEEDS OPERATOR"},
            {44, "TRP*K0004", "INVUPD IO RETRY LIMIT"},
    };
    TestHost host(script);
    QVERIFY2(host.listen(), qPrintable(host.errorString()));
    Session *v = conmonSession(host);
    QVERIFY(v);
    QVERIFY(m_rig->app->m_sessions.conmonSession() == v);
    SessionTestAccess::qedit(*v).m_qeditDone.insert("K0001 ");

    host.sendLine(kStartPass, 0);
    QVERIFY(host.waitForStatement("@COPY,I $QEDIT$.,K0004", kWait));
    QTRY_VERIFY_WITH_TIMEOUT(passOver(*v) && host.session(0)->qeditListings() == 3, kWait);

    // One pass per new message: its number from the listing, the banner, the print, the copy;
    // the last pass finds nothing new and ends at "QEDIT terminated".
    const QByteArrayList expected{
            "@QEDIT CONSOL", "00043", kBanner, "p 140", kSeeFile, "@COPY,I $QEDIT$.,K0003 ",
            "@QEDIT CONSOL", "00044", kBanner, "p 140", kSeeFile, "@COPY,I $QEDIT$.,K0004 ",
            "@QEDIT CONSOL",
    };
    QCOMPARE(withoutEmpty(host.qeditLines(0)), expected);
    QCOMPARE(SessionTestAccess::qedit(*v).m_qeditDone, (QSet<QByteArray>{"K0001 ", "K0003 ", "K0004 "}));
    QCOMPARE(SessionTestAccess::qedit(*v).m_qeditMatch, QByteArray("TRP"));
    // The listing as the session shows it: 0x0F in its notation.
    QVERIFY(screen(*v).contains("{ f} CONSOL  00043 TRP*K0003 LEDGER NEEDS OPERATOR"));

    // Nothing more goes to QEDIT once the pass is over.
    const qsizetype sent = host.qeditLines(0).size();
    QTest::qWait(200);
    QCOMPARE(host.qeditLines(0).size(), sent);
    QVERIFY(m_rig->port.messages.isEmpty());
}

void TestQeditE2E::passWithNoFilesDisarms()
{
    HostScript script;
    script.userIdQuestion = "Enter user-id/password:\r\n";
    script.logonReplyDelayMs = 20;
    TestHost host(script);
    QVERIFY2(host.listen(), qPrintable(host.errorString()));
    Session *v = conmonSession(host);
    QVERIFY(v);

    host.sendLine(kStartPass, 0);
    QVERIFY(host.waitForStatement("@QEDIT CONSOL", kWait));
    QTRY_VERIFY_WITH_TIMEOUT(passOver(*v), kWait);
    QVERIFY(screen(*v).contains("No Files"));
    QCOMPARE(withoutEmpty(host.qeditLines(0)), QByteArrayList{"@QEDIT CONSOL"});
    QCOMPARE(host.session(0)->qeditListings(), 1);
    QVERIFY(SessionTestAccess::qedit(*v).m_qeditDone.isEmpty());
}

void TestQeditE2E::listingLineSplitAcrossReads_data()
{
    QTest::addColumn<int>("stamps");
    QTest::newRow("stamps on") << 1;
    QTest::newRow("stamps off") << 0;
}

// The listing reaches the session with its trapped line cut in the middle of the
// trapped word: the message is copied by its whole token and its own number.
void TestQeditE2E::listingLineSplitAcrossReads()
{
    QFETCH(int, stamps);
    m_rig.reset();
    m_rig = std::make_unique<test::SessionRig>(
            QList<QPair<QByteArray, int>>{{"m_iInterval2", 1}, {"m_bQEDIT", 1}, {"m_bTimeStamp", stamps}});
    HostScript script;
    script.userIdQuestion = "Enter user-id/password:\r\n";
    script.logonReplyDelayMs = 20;
    script.qeditMessages = {{42, "OPR*K0002", "TAPE TP03 MOUNTED"}, {43, "TRP*K0003", "LEDGER NEEDS OPERATOR"}};
    script.qeditSplitAfter = "TRP*K0"; // the first read ends in "...00043 TRP*K0"
    script.qeditSplitPauseMs = 30;
    TestHost host(script);
    QVERIFY2(host.listen(), qPrintable(host.errorString()));
    Session *v = conmonSession(host);
    QVERIFY(v);
    QCOMPARE(SessionTestAccess::options(*v).m_timeStamp, stamps);
    // The session shows each line it sends, an empty one too, which would end the
    // half-received line on screen: its steps come well after the listing's halves.
    SessionTestAccess::timers(*v).setScale(0.2);

    host.sendLine(kStartPass, 0);
    QVERIFY(host.waitForStatement("@COPY,I $QEDIT$.,", kWait));
    QTRY_VERIFY_WITH_TIMEOUT(passOver(*v) && host.session(0)->qeditListings() == 2, kWait);
    const QByteArrayList expected{"@QEDIT CONSOL",           "00043",        kBanner, "p 140", kSeeFile,
                                  "@COPY,I $QEDIT$.,K0003 ", "@QEDIT CONSOL"};
    QCOMPARE(withoutEmpty(host.qeditLines(0)), expected);
    QCOMPARE(SessionTestAccess::qedit(*v).m_qeditDone, QSet<QByteArray>{"K0003 "});
    QVERIFY(screen(*v).contains("{ f} CONSOL  00043 TRP*K0003 LEDGER NEEDS OPERATOR"));
}

QTEST_GUILESS_MAIN(TestQeditE2E)
#include "test_qedit_e2e.moc"
