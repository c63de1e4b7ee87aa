/*
 * Checks that Options reads and writes its settings as the catalogue records them, with each test
 * on its own settings files through test::TempSettings. The kDocumented table is compared with
 * Options::catalogue() entry by entry and in order. The helpers valueText and changeEveryMember
 * reach every member through Options::field, so a catalogue change shows up across the tests.
 * Other tests cover loading missing, odd or old-style files, saving one option or all, the two
 * files the options are split over, the dialog's number and text checks, and how the capture
 * directory becomes a path.
 */
#include "TestSupport.h"
#include "platform/Options.h"
#include "platform/Profile.h"

#include <QtTest>

using namespace tolvek;

class TestOptions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void freshInstallationDefaults();
    void catalogueAsDocumented();
    void missingKeysReloadAsDefaults();
    void oneOptionSavedAlone();
    void roundTripOfEveryKey();
    void filterIsSavedUnderItsOwnSpelling();
    void debugLivesInRavelinIni();
    void storedValuesAreTakenAsStored();
    void oldFilesReadTheSame_data();
    void oldFilesReadTheSame();
    void dialogRanges_data();
    void dialogRanges();
    void dialogTextFields_data();
    void dialogTextFields();
    void captureDirMapsDriveLetter();
};

// With no settings file, LoadOptions leaves each member at its default, e.g. 62 as start of entry
// and green, 0x00FF00, as the normal colour.
void TestOptions::freshInstallationDefaults()
{
    test::TempSettings s;
    Options o;
    o.LoadOptions();
    QCOMPARE(o.m_timeStamp, 1);
    QCOMPARE(o.m_filterOn, 1);
    QCOMPARE(o.m_trace, 1);
    QCOMPARE(o.m_localEcho, 1);
    QCOMPARE(o.m_maxLines, 0);
    QCOMPARE(o.m_interval2, 15);
    QCOMPARE(o.m_startOfEntry, 62);
    QCOMPARE(o.m_normalColour, 0x00FF00u);
    QCOMPARE(o.m_backgroundColour, 0u);
    QCOMPARE(o.m_highlightColour1, 0x0000FFu);
    QCOMPARE(o.m_divPos, 5);
    QCOMPARE(o.m_captureDir, QByteArray("c:\\temp"));
    QCOMPARE(o.m_identifier, QByteArray("identifier"));
    QCOMPARE(o.m_accountIndex, QByteArray("account index"));
    QCOMPARE(o.m_debug, 0);
    QVERIFY(!QFile::exists(s.file("tolvek.ini"))); // loading writes nothing
}

