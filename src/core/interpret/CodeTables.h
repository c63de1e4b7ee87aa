#pragma once
// The site code dictionary: run names, production names and the error, DMR and
// contingency codes of the site's COBOL tables, loaded once at start-up from the
// site's shared folder (a run list plus three COBOL sources next to it).
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QIODevice>

namespace tolvek {

using CodeMap = QHash<QByteArray, QByteArray>;

class CodeTables {
public:
    // ravelin.ini, section "Options".
    static constexpr const char *kSettingsFile = "ravelin.ini";
    static constexpr const char *kSection = "Options";
    static constexpr const char *kLocationKey = "m_strLocation2";
    static constexpr const char *kMrpListKey = "m_strMrpListFile";
    // The site's shared folder. A drive-letter path, so on this machine it is the
    // "site" folder under the per-user data folder; sites point it at their share.
    static constexpr const char *kDefaultLocation = "c:\\site\\";
    static constexpr const char *kDefaultMrpListFile = "<loc>\\sqm\\data\\ravelin\\standard\\mrplist.ini";
    static constexpr const char *kLocationToken = "<loc>";
    // The COBOL table files, read in this order from the run list's folder.
    static constexpr const char *kCobolFiles[3] = {"dmr.cob", "afcodebig.cob", "contingency.cob"};
    // Longer lines are no code lines; they are read past and ignored.
    static constexpr qsizetype kMaxLineLength = 64 * 1024;

    // Reads the two path settings and loads every table that can be opened.
    static void LoadCodeTables(CodeMap &m_codes);
    // Same with the settings given: mrpListTemplate may hold "<loc>", replaced by location.
    static void LoadCodeTables(CodeMap &m_codes, const QByteArray &mrpListTemplate, const QByteArray &location);

    // Replaces the first token with location, then the first "<mrph>" with name
    // cut before its first ".".
    static QByteArray ExpandPathTemplate(const QByteArray &pathTemplate, const QByteArray &location,
                                         const QByteArray &name, const QByteArray &token);
    // The folder part of a run list path (up to and including the last separator).
    static QByteArray FolderOf(const QByteArray &path);

    // The run list: "[RUNS]" entries and "[PRD DATA]" production pairs.
    static void ReadRunList(CodeMap &m_codes, QIODevice &file);
    // A COBOL table file; lines whose first " A " starts at index 10 or later are skipped.
    static void ReadCobolTable(CodeMap &m_codes, QIODevice &file);
    // One line of a COBOL table file.
    static void AddCodeLine(CodeMap &m_codes, QByteArrayView line);
};

} // namespace tolvek
