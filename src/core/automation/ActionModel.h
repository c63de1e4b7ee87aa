#pragma once
// The Action dialog's logic: picks the host file name out of a session line, and on
// "Open File in Ravelin" hands file and element to the sibling editor through
// ravelin.ini and starts fennick from the program's folder, which opens it there.
#include <QByteArray>
#include <QString>

namespace tolvek {

class ActionModel {
public:
    static constexpr const char *kSettingsFile = "ravelin.ini";
    static constexpr const char *kSection = "SaveHost";
    static constexpr const char *kConsoleFile = "QEDIT*CONSOL";
    // A console message line holds character 0x0F, shown as "{ f}".
    static constexpr const char *kConsoleMark = "{ f}";
    static constexpr const char *kNoMember = "NONE";
    static constexpr const char *kNoFile = "No file selected";
    static constexpr const char *kProgram = "fennick";
    // The name the start failures are reported under.
    static constexpr const char *kProgramShownAs = "fennick.exe ";

    QByteArray m_line; // the session line
    QByteArray m_file; // qualifier*file.element
    QByteArray m_host; // the session's host

    // The file name under the marker: the name around the first "*" after "** "
    // (or the first "*" at all) that follows a qualifier character, so a line's
    // warning marker "*" is passed over; the file field keeps its value when there is none.
    void OnInitDialog();
    static QByteArray PickFileName(const QByteArray &line, bool *found = nullptr);
    // Host file and member for the editor, from the file field and the line.
    static void SplitFile(const QByteArray &line, const QByteArray &file, QByteArray &hostFile, QByteArray &member);
    // False (the dialog stays) when no file is given; otherwise writes the settings,
    // starts the editor's opener, reports a failed start, and the dialog closes.
    bool OnOK();
    // Starts a program lying in the program's own folder; the launcher's result.
    static int StartSibling(const QString &program);
};

} // namespace tolvek