namespace {
// The settings catalogue as documented, in load order: file, section, key, the key
// written, type, default as stored text, dialog control and (numbers) dialog range.
constexpr int Whole = -1; // a whole number, no range
// One catalogue row as documented: key is what LoadOptions reads and saveKey what saving writes.
// In kDocumented the two differ only for m_bFilter, which is written as m_BFilter.
struct Documented {
    const char *file, *section, *key, *saveKey;
    Options::Kind kind;
    QByteArray stored;
    int controlId, minValue, maxValue;
};
using K = Options::Kind;
// The rows are compared by index, so they must stay in the catalogue's order and a new catalogue
// entry needs a row at the same place. Colours are stored as decimal text, e.g. 0x00FF00 as
// "65280". LocalEcho and m_iDivPos sit in the Options2 section, and only the last row, Debug,
// belongs to ravelin.ini.
const Documented kDocumented[] = {
        {"TOLVEK.INI", "Options", "m_iRemoveDays", "m_iRemoveDays", K::Int, "7", 1050, 0, 30},
        {"TOLVEK.INI", "Options", "MaxLines", "MaxLines", K::Int, "0", 1012, Whole, Whole},
        {"TOLVEK.INI", "Options2", "LocalEcho", "LocalEcho", K::Bool, "1", 1007, 0, 0},
        {"TOLVEK.INI", "Options", "m_bRunTimes", "m_bRunTimes", K::Bool, "1", 1053, 0, 0},
        {"TOLVEK.INI", "Options", "Trace", "Trace", K::Bool, "1", 1008, 0, 0},
        {"TOLVEK.INI", "Options", "CRLF", "CRLF", K::Bool, "0", 1009, 0, 0},
        {"TOLVEK.INI", "Options2", "m_iDivPos", "m_iDivPos", K::Int, "5", 1075, 2, 15},
        {"TOLVEK.INI", "Options", "m_iSOE", "m_iSOE", K::Int, "62", 1077, 0, 255},
        {"TOLVEK.INI", "Options", "m_bAutoTile", "m_bAutoTile", K::Bool, "1", 1082, 0, 0},
        {"TOLVEK.INI", "Options", "m_bTooltips", "m_bTooltips", K::Bool, "1", 1079, 0, 0},
        {"TOLVEK.INI", "Options", "m_iSubTreeLen", "m_iSubTreeLen", K::Int, "3", 1052, 1, 10},
        {"TOLVEK.INI", "Options", "m_iNumber", "m_iNumber", K::Int, "1", 1046, Whole, Whole},
        {"TOLVEK.INI", "Options", "m_iInterval2", "m_iInterval2", K::Int, "15", 1045, Whole, Whole},
        {"TOLVEK.INI", "Options", "Notepad", "Notepad", K::Bool, "1", 1013, 0, 0},
        {"TOLVEK.INI", "Options", "ConmonFreem", "ConmonFreem", K::Bool, "1", 1058, 0, 0},
        {"TOLVEK.INI", "Options", "AutoCapture2", "AutoCapture2", K::Bool, "1", 1010, 0, 0},
        {"TOLVEK.INI", "Options", "CaptureDir", "CaptureDir", K::String, "c:\\temp", 1011, 0, 0},
        {"TOLVEK.INI", "Options", "m_strQual", "m_strQual", K::String, "", 1026, 0, 0},
        {"TOLVEK.INI", "Options", "m_strQual2", "m_strQual2", K::String, "1", 1027, 0, 0},
        {"TOLVEK.INI", "Options", "m_strQTO", "m_strQTO", K::String, "PRZ", 1054, 0, 0},
        {"TOLVEK.INI", "Options", "m_bCaptureSave2", "m_bCaptureSave2", K::Bool, "1", 1025, 0, 0},
        {"TOLVEK.INI", "Options", "m_bFilter", "m_BFilter", K::Bool, "1", 1024, 0, 0},
        {"TOLVEK.INI", "Options", "m_bAutoResizeFont", "m_bAutoResizeFont", K::Bool, "1", 1057, 0, 0},
        {"TOLVEK.INI", "Options", "m_iScreenWidth", "m_iScreenWidth", K::Int, "80", 1071, 11, 150},
        {"TOLVEK.INI", "Options", "m_iScreenHeight", "m_iScreenHeight", K::Int, "25", 1072, 10, 60},
        {"TOLVEK.INI", "Options", "m_bFixedFont", "m_bFixedFont", K::Bool, "0", 1056, 0, 0},
        {"TOLVEK.INI", "Options", "m_bDiag1", "m_bDiag1", K::Bool, "1", 1034, 0, 0},
        {"TOLVEK.INI", "Options", "m_bQEDIT", "m_bQEDIT", K::Bool, "0", 1022, 0, 0},
        {"TOLVEK.INI", "Options", "m_bAtAdd", "m_bAtAdd", K::Bool, "1", 1014, 0, 0},
        {"TOLVEK.INI", "Options", "m_bReply", "m_bReply", K::Bool, "0", 1021, 0, 0},
        {"TOLVEK.INI", "Options", "m_bTimeStamp", "m_bTimeStamp", K::Bool, "1", 1023, 0, 0},
        {"TOLVEK.INI", "Options", "m_nBackgroundColour", "m_nBackgroundColour", K::Colour, QByteArray::number(0x000000),
         1030, 0, 0},
        {"TOLVEK.INI", "Options", "m_nNormalColour", "m_nNormalColour", K::Colour, QByteArray::number(0x00FF00), 1031,
         0, 0},
        {"TOLVEK.INI", "Options", "m_nHighlightColour1", "m_nHighlightColour1", K::Colour, QByteArray::number(0x0000FF),
         1032, 0, 0},
        {"TOLVEK.INI", "Options", "m_nHighlightColour2", "m_nHighlightColour2", K::Colour, QByteArray::number(0xFFFFFF),
         1033, 0, 0},
        {"TOLVEK.INI", "Options", "m_nSelColour", "m_nSelColour", K::Colour, QByteArray::number(0xFF0000), 1078, 0, 0},
        {"TOLVEK.INI", "Options", "m_strIdentifier", "m_strIdentifier", K::String, "identifier", 1073, 0, 0},
        {"TOLVEK.INI", "Options", "m_strAccountIndex", "m_strAccountIndex", K::String, "account index", 1074, 0, 0},
        {"TOLVEK.INI", "Options", "SeparateInputLine", "SeparateInputLine", K::Bool, "1", 1090, 0, 0},
        {"TOLVEK.INI", "Options", "AskBeforeClose", "AskBeforeClose", K::Bool, "1", 1091, 0, 0},
        {"TOLVEK.INI", "Options", "Notifications", "Notifications", K::Bool, "1", 1092, 0, 0},
        {"TOLVEK.INI", "Options", "NotifyQuestions", "NotifyQuestions", K::Bool, "1", 1093, 0, 0},
        {"TOLVEK.INI", "Options", "NotifyWarnings", "NotifyWarnings", K::Bool, "1", 1094, 0, 0},
        {"TOLVEK.INI", "Options", "NotifyConnectionLost", "NotifyConnectionLost", K::Bool, "1", 1095, 0, 0},
        {"TOLVEK.INI", "Options", "NotifyJobEnd", "NotifyJobEnd", K::Bool, "1", 1096, 0, 0},
        {"TOLVEK.INI", "Options", "SyslogCollector", "SyslogCollector", K::String, "", 1097, 0, 0},
        {"TOLVEK.INI", "Options", "SyslogTls", "SyslogTls", K::Bool, "0", 1098, 0, 0},
        {"TOLVEK.INI", "Options", "SyslogCaFile", "SyslogCaFile", K::String, "", 1099, 0, 0},
        {"TOLVEK.INI", "Options", "SyslogLines", "SyslogLines", K::String, "events", 1100, 0, 0},
        {"ravelin.ini", "Options", "Debug", "Debug", K::Bool, "0", 1059, 0, 0},
};

// Renders a member as its stored text, so any member can be compared with a documented default.
// Switches become "1" or "0", numbers and colours become decimal, and strings are unchanged.
// Options::field gives a pointer to the member an entry describes, typed by the caller to match
// the entry's kind.
QByteArray valueText(Options &o, const Options::Entry &e)
{
    switch (e.kind) {
    case K::Bool: return *o.field<bool>(e) ? "1" : "0";
    case K::Int: return QByteArray::number(*o.field<int>(e));
    case K::Colour: return QByteArray::number(*o.field<unsigned>(e));
    case K::String: return *o.field<QByteArray>(e);
    }
    return QByteArray();
}

// Every member away from its default, as a dialog or a command may leave it in memory.
void changeEveryMember(Options &o)
{
    // n counts entries from one, so each member gets a value of its own: numbers rise by 1000 + n
    // and colours become 0x010203 × n, e.g. 0x204060 for the 32nd entry. Strings take the key's
    // name, which no default matches.
    int n = 0;
    for (const auto &e : Options::catalogue()) {
        ++n;
        switch (e.kind) {
        case K::Bool: *o.field<bool>(e) = !*o.field<bool>(e); break;
        case K::Int: *o.field<int>(e) += 1000 + n; break;
        case K::Colour: *o.field<unsigned>(e) = 0x010203u * unsigned(n); break;
        case K::String: *o.field<QByteArray>(e) = "value " + QByteArray(e.key); break;
        }
    }
}
} // namespace

