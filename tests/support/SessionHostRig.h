#pragma once
// A headless session fed by the host through the receive path, for the interpreter
// and capture tests: UTC and a fixed clock, a private window-bus folder, fresh
// settings, a recording user and launcher per test. A test class derives from it
// and calls the set-up steps from its own slots.
#include "TestSupport.h"
#include "app/Application.h"
#include "session/Session.h"

#include <QTemporaryDir>

#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>

namespace tolvek::test {

class SessionHostRig {
public:
    // What differs between the sessions a test makes; unset keeps the default.
    struct Start {
        std::optional<bool> timeStamps;
        std::optional<int> startMode;
        QByteArray userPrefix;
    };

protected:
    // initTestCase: UTC, a private window-bus folder and the clock fixed at `now`.
    void startCase(qint64 now);
    // cleanupTestCase.
    static void endCase();
    // init: fresh settings, user port and launcher, no quit pending.
    void startTest();
    // cleanup.
    static void endTest();

    // A started session of a new application; lines stay as received (no filtering,
    // no highlight markers) and captures go to the temporary data folder. `prepare` sets
    // the test's own options before the session starts.
    std::unique_ptr<Session> fresh(const Start &start = {}, const std::function<void(Session &)> &prepare = {});
    // Host bytes in reads of `readSize`, as the connection passes them on.
    static void host(Session &v, QByteArrayView text, qsizetype readSize = std::numeric_limits<qsizetype>::max());
    // Host bytes in the reads given, empty ones too.
    static void hostReads(Session &v, std::initializer_list<QByteArrayView> reads);
    // The temporary capture folder.
    QString captureDir() const { return m_settings->dataDir() + QStringLiteral("/capture"); }

    std::unique_ptr<TempSettings> m_settings;
    std::unique_ptr<Application> m_app;
    RecordingUserPort m_port;
    RecordingLauncher m_launcher;
    QTemporaryDir m_busDir;
};

} // namespace tolvek::test
