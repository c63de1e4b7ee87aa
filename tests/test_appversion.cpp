/*
 * Tests the start-up version check: the result characters of CompareVersions, the program version
 * and directory, how CheckVersion writes the profile and asks Yes/No, and how ShowReleaseNotes
 * reads and reports the notes file. Every test runs with a recording Port installed as the user
 * port and a viewer that appends each text it is handed to m_shown. init installs both and cleanup
 * removes them, so prompts and shown notes from one test never reach the next. The answers queued
 * in the port supply the user's replies to prompts.
 */
#include "TestSupport.h"
#include "BuildVersion.h"
#include "app/AppVersion.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"

#include <QtTest>

#include <cerrno>
#include <cstring>

using namespace tolvek;

namespace {
// Records the buttons and icon as well as the text.
class Port : public RecordingUserPort {
public:
    // Keeps the buttons and icon of each call in call order, then hands on to the base class so
    // the text is recorded and the reply comes from there as before.
    int messageBox(const QString &text, int buttons, int icon, const QString &title) override
    {
        buttonSets.append(buttons);
        icons.append(icon);
        return RecordingUserPort::messageBox(text, buttons, icon, title);
    }
    // Entry i of these lists and of the base's messages all belong to the same call.
    QList<int> buttonSets, icons;
};

// The exact prompt text CheckVersion is expected to show when a version rises, including the two
// spaces after the first sentence.
const QString kPrompt =
        QStringLiteral("This is a new version of the program.  Would you like to read the Release Notes?");
} // namespace

class TestAppVersion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void compareVersions_data();
    void compareVersions();
    void programVersionHasFourParts();
    void programDirectoryEndsWithSeparator();
    void checkVersion_data();
    void checkVersion();
    void checkVersionWithoutNotesFile();
    void releaseNotesText_data();
    void releaseNotesText();
    void releaseNotesMissing();
    void releaseNotesEmpty();
    void releaseNotesUnreadable();
    void releaseNotesDefaultViewer();

private:
    Port m_port;
    QList<QByteArray> m_shown;
};

void TestAppVersion::init()
{
    // Assigning a fresh Port clears the recorded lists and queued answers, so counts in each test
    // start at zero.
    m_port = Port();
    m_shown.clear();
    UserPort::install(&m_port);
    SetReleaseNotesViewer([this](const QByteArray &text) { m_shown.append(text); });
}

void TestAppVersion::cleanup()
{
    UserPort::install(nullptr);
    // An empty viewer brings back the default, which, as releaseNotesDefaultViewer shows, puts the
    // text in a message box.
    SetReleaseNotesViewer({});
}

void TestAppVersion::compareVersions_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<char>("result");

    QTest::newRow("fourth part rises: silent") << QByteArray("2.1.0.0") << QByteArray("2.1.0.1") << '~';
    QTest::newRow("second part rises: prompt") << QByteArray("2.1.0.0") << QByteArray("2.2.0.0") << '>';
    QTest::newRow("compared as text") << QByteArray("2.9.0.0") << QByteArray("2.10.0.0") << '<';
    QTest::newRow("fourth part as text") << QByteArray("1.0.0.9") << QByteArray("1.0.0.10") << '<';
    QTest::newRow("equal") << QByteArray("2.1.0.0") << QByteArray("2.1.0.0") << '=';
    QTest::newRow("fourth part falls") << QByteArray("2.1.0.1") << QByteArray("2.1.0.0") << '<';
    QTest::newRow("first part falls despite later rises") << QByteArray("3.0.0.0") << QByteArray("2.9.9.9") << '<';
    QTest::newRow("third part rises") << QByteArray("1.0.0.5") << QByteArray("1.0.1.0") << '>';
    QTest::newRow("first start") << QByteArray("0.0.0.0") << QByteArray("1.0.0.0") << '>';
    QTest::newRow("missing parts are 0") << QByteArray("2.1") << QByteArray("2.1.0.0") << '=';
    QTest::newRow("missing fourth part then rise") << QByteArray("2.1.0") << QByteArray("2.1.0.3") << '~';
    QTest::newRow("fifth part ignored") << QByteArray("1.2.3.4.5") << QByteArray("1.2.3.4") << '=';
    QTest::newRow("empty stored") << QByteArray() << QByteArray("1.0.0.0") << '>';
    QTest::newRow("garbage stored") << QByteArray("garbage") << QByteArray("1.0.0.0") << '<';
}