// Checks each catalogue entry against its documented row. It compares file, section, both keys,
// kind and dialog control, and the default a load yields with no files present. For numbers it
// also checks whether a range exists and its bounds.
void TestOptions::catalogueAsDocumented()
{
    const auto &cat = Options::catalogue();
    QCOMPARE(cat.size(), std::size(kDocumented));
    test::TempSettings s;
    Options loaded;
    loaded.LoadOptions();
    for (size_t i = 0; i < std::size(kDocumented); ++i) {
        const Documented &d = kDocumented[i];
        const Options::Entry &e = cat[i];
        const QByteArray where = QByteArray("row ") + d.key;
        QVERIFY2(qstrcmp(e.key, d.key) == 0, where + " found " + e.key); // load order too
        QVERIFY2(qstrcmp(e.file, d.file) == 0, where);
        QVERIFY2(qstrcmp(e.section, d.section) == 0, where);
        QVERIFY2(qstrcmp(e.saveKey, d.saveKey) == 0, where);
        QVERIFY2(e.kind == d.kind, where);
        QCOMPARE(e.controlId, d.controlId);
        QCOMPARE(valueText(loaded, e), d.stored);
        if (d.kind == K::Int) {
            const bool ranged = d.minValue != Whole;
            // A ranged entry needs min ≤ max, while an entry without a range must have min above
            // max, so the comparison gives false for it.
            QCOMPARE(e.minValue <= e.maxValue, ranged);
            if (ranged) {
                QCOMPARE(e.minValue, d.minValue);
                QCOMPARE(e.maxValue, d.maxValue);
            }
        }
    }
}

