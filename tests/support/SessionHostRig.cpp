/*
 * Sets up a session fed with host text directly, under a fixed clock in UTC. startCase and endCase
 * bracket the whole class: they set the zone, the bus folder and the frozen clock, and restore the
 * system clock at the end. Each test calls startTest and endTest around its work, which install
 * fresh settings, the recording user port and the recording launcher. fresh builds a new
 * application and session from the Start options and initialises it. host and hostReads push text
 * into the session as if the connection had read it.
 */
#include "SessionHostRig.h"

#include "automation/Automation.h"
#include "platform/Clock.h"
#include "platform/ProgramLauncher.h"
#include "platform/UserPort.h"
#include "SessionTestAccess.h"

#include <QFile>

#include <ctime>

namespace tolvek::test {

void SessionHostRig::startCase(qint64 now)
{
    qputenv("TZ", "UTC");
    // tzset makes the C library re-read TZ, so local-time conversions in this process use UTC.
    tzset();
    qputenv("TOLVEK_BUS_DIR", m_busDir.path().toLocal8Bit());
    // Time is fixed at `now` until endCase restores the system clock.
    Clock::setFixed(now);
}

void SessionHostRig::endCase() { Clock::useSystem(); }

void SessionHostRig::startTest()
{
    m_settings.reset(); // its destructor clears the folder variables: first the old, then the new
    m_settings = std::make_unique<TempSettings>();
    m_port = RecordingUserPort();
    // Only the recorded calls are cleared; the launcher's preset result carries over from the
    // previous test.
    m_launcher.calls.clear();
    UserPort::install(&m_port);
    ProgramLauncher::install(&m_launcher);
    Automation::ResetQuit();
}

void SessionHostRig::endTest()
{
    UserPort::install(nullptr);
    ProgramLauncher::install(nullptr);
}

std::unique_ptr<Session> SessionHostRig::fresh(const Start &start, const std::function<void(Session &)> &prepare)
{
    m_app = std::make_unique<Application>();
    // A start mode or time-stamp setting that is not given keeps the application's or session's
    // default.
    if (start.startMode)
        m_app->m_startMode = *start.startMode;
    // A null prefix keeps the default, while an empty non-null prefix replaces it.
    if (!start.userPrefix.isNull())
        m_app->m_userPrefix = start.userPrefix;
    auto v = std::make_unique<Session>(*m_app);
    m_app->m_lineFilters.setFilter(";");
    m_app->m_lineFilters.setHighlight1(";");
    m_app->m_lineFilters.setHighlight2(";");
    SessionTestAccess::options(*v).m_captureDir = QFile::encodeName(captureDir());
    if (start.timeStamps)
        SessionTestAccess::options(*v).m_timeStamp = *start.timeStamps;
    if (prepare)
        prepare(*v);
    // prepare runs before the initial update, so its changes apply from the session's start.
    v->OnInitialUpdate();
    return v;
}

void SessionHostRig::host(Session &v, QByteArrayView text, qsizetype readSize)
{
    // A readSize below 1 delivers the text in a single read. For 10 bytes with readSize 4, the
    // reads are 4, 4 and 2 bytes.
    if (readSize < 1)
        readSize = text.size();
    // The receive depth is raised around the calls so the session treats the text as arriving
    // during a receive.
    SessionTestAccess::conn(v).m_receiveDepth += 1;
    if (text.isEmpty())
        v.ShowText(text);
    for (qsizetype i = 0; i < text.size(); i += readSize)
        v.ShowText(text.sliced(i, qMin(readSize, text.size() - i)));
    SessionTestAccess::conn(v).m_receiveDepth -= 1;
}

// Each view becomes exactly one ShowText call, including empty views, so a test controls the read
// boundaries exactly.
void SessionHostRig::hostReads(Session &v, std::initializer_list<QByteArrayView> reads)
{
    SessionTestAccess::conn(v).m_receiveDepth += 1;
    for (const QByteArrayView read : reads)
        v.ShowText(read);
    SessionTestAccess::conn(v).m_receiveDepth -= 1;
}

} // namespace tolvek::test
