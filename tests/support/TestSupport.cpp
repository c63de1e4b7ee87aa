/*
 * Implements the shared fixtures and helpers. TempSettings points the config and data environment
 * variables at two temporary folders. CipherSettings adds a key file, a crypt user name and a
 * recording user port, and undoes the last two on destruction. SessionRig writes options, then
 * builds an application whose session factory calls newView, so the rig owns every session made by
 * New. The free helpers render a session's lines, build byte strings, drive Automation into a
 * named state and write owner-only files.
 */
#include "TestSupport.h"

#include "app/Application.h"
#include "platform/Profile.h"
#include "session/Session.h"

#include "security/PasswordCipher.h"
#include "SessionTestAccess.h"

#include <QFile>
#include <QTest>

namespace tolvek::test {

void RecordingFrontend::watch(Session &v)
{
    // m_context is the receiver context, so Qt drops the connection when the frontend is
    // destroyed, and the lambda capturing this never runs on a dead object.
    QObject::connect(&v, &Session::titleChanged, &m_context, [this](const QByteArray &t) { titles.append(t); });
}

TempSettings::TempSettings()
{
    // The destructor body unsets both variables before the QTemporaryDir members, and with them
    // the folders, are destroyed.
    qputenv("TOLVEK_CONFIG_DIR", m_config.path().toLocal8Bit());
    qputenv("TOLVEK_DATA_DIR", m_data.path().toLocal8Bit());
}

TempSettings::~TempSettings()
{
    qunsetenv("TOLVEK_CONFIG_DIR");
    qunsetenv("TOLVEK_DATA_DIR");
}

void TempSettings::write(const QString &name, const QByteArray &content) const
{
    QFile f(file(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

QByteArray TempSettings::read(const QString &name) const
{
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

CipherSettings::CipherSettings()
{
    // settings is a member declared first, so it is built before this body runs, and tolvek.key is
    // written into its private config folder.
    qunsetenv("TOLVEK_KEY_FILE");
    settings.write("tolvek.key", kKeyHex);
    SetCryptUserName("operator");
    UserPort::install(&port);
}

CipherSettings::~CipherSettings()
{
    UserPort::install(nullptr);
    SetCryptUserName(QByteArray());
}

QString builtProgram(const QString &relative)
{
#ifdef TOLVEK_BIN_DIR
    // Without TOLVEK_BIN_DIR, the path is left relative to the working directory.
    return QStringLiteral(TOLVEK_BIN_DIR) + QLatin1Char('/') + relative;
#else
    return relative;
#endif
}

SessionRig::SessionRig(const QList<QPair<QByteArray, int>> &options)
{
    // Options are written into the private settings before the Application is constructed.
    for (const auto &o : options)
        Profile::writeInt("TOLVEK.INI", "Options", o.first, o.second);
    app = std::make_unique<Application>();
    // The lambda captures this, so sessions made by New go through newView and end up owned by
    // views.
    opener.open = [this] { return newView(); };
    app->m_sessions.setFactory(&opener);
    UserPort::install(&port);
    Automation::ResetQuit();
}

SessionRig::~SessionRig()
{
    // Sessions are constructed from *app, so they are destroyed before it.
    views.clear(); // sessions go before their application
    app.reset();
    UserPort::install(nullptr);
}

Session *SessionRig::newView()
{
    views.push_back(std::make_unique<Session>(*app));
    Session *v = views.back().get();
    // Filtering is turned off before OnInitialUpdate starts the session.
    SessionTestAccess::options(*v).m_filterOn = 0; // every line stays on screen for the checks
    v->OnInitialUpdate();
    return v;
}

void SessionRig::conmonLogon(quint16 hostPort)
{
    app->m_startArg = "user/secret";
    app->m_startMode = 2;
    app->m_conmonMode = 1;
    app->m_userPrefix = "USER1";
    app->m_nextHost = "127.0.0.1:" + QByteArray::number(hostPort);
    app->SetMaskPassword();
}

QByteArray screen(const Session &v)
{
    QByteArray out;
    // The loop is inclusive of lastLine, and every row ends in "\n". A lastLine of -1 gives an
    // empty result.
    for (int i = 0; i <= v.lastLine(); ++i)
        out += v.lines().at(i) + "\n";
    return out;
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    // char(x) keeps the low 8 bits, so 255 becomes '\xff'.
    for (int x : values)
        out.append(char(x));
    return out;
}

void reachState(Automation &automation, AutoState state)
{
    using Question = LineInterpreter::Question;
    // Stop first, so each target state is reached from the same starting point whatever state came
    // before.
    automation.Stop();
    switch (state) {
    case AutoState::Idle: break;
    case AutoState::LogOn: automation.ExpectLogon(); break;
    case AutoState::Batch: automation.OnBatchTimer(); break;
    case AutoState::StartConmon: automation.ExpectConmonStart(); break;
    case AutoState::LoggedOnAgain: automation.ExpectRelogon(); break;
    case AutoState::IdentifierForBatch:
        automation.OnBatchTimer();
        automation.OnSignOnQuestion(Question::Identifier);
        break;
    case AutoState::IdentifierForConmon:
        automation.ExpectConmonStart();
        automation.OnSignOnQuestion(Question::Identifier);
        break;
    case AutoState::AccountForBatch:
        automation.OnBatchTimer();
        automation.OnSignOnQuestion(Question::Account);
        break;
    case AutoState::AccountForConmon:
        automation.ExpectConmonStart();
        automation.OnSignOnQuestion(Question::Account);
        break;
    case AutoState::IdentifierAfterRelogon:
        automation.ExpectRelogon();
        automation.OnSignOnQuestion(Question::Identifier);
        break;
    case AutoState::AccountAfterRelogon:
        automation.ExpectRelogon();
        automation.OnSignOnQuestion(Question::Account);
        break;
    // QFAIL records the failure and returns from reachState.
    default: QFAIL("a state the test reaches through its own operation");
    }
}

bool writeOwnerOnly(const QString &path, const QByteArray &content)
{
    QFile f(path);
    // A short write counts as a failure. close flushes the data before the permissions are
    // narrowed, and a failed permission change also returns false.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        return false;
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace tolvek::test
