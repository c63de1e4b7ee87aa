/*
 * Checks how CodeTables reads run lists and COBOL code tables into a CodeMap and how it builds
 * file paths from templates. Small helpers feed in-memory text to a single reader through a
 * QBuffer, so the parsing rules can be tested without files. Loading tests write or copy files
 * under temporary folders and point the loader at them. They do this either with explicit
 * arguments or with settings written through Profile inside a TempSettings scope. The dictionary
 * that the fixture tables must produce is listed once and compared whole, and the toString
 * overload makes a failed comparison print the entries.
 */
#include "TestSupport.h"
#include "interpret/CodeTables.h"
#include "platform/Profile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace tolvek;

// Readable failure output for dictionary comparisons (found by argument lookup).
static QByteArray printable(const QByteArray &s)
{
    QByteArray out;
    // Only the first 80 bytes are shown. Bytes outside printable ASCII become \x plus unpadded
    // lowercase hex, so byte 1 prints as \x1.
    for (char c : s.left(80)) {
        if (c >= 32 && c < 127)
            out += c;
        else
            out += "\\x" + QByteArray::number(uchar(c), 16);
    }
    return out;
}

// Keys are sorted so the printed order does not depend on hash order. QtTest frees the returned
// string with delete[], which matches the allocation by qstrdup.
char *toString(const QHash<QByteArray, QByteArray> &map)
{
    QList<QByteArray> keys = map.keys();
    std::sort(keys.begin(), keys.end());
    QByteArray out("{");
    for (const QByteArray &k : keys)
        out += "\n  " + printable(k) + " -> " + printable(map.value(k));
    // An empty map prints as {} on one line.
    out += keys.isEmpty() ? "}" : "\n}";
    return qstrdup(out.constData());
}

namespace {

const QString kFixtures = QStringLiteral(TOLVEK_SOURCE_DIR "/tests/fixtures/codes");
// Subpath under the location where the default template looks for the standard tables, as the
// defaults row of expandPathTemplate_data shows.
const QString kStandard = QStringLiteral("/sqm/data/ravelin/standard");

// The readers take an already opened device, so the buffer is opened read-only before the call.
CodeMap parseRunList(const QByteArray &text)
{
    CodeMap map;
    QBuffer buf;
    buf.setData(text);
    buf.open(QIODevice::ReadOnly);
    CodeTables::ReadRunList(map, buf);
    return map;
}

CodeMap parseCobol(const QByteArray &text)
{
    CodeMap map;
    QBuffer buf;
    buf.setData(text);
    buf.open(QIODevice::ReadOnly);
    CodeTables::ReadCobolTable(map, buf);
    return map;
}

void writeFile(const QString &path, const QByteArray &content)
{
    // Missing parent folders are created first so that the open for writing can succeed.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Everything the fixture tables hold once loaded together.
CodeMap fixtureEntries()
{
    // The expected map after loading the run list and the three COBOL tables from the fixture
    // folder. It holds % short forms for run keys ending in a letter, ! production names with
    // their reverse % references, and entries from each COBOL table.
    return {
            {"ABCD1X", "Month end run"},
            {"ABCD1", "%ABCD1X"},
            {"AB12", "Daily totals"},
            {"XYZ", "Month end"},
            {"XY", "%XYZ"},
            {"!PRD004", "PAYROLL"},
            {"PAYROLL", "%PRD004"},
            {"!XYZ", "LEDGER"},
            {"LEDGER", "%XYZ"},
            {"LATE1A", "Late run"},
            {"LATE1", "%LATE1A"},
            // dmr.cob
            {"1234Err", "Err invalid account"},
            {"0007FC", "FC closed"},
            {"DMR-1234", "Disk read failure"},
            {"5555", "Starts at nine"},
            // afcodebig.cob (its 1234 replaces the one from dmr.cob)
            {"1234", "Account file error"},
            {"1234FC", "FC facility closed"},
            {"0067", "Plain 0067"},
            // contingency.cob
            {"CT-040506", "Exact contingency"},
            {"CT-0405XX", "Group contingency"},
            {"CT-07XXXX", "Class contingency"},
            {"RB-12", "Rollback class 12"},
            {"DMR-0067", "Sixty-seven"},
    };
}

} // namespace

class TestCodeTables : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void expandPathTemplate_data();
    void expandPathTemplate();
    void folderOf_data();
    void folderOf();
    void runList_data();
    void runList();
    void codeLine_data();
    void codeLine();
    void cobolFileSkipsLinesWithLateA();
    void loadsFixturesFromConfiguredLocation();
    void defaultLocationIsUnderDataFolder();
    void configuredTemplateWithForwardSlashes();
    void missingRunListStillReadsCobolFiles();
    void nothingToOpenLeavesDictionaryEmpty();
    void badInputIsIgnored();
    void longLinesAreReadPast();
    void lastLineWithoutLineEnd();
    void manyLinesAcrossReadChunks();
};