// Every member is changed before loading, and LoadOptions must still set each key missing from the
// files back to its default instead of keeping the value in memory. The one stored key, m_iSOE=70,
// wins, and keys outside the catalogue, Unrelated and m_strLocation2, change nothing.
void TestOptions::missingKeysReloadAsDefaults()
{
    test::TempSettings s;
    // The files exist, with one stored value each; every other key is missing.
    s.write("tolvek.ini", "[Options]\nm_iSOE=70\nUnrelated=1\n");
    s.write("ravelin.ini", "[Options]\nm_strLocation2=x\n");
    Options o;
    changeEveryMember(o); // e.g. a colour picked in a cancelled dialog
    o.LoadOptions();
    for (size_t i = 0; i < std::size(kDocumented); ++i) {
        const Options::Entry &e = Options::catalogue()[i];
        const QByteArray expected = qstrcmp(e.key, "m_iSOE") == 0 ? QByteArray("70") : kDocumented[i].stored;
        QCOMPARE(valueText(o, e), expected);
    }
}

// SaveOption takes the load key and writes that entry alone, so a fresh load reads back both
// switches but the default colour. Named as m_bFilter, the filter switch lands in the file as
// m_BFilter.
void TestOptions::oneOptionSavedAlone()
{
    test::TempSettings s;
    Options o;
    o.m_trace = 0;
    o.m_normalColour = 0x123456; // not saved: only the named option is written
    o.SaveOption("Trace");
    o.m_filterOn = 0;
    o.SaveOption("m_bFilter");
    Options back;
    back.LoadOptions();
    QCOMPARE(back.m_trace, 0);
    QCOMPARE(back.m_filterOn, 0);
    QCOMPARE(back.m_normalColour, 0x00FF00u);
    QVERIFY(s.read("tolvek.ini").contains("m_BFilter=0"));
}

// Gives every member a non-default value, saves everything and loads into a fresh Options. Each
// member must come back equal, so every key has to be written and read under matching names.
void TestOptions::roundTripOfEveryKey()
{
    test::TempSettings s;
    Options o;
    int n = 0;
    // Give every member a value different from its default.
    for (const auto &e : Options::catalogue()) {
        ++n;
        switch (e.kind) {
        case Options::Kind::Bool: *o.field<bool>(e) = !*o.field<bool>(e); break;
        case Options::Kind::Int: *o.field<int>(e) += 1000 + n; break;
        case Options::Kind::Colour: *o.field<unsigned>(e) = 0x010203u * unsigned(n); break;
        case Options::Kind::String: *o.field<QByteArray>(e) = "value " + QByteArray(e.key); break;
        }
    }
    o.SaveOptions();
    Options back;
    back.LoadOptions();
    for (const auto &e : Options::catalogue()) {
        switch (e.kind) {
        case Options::Kind::Bool: QCOMPARE(*back.field<bool>(e), *o.field<bool>(e)); break;
        case Options::Kind::Int: QCOMPARE(*back.field<int>(e), *o.field<int>(e)); break;
        case Options::Kind::Colour: QCOMPARE(*back.field<unsigned>(e), *o.field<unsigned>(e)); break;
        case Options::Kind::String: QCOMPARE(*back.field<QByteArray>(e), *o.field<QByteArray>(e)); break;
        }
    }
}

