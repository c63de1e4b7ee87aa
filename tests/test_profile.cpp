/*
 * Tests Profile, which reads and writes INI-style settings files, both on its own and beside other
 * processes. Reads fall back to defaults; section, key and file names ignore case; values are
 * trimmed, unquoted and cut to a buffer size. Writes change only the line they concern, add
 * sections and folders when needed, and leave the file as it was when they fail. Helper programs
 * write from other processes, one at a time and all at once, to show that no read is cached and no
 * key is lost. The last test reads and edits a fixture from the sibling editor, with LF and with
 * CRLF line ends.
 */
#include "TestSupport.h"
#include "platform/Profile.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace tolvek;

namespace {
// Uses stat, which follows links; gives -1 when the path is missing.
int mode(const QString &path)
{
    struct stat st {};
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Gives an empty array when the fixture cannot be opened; the endsWith check in
// fileFromTheSiblingEditor then fails.
QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(TOLVEK_SOURCE_DIR "/tests/fixtures/profile/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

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
    void concurrentWritersKeepEveryKey();
    void failedWriteLosesNothing();
    void deleteKeyAndListKeys();
    void settingsAreOwnerOnly();
    void fileFromTheSiblingEditor_data();
    void fileFromTheSiblingEditor();
};

// A missing file, a missing section and a missing key each fall back to the default given.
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
    // File names are folded to lower case: writing "TOLVEK.INI" creates tolvek.ini and no
    // upper-case file.
    QVERIFY(Profile::writeString("TOLVEK.INI", "Options", "m_bTimeStamp", "0"));
    QVERIFY(QFile::exists(s.file("tolvek.ini")));
    QVERIFY(!QFile::exists(s.file("TOLVEK.INI")));
    QCOMPARE(Profile::getInt("tolvek.ini", "OPTIONS", "M_BTIMESTAMP", 1), 0);
    // A write under another spelling of the key replaces the value, not a second key.
    QVERIFY(Profile::writeString("Tolvek.ini", "options", "M_BTIMESTAMP", "1"));
    // The second write, with the key spelled another way, left one key in the section, not two.
    QCOMPARE(Profile::keys("tolvek.ini", "Options").size(), 1);
    QCOMPARE(Profile::getInt("TOLVEK.INI", "Options", "m_bTimeStamp", 0), 1);
}

// Spaces around a value and its double quotes are removed. The default size returns 3199 of 5000
// characters, as a 3200-byte buffer with room for a terminator would; size 300 returns 299. A
// default is cut the same way: "abcdef" with 4 becomes "abc".
void TestProfile::stringBufferKeepsSizeMinusOne()
{
    test::TempSettings s;
    s.write("a.ini", "[S]\nk=  \"quoted value\"  \nlong=" + QByteArray(5000, 'x') + "\n");
    QCOMPARE(Profile::getString("a.ini", "S", "k", ""), QByteArray("quoted value"));
    QCOMPARE(Profile::getString("a.ini", "S", "long", "").size(), 3199);
    QCOMPARE(Profile::getString("a.ini", "S", "long", "", 300).size(), 299);
    QCOMPARE(Profile::getString("a.ini", "S", "absent", "abcdef", 4), QByteArray("abc"));
}

// The number is read from leading digits, with an optional sign. A present key with no digits,
// even an empty one, gives 0, not the default of 99.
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

// The write changes a in place, keeps comments, blank lines and the order of sections and keys,
// and adds the new section Third to the file.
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
    // Folders that do not exist yet, two levels deep, are created by the write.
    qputenv("TOLVEK_CONFIG_DIR", (root.path() + "/deep/er").toLocal8Bit());
    QVERIFY(Profile::writeString("qedit.ini", "qedit", "IDS", "X"));
    QCOMPARE(Profile::getString("qedit.ini", "qedit", "IDS", ""), QByteArray("X"));
    // Unset so later tests do not write under this folder.
    qunsetenv("TOLVEK_CONFIG_DIR");
}