// Rows pin the substitution rules. Only the first location token is replaced. The first <mrph>
// becomes the name cut at its first dot, and an empty name removes it.
void TestCodeTables::expandPathTemplate_data()
{
    QTest::addColumn<QByteArray>("tmpl");
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("expected");
    // The location is followed directly by the template's own backslash path, giving a doubled
    // backslash after the share name.
    QTest::newRow("defaults") << QByteArray(CodeTables::kDefaultMrpListFile) << QByteArray("\\\\srv\\share\\")
                              << QByteArray()
                              << QByteArray("\\\\srv\\share\\\\sqm\\data\\ravelin\\standard\\mrplist.ini");
    QTest::newRow("no token") << QByteArray("d:\\codes\\mrplist.ini") << QByteArray("x:\\") << QByteArray()
                              << QByteArray("d:\\codes\\mrplist.ini");
    QTest::newRow("first token only") << QByteArray("<loc>a<loc>") << QByteArray("L") << QByteArray()
                                      << QByteArray("La<loc>");
    QTest::newRow("mrph removed") << QByteArray("<loc>x\\<mrph>.ini") << QByteArray("L\\") << QByteArray()
                                  << QByteArray("L\\x\\.ini");
    // The name prog.cob.bak is cut to prog, and the second <mrph> stays as written.
    QTest::newRow("mrph cut at dot") << QByteArray("<loc><mrph>\\<mrph>") << QByteArray("L\\")
                                     << QByteArray("prog.cob.bak") << QByteArray("L\\prog\\<mrph>");
    QTest::newRow("mrph without dot") << QByteArray("<mrph>.x") << QByteArray() << QByteArray("name")
                                      << QByteArray("name.x");
}

void TestCodeTables::expandPathTemplate()
{
    QFETCH(QByteArray, tmpl);
    QFETCH(QByteArray, location);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, expected);
    QCOMPARE(CodeTables::ExpandPathTemplate(tmpl, location, name, "<loc>"), expected);
}

// The folder is everything up to and including the last slash or backslash of either kind. A bare
// file name gives an empty folder.
void TestCodeTables::folderOf_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("folder");
    QTest::newRow("backslashes") << QByteArray("c:\\a\\b\\mrplist.ini") << QByteArray("c:\\a\\b\\");
    QTest::newRow("slashes") << QByteArray("/srv/site/mrplist.ini") << QByteArray("/srv/site/");
    QTest::newRow("mixed, last wins") << QByteArray("/srv/site/\\sqm\\mrplist.ini") << QByteArray("/srv/site/\\sqm\\");
    QTest::newRow("bare name") << QByteArray("mrplist.ini") << QByteArray();
}

void TestCodeTables::folderOf()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, folder);
    QCOMPARE(CodeTables::FolderOf(path), folder);
}

