/*
 * Checks the code expander against a small in-memory dictionary and against tables loaded from
 * fixture files. Each data slot fills rows of inputs and expected text. The matching test slot
 * builds a CodeExpander over the dictionary and compares the result of one call. The rows cover
 * name lookup, references written as a value starting with %, production names stored under keys
 * starting with !, digit words of four, five, six and twelve digits, and contingencies named in a
 * report line. The static facility status helpers are also checked bit by bit.
 */
#include "TestSupport.h"
#include "interpret/CodeTables.h"
#include "interpret/CodeExpansion.h"

#include <QtTest>

using namespace tolvek;

namespace {

// Built once on first call and shared by every row. Values starting with % point at another key,
// keys starting with ! hold production names, and the CT-, RB- and DMR- keys feed the contingency,
// rollback and digit-code rows.
const QHash<QByteArray, QByteArray> &codes()
{
    static const QHash<QByteArray, QByteArray> map{
            {"ABCD1X", "Month end run"},
            {"ABCD1", "%ABCD1X"},
            {"XYZ", "Month end"},
            {"REFWORD", "%XYZ"},
            {"!XYZ", "LEDGER"},
            {"TWO", "%MID"},
            {"MID", "%XYZ"},
            {"THREE", "%TWO"},
            {"DANGLING", "%NOPE"},
            {"PCT", "%"},
            {"RUN9", "%RUN9A"},
            {"RUN9A", "Nine run"},
            {"!RUN9", "Nine prod"},
            {"RUN8", "%RUN8A"},
            {"RUN8A", "Eight"},
            {"!RUN8A", ""},
            {"!RUN8", "Eight prod"},
            {"!PRD7", "Seven"},
            {"B", "bee"},
            {"1234", "Account file error"},
            {"DMR-1234", "Disk read failure"},
            {"1234FC", "FC facility closed"},
            {"1234Err", "Err invalid account"},
            {"CT-040506", "Exact contingency"},
            {"CT-0405XX", "Group contingency"},
            {"CT-07XXXX", "Class contingency"},
            {"CT-0045XX", "Group 0045"},
            {"RB-12", "Rollback class 12"},
            {"RB-04", "Rollback 04"},
            {"DMR-0067", "Sixty-seven"},
            {"CT-124000", "Facility CT"},
    };
    return map;
}

const QByteArray kHeading = "DIDUZ Code expansion:\n";
// Expected result for the word 01234 with this dictionary: the DMR-1234, 1234FC and 1234Err
// entries, each written as key, blank, text and joined by carriage returns. The plain 1234 entry
// is not part of it.
const QByteArray k01234 = "DMR-1234 Disk read failure\r1234FC FC facility closed\r1234Err Err invalid account";

} // namespace

// QtTest feeds each row of a slot ending in _data to the slot of the same name without that
// suffix.
class TestCodeExpansion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void expandCode_data();
    void expandCode();
    void emptyDictionaryOnlyDecodesFacilityWords();
    void expandContingency_data();
    void expandContingency();
    void facilityStatus_data();
    void facilityStatus();
    void bitText_data();
    void bitText();
    void isAllDigits_data();
    void isAllDigits();
    void expandsLoadedTables();
};