void TestProfile::malformedLinesAreSkipped()
{
    test::TempSettings s;
    // Lines before any section, lines without "=", control bytes, an empty key and a 10000-byte
    // key must not stop the valid lines around them from being read.
    QByteArray junk = "stray text\n[S]\nno equals here\n\x01\x02\xff=bin\nk=v\n=novalue\n";
    junk += QByteArray(10000, 'K') + "=huge\n";
    // The length is given because the literal holds a NUL; 16 covers "k2=a", the NUL, "b\n" and
    // "k3=after\n".
    junk += QByteArray("k2=a\0b\nk3=after\n", 16);
    s.write("a.ini", junk);
    QCOMPARE(Profile::getString("a.ini", "S", "k", ""), QByteArray("v"));
    QCOMPARE(Profile::getString("a.ini", "S", "k3", ""), QByteArray("after"));
    // The rewrite must keep k3, which comes after the junk lines.
    QVERIFY(Profile::writeString("a.ini", "S", "k", "w"));
    QCOMPARE(Profile::getString("a.ini", "S", "k", ""), QByteArray("w"));
    QCOMPARE(Profile::getString("a.ini", "S", "k3", ""), QByteArray("after"));
}

// The helper writes under "Ravelin.ini", and each value reads back straight after the helper
// exits, so no earlier read is reused.
void TestProfile::secondProcessWriteIsSeenAtOnce()
{
    test::TempSettings s;
    QCOMPARE(Profile::getString("ravelin.ini", "SaveHost", "m_strUserid", "none"), QByteArray("none"));
    for (const char *value : {"first", "second"}) {
        QProcess p;
        p.start(test::builtProgram("tools/tolvek-profile"), {"set", "Ravelin.ini", "SaveHost", "m_strUserid", value});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(Profile::getString("ravelin.ini", "SaveHost", "m_strUserid", ""), QByteArray(value));
    }
}

