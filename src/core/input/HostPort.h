#pragma once
// What typing and macros need of their session: the host to send to, the screen
// to echo on, the prompt wait, and the session's display.
#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroTask>

#include <utility>

class QObject;

namespace tolvek {

class InputLine;

class HostPort {
public:
    virtual ~HostPort() = default;
    virtual int SendToHost(const QByteArray &data) = 0;
    virtual void ShowText(QByteArrayView text) = 0;
    // What is typed is shown by the session itself (the host does not echo).
    virtual bool EchoLocally() const = 0;
    // Shows and sends a statement, then waits for the prompt (co_await it). False:
    // stop (the program quits, the connection was lost or the session is gone).
    virtual QCoro::Task<bool> SendStatement(QByteArray statement) = 0;
    // The host echoes what it is sent: a typed statement then shows once, as its echo.
    virtual bool HostEchoes() const { return false; }
    // A statement typed by the user (a macro's or a pasted line): as SendStatement, but
    // the session shows it itself only when the host will not echo it.
    virtual QCoro::Task<bool> SendTypedStatement(QByteArray statement) { return SendStatement(std::move(statement)); }
    // Text typed without a line end (a macro's tail, a recalled line): sent and echoed,
    // or, where the session edits a console input line, put into that line unsent.
    virtual void typeText(const QByteArray &text)
    {
        SendToHost(text);
        if (EchoLocally())
            ShowText(text);
    }
    // The application's start argument ("user/password"), for the macro expansion.
    virtual QByteArray StartArgument() const = 0;
    // Destroyed with the session: a QPointer to it tells whether a wait outlived it.
    virtual QObject *lifetime() = 0;
};

class KeyboardPort : public HostPort {
public:
    // Scrolls so `line` is at the top (the user has scrolled).
    virtual void ScrollToLine(int line) = 0;
    virtual void Invalidate() = 0;
    // @CONMON runs in this session: Up and Ctrl+Up swap roles.
    virtual bool ConmonRunning() const = 0;
    // Runs the user's own text as a macro (a macro key, a paste).
    virtual void runMacro(const QByteArray &text) = 0;
    // Types a selected (recalled) line again as it stands, without a line end.
    virtual void retypeLine(const QByteArray &text) = 0;
    // Sends host text (a line sent again, an element reference) as typed, nothing expanded.
    virtual void sendLiteral(const QByteArray &text) = 0;
    // The command recall's backward search: pattern list, start line, quiet, first and
    // last column; a hit is selected and scrolled to.
    virtual bool findBackward(const QByteArray &patterns, int fromLine, bool quiet, int startCol, int endCol) = 0;
    // A double-clicked line names a host file: the Action dialog is asked for.
    virtual void requestAction(const QByteArray &host, const QByteArray &line) = 0;
    // The console input line when typing is edited there (null: keys go to the host).
    virtual InputLine *activeInputLine() { return nullptr; }
    // The input line was edited: the window repaints it.
    virtual void inputLineEdited() {}
    // Enter on the input line: its statement goes to the host.
    virtual void submitInputLine() {}
};

} // namespace tolvek
