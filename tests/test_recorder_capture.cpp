// A console recorder's dated capture over a long stream: the scrollback stays small
// (MaxLines), the capture file still gets every console line once, in order, across
// the two-minute writes, the writes a few megabytes of new text bring forward, and
// the new file that starts at local midnight. Host output goes through the pipeline
// in reads that split lines anywhere, with time stamps on and off.
#include "TestSupport.h"
#include "app/Application.h"
#include "capture/CaptureFiles.h"
#include "platform/Clock.h"
#include "platform/UserPort.h"
#include "session/Session.h"
#include "SessionTestAccess.h"

#include <QtTest>

#include <ctime>

using namespace tolvek;

class TestRecorderCapture : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void boundedScrollbackKeepsEveryLine_data();
    void boundedScrollbackKeepsEveryLine();
    void newFileAtMidnight_data();
    void newFileAtMidnight();
    void fewMegabytesAreWrittenWithoutWaiting_data();
    void fewMegabytesAreWrittenWithoutWaiting();

private:
    std::unique_ptr<test::TempSettings> m_settings;
    std::unique_ptr<Application> m_app;
    RecordingUserPort m_port;
    int m_maxKept = 0;

    QString folder() const { return m_settings->dataDir() + QStringLiteral("/temp"); }
    std::unique_ptr<Session> recorder(bool timeStamp, int maxLines, const QByteArray &captureFile);
    // Lines first..last as the host sends them, cut into reads of `chunk` bytes; the
    // clock steps `step` seconds every `every` lines.
    void stream(Session &v, int first, int last, int chunk, int every = 0, qint64 step = 0, int pad = 60);
    static QList<int> streamNumbers(const QByteArray &text);
    static QByteArray readFile(const QString &path);
    static void checkOnceInOrder(const QList<int> &numbers, int first, int last);
};

void TestRecorderCapture::initTestCase()
{
    qputenv("TZ", "UTC");
    tzset();
    CaptureFiles::s_bHousekeepingDone = true;
}

void TestRecorderCapture::cleanupTestCase() { Clock::useSystem(); }

void TestRecorderCapture::init()
{
    m_settings = std::make_unique<test::TempSettings>();
    m_app = std::make_unique<Application>();
    m_port.messages.clear();
    UserPort::install(&m_port);
    m_maxKept = 0;
}

void TestRecorderCapture::cleanup()
{
    UserPort::install(nullptr);
    m_app.reset();
    m_settings.reset();
}

std::unique_ptr<Session> TestRecorderCapture::recorder(bool timeStamp, int maxLines, const QByteArray &captureFile)
{
    auto v = std::make_unique<Session>(*m_app);
    SessionTestAccess::options(*v).m_timeStamp = timeStamp;
    SessionTestAccess::options(*v).m_maxLines = maxLines;
    v->OnInitialUpdate();
    SessionTestAccess::capture(*v).m_captureFile = captureFile;
    SessionTestAccess::capture(*v).OnConmonStarted();
    return v;
}

void TestRecorderCapture::stream(Session &v, int first, int last, int chunk, int every, qint64 step, int pad)
{
    QByteArray pending;
    for (int n = first; n <= last; ++n) {
        pending += "STREAM " + QByteArray::number(n).rightJustified(6, '0') + ' ' + QByteArray(pad, 'x') + "\r\n";
        if (every > 0 && n % every == 0) {
            v.ShowText(pending);
            pending.clear();
            Clock::advance(step);
            QCoreApplication::processEvents(); // a write at work moves on
        }
        while (pending.size() >= chunk) {
            v.ShowText(QByteArrayView(pending).first(chunk));
            pending.remove(0, chunk);
        }
        m_maxKept = std::max(m_maxKept, v.lines().size());
    }
    v.ShowText(pending);
}

QList<int> TestRecorderCapture::streamNumbers(const QByteArray &text)
{
    QList<int> out;
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype at = line.indexOf("STREAM ");
        if (at >= 0)
            out.append(line.mid(at + 7, 6).toInt());
    }
    return out;
}

QByteArray TestRecorderCapture::readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestRecorderCapture::checkOnceInOrder(const QList<int> &numbers, int first, int last)
{
    QCOMPARE(numbers.size(), last - first + 1);
    for (int i = 0; i < numbers.size(); ++i)
        if (numbers[i] != first + i)
            QFAIL(qPrintable(QStringLiteral("line %1 holds %2").arg(first + i).arg(numbers[i])));
}

