// Options saved in one session window hold for every open session: two sessions on
// one application; A saves with "Conmon notepad" and time stamps off. B's options and
// the application's copy read both off, B's window is told, B's next line comes
// unstamped and B's captures open no viewer. Cancel in A changes nothing elsewhere.
#include "TestSupport.h"
#include "app/Application.h"
#include "platform/ProgramLauncher.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QtTest>

using namespace tolvek;

namespace {

// Prefix length of the newest closed line after `text` arrived through the receive path.
int prefixOfNextLine(Session &v, const QByteArray &text)
{
    SessionTestAccess::output(v).ShowText(text + "\r\n");
    return OutputPipeline::PrefixLength(v.lines().view(v.lastLine() - 1));
}

} // namespace

class TestOptionsEverywhere : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void savedOptionsReachEverySession();
    void cancelKeepsOtherSessions();
};

void TestOptionsEverywhere::savedOptionsReachEverySession()
{
    test::RecordingFrontend frontA, frontB; // outlive the sessions
    test::SessionRig rig({{"Notepad", 1}, {"m_bTimeStamp", 1}});
    RecordingLauncher launcher;
    ProgramLauncher::install(&launcher);
    Session *a = rig.newView();
    Session *b = rig.newView();
    a->setFrontend(&frontA);
    b->setFrontend(&frontB);
    // The session's first line is never stamped: the lines compared come after it.
    SessionTestAccess::output(*b).ShowText("READY\r\n");
    QVERIFY(b->options().m_notepad);
    QCOMPARE(prefixOfNextLine(*b, "R10003 BKPDSK START"), 10);
    // The viewer opens only a capture this session wrote.
    QVERIFY(SessionTestAccess::capture(*b).WriteHostCapture("BKP.txt", 0, b->lastLine(), false));
    SessionTestAccess::capture(*b).ShowCapture("BKP.txt", "Show ");
    QCOMPARE(launcher.calls.size(), 1);

    Options edited = a->BeginOptions();
    edited.m_notepad = false;
    edited.m_timeStamp = false;
    a->FinishOptions(edited, true);

    for (const Options *o : std::initializer_list<const Options *>{&a->options(), &b->options(), &rig.app->m_options}) {
        QVERIFY(!o->m_notepad);
        QVERIFY(!o->m_timeStamp);
    }
    QCOMPARE(frontA.optionsChanges, 1);
    QCOMPARE(frontB.optionsChanges, 1);
    // The line open meanwhile keeps its stamp; the next one comes without.
    prefixOfNextLine(*b, "R10004 BKPDSK COPY");
    QCOMPARE(prefixOfNextLine(*b, "R10004 BKPDSK COPIED"), 1);
    QCOMPARE(b->lines().view(b->lastLine() - 1), QByteArrayView(" R10004 BKPDSK COPIED"));
    // The CONMON window's captures open no viewer any more.
    SessionTestAccess::capture(*b).ShowCapture("BKP.txt", "Show ");
    QCOMPARE(launcher.calls.size(), 1);

    // The reload goes on when a session is gone.
    rig.views.erase(rig.views.begin());
    edited.m_timeStamp = true;
    b->FinishOptions(edited, true);
    QVERIFY(rig.app->m_options.m_timeStamp);
    prefixOfNextLine(*b, "R10005 BKPDSK START");
    QCOMPARE(prefixOfNextLine(*b, "R10005 BKPDSK COPY"), 10);
    ProgramLauncher::install(nullptr);
}

void TestOptionsEverywhere::cancelKeepsOtherSessions()
{
    test::RecordingFrontend frontB;
    test::SessionRig rig({{"Notepad", 1}});
    Session *a = rig.newView();
    Session *b = rig.newView();
    b->setFrontend(&frontB);

    Options edited = a->BeginOptions();
    edited.m_notepad = false;
    a->FinishOptions(edited, false);
    QVERIFY(b->options().m_notepad);
    QVERIFY(rig.app->m_options.m_notepad);
    QCOMPARE(frontB.optionsChanges, 0);
}

QTEST_GUILESS_MAIN(TestOptionsEverywhere)
#include "test_options_everywhere.moc"
