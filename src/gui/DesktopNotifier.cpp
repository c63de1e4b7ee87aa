#include "DesktopNotifier.h"

#include "SessionFrame.h"
#include "session/Session.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QFileInfo>
#include <QMdiArea>

#include <utility>

using namespace tolvek;

namespace {
// Ids of notices the service may still report on; older ones are forgotten.
constexpr int kShownLimit = 200;
// Notices kept while the service's first answer is on its way.
constexpr int kWaitingLimit = 20;
// Whether a session bus is there to connect to, asked without connecting: the bus
// library would otherwise try to launch one.
bool sessionBusKnown()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}
} // namespace

DesktopNotifier::DesktopNotifier(QWidget *window, QObject *parent) : QObject(parent), m_window(window)
{
    connect(&m_policy, &NotificationPolicy::notice, this, &DesktopNotifier::send);
    // Any of tolvek's windows in front counts as the window being active.
    qApp->installEventFilter(this);
    updateWindowActive();
}

DesktopNotifier::~DesktopNotifier()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void DesktopNotifier::watch(SessionFrame *frame)
{
    Session *session = frame->view();
    const auto source = quintptr(session);
    m_frames.insert(source, frame);
    connect(session, &Session::consoleEvent, this, [this, session, source](const ConsoleEvent &e) {
        // Plain console lines never give a notice: at thousands a second they cost nothing here.
        if (m_state == State::Absent || e.kind == ConsoleEvent::Kind::Line)
            return;
        updateWindowActive();
        // The notice names the session as its window does (a session the automation
        // never titled still has one).
        ConsoleEvent named = e;
        const SessionFrame *shownFrame = m_frames.value(source);
        const QByteArray shown = shownFrame ? shownFrame->windowTitle().toLatin1() : QByteArray();
        if (!shown.isEmpty())
            named.session = shown;
        else if (named.session.isEmpty())
            named.session = e.host;
        m_policy.handle(source, named, session->options(), session->ConmonRunning());
    });
    connect(frame, &QObject::destroyed, this, [this, source] {
        m_frames.remove(source);
        m_policy.forget(source);
    });
}

bool DesktopNotifier::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::ApplicationStateChange)
        updateWindowActive();
    return QObject::eventFilter(watched, event);
}

void DesktopNotifier::updateWindowActive()
{
    const bool active = QApplication::activeWindow() != nullptr;
    if (active != m_policy.windowActive())
        m_policy.setWindowActive(active);
}

void DesktopNotifier::send(const Notice &notice)
{
    switch (m_state) {
    case State::Absent: return;
    case State::Present: deliver(notice); return;
    case State::Checking:
        if (m_waiting.size() < kWaitingLimit)
            m_waiting << notice;
        return;
    case State::Unknown: break;
    }
    if (!sessionBusKnown()) {
        m_state = State::Absent;
        return;
    }
    if (!m_bus)
        m_bus = QDBusConnection::sessionBus();
    if (!m_bus->isConnected()) {
        m_state = State::Absent;
        return;
    }
    m_state = State::Checking;
    m_waiting << notice;
    // No sender named: resolving the service's owner would wait on the bus.
    m_bus->connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                   QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    m_bus->connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                   QStringLiteral("NotificationClosed"), this, SLOT(onNotificationClosed(uint, uint)));
    const QDBusMessage call =
            QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                           QString::fromLatin1(kInterface), QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &DesktopNotifier::onCapabilities);
}

void DesktopNotifier::onCapabilities(QDBusPendingCallWatcher *call)
{
    call->deleteLater();
    const QDBusPendingReply<QStringList> reply = *call;
    const QList<Notice> waiting = std::exchange(m_waiting, {});
    if (reply.isError()) {
        // No service (or a broken one): no further calls, and nothing said about it.
        m_state = State::Absent;
        return;
    }
    m_state = State::Present;
    m_markup = reply.value().contains(QStringLiteral("body-markup"));
    for (const Notice &n : waiting)
        deliver(n);
}

void DesktopNotifier::deliver(const Notice &notice)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.tolvek.Tolvek"));
    // A console line is text: "<" and "&" in it must not read as markup.
    const QString body = m_markup ? notice.body.toHtmlEscaped() : notice.body;
    call << QStringLiteral("tolvek") << uint(0) << QStringLiteral("tolvek") << notice.summary << body
         << QStringList{QStringLiteral("default"), QStringLiteral("Show")} << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call), this);
    const quintptr source = notice.source;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, source](QDBusPendingCallWatcher *w) { onReply(w, source); });
}

void DesktopNotifier::onReply(QDBusPendingCallWatcher *call, quintptr source)
{
    call->deleteLater();
    const QDBusPendingReply<uint> reply = *call;
    if (reply.isError())
        return;
    const uint id = reply.value();
    if (m_shown.size() >= kShownLimit)
        m_shown.clear();
    m_shown.insert(id, source);
    Q_EMIT delivered(id);
}

void DesktopNotifier::onActionInvoked(uint id, const QString &actionKey)
{
    if (actionKey != QLatin1String("default") || !m_shown.contains(id))
        return;
    raise(m_shown.take(id));
}

void DesktopNotifier::onNotificationClosed(uint id, uint) { m_shown.remove(id); }

void DesktopNotifier::raise(quintptr source)
{
    SessionFrame *frame = m_frames.value(source);
    if (!frame || !m_window)
        return;
    if (m_window->isMinimized())
        m_window->showNormal();
    if (frame->isMinimized())
        frame->showNormal();
    if (QMdiArea *area = frame->mdiArea())
        area->setActiveSubWindow(frame);
    m_window->raise();
    m_window->activateWindow();
}