void TestRecorderCapture::boundedScrollbackKeepsEveryLine_data()
{
    QTest::addColumn<bool>("timeStamp");
    QTest::addColumn<int>("chunk");
    QTest::newRow("time stamps, odd reads") << true << 997;
    QTest::newRow("no time stamps, odd reads") << false << 997;
    QTest::newRow("time stamps, tiny reads") << true << 7;
}

void TestRecorderCapture::boundedScrollbackKeepsEveryLine()
{
    QFETCH(bool, timeStamp);
    QFETCH(int, chunk);
    Clock::setFixed(Clock::makeLocal(2024, 1, 2, 8, 30, 12));
    auto v = recorder(timeStamp, 200, "HOST1 CONMON 20240102 083012.txt");
    const QString path = folder() + "/HOST1 CONMON 20240102 083012.txt";
    // 50 s every 400 lines: past the two-minute mark several times.
    stream(*v, 1, 5000, chunk, 400, 50);
    SessionTestAccess::capture(*v).FinishAutoWrite();
    const QList<int> written = streamNumbers(readFile(path));
    QVERIFY2(written.size() > 3000, "the two-minute writes ran while the stream went on");
    QVERIFY(m_maxKept <= 350);
    v.reset(); // the close writes the rest
    checkOnceInOrder(streamNumbers(readFile(path)), 1, 5000);
    QVERIFY(m_port.messages.isEmpty());
}

void TestRecorderCapture::newFileAtMidnight_data()
{
    QTest::addColumn<bool>("timeStamp");
    // CONMON started again just after midnight (the recorder's reconnect), before the
    // write that starts the new file.
    QTest::addColumn<bool>("restart");
    QTest::newRow("time stamps") << true << false;
    QTest::newRow("no time stamps") << false << false;
    QTest::newRow("time stamps, CONMON again after midnight") << true << true;
    QTest::newRow("no time stamps, CONMON again after midnight") << false << true;
}

void TestRecorderCapture::newFileAtMidnight()
{
    QFETCH(bool, timeStamp);
    QFETCH(bool, restart);
    Clock::setFixed(Clock::makeLocal(2024, 1, 2, 23, 57, 0));
    auto v = recorder(timeStamp, 200, "HOST1 CONMON 20240102 235700.txt");
    // 30 s every 250 lines, 3000 lines: six minutes, across midnight.
    const int last = 3000;
    if (restart) {
        stream(*v, 1, 1500, 1013, 250, 30); // the clock reaches midnight, no write yet
        Clock::advance(5);
        SessionTestAccess::capture(*v).OnConmonStarted();
        stream(*v, 1501, last, 1013, 250, 30);
    } else {
        stream(*v, 1, last, 1013, 250, 30);
    }
    v.reset();
    const QStringList files = QDir(folder()).entryList({"*CONMON*"}, QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 2);
    QCOMPARE(files[0], QStringLiteral("HOST1 CONMON 20240102 235700.txt"));
    QVERIFY2(files[1].startsWith("HOST1 CONMON 20240103 00"), qPrintable(files[1]));
    const QList<int> before = streamNumbers(readFile(folder() + "/" + files[0]));
    const QList<int> after = streamNumbers(readFile(folder() + "/" + files[1]));
    QVERIFY(!before.isEmpty());
    QVERIFY(!after.isEmpty());
    checkOnceInOrder(before + after, 1, last);
}

void TestRecorderCapture::fewMegabytesAreWrittenWithoutWaiting_data()
{
    QTest::addColumn<bool>("timeStamp");
    QTest::newRow("time stamps") << true;
    QTest::newRow("no time stamps") << false;
}

void TestRecorderCapture::fewMegabytesAreWrittenWithoutWaiting()
{
    QFETCH(bool, timeStamp);
    Clock::setFixed(Clock::makeLocal(2024, 1, 2, 8, 30, 12));
    auto v = recorder(timeStamp, 200, "CONMON 20240102 083012.txt");
    const QString path = folder() + "/CONMON 20240102 083012.txt";
    // About 6 MB in a moment: the clock does not move, the amount alone brings the write.
    stream(*v, 1, 12000, 4096, 0, 0, 500);
    SessionTestAccess::capture(*v).FinishAutoWrite();
    QTRY_VERIFY(QFileInfo(path).size() > (3 << 20));
    QVERIFY(m_maxKept <= 350);
    v.reset();
    checkOnceInOrder(streamNumbers(readFile(path)), 1, 12000);
}

QTEST_GUILESS_MAIN(TestRecorderCapture)
#include "test_recorder_capture.moc"
