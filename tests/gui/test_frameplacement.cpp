// Stored window placement (main window and numbered session windows) and the
// numbering of session windows.
#include "TestSupport.h"
#include "platform/Options.h"
#include "FramePlacement.h"
#include "platform/Profile.h"

#include <QtTest>

// Lets FrameRect values travel in QTest data columns.
Q_DECLARE_METATYPE(tolvek::FrameRect)

using namespace tolvek;

namespace {
const QByteArray kIni = "TOLVEK.INI";
// -12345 is returned for a missing key, so a test can tell "not written" from any stored value.
int readInt(const QByteArray &section, const QByteArray &key) { return Profile::getInt(kIni, section, key, -12345); }
} // namespace

class TestFramePlacement : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every test gets its own temporary settings, so nothing stored by one test is read by
    // another.
    void init() { m_settings = std::make_unique<test::TempSettings>(); }
    void cleanup() { m_settings.reset(); }

    void noSettingsLeavesPlacementToThePlatform();
    void storedMainWindowSize();
    void missingKeysKeepPlatformValues_data();
    void missingKeysKeepPlatformValues();
    void resetStoredSizeKeepsTheValues();
    void subWindowPositions();
    void noWindowsWritesNothing();
    void numbersAreNeverReused();

private:
    std::unique_ptr<test::TempSettings> m_settings;
};

void TestFramePlacement::noSettingsLeavesPlacementToThePlatform()
{
    const FrameRect platform{10, 20, 300, 200};
    FrameRect r = platform;
    // With no stored values both calls return false and leave the platform's rectangle as it was.
    QVERIFY(!FramePlacement::MainFrameRect(r));
    QCOMPARE(r, platform);
    QVERIFY(!FramePlacement::ChildFrameRect(1, r));
    QCOMPARE(r, platform);
}

void TestFramePlacement::storedMainWindowSize()
{
    // Storing writes Reset=0 and the size under FrameSize and the position under Move, and
    // MainFrameRect then returns exactly that rectangle.
    QVERIFY(FramePlacement::StoreApplicationSize(FrameRect{15, 25, 1024, 768}));
    QCOMPARE(readInt("FrameSize", "Reset"), 0);
    QCOMPARE(readInt("FrameSize", "cx"), 1024);
    QCOMPARE(readInt("FrameSize", "cy"), 768);
    QCOMPARE(readInt("Move", "x"), 15);
    QCOMPARE(readInt("Move", "y"), 25);
    FrameRect r{0, 0, 1, 1};
    QVERIFY(FramePlacement::MainFrameRect(r));
    QCOMPARE(r, (FrameRect{15, 25, 1024, 768}));
}

void TestFramePlacement::missingKeysKeepPlatformValues_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("number");
    QTest::addColumn<FrameRect>("expected");
    // Each key that is missing keeps the platform's value: with only x=7 stored, {1, 2, 3, 4}
    // becomes {7, 2, 3, 4}.
    QTest::newRow("main, only x") << QByteArray("[FrameSize]\nReset=0\n[Move]\nx=7\n") << 0 << FrameRect{7, 2, 3, 4};
    QTest::newRow("main, only size") << QByteArray("[FrameSize]\nReset=0\ncx=640\ncy=480\n") << 0
                                     << FrameRect{1, 2, 640, 480};
    QTest::newRow("window 2") << QByteArray("[Layout]\nReset=0\n[Move2]\nx=5\ny=6\n[FrameSize2]\ncx=70\ncy=80\n") << 2
                              << FrameRect{5, 6, 70, 80};
    // Sections numbered 2 do not apply to window 3, which keeps all of the platform's values.
    QTest::newRow("window 3 has nothing")
            << QByteArray("[Layout]\nReset=0\n[Move2]\nx=5\n") << 3 << FrameRect{1, 2, 3, 4};
    // Layout Reset=1 makes stored numbered sections be ignored even when they exist.
    QTest::newRow("reset layout") << QByteArray("[Layout]\nReset=1\n[Move2]\nx=5\n") << 2 << FrameRect{1, 2, 3, 4};
}

