#pragma once
// The options record shared by the application and every session, with the
// catalogue of keys, defaults and dialog ranges.
#include <QByteArray>
#include <QString>
#include <variant>
#include <vector>

namespace tolvek {

class Options {
public:
    Options();

    // Every member from the settings files; a missing key gives the catalogue
    // default (never the value in memory), so a reload always shows what is stored.
    void LoadOptions();
    void SaveOptions() const;
    // Writes one member under its key (a command that changes a single option).
    void SaveOption(const char *key) const;

    int m_removeDays = 7;
    int m_maxLines = 0;
    bool m_localEcho = true;
    bool m_runTimes = true;
    bool m_trace = true;
    bool m_autoCrlf = false;
    int m_divPos = 5;
    int m_startOfEntry = 62;
    bool m_autoTile = true;
    bool m_tooltips = true;
    int m_subTreeLen = 3;
    int m_number = 1;
    int m_interval2 = 15;
    bool m_notepad = true;
    bool m_conmonFreem = true;
    bool m_autoCapture2 = true;
    QByteArray m_captureDir = "c:\\temp";
    QByteArray m_qual;
    QByteArray m_qual2 = "1";
    QByteArray m_qtoQueue = "PRZ";
    bool m_captureSave2 = true;
    bool m_filterOn = true;
    bool m_autoResizeFont = true;
    int m_screenWidth = 80;
    int m_screenHeight = 25;
    bool m_fixedFont = false;
    bool m_diag1 = true;
    bool m_qeditAllowed = false;
    bool m_autoAtAdd = true;
    bool m_autoReply = false;
    bool m_timeStamp = true;
    unsigned m_backgroundColour = 0x000000;
    unsigned m_normalColour = 0x00FF00;
    unsigned m_highlightColour1 = 0x0000FF;
    unsigned m_highlightColour2 = 0xFFFFFF;
    unsigned m_selColour = 0xFF0000;
    QByteArray m_identifier = "identifier";
    QByteArray m_accountIndex = "account index";
    // A console session edits typed statements in a line of its own, apart from the host's stream.
    bool m_separateInputLine = true;
    bool m_askBeforeClose = true;
    // Desktop notices while the window is not active, and which events give one.
    bool m_notifications = true;
    bool m_notifyQuestions = true;
    bool m_notifyWarnings = true;
    bool m_notifyConnectionLost = true;
    bool m_notifyJobEnd = true;
    // The site's log collector ("host:port"; empty: none) and what goes there:
    // "all" console lines or only "events".
    QByteArray m_syslogCollector;
    bool m_syslogTls = false;
    QByteArray m_syslogCaFile;
    QByteArray m_syslogLines = "events";
    bool m_debug = false;
    // Longest host line kept as one line; longer text goes on in a new line. Not in
    // the dialog: a site sets it in the file if its hosts need longer lines.
    int m_maxLineLength = kDefaultMaxLineLength;
    static constexpr int kDefaultMaxLineLength = 1 << 20;
    static constexpr int kMinLineLength = 256;
    // A site's own CA certificates (PEM) trusted for TLS hosts beside the system's.
    // Not in the dialog: a site sets it in the file.
    QByteArray m_tlsCaFile;

    // The capture folder as a path on this machine.
    QString captureDirPath() const;

    // One catalogue row: where a member is stored and how the dialog shows it.
    enum class Kind { Int, Bool, Colour, String };
    struct Entry {
        const char *file;
        const char *section;
        const char *key;     // key read
        const char *saveKey; // key written (m_filterOn is written as m_BFilter)
        Kind kind;
        int controlId;
        const char *label;
        int minValue, maxValue; // dialog range (ints); min > max: whole numbers only
        std::variant<int Options::*, bool Options::*, unsigned Options::*, QByteArray Options::*> member;
    };
    static const std::vector<Entry> &catalogue();
    // Member access by catalogue row: null when the row holds another type.
    template <typename T>
    T *field(const Entry &e)
    {
        auto *m = std::get_if<T Options::*>(&e.member);
        return m ? &(this->*(*m)) : nullptr;
    }

    // Validation of a numeric field as typed in the dialog: empty string when valid,
    // otherwise the range message (the dialog stays open).
    static QString validateNumber(const Entry &e, const QString &text, int *value = nullptr);
    // The same for any dialog field: min > max accepts every whole number.
    static QString validateNumber(const QString &text, int minValue, int maxValue, int *value = nullptr);
    // A text field as typed in the dialog: empty string when valid, otherwise the
    // message (the log collector's "host:port" and its lines, "all" or "events").
    static QString validateText(const Entry &e, const QString &text);
    static const Entry *find(const char *key);

    static constexpr const char *kTolvekIni = "TOLVEK.INI";
    static constexpr const char *kRavelinIni = "ravelin.ini";
};

} // namespace tolvek
