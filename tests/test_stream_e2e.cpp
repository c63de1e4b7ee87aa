// A session against a host that never pauses: a console line every 2 ms, with the
// sign-on question dropped into the middle of the stream. The session has to read
// while the stream runs, not only once the host falls silent: it answers the
// question before the stream ends, and its scrollback holds every streamed line
// once, in order. Timers run at half their product intervals, which keeps the read
// delay (15 ms, scaled to 8) well above the stream's pace.
#include "TestHost.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "automation/Automation.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QtTest>

#include <cmath>
#include <ctime>

using namespace tolvek;
using namespace tolvek::testhost;

namespace {

constexpr int kWait = 20000; // safety net only
constexpr int kPaceMs = 2;
constexpr int kStreamMs = 3000;
constexpr int kQuestionAtMs = 1000;

// The streamed line numbers in the session's scrollback, top to bottom. The line that
// joined the sign-on question is masked after "user-id/" (the password's echo goes
// there), so that line counts as `questionLine`.
QList<int> streamNumbers(const Session &v, int questionLine)
{
    QList<int> out;
    for (int i = 0; i <= v.lastLine(); ++i) {
        const QByteArrayView line = v.lines().view(i);
        const int n = line.contains("Enter user-id/") ? questionLine : console::streamNumber(line);
        if (n >= 0)
            out.append(n);
    }
    return out;
}

} // namespace

class TestStreamE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void questionInSteadyStreamIsAnswered();

private:
    test::RecordingFrontend m_frontend; // outlives the view
    std::unique_ptr<test::TempSettings> m_settings;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<Session> m_view;
    RecordingUserPort m_port;
    QTemporaryDir m_busDir;
};

void TestStreamE2E::initTestCase()
{
    qputenv("TZ", "UTC");
    tzset();
    qputenv("TOLVEK_TIMER_SCALE", "0.5");
    qputenv("TOLVEK_BUS_DIR", m_busDir.path().toLocal8Bit());
}

void TestStreamE2E::init()
{
    m_settings = std::make_unique<test::TempSettings>();
    m_app = std::make_unique<Application>();
    m_frontend = test::RecordingFrontend();
    m_port = RecordingUserPort();
    UserPort::install(&m_port);
    Automation::ResetQuit();
}

void TestStreamE2E::cleanup()
{
    m_view.reset();
    m_app.reset();
    UserPort::install(nullptr);
    m_settings.reset();
}

void TestStreamE2E::questionInSteadyStreamIsAnswered()
{
    HostScript script;
    script.streamStart = HostScript::StreamStart::OnConnect;
    script.streamPaceMs = kPaceMs;
    script.streamDurationMs = kStreamMs;
    script.streamInject = script.userIdQuestion; // no line end: the next streamed line joins it
    script.streamInjectAtMs = kQuestionAtMs;
    script.user = "user";
    script.password = "password";
    TestHost host(script);
    QVERIFY2(host.listen(), qPrintable(host.errorString()));

    m_app->m_startArg = "user/password";
    m_app->m_startMode = 1;
    m_app->m_nextHost = "127.0.0.1:" + QByteArray::number(host.serverPort());
    m_app->SetMaskPassword();

    m_view = std::make_unique<Session>(*m_app);
    Session *v = m_view.get();
    SessionTestAccess::options(*v).m_filterOn = 0;   // every streamed line stays in the scrollback
    SessionTestAccess::options(*v).m_interval2 = 15; // the product's read delay
    SessionTestAccess::options(*v).m_autoAtAdd = 0;  // no batch job after the logon: only the answer is looked at
    v->setFrontend(&m_frontend);
    m_frontend.watch(*v);
    v->OnInitialUpdate();
    QCOMPARE(SessionTestAccess::timers(*v).scale(), 0.5);

    QVERIFY(host.waitForConnections(1, kWait));
    HostSession *s = host.session(0);
    QVERIFY(host.waitForStreamFinished(0, kWait));
    QVERIFY(host.waitForLogon(kWait, 0)); // answered at the latest once the host went quiet

    // The answer came while the stream was still running, within a step delay (plus slack).
    const qint64 asked = s->injectedAt();
    QVERIFY(asked >= 0);
    QList<qint64> answers;
    for (const HostSession::TimedLine &l : s->timedLines())
        if (l.text == "user/password")
            answers.append(l.atMs);
    QCOMPARE(answers.size(), 1);
    const qint64 answered = answers.first();
    const qint64 streamStart = s->streamStartedAt();
    const qint64 streamEnd = s->streamEndedAt();
    const QString when = QStringLiteral("from the stream's start: question at %1 ms, answer at %2 ms, end at %3 ms")
                                 .arg(asked - streamStart)
                                 .arg(answered - streamStart)
                                 .arg(streamEnd - streamStart);
    qInfo().noquote() << when;
    QVERIFY2(answered > asked, qPrintable(when));
    QVERIFY2(answered < streamEnd, qPrintable("answered only after the stream ended: " + when));
    const int stepDelay = int(std::lround(StepIntervals::kStep * SessionTestAccess::timers(*v).scale()));
    QVERIFY2(answered - asked < stepDelay + 1000, qPrintable(when));

    // Every streamed line once, in order.
    const int sent = s->streamLinesSent();
    QCOMPARE(sent, kStreamMs / kPaceMs);
    const int questionLine = s->injectedBeforeLine();
    QCOMPARE(questionLine, kQuestionAtMs / kPaceMs + 1);
    QTRY_VERIFY_WITH_TIMEOUT(
            !streamNumbers(*v, questionLine).isEmpty() && streamNumbers(*v, questionLine).last() == sent, kWait);
    const QList<int> seen = streamNumbers(*v, questionLine);
    for (qsizetype i = 0; i < seen.size(); ++i)
        QVERIFY2(seen.at(i) == i + 1,
                 qPrintable(QStringLiteral("scrollback entry %1 is stream line %2").arg(i + 1).arg(seen.at(i))));
    QCOMPARE(seen.size(), sent);
    QCOMPARE(m_frontend.closed, 0);
}

QTEST_GUILESS_MAIN(TestStreamE2E)
#include "test_stream_e2e.moc"