// The rows pin the run list rules. Lines count only after a line containing [RUNS]. Each entry
// splits at the first =. A key of two or more characters ending in a letter also stores its form
// without the last letter, pointing back with %. Under [PRD DATA], lines are taken in pairs, or in
// threes after a %PRD% marker.
void TestCodeTables::runList_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<CodeMap>("expected");

    // AB12 ends in a digit, so no short form is stored for it.
    QTest::newRow("letter rule") << QByteArray("[RUNS]\nABCD1X = Month end run\nAB12 = Daily\n")
                                 << CodeMap{{"ABCD1X", "Month end run"}, {"ABCD1", "%ABCD1X"}, {"AB12", "Daily"}};
    QTest::newRow("one-letter key has no short form") << QByteArray("[RUNS]\nQ=quick\n") << CodeMap{{"Q", "quick"}};
    // Only the blanks next to the first = are trimmed. The leading blanks of the key and the
    // trailing blanks of the value stay.
    QTest::newRow("only outer blanks trimmed")
            << QByteArray("[RUNS]\n  K1 \t=\t value = more  \n") << CodeMap{{"  K1", "value = more  "}};
    QTest::newRow("header anywhere in the line") << QByteArray("x [RUNS] y\nA1=v\n") << CodeMap{{"A1", "v"}};
    QTest::newRow("before the header ignored")
            << QByteArray("ABCD1X=early\n[PRD DATA]\n   EARLYPRD  name line here\n              EARLY12 detail line\n")
            << CodeMap{};
    QTest::newRow("no runs section") << QByteArray("[OTHER]\nA=b\n") << CodeMap{};
    // The name comes from the first line of the pair and the code from the detail line without its
    // last character: PRD0042 gives PRD004. The pair stores !PRD004 with the name and PAYROLL
    // pointing to %PRD004. The = in the detail line does not make it an entry.
    QTest::newRow("pair without marker") << QByteArray(
            "[RUNS]\n[PRD DATA]\n   PAYROLL   name line\n      DET=AIL PRD0042 detail\nR1=after\n")
                                         << CodeMap{{"!PRD004", "PAYROLL"}, {"PAYROLL", "%PRD004"}, {"R1", "after"}};
    // The marker line is consumed together with the next two lines. Because of that, the name line
    // with its = is not read as an entry, and XYZ1 gives the code XYZ.
    QTest::newRow("pair with marker consumes three lines")
            << QByteArray("[RUNS]\n[PRD DATA]\n%PRD%\n   LEDGER    name=line\n   X=Y        XYZ1    detail\nR1=after\n")
            << CodeMap{{"!XYZ", "LEDGER"}, {"LEDGER", "%XYZ"}, {"R1", "after"}};
    // A code that starts with a digit stores nothing, although both lines of the pair are still
    // consumed.
    QTest::newRow("code starting with a digit")
            << QByteArray("[RUNS]\n[PRD DATA]\n   NUMERIC   name line\n              1234567 detail line\n")
            << CodeMap{};
    QTest::newRow("one-character code") << QByteArray(
            "[RUNS]\n[PRD DATA]\n   NAME      name line\n              X       detail line\n")
                                        << CodeMap{};
    QTest::newRow("blank name") << QByteArray(
            "[RUNS]\n[PRD DATA]\n             name line\n              ABC1    detail line\n")
                                << CodeMap{};
    QTest::newRow("short lines consumed, nothing stored")
            << QByteArray("[RUNS]\n[PRD DATA]\nshort name\n              ABC1    detail line\nR1=x\n")
            << CodeMap{{"R1", "x"}};
    // The detail line is too short to hold a code, so nothing is stored.
    QTest::newRow("short detail line") << QByteArray("[RUNS]\n[PRD DATA]\n   NAME      name line\n              ABC1\n")
                                       << CodeMap{};
    // The empty line is taken as the name line and EATEN1=1 as its detail line, so only KEPT1
    // becomes an entry.
    QTest::newRow("empty line in production data starts a pair")
            << QByteArray("[RUNS]\n[PRD DATA]\n\nEATEN1=1\nKEPT1=2\n") << CodeMap{{"KEPT1", "2"}};
    // A later section header does not end the [RUNS] section, so B1 is still stored.
    QTest::newRow("no end marker") << QByteArray("[RUNS]\nA1=x\n[OTHER]\nB1=y\n") << CodeMap{{"A1", "x"}, {"B1", "y"}};
    // RUN1=plain is overwritten by the short form made from the second RUN1A line.
    QTest::newRow("later entry replaces") << QByteArray("[RUNS]\nRUN1A=first\nRUN1=plain\nRUN1A=second\n")
                                          << CodeMap{{"RUN1A", "second"}, {"RUN1", "%RUN1A"}};
    QTest::newRow("keys are case-sensitive")
            << QByteArray("[RUNS]\nab1=lower\nAB1=upper\n") << CodeMap{{"ab1", "lower"}, {"AB1", "upper"}};
    QTest::newRow("CRLF line ends") << QByteArray("[RUNS]\r\nXYZ=Month end\r\n")
                                    << CodeMap{{"XYZ", "Month end"}, {"XY", "%XYZ"}};
    // A pair cut off by the end of the input stores nothing.
    QTest::newRow("pair cut off after marker") << QByteArray("[RUNS]\n[PRD DATA]\n%PRD%\n") << CodeMap{};
    QTest::newRow("pair cut off after name line")
            << QByteArray("[RUNS]\n[PRD DATA]\n%PRD%\n   LEDGER    name line") << CodeMap{};
}

