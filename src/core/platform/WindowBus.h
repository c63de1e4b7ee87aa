#pragma once
// Finding another program's top-level window by its title, sending it a command id
// and retitling it. Each registered window listens on a local socket in a per-user
// folder only its owner can enter, so only the same user's programs can signal it.
// A folder that fails the check (a symlink, another user's, open to others) is not used.
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

class QLocalServer;

namespace tolvek {

class BusWindow;

// Delivery never waits in the event thread: each call is a coroutine answered once the
// other program has answered or a time-out has passed. A window of this same program is
// answered at once (the task is already finished when the call returns).
class WindowBus {
public:
    virtual ~WindowBus() = default;
    virtual QCoro::Task<bool> findWindow(QString title);
    // Delivers WM_COMMAND-style command id to the window; true when it was delivered.
    virtual QCoro::Task<bool> sendCommand(QString title, int commandId);
    virtual QCoro::Task<bool> setWindowText(QString title, QString newTitle);

    static WindowBus *instance();
    static void install(WindowBus *bus); // not owned; nullptr restores the local bus
    static QString busDir();
    // Creates the bus folder (0700) and checks it: a real folder, not a symlink, of
    // this user, closed to others. Checked before listening and before each send;
    // false (with the reason in `why`) refuses both.
    static bool busDirIsPrivate(QString *why = nullptr);
    static QString socketPathFor(const QString &title);

private:
    friend class BusWindow;
    static QHash<QString, BusWindow *> &localWindows();
    QCoro::Task<bool> deliver(QString title, QByteArray message);
};

// A window of this process that others can find by title.
class BusWindow : public QObject {
    Q_OBJECT
public:
    explicit BusWindow(const QString &title = QString(), QObject *parent = nullptr);
    ~BusWindow() override;
    QString title() const { return m_title; }
    // Re-registers under a new title (the window's caption changed).
    bool setTitle(const QString &title);
    bool isListening() const;
    void handleMessage(const QByteArray &message);

Q_SIGNALS:
    void commandReceived(int commandId);
    void titleChangeRequested(const QString &newTitle);

private:
    void unregister();
    QString m_title;
    QLocalServer *m_server = nullptr;
};

} // namespace tolvek
