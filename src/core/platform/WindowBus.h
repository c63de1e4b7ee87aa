#pragma once
// Finding another program's top-level window by its title, sending it a command id
// and retitling it. Each registered window listens on a local socket in a per-user
// folder only its owner can enter, so only the same user's programs can signal it.
#include <QHash>
#include <QObject>
#include <QString>

class QLocalServer;

namespace tolvek {

class BusWindow;

class WindowBus {
public:
    virtual ~WindowBus() = default;
    virtual bool findWindow(const QString &title);
    // Delivers WM_COMMAND-style command id to the window; true when it was delivered.
    virtual bool sendCommand(const QString &title, int commandId);
    virtual bool setWindowText(const QString &title, const QString &newTitle);

    static WindowBus *instance();
    static void install(WindowBus *bus); // not owned; nullptr restores the local bus
    static QString busDir();
    static QString socketPathFor(const QString &title);

private:
    friend class BusWindow;
    static QHash<QString, BusWindow *> &localWindows();
    bool deliver(const QString &title, const QByteArray &message);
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