void TestCodeExpansion::expandCode_data()
{
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expected");

    // Names and references.
    QTest::newRow("direct") << QByteArray("ABCD1X") << QByteArray() << QByteArray("Month end run");
    QTest::newRow("case ignored") << QByteArray("abcd1x") << QByteArray() << QByteArray("Month end run");
    // ABCD1 holds %ABCD1X, so the result names the key that was referenced, then a blank, then
    // that key's text.
    QTest::newRow("run without last letter")
            << QByteArray("ABCD1") << QByteArray() << QByteArray("ABCD1X Month end run");
    // REFWORD is matched in lower case and points to XYZ, which gives "Month end". The !XYZ
    // production follows in parentheses.
    QTest::newRow("reference with production")
            << QByteArray("refword") << QByteArray() << QByteArray("XYZ Month end (LEDGER)");
    // TWO goes to MID and then to XYZ, which is two hops. The key shown is the last one reached.
    QTest::newRow("two levels") << QByteArray("TWO") << QByteArray() << QByteArray("XYZ Month end (LEDGER)");
    // THREE goes to TWO and then to MID, after which MID's value %XYZ is returned unchanged. At
    // most two references are followed.
    QTest::newRow("third level left as is") << QByteArray("THREE") << QByteArray() << QByteArray("MID %XYZ");
    // NOPE has no entry, so only the referenced name and a blank remain.
    QTest::newRow("dangling reference") << QByteArray("DANGLING") << QByteArray() << QByteArray("NOPE ");
    QTest::newRow("lone percent is a value") << QByteArray("PCT") << QByteArray() << QByteArray("%");
    // RUN9A has no production entry, so the one stored for the word as typed, !RUN9, is used.
    QTest::newRow("production of the word after a reference")
            << QByteArray("RUN9") << QByteArray() << QByteArray("RUN9A Nine run (Nine prod)");
    QTest::newRow("empty production falls back to the word")
            << QByteArray("RUN8") << QByteArray() << QByteArray("RUN8A Eight (Eight prod)");
    // PRD7 has no entry of its own, only !PRD7, so the name and text are empty and only the
    // production remains.
    QTest::newRow("production only") << QByteArray("PRD7") << QByteArray() << QByteArray(" (Seven)");
    // A leading B or d is dropped before lookup, while E is kept, so E1234 finds nothing. A
    // two-character word keeps its first letter, otherwise AB would reach the B entry.
    QTest::newRow("prefix B dropped") << QByteArray("B1234") << QByteArray() << QByteArray("Account file error");
    QTest::newRow("prefix d dropped") << QByteArray("d1234") << QByteArray() << QByteArray("Account file error");
    QTest::newRow("prefix E kept") << QByteArray("E1234") << QByteArray() << QByteArray();
    QTest::newRow("two characters keep prefix") << QByteArray("AB") << QByteArray() << QByteArray();
    QTest::newRow("unknown word") << QByteArray("QWERTY") << QByteArray() << QByteArray();
    QTest::newRow("mixed digits and letters") << QByteArray("12A4") << QByteArray() << QByteArray();
    QTest::newRow("empty word") << QByteArray() << QByteArray() << QByteArray();

    // Four-digit codes.
    QTest::newRow("known four digits") << QByteArray("1234") << QByteArray() << QByteArray("Account file error");
    QTest::newRow("five digits with leading zero") << QByteArray("01234") << QByteArray() << k01234;
    QTest::newRow("five digits without leading zero") << QByteArray("12345") << QByteArray() << QByteArray();
    QTest::newRow("unknown four digits") << QByteArray("4321") << QByteArray() << QByteArray();

    // Contingency named in the line.
    QTest::newRow("contingency in line") << QByteArray("01234") << QByteArray("RUN X CONTINGENCY= 06 05 04 ")
                                         << "CT-040506 Exact contingency\r" + k01234;
    // The line ends right after 04, and no contingency is taken from it.
    QTest::newRow("contingency line too short")
            << QByteArray("01234") << QByteArray(" CONTINGENCY= 06 05 04") << k01234;
    // When the line begins with the marker, neither occurrence is used.
    QTest::newRow("line starting with CONTINGENCY=")
            << QByteArray("01234") << QByteArray("CONTINGENCY= 01 02 03 X CONTINGENCY= 06 05 04 x") << k01234;
    // A two-digit word takes the key from CONT, TYPE and CODE in that order: 04, 05 and 06 give
    // CT-040506.
    QTest::newRow("contingency parts") << QByteArray("05") << QByteArray("ERR CONT=04 TYPE=05 CODE=06")
                                       << QByteArray("CT-040506 Exact contingency");
    QTest::newRow("contingency parts, line too short")
            << QByteArray("05") << QByteArray(" CONT=04 TYPE=05 CODE=0") << QByteArray();
    QTest::newRow("contingency parts need all three")
            << QByteArray("05") << QByteArray(" CONT=04 TYPE=05 COD=06") << QByteArray();
    // Only two-digit words look for the three parts, so a three-digit word finds nothing here.
    QTest::newRow("parts only for two digits")
            << QByteArray("123") << QByteArray(" CONT=04 TYPE=05 CODE=06") << QByteArray();

    // Six-digit codes.
    QTest::newRow("six digits with 00") << QByteArray("004567") << QByteArray()
                                        << QByteArray("CT-0045XX Group 0045\rDMR-0067 Sixty-seven");
    // The first two digits also select RB-04, which is listed after the contingency.
    QTest::newRow("six digits exact") << QByteArray("040506") << QByteArray()
                                      << QByteArray("CT-040506 Exact contingency\rRB-04 Rollback 04");
    // No CT-040599 exists, so the last two digits are replaced by XX.
    QTest::newRow("six digits XX") << QByteArray("040599") << QByteArray()
                                   << QByteArray("CT-0405XX Group contingency\rRB-04 Rollback 04");
    // The XXXX form matches, and there is no RB-07, so only one line results.
    QTest::newRow("six digits XXXX") << QByteArray("070000") << QByteArray()
                                     << QByteArray("CT-07XXXX Class contingency");
    // No CT-12 form matches, so only the rollback class remains.
    QTest::newRow("six digits run class only")
            << QByteArray("120000") << QByteArray() << QByteArray("RB-12 Rollback class 12");
    QTest::newRow("six digits unknown") << QByteArray("009999") << QByteArray() << QByteArray();
    // The contingency of the word follows the one from the line without a separator.
    QTest::newRow("six digits after line contingency")
            << QByteArray("040506") << QByteArray(" CONTINGENCY= 06 05 04 x")
            << QByteArray("CT-040506 Exact contingencyCT-040506 Exact contingency\rRB-04 Rollback 04");

    // Twelve-digit facility status words.
    QTest::newRow("facility bits 0 and 35")
            << QByteArray("400000000001") << QByteArray()
            << "\r" + kHeading + "0: Request not Accepted\n35: Reserved for future use\n";
    // The digit 1 at index 4 is bit 14, and the 2 at index 5 is bit 16. The CT-124000 entry found
    // for this word comes before the heading.
    QTest::newRow("facility with contingency") << QByteArray("400012000000") << QByteArray()
                                               << "CT-124000 Facility CT\r" + kHeading
                    + "0: Request not Accepted\n"
                      "14: An A option specified when file cannot be found in master file directory\n"
                      "16: File has been rolled out\n";
    QTest::newRow("other length") << QByteArray("1234567") << QByteArray() << QByteArray();
}