// Eight helper processes each write 50 keys, w<N>k1 to w<N>k50, with each value the same as its
// key. Any lost update would bring the total below 400.
void TestProfile::concurrentWritersKeepEveryKey()
{
    test::TempSettings s;
    constexpr int kWriters = 8;
    constexpr int kKeys = 50;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int w = 0; w < kWriters; ++w) {
        auto p = std::make_unique<QProcess>();
        // The helpers' error output shows up in the test log.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(test::builtProgram("tools/tolvek-profile"),
                 {"set-many", "ravelin.ini", "Many", QStringLiteral("w%1k").arg(w), QString::number(kKeys)});
        writers.push_back(std::move(p));
    }
    for (auto &p : writers) {
        QVERIFY(p->waitForFinished(60000));
        QCOMPARE(p->exitCode(), 0);
    }
    const QList<QByteArray> keys = Profile::keys("ravelin.ini", "Many");
    QCOMPARE(keys.size(), kWriters * kKeys);
    for (int w = 0; w < kWriters; ++w) {
        for (int k = 1; k <= kKeys; ++k) {
            const QByteArray key = QStringLiteral("w%1k%2").arg(w).arg(k).toLatin1();
            QCOMPARE(Profile::getString("ravelin.ini", "Many", key, ""), key);
        }
    }
    // The lock's side file is as private as the settings.
    struct stat st {};
    // The writers coordinate through the side file ".ravelin.ini.lock" in the settings folder, and
    // it must be 0600.
    QCOMPARE(::stat(QFile::encodeName(s.file(".ravelin.ini.lock")).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
}

void TestProfile::failedWriteLosesNothing()
{
    if (geteuid() == 0)
        QSKIP("root ignores folder permissions");
    test::TempSettings s;
    s.write("a.ini", "[S]\nk=1\n");
    // The folder loses its write bit, so the write has to fail; root ignores that bit, hence the
    // skip.
    QFile::setPermissions(s.dir(), QFile::ReadOwner | QFile::ExeOwner);
    QVERIFY(!Profile::writeString("a.ini", "S", "k", "2"));
    // Write access is given back before the compare, so the folder can still be removed if the
    // compare fails.
    QFile::setPermissions(s.dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(s.read("a.ini"), QByteArray("[S]\nk=1\n"));
}

void TestProfile::deleteKeyAndListKeys()
{
    test::TempSettings s;
    Profile::writeString("a.ini", "S", "one", "1");
    Profile::writeString("a.ini", "S", "two", "2");
    // Keys are listed in the order they were written, and the section name is matched without
    // regard to case.
    QCOMPARE(Profile::keys("a.ini", "s"), (QList<QByteArray>{"one", "two"}));
    QVERIFY(Profile::deleteKey("a.ini", "S", "one"));
    QCOMPARE(Profile::getString("a.ini", "S", "one", "gone"), QByteArray("gone"));
    QVERIFY(Profile::deleteSection("a.ini", "S"));
    QVERIFY(Profile::keys("a.ini", "S").isEmpty());
}

void TestProfile::settingsAreOwnerOnly()
{
    // With no umask to help, the modes come from tolvek alone.
    const mode_t oldMask = umask(0);
    // The guard restores the umask and the variable on every exit, including an early return from
    // a failed QCOMPARE.
    auto restore = qScopeGuard([oldMask] {
        umask(oldMask);
        qunsetenv("TOLVEK_CONFIG_DIR");
    });
    QTemporaryDir root;
    const QString dir = root.path() + "/config/tolvek";
    qputenv("TOLVEK_CONFIG_DIR", QFile::encodeName(dir));

    // Asking for settingsDir creates the folder, and with umask 0 it still comes out as 0700.
    QCOMPARE(Profile::settingsDir(), dir);
    QCOMPARE(mode(dir), 0700);
    QVERIFY(Profile::writeString("tolvek.ini", "Options", "k", "1"));
    QCOMPARE(mode(dir + "/tolvek.ini"), 0600);

    // Looser modes, e.g. from the sibling editor or a copy, are tightened by the next write.
    QFile sibling(dir + "/ravelin.ini");
    QVERIFY(sibling.open(QIODevice::WriteOnly));
    sibling.write("[SaveHost]\nm_strUserid=jsmith\n");
    sibling.close();
    // The folder is loosened to 0755 and the file to 0644; one write brings them back to 0700 and
    // 0600 and keeps the key already in the file.
    QVERIFY(chmod(QFile::encodeName(dir).constData(), 0755) == 0);
    QVERIFY(chmod(QFile::encodeName(sibling.fileName()).constData(), 0644) == 0);
    QVERIFY(Profile::writeString("ravelin.ini", "SaveHost", "m_strHostTCP", "mf1"));
    QCOMPARE(mode(sibling.fileName()), 0600);
    QCOMPARE(mode(dir), 0700);
    QCOMPARE(Profile::getString("ravelin.ini", "SaveHost", "m_strUserid", ""), QByteArray("jsmith"));
}

void TestProfile::fileFromTheSiblingEditor_data()
{
    QTest::addColumn<QByteArray>("eol");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    // Each row runs twice, once per line ending. When `line` is empty the write appends `becomes`
    // to the end of the file; otherwise `becomes` takes the place of `line`.
    QTest::addColumn<QByteArray>("line");    // the line the write changes (empty: appends)
    QTest::addColumn<QByteArray>("becomes"); // what stands there afterwards

    for (const QByteArray &eol : {QByteArray("\n"), QByteArray("\r\n")}) {
        const QByteArray tag = eol == "\n" ? " (LF)" : " (CRLF)";
        // The fixture has two m_strUserid lines in SaveHost; the write, with section and key in
        // other cases, changes the first one.
        QTest::newRow("first of duplicate keys" + tag)
                << eol << QByteArray("savehost") << QByteArray("M_STRUSERID") << QByteArray("mjones")
                << QByteArray("m_strUserid=jsmith") << QByteArray("m_strUserid=mjones");
        QTest::newRow("spacing around the equals sign kept" + tag)
                << eol << QByteArray("SaveHost") << QByteArray("m_strHostTCP") << QByteArray("mf2.example")
                << QByteArray("m_strHostTCP = mf1.example") << QByteArray("m_strHostTCP = mf2.example");
        // The fixture repeats SaveHost, and m_strMF2 sits only in the repeat, so it reads as "-".
        // A write adds it after the first SaveHost's last line, which has no equals sign.
        QTest::newRow("key only in the repeat goes into the first section" + tag)
                << eol << QByteArray("SaveHost") << QByteArray("m_strMF2") << QByteArray("sys2")
                << QByteArray("this line has no equals sign")
                << QByteArray("this line has no equals sign" + eol + "m_strMF2=sys2");
        QTest::newRow("new key after the section's last line" + tag)
                << eol << QByteArray("Command") << QByteArray("strOutFile") << QByteArray("OQFE")
                << QByteArray("=no key") << QByteArray("=no key" + eol + "strOutFile=OQFE");
        QTest::newRow("new section at the end" + tag)
                << eol << QByteArray("Fennick") << QByteArray("m_strPassword") << QByteArray("abc") << QByteArray()
                << QByteArray(eol + "[Fennick]" + eol + "m_strPassword=abc" + eol);
    }
}

void TestProfile::fileFromTheSiblingEditor()
{
    QFETCH(QByteArray, eol);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, becomes);
    QByteArray original = fixture("ravelin.ini");
    // The fixture must be LF-only and end in a newline, so replacing "\n" gives a file that uses
    // one line ending throughout.
    QVERIFY(original.endsWith("\n") && !original.contains('\r'));
    original.replace("\n", eol);
    test::TempSettings s;
    s.write("ravelin.ini", original);

    // Read as the Windows profile functions read it.
    QCOMPARE(Profile::getString("ravelin.ini", "SaveHost", "m_strUserid", "-"), QByteArray("jsmith"));
    QCOMPARE(Profile::getString("ravelin.ini", "SAVEHOST", "M_STRHOSTTCP", "-"), QByteArray("mf1.example"));
    QCOMPARE(Profile::getString("ravelin.ini", "SaveHost", "m_strMF2", "-"), QByteArray("-"));
    // A line without "=" is not a key.
    QCOMPARE(Profile::getString("ravelin.ini", "SaveHost", "this line has no equals sign", "-"), QByteArray("-"));
    QCOMPARE(Profile::getString("ravelin.ini", "Command", "Command", "-"), QByteArray("@ADD,LP Q*F.E"));
    QCOMPARE(Profile::getInt("ravelin.ini", "Options", "Debug", 0), 1);
    // Only keys from the first SaveHost section are listed, and the line without "=" is skipped.
    QCOMPARE(Profile::keys("ravelin.ini", "SaveHost"), (QList<QByteArray>{"m_strUserid", "m_strHostTCP"}));

    QVERIFY(Profile::writeString("ravelin.ini", section, key, value));
    QByteArray expected = original;
    if (line.isEmpty()) {
        expected += becomes;
    } else {
        // Matching the line with a line ending on both sides stops it from matching part of a
        // longer line. The second search checks that the line occurs only once.
        const qsizetype at = expected.indexOf(eol + line + eol);
        QVERIFY(at >= 0 && expected.indexOf(eol + line + eol, at + 1) < 0);
        expected.replace(at + eol.size(), line.size(), becomes);
    }
    // The whole file must equal the expected bytes, so the write keeps the file's own line ending
    // and changes nothing else.
    QCOMPARE(s.read("ravelin.ini"), expected);
    QCOMPARE(Profile::getString("ravelin.ini", section, key, "-"), value);
}

QTEST_GUILESS_MAIN(TestProfile)
#include "test_profile.moc"
