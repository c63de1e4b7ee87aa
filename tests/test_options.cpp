#include "TestSupport.h"
#include "app/COptions.h"
#include "platform/Profile.h"

#include <QtTest>

using namespace tolvek;

class TestOptions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void freshInstallationDefaults();
    void roundTripOfEveryKey();
    void filterIsSavedUnderItsOwnSpelling();
    void debugLivesInRavelinIni();
    void storedValuesAreTakenAsStored();
    void dialogRanges_data();
    void dialogRanges();
    void captureDirMapsDriveLetter();
};

void TestOptions::freshInstallationDefaults()
{
    test::TempSettings s;
    COptions o;
    o.LoadOptions();
    QCOMPARE(o.m_bTimeStamp, 1);
    QCOMPARE(o.m_bFilter, 1);
    QCOMPARE(o.Trace, 1);
    QCOMPARE(o.LocalEcho, 1);
    QCOMPARE(o.MaxLines, 0);
    QCOMPARE(o.m_iInterval2, 15);
    QCOMPARE(o.m_iSOE, 62);
    QCOMPARE(o.m_nNormalColour, 0x00FF00u);
    QCOMPARE(o.m_nBackgroundColour, 0u);
    QCOMPARE(o.m_nHighlightColour1, 0x0000FFu);
    QCOMPARE(o.m_iDivPos, 5);
    QCOMPARE(o.CaptureDir, QByteArray("c:\\temp"));
    QCOMPARE(o.m_strIdentifier, QByteArray("identifier"));
    QCOMPARE(o.m_strAccountIndex, QByteArray("account index"));
    QCOMPARE(o.Debug, 0);
    QVERIFY(!QFile::exists(s.file("tolvek.ini"))); // loading writes nothing
}

void TestOptions::roundTripOfEveryKey()
{
    test::TempSettings s;
    COptions o;
    int n = 0;
    // Give every member a value different from its default.
    for (const auto &e : COptions::catalogue()) {
        ++n;
        switch (e.kind) {
        case COptions::Kind::Bool: *o.intField(e) = !*o.intField(e); break;
        case COptions::Kind::Int: *o.intField(e) += 1000 + n; break;
        case COptions::Kind::Colour: *o.colourField(e) = 0x010203u * unsigned(n); break;
        case COptions::Kind::String: *o.stringField(e) = "value " + QByteArray(e.key); break;
        }
    }
    o.SaveOptions();
    COptions back;
    back.LoadOptions();
    for (const auto &e : COptions::catalogue()) {
        switch (e.kind) {
        case COptions::Kind::Bool:
        case COptions::Kind::Int: QCOMPARE(*back.intField(e), *o.intField(e)); break;
        case COptions::Kind::Colour: QCOMPARE(*back.colourField(e), *o.colourField(e)); break;
        case COptions::Kind::String: QCOMPARE(*back.stringField(e), *o.stringField(e)); break;
        }
    }
}

void TestOptions::filterIsSavedUnderItsOwnSpelling()
{
    test::TempSettings s;
    COptions o;
    o.m_bFilter = 0;
    o.SaveOptions();
    QVERIFY(s.read("tolvek.ini").contains("m_BFilter=0"));
    QCOMPARE(Profile::keys("tolvek.ini", "Options").count("m_bFilter"), 0);
    COptions back;
    back.LoadOptions();
    QCOMPARE(back.m_bFilter, 0);
}

void TestOptions::debugLivesInRavelinIni()
{
    test::TempSettings s;
    s.write("ravelin.ini", "[Options]\nm_strLocation2=keep\n");
    COptions o;
    o.Debug = 1;
    o.SaveOptions();
    QCOMPARE(Profile::getString("ravelin.ini", "Options", "Debug", ""), QByteArray("1"));
    QCOMPARE(Profile::getString("ravelin.ini", "Options", "m_strLocation2", ""), QByteArray("keep"));
    QVERIFY(!s.read("tolvek.ini").contains("Debug"));
}

void TestOptions::storedValuesAreTakenAsStored()
{
    test::TempSettings s;
    s.write("tolvek.ini", "[Options]\nm_iRemoveDays=99\nm_iSOE=junk\n[Options2]\nLocalEcho=0\n");
    COptions o;
    o.LoadOptions();
    QCOMPARE(o.m_iRemoveDays, 99); // ranges are the dialog's business only
    QCOMPARE(o.m_iSOE, 0);
    QCOMPARE(o.LocalEcho, 0);
}

void TestOptions::dialogRanges_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    const QString ok;
    QTest::newRow("remove 31") << "m_iRemoveDays" << "31" << "Please enter an integer between 0 and 30.";
    QTest::newRow("remove 0") << "m_iRemoveDays" << "0" << ok;
    QTest::newRow("subtree 0") << "m_iSubTreeLen" << "0" << "Please enter an integer between 1 and 10.";
    QTest::newRow("height 61") << "m_iScreenHeight" << "61" << "Please enter an integer between 10 and 60.";
    QTest::newRow("width 10") << "m_iScreenWidth" << "10" << "Please enter an integer between 11 and 150.";
    QTest::newRow("divpos 16") << "m_iDivPos" << "16" << "Please enter an integer between 2 and 15.";
    QTest::newRow("soe 256") << "m_iSOE" << "256" << "Please enter an integer between 0 and 255.";
    QTest::newRow("soe text") << "m_iSOE" << "abc" << "Please enter an integer.";
    QTest::newRow("maxlines any") << "MaxLines" << "123456" << ok;
    QTest::newRow("interval text") << "m_iInterval2" << "1.5" << "Please enter an integer.";
}

void TestOptions::dialogRanges()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(QString, message);
    const COptions::Entry *e = COptions::find(key.toLatin1().constData());
    QVERIFY(e);
    QCOMPARE(COptions::validateNumber(*e, text), message);
}

void TestOptions::captureDirMapsDriveLetter()
{
    test::TempSettings s;
    COptions o;
    QCOMPARE(o.captureDirPath(), s.dataDir() + "/temp");
    o.CaptureDir = "/srv/captures";
    QCOMPARE(o.captureDirPath(), QString("/srv/captures"));
    o.CaptureDir = "d:\\ops\\conmon";
    QCOMPARE(o.captureDirPath(), s.dataDir() + "/ops/conmon");
}

QTEST_GUILESS_MAIN(TestOptions)
#include "test_options.moc"
