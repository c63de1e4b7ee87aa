// The QEDIT console trap on listing lines as a session receives them, through the
// output pipeline: the message number is read after the line's own marker and time
// stamp (stamps on and off), a listing line is trapped only once it is complete
// (it may arrive in pieces), and a job's wait for the pass end also ends on "No Files".
#include "TestSupport.h"
#include "app/Application.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QTimer>
#include <QtTest>

using namespace tolvek;

namespace {
// The listing line as the host sends it: 0x0F, " CONSOL  ", the number, the word, the
// text; and its text as the session stores it (0x0F in the pipeline's notation).
const QByteArray kListingLine = "\x0f CONSOL  00043 TRPK12345 LEDGER NEEDS OPERATOR\r\n";
const QByteArray kStoredText = "{ f} CONSOL  00043 TRPK12345 LEDGER NEEDS OPERATOR";
} // namespace

class TestQeditLines : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void answeringPassTakesWholeLine_data();
    void answeringPassTakesWholeLine();
    void findPassNotesWholeIdentifier_data();
    void findPassNotesWholeIdentifier();
    void passEndWaitEndsOnNoFiles_data();
    void passEndWaitEndsOnNoFiles();

private:
    // A session with time stamps as asked, the trap armed for "TRPK" with `mode`.
    std::unique_ptr<Session> session(bool stamps, const QByteArray &mode);
    // Host text through the receive path (inside a read), in the pieces given.
    static void receive(Session &v, const QByteArray &text)
    {
        SessionTestAccess::conn(v).m_receiveDepth += 1;
        SessionTestAccess::output(v).ShowText(text);
        SessionTestAccess::conn(v).m_receiveDepth -= 1;
    }

    std::unique_ptr<test::TempSettings> m_settings;
    std::unique_ptr<Application> m_app;
    RecordingUserPort m_port;
};

void TestQeditLines::init()
{
    m_settings.reset();
    m_settings = std::make_unique<test::TempSettings>();
    UserPort::install(&m_port);
    Automation::ResetQuit();
    m_app = std::make_unique<Application>();
}

void TestQeditLines::cleanup()
{
    UserPort::install(nullptr);
    m_app.reset();
}

std::unique_ptr<Session> TestQeditLines::session(bool stamps, const QByteArray &mode)
{
    // Lines stay as received: no highlight markers.
    m_app->m_lineFilters.setHighlight1(";");
    m_app->m_lineFilters.setHighlight2(";");
    auto v = std::make_unique<Session>(*m_app);
    SessionTestAccess::options(*v).m_filterOn = 0;
    SessionTestAccess::options(*v).m_timeStamp = stamps;
    SessionTestAccess::options(*v).m_qeditAllowed = 1;
    // The QEDIT step the trap hands over to is looked at, not run.
    SessionTestAccess::timers(*v).setScale(1000);
    v->OnInitialUpdate();
    receive(*v, "READY\r\n"); // the first line is never stamped; the ones after it are
    SessionTestAccess::qedit(*v).m_qeditActive = true;
    SessionTestAccess::qedit(*v).m_qeditMatch = "TRPK";
    SessionTestAccess::qedit(*v).m_qeditMode = mode;
    return v;
}

void TestQeditLines::answeringPassTakesWholeLine_data()
{
    QTest::addColumn<bool>("stamps");
    QTest::addColumn<int>("cut"); // where the listing line is split across two reads (-1: one read)
    const int inWord = int(kListingLine.indexOf("TRPK1") + 5);
    const int inNumber = int(kListingLine.indexOf("0004") + 2);
    for (const bool stamps : {true, false}) {
        const char *s = stamps ? "stamps on" : "stamps off";
        QTest::addRow("%s, one read", s) << stamps << -1;
        QTest::addRow("%s, split inside the trapped word", s) << stamps << inWord;
        QTest::addRow("%s, split inside the number", s) << stamps << inNumber;
        QTest::addRow("%s, split before the line end", s) << stamps << int(kListingLine.size() - 2);
    }
}

