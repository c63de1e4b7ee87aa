#pragma once
// Desktop notices for the console events of the sessions, through the desktop's
// notification service on the session bus. Every call is sent without waiting for
// the answer. The first notice asks the service what it offers; when that call
// fails (no bus, no service) the notices are off from then on, quietly.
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
    // The service answered / it is missing (no further calls are made).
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
    enum class State { Unknown, Checking, Present, Absent };
    void send(const tolvek::Notice &notice);
    void onCapabilities(QDBusPendingCallWatcher *call);
    void deliver(const tolvek::Notice &notice);
    void onReply(QDBusPendingCallWatcher *call, quintptr source);
    void raise(quintptr source);
    void updateWindowActive();

    QPointer<QWidget> m_window;
    tolvek::NotificationPolicy m_policy;
    std::optional<QDBusConnection> m_bus;
    State m_state = State::Unknown;
    bool m_markup = false;           // the service reads the body as markup
    QList<tolvek::Notice> m_waiting; // until the service has answered the first call
    QHash<quintptr, QPointer<SessionFrame>> m_frames;
    QHash<uint, quintptr> m_shown; // notice id -> session
};
