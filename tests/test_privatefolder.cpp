// Folders that hold console text are entered by their owner only: created 0700,
// tightened when they are ours, refused when they are a link, a file or another
// user's.
#include "platform/Paths.h"

#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvek;

// Each case uses its own name under m_dir, so cases do not disturb one another.
class TestPrivateFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void madeOrTightened_data();
    void madeOrTightened();
    void refused_data();
    void refused();
    void anotherUsersFolderIsRefused();

private:
    QTemporaryDir m_dir;
    // Uses lstat, so for a link it reports the link itself. It keeps only the permission and
    // special bits, and gives mode_t(-1) when the path is missing.
    static mode_t modeOf(const QString &path)
    {
        struct stat st {};
        return lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
    }
};

void TestPrivateFolder::madeOrTightened_data()
{
    QTest::addColumn<QString>("sub");
    // A row with -1 starts with no folder; "b/c/d" also needs its parents made.
    QTest::addColumn<int>("existing"); // -1: not there yet
    QTest::newRow("new folder") << "a" << -1;
    QTest::newRow("new folder in new parents") << "b/c/d" << -1;
    QTest::newRow("ours, open to all") << "e" << 0777;
    QTest::newRow("ours, group may read") << "f" << 0750;
    QTest::newRow("ours, already private") << "g" << 0700;
}

void TestPrivateFolder::madeOrTightened()
{
    QFETCH(QString, sub);
    QFETCH(int, existing);
    const QString dir = m_dir.path() + "/" + sub;
    if (existing >= 0) {
        QVERIFY(QDir().mkpath(dir));
        QCOMPARE(chmod(QFile::encodeName(dir).constData(), mode_t(existing)), 0);
    }
    // With umask at 0 the 0700 can only come from privateFolder. The mask is restored before
    // QVERIFY, since a failed check returns at once.
    const mode_t oldMask = umask(0);
    QString why;
    const bool ok = Paths::privateFolder(dir, &why);
    umask(oldMask);
    QVERIFY2(ok, qPrintable(why));
    QCOMPARE(modeOf(dir), mode_t(0700));
}

void TestPrivateFolder::refused_data()
{
    // kind 0 is a link to a 0755 folder, 1 is a plain file and 2 is an empty path; the reason must
    // end the message in `why`.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("link to a folder of ours") << 0 << "is a symbolic link";
    QTest::newRow("a file") << 1 << "is not a folder";
    QTest::newRow("no name") << 2 << "no folder named";
}

void TestPrivateFolder::refused()
{
    QFETCH(int, kind);
    QFETCH(QString, reason);
    QString dir = m_dir.path() + "/refused" + QString::number(kind);
    const QString target = m_dir.path() + "/target" + QString::number(kind);
    if (kind == 0) {
        QVERIFY(QDir().mkpath(target));
        QCOMPARE(chmod(QFile::encodeName(target).constData(), 0755), 0);
        QVERIFY(QFile::link(target, dir));
    } else if (kind == 1) {
        QFile f(dir);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else {
        dir.clear();
    }
    QString why;
    QVERIFY(!Paths::privateFolder(dir, &why));
    QVERIFY2(why.endsWith(reason), qPrintable(why));
    if (kind == 0)
        QCOMPARE(modeOf(target), mode_t(0755)); // nothing done through the link
}

void TestPrivateFolder::anotherUsersFolderIsRefused()
{
    // Only root can chown a folder to another user, so the case is skipped otherwise.
    if (geteuid() != 0)
        QSKIP("handing a folder to another user needs root");
    const struct passwd *nobody = getpwnam("nobody");
    QVERIFY(nobody);
    const QString dir = m_dir.path() + "/theirs";
    QVERIFY(QDir().mkpath(dir));
    QCOMPARE(chmod(QFile::encodeName(dir).constData(), 0755), 0);
    QCOMPARE(chown(QFile::encodeName(dir).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    QString why;
    QVERIFY(!Paths::privateFolder(dir, &why));
    QVERIFY2(why.contains("belongs to another user"), qPrintable(why));
    QCOMPARE(modeOf(dir), mode_t(0755)); // left as it was
}

QTEST_GUILESS_MAIN(TestPrivateFolder)
#include "test_privatefolder.moc"