void TestQeditLines::answeringPassTakesWholeLine()
{
    QFETCH(bool, stamps);
    QFETCH(int, cut);
    auto v = session(stamps, "CP");
    if (cut >= 0) {
        receive(*v, kListingLine.left(cut));
        // Half a line is not looked at: nothing trapped, the trap still armed.
        QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::Idle);
        QVERIFY(SessionTestAccess::qedit(*v).m_qeditActive);
        QVERIFY(SessionTestAccess::qedit(*v).m_qeditToken.isEmpty());
    }
    receive(*v, cut >= 0 ? kListingLine.mid(cut) : kListingLine);

    const QByteArray stored = v->lines().at(v->lastLine() - 1);
    QVERIFY2(stored.endsWith(kStoredText), stored.constData());
    QCOMPARE(stored.size() - kStoredText.size(), qsizetype(stamps ? 10 : 1));
    // The whole message: its number for QEDIT, its whole token; the copy steps take over.
    QCOMPARE(SessionTestAccess::qedit(*v).m_qeditCmd, QByteArray("00043"));
    QCOMPARE(SessionTestAccess::qedit(*v).m_qeditToken, QByteArray("12345 "));
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::QeditCopyMessage);
    QVERIFY(SessionTestAccess::automation(*v).m_stepTimerOn);
    QVERIFY(!SessionTestAccess::qedit(*v).m_qeditActive);
    QCOMPARE(SessionTestAccess::qedit(*v).m_qeditLines, 1);
    // Not handled before its copy statement goes out.
    QVERIFY(SessionTestAccess::qedit(*v).m_qeditDone.isEmpty());
}

void TestQeditLines::findPassNotesWholeIdentifier_data()
{
    QTest::addColumn<bool>("stamps");
    QTest::newRow("stamps on") << true;
    QTest::newRow("stamps off") << false;
}

void TestQeditLines::findPassNotesWholeIdentifier()
{
    QFETCH(bool, stamps);
    auto v = session(stamps, "FIND");
    // A higher identifier seen first; a line arriving in pieces then must not count as
    // a lower or a different one, and FIND never hands over to the copy steps.
    receive(*v, "\x0f CONSOL  00041 TRPK2 TAPE MOUNTED\r\n\x0f CONSOL  00043 TRPK1");
    QCOMPARE(SessionTestAccess::qedit(*v).m_qeditLastId, QByteArray("TRPK2"));
    receive(*v, "9 LATER\r\nQEDIT terminated\r\n");
    QCOMPARE(SessionTestAccess::qedit(*v).m_qeditLastId, QByteArray("TRPK2"));
    receive(*v, "\x0f CONSOL  00044 TRPK3");
    QCOMPARE(SessionTestAccess::qedit(*v).m_qeditLastId, QByteArray("TRPK2"));
    receive(*v, "1 NEWEST\r\n");
    QCOMPARE(SessionTestAccess::qedit(*v).m_qeditLastId, QByteArray("TRPK31"));
    QVERIFY(SessionTestAccess::qedit(*v).m_qeditActive);
    QCOMPARE(SessionTestAccess::automation(*v).state(), AutoState::Idle);
}

void TestQeditLines::passEndWaitEndsOnNoFiles_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ends");
    QTest::newRow("listing ends") << QByteArray("QEDIT terminated\r\n>") << true;
    QTest::newRow("nothing to list") << QByteArray("No Files\r\n>") << true;
    QTest::newRow("nothing to list, in two reads") << QByteArray("No Fi|les\r\n>") << true;
    QTest::newRow("other text") << QByteArray("QEDIT READY\r\n>") << false;
}

void TestQeditLines::passEndWaitEndsOnNoFiles()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ends);
    auto v = session(true, "FIND");
    Session *view = v.get();
    bool endedOnReply = false;
    QTimer::singleShot(0, view, [&] {
        for (const QByteArray &piece : reply.split('|'))
            receive(*view, piece);
        endedOnReply = SessionTestAccess::automation(*view).m_waitDone;
        // What ends it in any case, so a failing case does not hang.
        if (!endedOnReply)
            receive(*view, "\r\nQEDIT terminated\r\n");
    });
    QVERIFY(QCoro::waitFor(SessionTestAccess::automation(*v).WaitFor(QeditTrap::kPassEnd)));
    QCOMPARE(endedOnReply, ends);
}

QTEST_GUILESS_MAIN(TestQeditLines)
#include "test_qedit_lines.moc"