// Saving writes only the m_BFilter spelling, with no m_bFilter key in the section, and a load must
// still find the value there.
void TestOptions::filterIsSavedUnderItsOwnSpelling()
{
    test::TempSettings s;
    Options o;
    o.m_filterOn = 0;
    o.SaveOptions();
    QVERIFY(s.read("tolvek.ini").contains("m_BFilter=0"));
    QCOMPARE(Profile::keys("tolvek.ini", "Options").count("m_bFilter"), 0);
    Options back;
    back.LoadOptions();
    QCOMPARE(back.m_filterOn, 0);
}

// Debug is written to ravelin.ini without disturbing the key already there, and never to
// tolvek.ini.
void TestOptions::debugLivesInRavelinIni()
{
    test::TempSettings s;
    s.write("ravelin.ini", "[Options]\nm_strLocation2=keep\n");
    Options o;
    o.m_debug = 1;
    o.SaveOptions();
    QCOMPARE(Profile::getString("ravelin.ini", "Options", "Debug", ""), QByteArray("1"));
    QCOMPARE(Profile::getString("ravelin.ini", "Options", "m_strLocation2", ""), QByteArray("keep"));
    QVERIFY(!s.read("tolvek.ini").contains("Debug"));
}

// Text that is no number reads as 0 rather than the default 62, and LocalEcho is read from the
// Options2 section.
void TestOptions::storedValuesAreTakenAsStored()
{
    test::TempSettings s;
    s.write("tolvek.ini", "[Options]\nm_iRemoveDays=99\nm_iSOE=junk\n[Options2]\nLocalEcho=0\n");
    Options o;
    o.LoadOptions();
    QCOMPARE(o.m_removeDays, 99); // ranges are the dialog's business only
    QCOMPARE(o.m_startOfEntry, 0);
    QCOMPARE(o.m_localEcho, 0);
}

// Files written by earlier versions (switches stored as numbers, LF or CRLF lines): every
// switch reads as before (any non-zero number is on), and saving keeps what else is there.
void TestOptions::oldFilesReadTheSame_data()
{
    QTest::addColumn<QByteArray>("eol");
    QTest::newRow("LF") << QByteArray("\n");
    QTest::newRow("CRLF") << QByteArray("\r\n");
}

// m_bAutoTile=2 reads as on and is saved back as m_bAutoTile=1, and the old m_bFilter=0 is read as
// the filter switch. m_bReply under [Elsewhere] leaves the reply switch at its default, off. Both
// that line and Unrelated=kept survive the save.
void TestOptions::oldFilesReadTheSame()
{
    QFETCH(QByteArray, eol);
    test::TempSettings s;
    const QList<QByteArray> lines = {"[Options]",   "Trace=0",     "m_bAutoTile=2", "m_bTimeStamp=0",
                                     "m_bFilter=0", "m_bQEDIT=1",  "m_iSOE=70",     "Unrelated=kept",
                                     "[Options2]",  "LocalEcho=0", "[Elsewhere]",   "m_bReply=1"};
    s.write("tolvek.ini", lines.join(eol) + eol);
    Options o;
    o.LoadOptions();
    QCOMPARE(o.m_trace, false);
    QCOMPARE(o.m_autoTile, true);
    QCOMPARE(o.m_timeStamp, false);
    QCOMPARE(o.m_filterOn, false);
    QCOMPARE(o.m_qeditAllowed, true);
    QCOMPARE(o.m_startOfEntry, 70);
    QCOMPARE(o.m_localEcho, false);
    QCOMPARE(o.m_autoReply, false); // another section's key is not this option
    o.SaveOptions();
    Options back;
    back.LoadOptions();
    // Reloading what was saved must give the first load's values for every catalogue entry.
    for (const auto &e : Options::catalogue())
        QCOMPARE(valueText(back, e), valueText(o, e));
    const QByteArray text = s.read("tolvek.ini");
    QVERIFY(text.contains("Unrelated=kept"));
    QVERIFY(text.contains("m_bAutoTile=1"));
    QVERIFY(text.contains("m_bReply=1"));
}

