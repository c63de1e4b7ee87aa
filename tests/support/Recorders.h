#pragma once
// Stand-ins for the user and for other programs: they record what the product asks
// and answer as the test says.
#include "platform/ProgramLauncher.h"
#include "platform/UserPort.h"

#include <QList>
#include <QStringList>
#include <functional>

namespace tolvek {

// Records every message and answers from queues (OK / Yes when empty). With
// holdAnswers set, open() and openPrompt() keep their callbacks in `pending`
// instead of answering: a test answers (or closes the session) later.
class RecordingUserPort : public UserPort {
public:
    int messageBox(const QString &text, int buttons, int, const QString &) override
    {
        messages.append(text);
        return answers.isEmpty() ? affirmative(buttons) : answers.takeFirst();
    }
    void open(const QString &text, int buttons, int icon, const QString &title, Answered answered) override
    {
        if (!holdAnswers)
            return UserPort::open(text, buttons, icon, title, std::move(answered));
        pending.append([=, this] {
            const int answer = messageBox(text, buttons, icon, title);
            if (answered)
                answered(answer);
        });
    }
    void openPrompt(const QString &, const QString &label, const QString &, ValueAnswered answered) override
    {
        const auto answer = [=, this] {
            prompts.append(label);
            const QString a = promptAnswers.isEmpty() ? QString() : promptAnswers.takeFirst();
            if (answered)
                answered(a.isNull() ? std::nullopt : std::optional<QString>(a));
        };
        if (holdAnswers)
            pending.append(answer);
        else
            answer();
    }
    // Gives the oldest held box its answer from the queues, as if the user answered.
    bool answerNext()
    {
        if (pending.isEmpty())
            return false;
        pending.takeFirst()();
        return true;
    }

    QStringList messages;
    QStringList prompts;
    QList<int> answers;        // consumed front first
    QStringList promptAnswers; // consumed front first; a null QString cancels
    bool holdAnswers = false;
    QList<std::function<void()>> pending;
};

// Records what would start and answers with a preset result.
class RecordingLauncher : public ProgramLauncher {
public:
    int start(const QString &program, const QStringList &args, const QString &) override
    {
        calls.append({program, args});
        return result;
    }
    struct Call {
        QString program;
        QStringList args;
    };
    QList<Call> calls;
    int result = Started;
};

} // namespace tolvek
