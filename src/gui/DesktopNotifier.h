#pragma once
// Desktop notices for the console events of the sessions, through the desktop's
// notification service on the session bus. Every call is sent without waiting for
// the answer; without a service the first failed call turns the notices off quietly.
#include "alerts/NotificationPolicy.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <optional>

class QDBusPendingCallWatcher;
class QWidget;
class SessionFrame;

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kService = "org.freedesktop.Notifications";
    static constexpr const char *kPath = "/org/freedesktop/Notifications";
    static constexpr const char *kInterface = "org.freedesktop.Notifications";

    // `window`: the main window, raised with a session when a notice is clicked.
    explicit DesktopNotifier(QWidget *window, QObject *parent = nullptr);
    ~DesktopNotifier() override;

    // Notices for the events of the frame's session, while it lives.
    void watch(SessionFrame *frame);
    tolvek::NotificationPolicy &policy() { return m_policy; }
    // The bus to use instead of the session bus (tests); before the first notice.
    void useBus(const QDBusConnection &bus) { m_bus = bus; }
    // Notices went out and the service answered / the service is missing.
    bool serviceFound() const { return m_state == State::Present; }
    bool serviceMissing() const { return m_state == State::Absent; }

Q_SIGNALS:
    // The service answered a Notify call with this id (tests follow the calls with it).
    void delivered(uint id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    enum class State { Unknown, Present, Absent };
    void send(const tolvek::Notice &notice);
    void onReply(QDBusPendingCallWatcher *call, quintptr source);
    void raise(quintptr source);
    void updateWindowActive();

    QPointer<QWidget> m_window;
    tolvek::NotificationPolicy m_policy;
    std::optional<QDBusConnection> m_bus;
    State m_state = State::Unknown;
    bool m_listening = false;
    QHash<quintptr, QPointer<SessionFrame>> m_frames;
    QHash<uint, quintptr> m_shown; // notice id -> session
};