void TestCodeTables::runList()
{
    QFETCH(QByteArray, text);
    QFETCH(CodeMap, expected);
    QCOMPARE(parseRunList(text), expected);
}

// The rows pin the code line rules. The code is the word after the first " A ", and the text is
// the rest of the line with trailing blanks removed. A text starting with Err followed by more
// characters, or with FC and a blank, is stored under the code plus that prefix. NOT ALLOCATED
// texts, lines without " A ", and lines with no text store nothing.
void TestCodeTables::codeLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<CodeMap>("expected");
    QTest::newRow("Err") << QByteArray("      A 1234 Err invalid account")
                         << CodeMap{{"1234Err", "Err invalid account"}};
    QTest::newRow("FC") << QByteArray("      A 0007 FC closed") << CodeMap{{"0007FC", "FC closed"}};
    QTest::newRow("plain") << QByteArray("      A DMR-1234   Disk read failure   ")
                           << CodeMap{{"DMR-1234", "Disk read failure"}};
    QTest::newRow("NOT ALLOCATED") << QByteArray("      A 9999 NOT ALLOCATED") << CodeMap{};
    QTest::newRow("no A") << QByteArray("      * comment line") << CodeMap{};
    QTest::newRow("no blank after code") << QByteArray("      A NOTEXT") << CodeMap{};
    QTest::newRow("no text") << QByteArray("      A CODEONLY    ") << CodeMap{};
    QTest::newRow("Err alone is plain text") << QByteArray("      A 1234 Err") << CodeMap{{"1234", "Err"}};
    QTest::newRow("FC without blank is plain")
            << QByteArray("      A 0008 FCX closed") << CodeMap{{"0008", "FCX closed"}};
    // Errata starts with Err and has more characters, so it counts as an Err text even without a
    // blank.
    QTest::newRow("Errata is an Err text") << QByteArray("      A 0009 Errata") << CodeMap{{"0009Err", "Errata"}};
    // Only the first " A " starts the code, so the later " A 34" becomes part of the text.
    QTest::newRow("first A counts") << QByteArray("X A 12 A 34 text") << CodeMap{{"12", "A 34 text"}};
    QTest::newRow("blanks after A") << QByteArray(" A     77 seventy-seven") << CodeMap{{"77", "seventy-seven"}};
}

void TestCodeTables::codeLine()
{
    QFETCH(QByteArray, line);
    QFETCH(CodeMap, expected);
    CodeMap map;
    CodeTables::AddCodeLine(map, line);
    QCOMPARE(map, expected);
}