void TestAppVersion::compareVersions()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, current);
    QTEST(CompareVersions(stored, current), "result");
}

// TOLVEK_VERSION_STRING only has to be a prefix, but the full result must have exactly four parts,
// each readable as an integer.
void TestAppVersion::programVersionHasFourParts()
{
    const QByteArray v = GetProgramVersion();
    QCOMPARE(v.count('.'), 3);
    QVERIFY(v.startsWith(QByteArray(TOLVEK_VERSION_STRING)));
    for (const QByteArray &part : v.split('.')) {
        bool ok = false;
        part.toInt(&ok);
        QVERIFY2(ok, v.constData());
    }
    QCOMPARE(CompareVersions(v, v), '=');
}

void TestAppVersion::programDirectoryEndsWithSeparator()
{
    QVERIFY(ProgramDirectory().endsWith(QLatin1Char('/')));
    // This has the same form as the directory arguments the other tests pass to CheckVersion and
    // ShowReleaseNotes: a path with a trailing slash.
    QCOMPARE(ProgramDirectory(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
}

void TestAppVersion::checkVersion_data()
{
    // written means strVersion now holds the current version; prompted and notesShown say whether
    // the Yes/No box and the viewer were reached.
    QTest::addColumn<QByteArray>("stored"); // null: no record yet
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<int>("answer");
    QTest::addColumn<char>("result");
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("prompted");
    QTest::addColumn<bool>("notesShown");

    // Per these rows, '>' writes, prompts and shows the notes only on Yes; '~' writes without
    // asking; '<' and '=' leave ravelin.ini byte for byte as it was.
    QTest::newRow("first start, Yes") << QByteArray() << QByteArray("1.0.0.0") << int(IdYes) << '>' << true << true
                                      << true;
    QTest::newRow("new version, No") << QByteArray("2.1.0.0") << QByteArray("2.2.0.0") << int(IdNo) << '>' << true
                                     << true << false;
    QTest::newRow("fourth part: silent update")
            << QByteArray("2.1.0.0") << QByteArray("2.1.0.1") << int(IdYes) << '~' << true << false << false;
    QTest::newRow("older by text: nothing")
            << QByteArray("2.9.0.0") << QByteArray("2.10.0.0") << int(IdYes) << '<' << false << false << false;
    QTest::newRow("same: nothing") << QByteArray("2.1.0.0") << QByteArray("2.1.0.0") << int(IdYes) << '=' << false
                                   << false << false;
}

void TestAppVersion::checkVersion()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, current);
    QFETCH(int, answer);
    QFETCH(bool, written);
    QFETCH(bool, prompted);
    QFETCH(bool, notesShown);

    test::TempSettings settings;
    QTemporaryDir programDir;
    QFile notes(programDir.filePath("TOLVEKReleaseNotes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("What is new\n");
    notes.close();

    // Debug=0 sits beside the version so the test can check that recording the version keeps the
    // file's other keys, and reading it back with a default of 7 would expose a lost key.
    if (!stored.isNull())
        settings.write("ravelin.ini", "[Options]\nDebug=0\n[TolvekVersion]\nstrVersion=" + stored + "\n");
    const QByteArray before = settings.read("ravelin.ini");
    m_port.answers = {answer};

    // The program directory is passed with its trailing separator, where the notes file was just
    // written.
    QTEST(CheckVersion(current, programDir.path() + QLatin1Char('/')), "result");

    if (written) {
        QCOMPARE(Profile::getString("ravelin.ini", "TolvekVersion", "strVersion", "none"), current);
        if (!stored.isNull())
            QCOMPARE(Profile::getInt("ravelin.ini", "Options", "Debug", 7), 0);
    } else {
        QCOMPARE(settings.read("ravelin.ini"), before);
    }
    if (prompted) {
        QCOMPARE(m_port.messages, QStringList{kPrompt});
        QCOMPARE(m_port.buttonSets, QList<int>{MbYesNo});
        QCOMPARE(m_port.icons, QList<int>{IconInformation});
    } else {
        QVERIFY(m_port.messages.isEmpty());
    }
    // The notes file holds "What is new\n", but the viewer gets "What is new\r\n", with the line
    // end turned into CR LF.
    QCOMPARE(m_shown, notesShown ? QList<QByteArray>{"What is new\r\n"} : QList<QByteArray>{});
}

void TestAppVersion::checkVersionWithoutNotesFile()
{
    // A missing notes file is reported and the version is still recorded.
    test::TempSettings settings;
    QTemporaryDir programDir;
    m_port.answers = {IdYes};
    // Yes leads to a read of the notes file, which is absent here, so a second message follows the
    // prompt, while the new version is still stored.
    QCOMPARE(CheckVersion("3.0.0.0", programDir.path() + QLatin1Char('/')), '>');
    QCOMPARE(Profile::getString("ravelin.ini", "TolvekVersion", "strVersion", ""), QByteArray("3.0.0.0"));
    QCOMPARE(m_port.messages.size(), 2);
    QVERIFY(m_port.messages.at(1).startsWith(QStringLiteral("Error opening ")));
    QVERIFY(m_shown.isEmpty());
}

void TestAppVersion::releaseNotesText_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("text");

    // Every line is handed on ending in CR LF, even a last line that had no end. Lines already in
    // CR LF are not doubled, and 8-bit bytes pass through unchanged. For example, "one\ntwo"
    // becomes "one\r\ntwo\r\n".
    QTest::newRow("lines") << QByteArray("one\ntwo\n") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("last line without end") << QByteArray("one\ntwo") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("blank lines kept") << QByteArray("a\n\n\nb\n") << QByteArray("a\r\n\r\n\r\nb\r\n");
    QTest::newRow("CR LF file") << QByteArray("one\r\ntwo\r\n") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("one line end only") << QByteArray("\n") << QByteArray("\r\n");
    QTest::newRow("8-bit text kept") << QByteArray("caf\xe9\n") << QByteArray("caf\xe9\r\n");
}

void TestAppVersion::releaseNotesText()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QFile f(dir.filePath("TOLVEKReleaseNotes.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();

    ShowReleaseNotes(dir.path() + QLatin1Char('/'));
    QCOMPARE(m_shown.size(), 1);
    QTEST(m_shown.at(0), "text");
    QVERIFY(m_port.messages.isEmpty());
}

void TestAppVersion::releaseNotesMissing()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/TOLVEKReleaseNotes.txt");
    ShowReleaseNotes(dir.path() + QLatin1Char('/'));
    // The expected message is "Error opening ", the full path, a newline, then the C library's
    // text for ENOENT.
    QCOMPARE(m_port.messages,
             QStringList{QStringLiteral("Error opening ") + path + QLatin1Char('\n')
                         + QString::fromLocal8Bit(std::strerror(ENOENT))});
    QVERIFY(m_shown.isEmpty());
}

void TestAppVersion::releaseNotesEmpty()
{
    QTemporaryDir dir;
    QFile f(dir.filePath("TOLVEKReleaseNotes.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    ShowReleaseNotes(dir.path() + QLatin1Char('/'));
    // An empty file gives its own message, with no error text, and nothing reaches the viewer.
    QCOMPARE(m_port.messages,
             QStringList{QStringLiteral("No detailed release notes found in ") + dir.path()
                         + QStringLiteral("/TOLVEKReleaseNotes.txt")});
    QVERIFY(m_shown.isEmpty());
}

void TestAppVersion::releaseNotesUnreadable()
{
    // A folder in the file's place opens but cannot be read: an error, not an empty text.
    QTemporaryDir dir;
    // A directory with the notes file's name makes the read fail with EISDIR.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("TOLVEKReleaseNotes.txt")));
    ShowReleaseNotes(dir.path() + QLatin1Char('/'));
    QCOMPARE(m_port.messages.size(), 1);
    QVERIFY(m_port.messages.at(0).startsWith(QStringLiteral("Error opening ") + dir.path()));
    QVERIFY(m_port.messages.at(0).endsWith(QString::fromLocal8Bit(std::strerror(EISDIR))));
    QVERIFY(m_shown.isEmpty());
}

void TestAppVersion::releaseNotesDefaultViewer()
{
    SetReleaseNotesViewer({});
    QTemporaryDir dir;
    QFile f(dir.filePath("TOLVEKReleaseNotes.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("Line 1\nLine 2\n");
    f.close();
    ShowReleaseNotes(dir.path() + QLatin1Char('/'));
    // With no viewer set, the notes come back as the text of one message box, with line ends
    // already in CR LF.
    QCOMPARE(m_port.messages, QStringList{QStringLiteral("Line 1\r\nLine 2\r\n")});
}

QTEST_GUILESS_MAIN(TestAppVersion)
#include "test_appversion.moc"