void TestFramePlacement::missingKeysKeepPlatformValues()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, number);
    QFETCH(FrameRect, expected);
    m_settings->write("tolvek.ini", ini);
    FrameRect r{1, 2, 3, 4};
    // Number 0 stands for the main window here; any other number is a session window.
    if (number == 0)
        FramePlacement::MainFrameRect(r);
    else
        FramePlacement::ChildFrameRect(number, r);
    QCOMPARE(r, expected);
}

void TestFramePlacement::resetStoredSizeKeepsTheValues()
{
    FramePlacement::StoreApplicationSize(FrameRect{15, 25, 1024, 768});
    // Resetting only sets the Reset flag to 1; the stored size stays in the file, but
    // MainFrameRect no longer uses it and returns false.
    QVERIFY(FramePlacement::ResetStoredSize());
    QCOMPARE(readInt("FrameSize", "Reset"), 1);
    QCOMPARE(readInt("FrameSize", "cx"), 1024);
    FrameRect r{1, 2, 3, 4};
    QVERIFY(!FramePlacement::MainFrameRect(r));
    QCOMPARE(r, (FrameRect{1, 2, 3, 4}));
}

void TestFramePlacement::subWindowPositions()
{
    Options app;
    // A fresh options record starts with automatic tiling on.
    QCOMPARE(app.m_autoTile, 1);
    const QList<FramePlacement::NumberedRect> frames{{1, {0, 0, 500, 200}}, {3, {0, 200, 500, 180}}};
    // Storing positions turns automatic tiling off both in the record passed in and in the file,
    // sets Layout Reset to 0, and writes sections only for the numbers in the list.
    QVERIFY(FramePlacement::StoreSubWindowPositions(frames, app));
    QCOMPARE(app.m_autoTile, 0);
    QCOMPARE(readInt("Options", "m_bAutoTile"), 0);
    QCOMPARE(readInt("Layout", "Reset"), 0);
    QCOMPARE(readInt("FrameSize3", "cy"), 180);
    QCOMPARE(readInt("Move3", "y"), 200);
    QCOMPARE(readInt("FrameSize2", "cx"), -12345);
    // The next run places windows 1 and 3 there; window 2 keeps the platform's place.
    FrameRect r{9, 9, 9, 9};
    QVERIFY(FramePlacement::ChildFrameRect(3, r));
    QCOMPARE(r, (FrameRect{0, 200, 500, 180}));
    r = FrameRect{9, 9, 9, 9};
    // Window 2 has no sections, yet the call returns true because the layout is in force; its
    // rectangle keeps the platform's values.
    QVERIFY(FramePlacement::ChildFrameRect(2, r));
    QCOMPARE(r, (FrameRect{9, 9, 9, 9}));
    // A fresh options record reads automatic tiling as off now.
    Options reloaded;
    reloaded.LoadOptions();
    QCOMPARE(reloaded.m_autoTile, 0);
}

void TestFramePlacement::noWindowsWritesNothing()
{
    Options app;
    // An empty list returns true but changes nothing: tiling stays on and no settings file is
    // created.
    QVERIFY(FramePlacement::StoreSubWindowPositions({}, app));
    QCOMPARE(app.m_autoTile, 1);
    QVERIFY(!QFile::exists(m_settings->file("tolvek.ini")));
}

void TestFramePlacement::numbersAreNeverReused()
{
    // Numbers come from a running counter: removing a frame frees no number, so the third add gets
    // 3 while count() reports the two frames still present.
    FrameNumbers n;
    int a, b, c;
    QCOMPARE(n.add(&a), 1);
    QCOMPARE(n.add(&b), 2);
    n.remove(&a);
    QVERIFY(!n.contains(&a));
    QCOMPARE(n.add(&c), 3);
    QCOMPARE(n.count(), 2);
    QCOMPARE(n.m_frameCount, 3);
}

QTEST_GUILESS_MAIN(TestFramePlacement)
#include "test_frameplacement.moc"