void TestCodeTables::cobolFileSkipsLinesWithLateA()
{
    // " A " at index 9 is taken, at index 10 it is not; a line without " A " is no code line.
    const CodeMap map = parseCobol("          A 5555 at nine\n           A 6666 at ten\n"
                                   "0123456789 A 7777 far right\nno code here\n");
    QCOMPARE(map, (CodeMap{{"5555", "at nine"}}));
}

// The location setting in ravelin.ini points at the fixture folder. The default template then
// finds the tables under the standard subfolder there.
void TestCodeTables::loadsFixturesFromConfiguredLocation()
{
    test::TempSettings s;
    QVERIFY(Profile::writeString("ravelin.ini", "Options", "m_strLocation2", (kFixtures + "/").toLocal8Bit()));
    CodeMap map;
    CodeTables::LoadCodeTables(map);
    QCOMPARE(map, fixtureEntries());
}

// With no location set, the tables are looked for under the data folder's site subfolder plus the
// standard path, so the fixtures are copied there.
void TestCodeTables::defaultLocationIsUnderDataFolder()
{
    test::TempSettings s;
    const QString standard = s.dataDir() + "/site" + kStandard;
    QVERIFY(QDir().mkpath(standard));
    for (const char *name : {"mrplist.ini", "dmr.cob", "afcodebig.cob", "contingency.cob"})
        QVERIFY(QFile::copy(kFixtures + kStandard + "/" + name, standard + "/" + name));
    CodeMap map;
    CodeTables::LoadCodeTables(map);
    QCOMPARE(map, fixtureEntries());
}

// The template setting uses forward slashes. dmr.cob is found in the same lists folder as the run
// list, and the COBOL tables missing from it add nothing.
void TestCodeTables::configuredTemplateWithForwardSlashes()
{
    test::TempSettings s;
    QTemporaryDir dir;
    writeFile(dir.path() + "/lists/runs.ini", "[RUNS]\nRUN1A=from run list\n");
    writeFile(dir.path() + "/lists/dmr.cob", "      A 4321 from dmr\n");
    QVERIFY(Profile::writeString("ravelin.ini", "Options", "m_strMrpListFile", "<loc>lists/runs.ini"));
    QVERIFY(Profile::writeString("ravelin.ini", "Options", "m_strLocation2", (dir.path() + "/").toLocal8Bit()));
    CodeMap map;
    CodeTables::LoadCodeTables(map);
    QCOMPARE(map, (CodeMap{{"RUN1A", "from run list"}, {"RUN1", "%RUN1A"}, {"4321", "from dmr"}}));
}

// Template and location are passed directly, so no settings are read. contingency.cob is read from
// the run list's folder even though mrplist.ini is absent.
void TestCodeTables::missingRunListStillReadsCobolFiles()
{
    QTemporaryDir dir;
    writeFile(dir.path() + "/std/contingency.cob", "      A CT-010203 only this\n");
    CodeMap map;
    CodeTables::LoadCodeTables(map, "<loc>\\std\\mrplist.ini", (dir.path() + "/").toLocal8Bit());
    QCOMPARE(map, (CodeMap{{"CT-010203", "only this"}}));
}

// When no file can be opened, the map stays empty and no error is reported.
void TestCodeTables::nothingToOpenLeavesDictionaryEmpty()
{
    test::TempSettings s; // default location, nothing there
    CodeMap map;
    CodeTables::LoadCodeTables(map);
    QVERIFY(map.isEmpty());
}

