#pragma once
// The user-interaction port: message boxes and prompts. The GUI installs a port
// that shows real dialogs; tests install one that records and answers.
//
// A sequence (a coroutine) asks with co_await ask(...) / askValue(...): the box is
// opened and the event loop goes on; the sequence resumes with the answer. What
// only tells the user something needs no answer and uses messageBox, which shows
// the box without waiting for it where the port can.
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

class QObject;

#include <coroutine>
#include <functional>
#include <optional>

namespace tolvek {

// Button sets and answers keep the platform's numbers so callers read as before.
enum MessageButtons { MbOk = 0, MbOkCancel = 1, MbYesNoCancel = 3, MbYesNo = 4 };
enum MessageIcon { IconNone = 0, IconError = 0x10, IconQuestion = 0x20, IconWarning = 0x30, IconInformation = 0x40 };
enum MessageAnswer { IdOk = 1, IdCancel = 2, IdYes = 6, IdNo = 7 };

class UserPort {
public:
    using Answered = std::function<void(int answer)>;
    using ValueAnswered = std::function<void(std::optional<QString> value)>; // nullopt: cancelled

    virtual ~UserPort() = default;
    virtual int messageBox(const QString &text, int buttons = MbOk, int icon = IconNone,
                           const QString &title = QString()) = 0;
    // Open the box and return; `answered` is called once with the answer (at once
    // here; a port with real windows calls it when the box closes).
    virtual void open(const QString &text, int buttons, int icon, const QString &title, Answered answered);
    // A question with a check box under it (such as "Don't ask again"), opened
    // unticked; `answered` gets the answer and whether the box was ticked. Here
    // through open(), the box left unticked.
    using CheckedAnswered = std::function<void(int answer, bool checked)>;
    virtual void openWithCheck(const QString &text, int buttons, int icon, const QString &title,
                               const QString &checkLabel, CheckedAnswered answered);
    // Asks for a value the same way; `value` is the text offered.
    virtual void openPrompt(const QString &title, const QString &label, const QString &value,
                            ValueAnswered answered) = 0;

    // For a coroutine: co_await the answer. A sequence that may outlive its session
    // checks its session's token afterwards.
    QCoro::Task<int> ask(QString text, int buttons = MbOk, int icon = IconNone, QString title = QString());
    QCoro::Task<std::optional<QString>> askValue(QString title, QString label, QString value = QString());

    // The TCP port to listen on or connect to, opened on `preset` without waiting:
    // `answered` gets OK with a port of 0 to 65535, or Cancel. Here through the value
    // question, a refused entry told in a warning box and asked again; a port with
    // windows shows a dialog of its own that stays open on a refused entry and closes
    // unanswered when `owner` is destroyed.
    using PortAnswered = std::function<void(bool entered, int port)>;
    virtual void askTcpPort(int preset, QObject *owner, PortAnswered answered);
    static constexpr const char *kTcpPortTitle = "TCP Port";
    static constexpr const char *kTcpPortLabel = "Enter service name (TCP ports only) or port number to listen:";
    static constexpr int kTcpPortMin = 0;
    static constexpr int kTcpPortMax = 65535;
    // Empty when text is a port the question accepts, otherwise the range message.
    static QString validateTcpPort(const QString &text, int *port = nullptr);

    // The answer of OK or Yes, whichever the button set has.
    static int affirmative(int buttons) { return (buttons == MbYesNo || buttons == MbYesNoCancel) ? IdYes : IdOk; }

    static UserPort *instance();
    static void install(UserPort *port); // not owned; nullptr restores the console port

private:
    static void askTcpPortAgain(UserPort *port, const QString &value, PortAnswered answered);
};

// Suspends a coroutine until a callback-style operation answers. `start` gets the
// callback to call with the answer; an answer given at once does not suspend.
template <typename T>
class AnswerAwaiter {
public:
    using Start = std::function<void(std::function<void(T)>)>;
    explicit AnswerAwaiter(Start start) : m_start(std::move(start)) {}
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h)
    {
        m_handle = h;
        m_start([this](T answer) {
            m_answer = std::move(answer);
            if (m_suspended)
                m_handle.resume();
        });
        if (m_answer)
            return false;
        m_suspended = true;
        return true;
    }
    T await_resume() { return std::move(*m_answer); }

private:
    Start m_start;
    std::coroutine_handle<> m_handle;
    std::optional<T> m_answer;
    bool m_suspended = false;
};

// Headless default: prints to stderr and takes the first (affirmative) answer; a
// question for a value has nobody to answer it and is cancelled.
class ConsoleUserPort : public UserPort {
public:
    int messageBox(const QString &text, int buttons, int icon, const QString &title) override;
    void openPrompt(const QString &title, const QString &label, const QString &value, ValueAnswered answered) override;
};

} // namespace tolvek