// An empty message means the text is accepted, and range messages use the entry's bounds: 31 for
// m_iRemoveDays is just above 30. Text that is not a whole number, like "abc" or "1.5", gets the
// plain message. MaxLines, which has no range, takes any whole number.
void TestOptions::dialogRanges_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    const QString ok;
    QTest::newRow("remove 31") << "m_iRemoveDays"
                               << "31"
                               << "Please enter an integer between 0 and 30.";
    QTest::newRow("remove 0") << "m_iRemoveDays"
                              << "0" << ok;
    QTest::newRow("subtree 0") << "m_iSubTreeLen"
                               << "0"
                               << "Please enter an integer between 1 and 10.";
    QTest::newRow("height 61") << "m_iScreenHeight"
                               << "61"
                               << "Please enter an integer between 10 and 60.";
    QTest::newRow("width 10") << "m_iScreenWidth"
                              << "10"
                              << "Please enter an integer between 11 and 150.";
    QTest::newRow("divpos 16") << "m_iDivPos"
                               << "16"
                               << "Please enter an integer between 2 and 15.";
    QTest::newRow("soe 256") << "m_iSOE"
                             << "256"
                             << "Please enter an integer between 0 and 255.";
    QTest::newRow("soe text") << "m_iSOE"
                              << "abc"
                              << "Please enter an integer.";
    QTest::newRow("maxlines any") << "MaxLines"
                                  << "123456" << ok;
    QTest::newRow("interval text") << "m_iInterval2"
                                   << "1.5"
                                   << "Please enter an integer.";
}

void TestOptions::dialogRanges()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(QString, message);
    // find looks an entry up by its load key, and the test stops here if none is found.
    const Options::Entry *e = Options::find(key.toLatin1().constData());
    QVERIFY(e);
    QCOMPARE(Options::validateNumber(*e, text), message);
}

// SyslogLines accepts only "all" or "events", so an empty text fails. SyslogCollector may be empty
// or host:port, with an IPv6 host in brackets. A missing port or host fails, as do ports 0 and
// 65536. Other text fields take any text.
void TestOptions::dialogTextFields_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("lines all") << "SyslogLines"
                               << "all" << true;
    QTest::newRow("lines events") << "SyslogLines"
                                  << "events" << true;
    QTest::newRow("lines other") << "SyslogLines"
                                 << "some" << false;
    QTest::newRow("lines empty") << "SyslogLines"
                                 << "" << false;
    QTest::newRow("collector empty") << "SyslogCollector"
                                     << "" << true;
    QTest::newRow("collector host:port") << "SyslogCollector"
                                         << "logs.example:6514" << true;
    QTest::newRow("collector IPv6") << "SyslogCollector"
                                    << "[::1]:514" << true;
    QTest::newRow("collector without port") << "SyslogCollector"
                                            << "logs.example" << false;
    QTest::newRow("collector port 0") << "SyslogCollector"
                                      << "logs.example:0" << false;
    QTest::newRow("collector port 65536") << "SyslogCollector"
                                          << "logs.example:65536" << false;
    QTest::newRow("collector no host") << "SyslogCollector"
                                       << ":514" << false;
    QTest::newRow("other text fields take anything") << "m_strQual"
                                                     << "anything at all" << true;
}

void TestOptions::dialogTextFields()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const Options::Entry *e = Options::find(key.toLatin1().constData());
    QVERIFY(e);
    const QString message = Options::validateText(*e, text);
    // validateText returns an empty string for valid text and a message otherwise; only the
    // SyslogLines message is checked word for word.
    QCOMPARE(message.isEmpty(), valid);
    if (key == "SyslogLines" && !valid)
        QCOMPARE(message, QStringLiteral("Please enter all or events."));
}

// captureDirPath places a drive-letter path under the data directory: the letter is dropped and
// backslashes become slashes. The default "c:\\temp" gives dataDir + "/temp", and
// "d:\\ops\\conmon" gives dataDir + "/ops/conmon". A path starting with a slash is kept as it is.
void TestOptions::captureDirMapsDriveLetter()
{
    test::TempSettings s;
    Options o;
    QCOMPARE(o.captureDirPath(), s.dataDir() + "/temp");
    o.m_captureDir = "/srv/captures";
    QCOMPARE(o.captureDirPath(), QString("/srv/captures"));
    o.m_captureDir = "d:\\ops\\conmon";
    QCOMPARE(o.captureDirPath(), s.dataDir() + "/ops/conmon");
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestOptions)
#include "test_options.moc"
