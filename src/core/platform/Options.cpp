/*
 * Loads, saves and validates user options from one catalogue table. Each row names its settings
 * file, section, load key, save key, kind, a number, a label, a range and the member it fills.
 * LoadOptions, SaveOptions and SaveOption all walk the same rows. Defaults come from a
 * default-constructed Options. MaxLineLength and TlsCaFile are read outside the table and are
 * never saved here. The validate functions check dialog input against a row's range or, for two
 * string keys, their format.
 */
#include "Options.h"

#include "platform/HostSpec.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

#include <cstring>

namespace tolvek {

namespace {
// These short aliases only keep the rows compact. SaveOptions tells the files apart by string
// content, not by pointer.
constexpr const char *T = Options::kTolvekIni;
constexpr const char *R = Options::kRavelinIni;
// A row with min 1 and max 0 makes validateNumber skip its range test, so any integer, negative
// ones too, is accepted.
constexpr int NoRange = 1; // min > max: whole numbers only
using K = Options::Kind;

// In load order; each row names the member it loads and saves.
const std::vector<Options::Entry> kCatalogue = {
        {T, "Options", "m_iRemoveDays", "m_iRemoveDays", K::Int, 1050, "Remove After ", 0, 30, &Options::m_removeDays},
        {T, "Options", "MaxLines", "MaxLines", K::Int, 1012, "Max Lines (0=No Limit)", NoRange, 0,
         &Options::m_maxLines},
        {T, "Options2", "LocalEcho", "LocalEcho", K::Bool, 1007, "Local &Echo", 0, 1, &Options::m_localEcho},
        {T, "Options", "m_bRunTimes", "m_bRunTimes", K::Bool, 1053, "Add Run Times", 0, 1, &Options::m_runTimes},
        {T, "Options", "Trace", "Trace", K::Bool, 1008, "&Trace", 0, 1, &Options::m_trace},
        {T, "Options", "CRLF", "CRLF", K::Bool, 1009, "&Auto CRLF", 0, 1, &Options::m_autoCrlf},
        {T, "Options2", "m_iDivPos", "m_iDivPos", K::Int, 1075, "Dividing line position", 2, 15, &Options::m_divPos},
        {T, "Options", "m_iSOE", "m_iSOE", K::Int, 1077, "SOE (>) Code", 0, 255, &Options::m_startOfEntry},
        {T, "Options", "m_bAutoTile", "m_bAutoTile", K::Bool, 1082, "Auto Tile", 0, 1, &Options::m_autoTile},
        {T, "Options", "m_bTooltips", "m_bTooltips", K::Bool, 1079, "Tooltips", 0, 1, &Options::m_tooltips},
        {T, "Options", "m_iSubTreeLen", "m_iSubTreeLen", K::Int, 1052, "Summary Screen Subtree name length", 1, 10,
         &Options::m_subTreeLen},
        {T, "Options", "m_iNumber", "m_iNumber", K::Int, 1046, "Dummy Msg Ct", NoRange, 0, &Options::m_number},
        {T, "Options", "m_iInterval2", "m_iInterval2", K::Int, 1045, "Refresh Int (ms)", NoRange, 0,
         &Options::m_interval2},
        {T, "Options", "Notepad", "Notepad", K::Bool, 1013, "&Conmon notepad", 0, 1, &Options::m_notepad},
        {T, "Options", "ConmonFreem", "ConmonFreem", K::Bool, 1058, "FREEM before @CONMON", 0, 1,
         &Options::m_conmonFreem},
        {T, "Options", "AutoCapture2", "AutoCapture2", K::Bool, 1010, "Auto &Capture", 0, 1, &Options::m_autoCapture2},
        {T, "Options", "CaptureDir", "CaptureDir", K::String, 1011, "File Location", 0, 0, &Options::m_captureDir},
        {T, "Options", "m_strQual", "m_strQual", K::String, 1026, "Identifier answer", 0, 0, &Options::m_qual},
        {T, "Options", "m_strQual2", "m_strQual2", K::String, 1027, "Account answer", 0, 0, &Options::m_qual2},
        {T, "Options", "m_strQTO", "m_strQTO", K::String, 1054, "Auto QTO QUEUE - Leave blank for no Auto Q function",
         0, 0, &Options::m_qtoQueue},
        {T, "Options", "m_bCaptureSave2", "m_bCaptureSave2", K::Bool, 1025, "Autosave Captured Output", 0, 1,
         &Options::m_captureSave2},
        {T, "Options", "m_bFilter", "m_BFilter", K::Bool, 1024, "Filter Output", 0, 1, &Options::m_filterOn},
        {T, "Options", "m_bAutoResizeFont", "m_bAutoResizeFont", K::Bool, 1057, "Auto Resize Font", 0, 1,
         &Options::m_autoResizeFont},
        {T, "Options", "m_iScreenWidth", "m_iScreenWidth", K::Int, 1071, "Columns", 11, 150, &Options::m_screenWidth},
        {T, "Options", "m_iScreenHeight", "m_iScreenHeight", K::Int, 1072, "by", 10, 60, &Options::m_screenHeight},
        {T, "Options", "m_bFixedFont", "m_bFixedFont", K::Bool, 1056, "Fixed Font", 0, 1, &Options::m_fixedFont},
        {T, "Options", "m_bDiag1", "m_bDiag1", K::Bool, 1034, "&Diag1", 0, 1, &Options::m_diag1},
        {T, "Options", "m_bQEDIT", "m_bQEDIT", K::Bool, 1022, "&Allow QEDIT CONSOL processing", 0, 1,
         &Options::m_qeditAllowed},
        {T, "Options", "m_bAtAdd", "m_bAtAdd", K::Bool, 1014, "&Allow Auto @ADD", 0, 1, &Options::m_autoAtAdd},
        {T, "Options", "m_bReply", "m_bReply", K::Bool, 1021, "&Allow Auto STR34 replies", 0, 1, &Options::m_autoReply},
        {T, "Options", "m_bTimeStamp", "m_bTimeStamp", K::Bool, 1023, "&Timestamp output lines", 0, 1,
         &Options::m_timeStamp},
        {T, "Options", "m_nBackgroundColour", "m_nBackgroundColour", K::Colour, 1030, "Background Colour", 0, 0,
         &Options::m_backgroundColour},
        {T, "Options", "m_nNormalColour", "m_nNormalColour", K::Colour, 1031, "Normal Colour", 0, 0,
         &Options::m_normalColour},
        {T, "Options", "m_nHighlightColour1", "m_nHighlightColour1", K::Colour, 1032, "Highlight Colour 1", 0, 0,
         &Options::m_highlightColour1},
        {T, "Options", "m_nHighlightColour2", "m_nHighlightColour2", K::Colour, 1033, "Highlight Colour 2", 0, 0,
         &Options::m_highlightColour2},
        {T, "Options", "m_nSelColour", "m_nSelColour", K::Colour, 1078, "&Sel Colour", 0, 0, &Options::m_selColour},
        {T, "Options", "m_strIdentifier", "m_strIdentifier", K::String, 1073, "Identifier prompt", 0, 0,
         &Options::m_identifier},
        {T, "Options", "m_strAccountIndex", "m_strAccountIndex", K::String, 1074, "Account prompt", 0, 0,
         &Options::m_accountIndex},
        {T, "Options", "SeparateInputLine", "SeparateInputLine", K::Bool, 1090, "Separate input line", 0, 1,
         &Options::m_separateInputLine},
        {T, "Options", "AskBeforeClose", "AskBeforeClose", K::Bool, 1091, "Ask before closing a connected session", 0,
         1, &Options::m_askBeforeClose},
        {T, "Options", "Notifications", "Notifications", K::Bool, 1092, "Desktop notifications", 0, 1,
         &Options::m_notifications},
        {T, "Options", "NotifyQuestions", "NotifyQuestions", K::Bool, 1093, "Notify console questions", 0, 1,
         &Options::m_notifyQuestions},
        {T, "Options", "NotifyWarnings", "NotifyWarnings", K::Bool, 1094, "Notify warning lines", 0, 1,
         &Options::m_notifyWarnings},
        {T, "Options", "NotifyConnectionLost", "NotifyConnectionLost", K::Bool, 1095, "Notify lost connections", 0, 1,
         &Options::m_notifyConnectionLost},
        {T, "Options", "NotifyJobEnd", "NotifyJobEnd", K::Bool, 1096, "Notify batch job ends", 0, 1,
         &Options::m_notifyJobEnd},
        {T, "Options", "SyslogCollector", "SyslogCollector", K::String, 1097, "Log collector (host:port)", 0, 0,
         &Options::m_syslogCollector},
        {T, "Options", "SyslogTls", "SyslogTls", K::Bool, 1098, "Log collector over TLS", 0, 1, &Options::m_syslogTls},
        {T, "Options", "SyslogCaFile", "SyslogCaFile", K::String, 1099, "Log collector CA file", 0, 0,
         &Options::m_syslogCaFile},
        {T, "Options", "SyslogLines", "SyslogLines", K::String, 1100, "Log collector lines (all/events)", 0, 0,
         &Options::m_syslogLines},
        {R, "Options", "Debug", "Debug", K::Bool, 1059, "Debug Mode", 0, 1, &Options::m_debug},
};
} // namespace

// Members keep their declared defaults; LoadOptions builds such a record to supply the default of
// every row.
Options::Options() = default;

const std::vector<Options::Entry> &Options::catalogue() { return kCatalogue; }

// A linear scan by load key, not save key; an unknown key gives nullptr.
const Options::Entry *Options::find(const char *key)
{
    for (const Entry &e : kCatalogue)
        if (std::strcmp(e.key, key) == 0)
            return &e;
    return nullptr;
}

void Options::LoadOptions()
{
    // A default-constructed record holds the catalogue defaults.
    Options defaults;
    // Rows are read in table order, and a missing key yields the matching member of the defaults
    // record.
    for (const Entry &e : kCatalogue) {
        switch (e.kind) {
        // Stored numbers are taken as they are; the row's range is applied only by validateNumber.
        case Kind::Int: *field<int>(e) = Profile::getInt(e.file, e.section, e.key, *defaults.field<int>(e)); break;
        case Kind::Bool:
            // Any non-zero number is on, as the sibling editor reads it.
            *field<bool>(e) = Profile::getInt(e.file, e.section, e.key, *defaults.field<bool>(e) ? 1 : 0) != 0;
            break;
        // Colours are stored as signed numbers: a stored -1 loads as 0xFFFFFFFF, and storedText
        // writes it back as -1.
        case Kind::Colour:
            *field<unsigned>(e) =
                    unsigned(Profile::getInt(e.file, e.section, e.key, int(*defaults.field<unsigned>(e))));
            break;
        case Kind::String:
            *field<QByteArray>(e) = Profile::getString(e.file, e.section, e.key, *defaults.field<QByteArray>(e));
            break;
        }
    }
    // Only a lower bound applies: values under kMinLineLength are raised to it, and larger ones
    // are kept.
    const int maxLine = Profile::getInt(kTolvekIni, "Options", "MaxLineLength", kDefaultMaxLineLength);
    m_maxLineLength = maxLine < kMinLineLength ? kMinLineLength : maxLine;
    // Empty when the key is not set.
    m_tlsCaFile = Profile::getString(kTolvekIni, "Options", "TlsCaFile", QByteArray());
}

namespace {
// The text written for a row: numbers in decimal, Bool as "1" or "0", and String unchanged.
QByteArray storedText(Options &o, const Options::Entry &e)
{
    switch (e.kind) {
    case Options::Kind::Int: return QByteArray::number(*o.field<int>(e));
    case Options::Kind::Bool: return *o.field<bool>(e) ? "1" : "0";
    case Options::Kind::Colour: return QByteArray::number(int(*o.field<unsigned>(e)));
    case Options::Kind::String: return *o.field<QByteArray>(e);
    }
    return QByteArray();
}
} // namespace

void Options::SaveOptions() const
{
    // field<T> needs a non-const record; the values are only read here.
    Options &self = const_cast<Options &>(*this);
    QList<Profile::Write> tolvek, ravelin;
    for (const Entry &e : kCatalogue)
        (std::strcmp(e.file, R) == 0 ? ravelin : tolvek).append({e.section, e.saveKey, storedText(self, e)});
    // Both batches are passed on even when one of the lists is empty.
    Profile::writeMany(T, tolvek);
    Profile::writeMany(R, ravelin);
}

void Options::SaveOption(const char *key) const
{
    // An unknown key is ignored. The key is matched as a load key, and the value is written under
    // the row's save key.
    if (const Entry *e = find(key))
        Profile::writeString(e->file, e->section, e->saveKey, storedText(const_cast<Options &>(*this), *e));
}

// The stored folder text is converted by Paths::fromWindows before it is used as a path.
QString Options::captureDirPath() const { return Paths::fromWindows(m_captureDir); }

QString Options::validateNumber(const Entry &e, const QString &text, int *value)
{
    // Uses the row's range. A row with min above max, as with NoRange, accepts any integer.
    return validateNumber(text, e.minValue, e.maxValue, value);
}

QString Options::validateNumber(const QString &text, int minValue, int maxValue, int *value)
{
    bool ok = false;
    // Surrounding spaces are allowed; empty text or letters fail with the integer message.
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        return QStringLiteral("Please enter an integer.");
    // Example: " 42 " against 0..30 parses to 42 and fails with "between 0 and 30", while 30
    // itself passes.
    if (minValue <= maxValue && (v < minValue || v > maxValue))
        return QStringLiteral("Please enter an integer between %1 and %2.").arg(minValue).arg(maxValue);
    // value is written only when the text passes; callers that only check may pass nullptr.
    if (value)
        *value = v;
    return QString();
}

QString Options::validateText(const Entry &e, const QString &text)
{
    const QByteArray key = e.key;
    const QByteArray typed = text.trimmed().toLatin1();
    // SyslogLines takes exactly "all" or "events" after trimming, so empty text is refused.
    if (key == "SyslogLines" && typed != "all" && typed != "events")
        return QStringLiteral("Please enter all or events.");
    // The collector may be left empty. Otherwise it must parse, carry no "tls:" (TLS is the
    // separate SyslogTls row) and name a port: "logs:514" passes, while "logs" and "tls:logs:6514"
    // fail.
    if (key == "SyslogCollector" && !typed.isEmpty()) {
        const std::optional<HostSpec> spec = HostSpec::parse(typed);
        if (!spec || spec->tls || !spec->portGiven)
            return QStringLiteral("Please enter host:port (a port from 1 to 65535), or leave it empty.");
    }
    // Every other row accepts any text.
    return QString();
}

} // namespace tolvek
