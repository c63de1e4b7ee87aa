#pragma once
// Shared test fixture pieces: a private settings folder per test run.
#include "automation/Automation.h"
#include "PipelineRig.h"
#include "display/OutputPipeline.h"
#include "input/HostPort.h"
#include "Recorders.h"
#include "platform/UserPort.h"
#include "session/ViewFrontend.h"
#include "state/SessionRegistry.h"

#include <QByteArrayList>
#include <QList>
#include <QObject>
#include <QPair>

#include <QString>
#include <functional>
#include <QTemporaryDir>
#include <initializer_list>
#include <memory>
#include <vector>

namespace tolvek {
class Application;
class Session;
} // namespace tolvek

namespace tolvek::test {

// Points TOLVEK_CONFIG_DIR and TOLVEK_DATA_DIR at fresh temporary folders for its lifetime.
class TempSettings {
public:
    TempSettings();
    ~TempSettings();
    QString dir() const { return m_config.path(); }
    QString dataDir() const { return m_data.path(); }
    QString file(const QString &name) const { return m_config.path() + QLatin1Char('/') + name; }
    void write(const QString &name, const QByteArray &content) const;
    QByteArray read(const QString &name) const;

private:
    QTemporaryDir m_config;
    QTemporaryDir m_data;
};

// A private settings folder with a known key file and login name, and a recording
// user port installed: the fixture of the password store and Conmon Logon tests.
class CipherSettings {
public:
    static constexpr const char *kKeyHex = "000102030405060708090a0b0c0d0e0f";
    CipherSettings();
    ~CipherSettings();
    TempSettings settings;
    RecordingUserPort port;
};

// A window stand-in for a session: records titles and close requests.
class RecordingFrontend : public ViewFrontend {
public:
    RecordingFrontend() = default;
    RecordingFrontend &operator=(const RecordingFrontend &other)
    {
        titles = other.titles;
        closed = other.closed;
        optionsChanges = other.optionsChanges;
        inputLineChanges = other.inputLineChanges;
        return *this;
    }
    // Records the titles `v` announces, for as long as this stand-in lives.
    void watch(Session &v);
    void outputChanged(bool) override {}
    void closeSession() override { closed += 1; }
    void optionsChanged() override { optionsChanges += 1; }
    void inputLineChanged() override { inputLineChanges += 1; }
    QByteArrayList titles;
    int closed = 0;
    int optionsChanges = 0;
    int inputLineChanges = 0;

private:
    QObject m_context;
};

// Stands between the keyboard or the mouse tools and their session: everything goes
// on to the session; a test overrides what it records.
class KeyboardPortRelay : public KeyboardPort {
public:
    explicit KeyboardPortRelay(KeyboardPort &target) : m_target(target) {}
    int SendToHost(const QByteArray &data) override { return m_target.SendToHost(data); }
    void ShowText(QByteArrayView text) override { m_target.ShowText(text); }
    bool EchoLocally() const override { return m_target.EchoLocally(); }
    QCoro::Task<bool> SendStatement(QByteArray statement) override { return m_target.SendStatement(statement); }
    bool HostEchoes() const override { return m_target.HostEchoes(); }
    QCoro::Task<bool> SendTypedStatement(QByteArray statement) override
    {
        return m_target.SendTypedStatement(statement);
    }
    void typeText(const QByteArray &text) override { m_target.typeText(text); }
    QByteArray StartArgument() const override { return m_target.StartArgument(); }
    QObject *lifetime() override { return m_target.lifetime(); }
    void ScrollToLine(int line) override { m_target.ScrollToLine(line); }
    void Invalidate() override { m_target.Invalidate(); }
    bool ConmonRunning() const override { return m_target.ConmonRunning(); }
    void runMacro(const QByteArray &text) override { m_target.runMacro(text); }
    void retypeLine(const QByteArray &text) override { m_target.retypeLine(text); }
    void sendLiteral(const QByteArray &text) override { m_target.sendLiteral(text); }
    bool findBackward(const QByteArray &patterns, int fromLine, bool quiet, int startCol, int endCol) override
    {
        return m_target.findBackward(patterns, fromLine, quiet, startCol, endCol);
    }
    void requestAction(const QByteArray &host, const QByteArray &line) override { m_target.requestAction(host, line); }
    InputLine *activeInputLine() override { return m_target.activeInputLine(); }
    void inputLineEdited() override { m_target.inputLineEdited(); }
    void submitInputLine() override { m_target.submitInputLine(); }

private:
    KeyboardPort &m_target;
};

// Records what the keyboard or the mouse tools run as a macro; everything else
// reaches the session.
struct MacroRecorder : KeyboardPortRelay {
    MacroRecorder(KeyboardPort &session, QByteArrayList &ranMacros) : KeyboardPortRelay(session), ran(ranMacros) {}
    void runMacro(const QByteArray &t) override { ran.append(t); }
    QByteArrayList &ran;
};

// Opens sessions for the New command as the test decides (none when unset).
struct SessionOpener : SessionFactory {
    Session *openSession() override { return open ? open() : nullptr; }
    std::function<Session *()> open;
};

// Path of a program built by this project (e.g. "tools/tolvek-profile").
QString builtProgram(const QString &relative);

// Sessions as the framework's New command makes them, for end-to-end tests: a private
// settings folder (with `options` written to section Options of TOLVEK.INI first), an
// application whose New command makes bare sessions (filter off), a recording user port.
class SessionRig {
public:
    explicit SessionRig(const QList<QPair<QByteArray, int>> &options = {});
    ~SessionRig();
    Session *newView();
    // A CONMON logon of "user/secret" with user prefix USER1 to the host on `port`.
    void conmonLogon(quint16 port);

    TempSettings settings;
    std::unique_ptr<Application> app;
    std::vector<std::unique_ptr<Session>> views;
    RecordingUserPort port;
    SessionOpener opener;
};

// A session's scrollback up to its open line, one line per row.
QByteArray screen(const Session &v);

// Brings a session's automation to `state` through the operations its session uses
// (a sign-on answer's state: the question in the state that asks it). The answer
// states arm the step timer, as the question does.
void reachState(Automation &automation, AutoState state);

// Bytes from their values (telnet commands and the like).
QByteArray bytes(std::initializer_list<int> values);

// Writes `content` to a new file only its owner may read (a password file); false on failure.
bool writeOwnerOnly(const QString &path, const QByteArray &content);

} // namespace tolvek::test
