#pragma once
// The user-interaction port: message boxes and prompts. The GUI installs a port
// that shows real dialogs; tests install one that records and answers.
#include <QString>
#include <QStringList>

namespace tolvek {

// Button sets and answers keep the platform's numbers so callers read as before.
enum MessageButtons { MbOk = 0, MbOkCancel = 1, MbYesNoCancel = 3, MbYesNo = 4 };
enum MessageIcon { IconNone = 0, IconError = 0x10, IconQuestion = 0x20, IconWarning = 0x30, IconInformation = 0x40 };
enum MessageAnswer { IdOk = 1, IdCancel = 2, IdYes = 6, IdNo = 7 };

class UserPort {
public:
    virtual ~UserPort() = default;
    virtual int messageBox(const QString &text, int buttons = MbOk, int icon = IconNone,
                           const QString &title = QString()) = 0;
    // Asks for a value; false when cancelled. value holds the initial text on entry.
    virtual bool prompt(const QString &title, const QString &label, QString &value) = 0;

    static UserPort *instance();
    static void install(UserPort *port);   // not owned; nullptr restores the console port
};

// Headless default: prints to stderr and takes the first (affirmative) answer.
class ConsoleUserPort : public UserPort {
public:
    int messageBox(const QString &text, int buttons, int icon, const QString &title) override;
    bool prompt(const QString &title, const QString &label, QString &value) override;
};

// Tests: records every message and answers from queues (OK / Yes when empty).
class RecordingUserPort : public UserPort {
public:
    int messageBox(const QString &text, int buttons, int icon, const QString &title) override;
    bool prompt(const QString &title, const QString &label, QString &value) override;

    QStringList messages;
    QStringList prompts;
    QList<int> answers;          // consumed front first
    QStringList promptAnswers;   // consumed front first; a null QString cancels
};

} // namespace tolvek