void TestCodeExpansion::expandCode()
{
    QFETCH(QByteArray, word);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expected);
    // A new expander is built for each row, so rows share nothing but the dictionary.
    QCOMPARE(CodeExpander(codes()).ExpandCode(word, line), expected);
}

// Without entries, every dictionary-based word yields an empty result even with contingency
// markers in the line. The twelve-digit word still decodes: its final 2 is bit 11*3+1=34.
void TestCodeExpansion::emptyDictionaryOnlyDecodesFacilityWords()
{
    const QHash<QByteArray, QByteArray> empty;
    const CodeExpander x(empty);
    for (const char *w : {"ABCD1X", "1234", "01234", "004567", "05", "B1234"})
        QCOMPARE(x.ExpandCode(w, " CONTINGENCY= 06 05 04 x CONT=04 TYPE=05 CODE=06"), QByteArray());
    QCOMPARE(x.ExpandCode("000000000002", QByteArray()), "\r" + kHeading + "34: Reserved for future use\n");
}

// Lookup tries the exact key first, then the key with its last two digits as XX, then with its
// last four digits as XXXX.
void TestCodeExpansion::expandContingency_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("exact wins") << QByteArray("CT-040506") << QByteArray("CT-040506 Exact contingency");
    QTest::newRow("XX") << QByteArray("CT-040507") << QByteArray("CT-0405XX Group contingency");
    QTest::newRow("XXXX") << QByteArray("CT-071234") << QByteArray("CT-07XXXX Class contingency");
    QTest::newRow("none") << QByteArray("CT-990000") << QByteArray();
}

void TestCodeExpansion::expandContingency()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);
    QCOMPARE(CodeExpander(codes()).ExpandContingency(key), expected);
}

// Twelve digits at three bits each cover bits 0 to 35. The rows for 8 and 9 pin the bits that
// those non-octal digits set.
void TestCodeExpansion::facilityStatus_data()
{
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<QList<int>>("bits");
    QTest::newRow("none") << QByteArray("000000000000") << QList<int>{};
    QTest::newRow("first and last") << QByteArray("400000000001") << QList<int>{0, 35};
    QTest::newRow("one digit, three bits") << QByteArray("070000000000") << QList<int>{3, 4, 5};
    QTest::newRow("low bits of last digit") << QByteArray("000000000003") << QList<int>{34, 35};
    QTest::newRow("weight 1 of first digit") << QByteArray("100000000000") << QList<int>{2};
    QTest::newRow("eight sets weights 4 and 2") << QByteArray("800000000000") << QList<int>{0, 1};
    QTest::newRow("nine sets weights 4 and 2") << QByteArray("000000000009") << QList<int>{33, 34};
    QList<int> all;
    for (int i = 0; i < 36; ++i)
        all << i;
    QTest::newRow("all") << QByteArray("777777777777") << all;
}