void TestCodeTables::badInputIsIgnored()
{
    QTemporaryDir dir;
    QByteArray garbage;
    // The odd multiplier makes the pattern cycle through every byte value, including zero bytes
    // and line ends.
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 7919) % 256));
    writeFile(dir.path() + "/mrplist.ini",
              garbage + "\n[RUNS]\n" + garbage + "\nGOOD1A=kept\x01\n[PRD DATA]\n" + garbage
                      + "\n%PRD%\n   CUT       name line, no detail");
    writeFile(dir.path() + "/dmr.cob", garbage + "\n      A 1111 kept too\n" + garbage);
    writeFile(dir.path() + "/afcodebig.cob", QByteArray("\0\0\0 A \0\0", 8));
    CodeMap map;
    // The run list is given as a full path with an empty location, and the COBOL tables are looked
    // up beside it.
    CodeTables::LoadCodeTables(map, dir.path().toLocal8Bit() + "/mrplist.ini", QByteArray());
    // A control byte inside a value is kept as it is.
    QCOMPARE(map.value("GOOD1A"), QByteArray("kept\x01"));
    QCOMPARE(map.value("GOOD1"), QByteArray("%GOOD1A"));
    QCOMPARE(map.value("1111"), QByteArray("kept too"));
    // The pair cut off at the end of the input must not leave a production entry.
    QVERIFY(!map.contains("!CU"));
}

// Lines longer than kMaxLineLength are dropped but still end at their line break, so reading goes
// on with the next line.
void TestCodeTables::longLinesAreReadPast()
{
    const QByteArray huge(CodeTables::kMaxLineLength * 3, 'x');
    const QByteArray hugeEq = "BIG1A=" + huge;
    // Too long to be entries; the lines after them are read as usual.
    QCOMPARE(parseRunList("[RUNS]\n" + hugeEq + "\nA1=x\n" + hugeEq), (CodeMap{{"A1", "x"}}));
    QCOMPARE(parseCobol("      A 12 " + huge + "\n      A 34 ok\n      A 56 " + huge), (CodeMap{{"34", "ok"}}));
    // A long line still counts as the detail line of a pair.
    QCOMPARE(parseRunList("[RUNS]\n[PRD DATA]\n   NAME      name line\n" + huge + "\nA1=x\n"), (CodeMap{{"A1", "x"}}));
    // Just under the limit is a line like any other.
    const QByteArray longText(CodeTables::kMaxLineLength - 20, 'y');
    QCOMPARE(parseCobol("      A 78 " + longText + "\n").value("78"), longText);
}

// A last line without a line end is still read, and a trailing carriage return is removed from it.
// Empty input gives an empty map.
void TestCodeTables::lastLineWithoutLineEnd()
{
    QCOMPARE(parseRunList("[RUNS]\nA1=x"), (CodeMap{{"A1", "x"}}));
    QCOMPARE(parseCobol("      A 12 text\r"), (CodeMap{{"12", "text"}}));
    QCOMPARE(parseRunList(QByteArray()), CodeMap{});
}

// Twenty thousand lines exceed 1 MiB, so a read in chunks has to join lines that cross chunk
// borders. Every line whose index is a multiple of three ends with CRLF.
void TestCodeTables::manyLinesAcrossReadChunks()
{
    // Lines of varying length over several read chunks, some with CRLF ends.
    QByteArray text;
    CodeMap expected;
    for (int i = 0; i < 20000; ++i) {
        const QByteArray code = QByteArray::number(i);
        const QByteArray desc = "text " + QByteArray(i % 97, 'z') + code;
        text += "      A " + code + " " + desc + (i % 3 ? "\n" : "\r\n");
        expected.insert(code, desc);
    }
    QVERIFY(text.size() > 1024 * 1024);
    QCOMPARE(parseCobol(text), expected);

    // The length limit itself is still a line; one more is not.
    const QByteArray fill(CodeTables::kMaxLineLength - 10, 'a');
    // The prefix is ten characters, so the line is exactly kMaxLineLength long and is kept. The
    // next line is one byte longer because of the extra b, and it is dropped.
    const QByteArray atLimit = "      A 1 " + fill;
    QCOMPARE(atLimit.size(), CodeTables::kMaxLineLength);
    QCOMPARE(parseCobol(atLimit + "\r\n      A 2 " + fill + "b\n"), (CodeMap{{"1", fill}}));
}

// Runs without a GUI application object. The moc include is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_GUILESS_MAIN(TestCodeTables)
#include "test_codetables.moc"
