#pragma once
// The options record shared by the application and every session, with the
// catalogue of keys, defaults and dialog ranges.
#include <QByteArray>
#include <QString>
#include <variant>
#include <vector>

namespace tolvek {

class COptions {
public:
    COptions();

    // Every member from the settings files; a missing key gives the catalogue
    // default (never the value in memory), so a reload always shows what is stored.
    void LoadOptions();
    void SaveOptions() const;
    // Writes one member under its key (a command that changes a single option).
    void SaveOption(const char *key) const;

    int m_iRemoveDays = 7;
    int MaxLines = 0;
    int LocalEcho = 1;
    int m_bRunTimes = 1;
    int Trace = 1;
    int CRLF = 0;
    int m_iDivPos = 5;
    int m_iSOE = 62;
    int m_bAutoTile = 1;
    int m_bTooltips = 1;
    int m_iSubTreeLen = 3;
    int m_iNumber = 1;
    int m_iInterval2 = 15;
    int Notepad = 1;
    int ConmonFreem = 1;
    int AutoCapture2 = 1;
    QByteArray CaptureDir = "c:\\temp";
    QByteArray m_strQual;
    QByteArray m_strQual2 = "1";
    QByteArray m_strQTO = "PRZ";
    int m_bCaptureSave2 = 1;
    int m_bFilter = 1;
    int m_bAutoResizeFont = 1;
    int m_iScreenWidth = 80;
    int m_iScreenHeight = 25;
    int m_bFixedFont = 0;
    int m_bDiag1 = 1;
    int m_bQEDIT = 0;
    int m_bAtAdd = 1;
    int m_bReply = 0;
    int m_bTimeStamp = 1;
    unsigned m_nBackgroundColour = 0x000000;
    unsigned m_nNormalColour = 0x00FF00;
    unsigned m_nHighlightColour1 = 0x0000FF;
    unsigned m_nHighlightColour2 = 0xFFFFFF;
    unsigned m_nSelColour = 0xFF0000;
    QByteArray m_strIdentifier = "identifier";
    QByteArray m_strAccountIndex = "account index";
    int Debug = 0;
    // Longest host line kept as one line; longer text goes on in a new line. Not in
    // the dialog: a site sets it in the file if its hosts need longer lines.
    int MaxLineLength = kDefaultMaxLineLength;
    static constexpr int kDefaultMaxLineLength = 1 << 20;
    static constexpr int kMinLineLength = 256;

    // The capture folder as a path on this machine.
    QString captureDirPath() const;

    // One catalogue row: where a member is stored and how the dialog shows it.
    enum class Kind { Int, Bool, Colour, String };
    struct Entry {
        const char *file;
        const char *section;
        const char *key;      // key read
        const char *saveKey;  // key written (m_bFilter is written as m_BFilter)
        Kind kind;
        int controlId;
        const char *label;
        int minValue, maxValue; // dialog range (ints); min > max: whole numbers only
        std::variant<int COptions::*, unsigned COptions::*, QByteArray COptions::*> member;
    };
    static const std::vector<Entry> &catalogue();
    // Member access by catalogue row.
    int *intField(const Entry &e);
    unsigned *colourField(const Entry &e);
    QByteArray *stringField(const Entry &e);
    int intValue(const Entry &e) const { return *const_cast<COptions *>(this)->intField(e); }

    // Validation of a numeric field as typed in the dialog: empty string when valid,
    // otherwise the range message (the dialog stays open).
    static QString validateNumber(const Entry &e, const QString &text, int *value = nullptr);
    // The same for any dialog field: min > max accepts every whole number.
    static QString validateNumber(const QString &text, int minValue, int maxValue, int *value = nullptr);
    static const Entry *find(const char *key);

    static constexpr const char *kTolvekIni = "TOLVEK.INI";
    static constexpr const char *kRavelinIni = "ravelin.ini";
};

} // namespace tolvek