// The expected text is built from FacilityStatusBitText, so only the choice and order of bits is
// compared here. The bit texts themselves are compared in bitText.
void TestCodeExpansion::facilityStatus()
{
    QFETCH(QByteArray, word);
    QFETCH(QList<int>, bits);
    QByteArray expected = kHeading;
    for (int b : bits)
        expected += CodeExpander::FacilityStatusBitText(b) + '\n';
    QCOMPARE(CodeExpander::ExpandFacilityStatus(word), expected);
}

// Valid indexes 0 to 35 give the index, a colon and the text. Out-of-range indexes give the number
// without a colon and an invalid-index message.
void TestCodeExpansion::bitText_data()
{
    QTest::addColumn<int>("bit");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("0") << 0 << QByteArray("0: Request not Accepted");
    QTest::newRow("1") << 1
                       << QByteArray(
                                  "1: Field error in control statement other than syntax - or maybe hardware conflict");
    QTest::newRow("5") << 5 << QByteArray("5: Data bank overflow attempting to aquire buffer space");
    QTest::newRow("7") << 7 << QByteArray("7: X option specified; file already in exclusive use");
    QTest::newRow("12") << 12 << QByteArray("12: Read Key specified when none exists in directory");
    QTest::newRow("19") << 19 << QByteArray("19: File assigned exlusively to another run");
    QTest::newRow("22") << 22 << QByteArray("22: Project-id or account number incorrect for private file");
    QTest::newRow("30") << 30 << QByteArray("30: F-Cycle conflict");
    QTest::newRow("32") << 32 << QByteArray("32: Security Violation");
    QTest::newRow("35") << 35 << QByteArray("35: Reserved for future use");
    QTest::newRow("36") << 36 << QByteArray("36 Invalid Facility Inventory Status Bit index");
    QTest::newRow("-1") << -1 << QByteArray("-1 Invalid Facility Inventory Status Bit index");
}

void TestCodeExpansion::bitText()
{
    QFETCH(int, bit);
    QFETCH(QByteArray, text);
    QCOMPARE(CodeExpander::FacilityStatusBitText(bit), text);
}

// Empty input counts as not all digits, and so do any byte outside ASCII 0 to 9, including blanks,
// signs and high bytes.
void TestCodeExpansion::isAllDigits_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("one") << QByteArray("0") << true;
    QTest::newRow("all ten") << QByteArray("0123456789") << true;
    QTest::newRow("letter") << QByteArray("12a") << false;
    QTest::newRow("blank") << QByteArray(" 12") << false;
    QTest::newRow("sign") << QByteArray("-12") << false;
    QTest::newRow("high byte") << QByteArray("1\xb2") << false;
}

void TestCodeExpansion::isAllDigits()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, expected);
    QCOMPARE(CodeExpander::IsAllDigits(text), expected);
}

// The fixture tables are loaded with the default run list template and the fixture folder as
// location. PAYROLL points to PRD004, which has no text, so a blank pair separates the name and
// the production. C1234 drops its prefix, and 00067 finds DMR-0067 but not the plain 0067 entry.
void TestCodeExpansion::expandsLoadedTables()
{
    QHash<QByteArray, QByteArray> map;
    CodeTables::LoadCodeTables(map, CodeTables::kDefaultMrpListFile,
                               QByteArrayLiteral(TOLVEK_SOURCE_DIR "/tests/fixtures/codes/"));
    const CodeExpander x(map);
    QCOMPARE(x.ExpandCode("ledger", QByteArray()), QByteArray("XYZ Month end (LEDGER)"));
    QCOMPARE(x.ExpandCode("xyz", QByteArray()), QByteArray("Month end (LEDGER)"));
    QCOMPARE(x.ExpandCode("Payroll", QByteArray()), QByteArray("PRD004  (PAYROLL)"));
    QCOMPARE(x.ExpandCode("ABCD1", QByteArray()), QByteArray("ABCD1X Month end run"));
    QCOMPARE(x.ExpandCode("AB1", QByteArray()), QByteArray());
    QCOMPARE(x.ExpandCode("C1234", QByteArray()), QByteArray("Account file error"));
    QCOMPARE(x.ExpandCode("00067", QByteArray()), QByteArray("DMR-0067 Sixty-seven"));
}

// The test runs without a GUI application object. The moc include is needed because the Q_OBJECT
// class is declared in this source file.
QTEST_GUILESS_MAIN(TestCodeExpansion)
#include "test_codeexpansion.moc"
