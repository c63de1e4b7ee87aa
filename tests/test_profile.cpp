#include "TestSupport.h"
#include "platform/Profile.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

#include <unistd.h>

using namespace tolvek;

class TestProfile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void missingFileSectionKeyGiveDefaults();
    void namesIgnoreCase();
    void stringBufferKeepsSizeMinusOne();
    void integers_data();
    void integers();
    void writeKeepsOtherSectionsAndComments();
    void writeCreatesFolderFileAndSection();
    void malformedLinesAreSkipped();
    void secondProcessWriteIsSeenAtOnce();
    void failedWriteLosesNothing();
    void deleteKeyAndListKeys();
};

void TestProfile::missingFileSectionKeyGiveDefaults()
{
    test::TempSettings s;
    QCOMPARE(Profile::getString("none.ini", "S", "k", "def"), QByteArray("def"));
    QCOMPARE(Profile::getInt("none.ini", "S", "k", 42), 42);
    s.write("a.ini", "[S]\nk=1\n");
    QCOMPARE(Profile::getInt("a.ini", "Other", "k", 7), 7);
    QCOMPARE(Profile::getInt("a.ini", "S", "missing", -3), -3);
}

void TestProfile::namesIgnoreCase()
{
    test::TempSettings s;
    QVERIFY(Profile::writeString("TOLVEK.INI", "Options", "m_bTimeStamp", "0"));
    QVERIFY(QFile::exists(s.file("tolvek.ini")));
    QVERIFY(!QFile::exists(s.file("TOLVEK.INI")));
    QCOMPARE(Profile::getInt("tolvek.ini", "OPTIONS", "M_BTIMESTAMP", 1), 0);
    // A write under another spelling of the key replaces the value, not a second key.
    QVERIFY(Profile::writeString("Tolvek.ini", "options", "M_BTIMESTAMP", "1"));
    QCOMPARE(Profile::keys("tolvek.ini", "Options").size(), 1);
    QCOMPARE(Profile::getInt("TOLVEK.INI", "Options", "m_bTimeStamp", 0), 1);
}

void TestProfile::stringBufferKeepsSizeMinusOne()
{
    test::TempSettings s;
    s.write("a.ini", "[S]\nk=  \"quoted value\"  \nlong=" + QByteArray(5000, 'x') + "\n");
    QCOMPARE(Profile::getString("a.ini", "S", "k", ""), QByteArray("quoted value"));
    QCOMPARE(Profile::getString("a.ini", "S", "long", "").size(), 3199);
    QCOMPARE(Profile::getString("a.ini", "S", "long", "", 300).size(), 299);
    QCOMPARE(Profile::getString("a.ini", "S", "absent", "abcdef", 4), QByteArray("abc"));
}

void TestProfile::integers_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("expected");
    QTest::newRow("plain") << QByteArray("15") << 15;
    QTest::newRow("negative") << QByteArray("-11") << -11;
    QTest::newRow("plus") << QByteArray("+4") << 4;
    QTest::newRow("leading digits") << QByteArray("12abc") << 12;
    QTest::newRow("not a number") << QByteArray("abc") << 0;
    QTest::newRow("empty") << QByteArray("") << 0;
    QTest::newRow("colour") << QByteArray("16777215") << 16777215;
}

void TestProfile::integers()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, expected);
    test::TempSettings s;
    s.write("a.ini", "[S]\nk=" + stored + "\n");
    QCOMPARE(Profile::getInt("a.ini", "S", "k", 99), expected);
}

void TestProfile::writeKeepsOtherSectionsAndComments()
{
    test::TempSettings s;
    const QByteArray before = "; hand-edited settings\n[First]\n; keep me\na=1\nb=two\n\n[Second]\nc=3\n";
    s.write("ravelin.ini", before);
    QVERIFY(Profile::writeString("ravelin.ini", "First", "a", "100"));
    QVERIFY(Profile::writeString("ravelin.ini", "Third", "n", "new"));
    const QByteArray after = s.read("ravelin.ini");
    QVERIFY(after.contains("; hand-edited settings"));
    QVERIFY(after.contains("; keep me"));
    QVERIFY(after.indexOf("[First]") < after.indexOf("[Second]"));
    QVERIFY(after.indexOf("a=100") < after.indexOf("b=two"));
    QCOMPARE(Profile::getString("ravelin.ini", "Second", "c", ""), QByteArray("3"));
    QCOMPARE(Profile::getString("ravelin.ini", "Third", "n", ""), QByteArray("new"));
}

void TestProfile::writeCreatesFolderFileAndSection()
{
    QTemporaryDir root;
    qputenv("TOLVEK_CONFIG_DIR", (root.path() + "/deep/er").toLocal8Bit());
    QVERIFY(Profile::writeString("qedit.ini", "qedit", "IDS", "X"));
    QCOMPARE(Profile::getString("qedit.ini", "qedit", "IDS", ""), QByteArray("X"));
    qunsetenv("TOLVEK_CONFIG_DIR");
}

void TestProfile::malformedLinesAreSkipped()
{
    test::TempSettings s;
    QByteArray junk = "stray text\n[S]\nno equals here\n\x01\x02\xff=bin\nk=v\n=novalue\n";
    junk += QByteArray(10000, 'K') + "=huge\n";
    junk += QByteArray("k2=a\0b\nk3=after\n", 16);
    s.write("a.ini", junk);
    QCOMPARE(Profile::getString("a.ini", "S", "k", ""), QByteArray("v"));
    QCOMPARE(Profile::getString("a.ini", "S", "k3", ""), QByteArray("after"));
    QVERIFY(Profile::writeString("a.ini", "S", "k", "w"));
    QCOMPARE(Profile::getString("a.ini", "S", "k", ""), QByteArray("w"));
    QCOMPARE(Profile::getString("a.ini", "S", "k3", ""), QByteArray("after"));
}

void TestProfile::secondProcessWriteIsSeenAtOnce()
{
    test::TempSettings s;
    QCOMPARE(Profile::getString("ravelin.ini", "SaveHost", "m_strUserid", "none"), QByteArray("none"));
    for (const char *value : {"first", "second"}) {
        QProcess p;
        p.start(test::builtProgram("tools/tolvek-profile"),
                {"set", "Ravelin.ini", "SaveHost", "m_strUserid", value});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(Profile::getString("ravelin.ini", "SaveHost", "m_strUserid", ""), QByteArray(value));
    }
}

void TestProfile::failedWriteLosesNothing()
{
    if (geteuid() == 0)
        QSKIP("root ignores folder permissions");
    test::TempSettings s;
    s.write("a.ini", "[S]\nk=1\n");
    QFile::setPermissions(s.dir(), QFile::ReadOwner | QFile::ExeOwner);
    QVERIFY(!Profile::writeString("a.ini", "S", "k", "2"));
    QFile::setPermissions(s.dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(s.read("a.ini"), QByteArray("[S]\nk=1\n"));
}

void TestProfile::deleteKeyAndListKeys()
{
    test::TempSettings s;
    Profile::writeString("a.ini", "S", "one", "1");
    Profile::writeString("a.ini", "S", "two", "2");
    QCOMPARE(Profile::keys("a.ini", "s"), (QList<QByteArray>{"one", "two"}));
    QVERIFY(Profile::deleteKey("a.ini", "S", "one"));
    QCOMPARE(Profile::getString("a.ini", "S", "one", "gone"), QByteArray("gone"));
    QVERIFY(Profile::deleteSection("a.ini", "S"));
    QVERIFY(Profile::keys("a.ini", "S").isEmpty());
}

QTEST_GUILESS_MAIN(TestProfile)
#include "test_profile.moc"
