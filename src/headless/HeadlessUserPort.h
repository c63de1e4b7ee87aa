#pragma once
// The user port of a run without windows: every message box takes its default
// answer (the first button: OK or Yes) and is written, with the time and the
// session's title, to standard error and to "headless.log" in the data folder.
// A prompt needs a person: it is logged, answered with Cancel, and the program is
// asked to end with kNeedsPersonExit.
#include "platform/UserPort.h"

namespace tolvek {

class HeadlessUserPort : public UserPort {
public:
    static constexpr int kNeedsPersonExit = 2;
    static constexpr const char *kLogName = "headless.log";

    int messageBox(const QString &text, int buttons, int icon, const QString &title) override;
    void openPrompt(const QString &title, const QString &label, const QString &value, ValueAnswered answered) override;

    // Writes one line: time, session title, text.
    void log(const QString &text);
    // Logs why a person is needed and asks the program to end with kNeedsPersonExit.
    void needsPerson(const QString &what);
    QString logPath() const;

    // The title of the session the user would be looking at (empty: none yet).
    virtual QString sessionTitle() const { return QString(); }
    // Ends the program with the given exit code once the current work returns
    // (here: nothing; the run's own port ends it).
    virtual void requestExit(int /*exitCode*/) {}
    bool m_needsPerson = false;
};

} // namespace tolvek
