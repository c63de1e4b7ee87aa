/*
 * An MDI sub-window that owns one Session and the SessionWidget drawing it, numbered through the
 * shared FrameNumbers. Closing a connected session asks the operator through UserPort without
 * waiting: the first close is ignored, and a Yes issues a second close from the event loop, which
 * m_closeAsked lets through. The first activation can arm a single-shot timer that emits
 * tileRequested.
 */
#include "SessionFrame.h"

#include "SessionWidget.h"
#include "app/Application.h"
#include "FramePlacement.h"
#include "platform/Options.h"
#include "platform/UserPort.h"
#include "session/Session.h"

#include <QCloseEvent>
#include <QPointer>

using namespace tolvek;

SessionFrame::SessionFrame(Application &app, FrameNumbers &numbers, QWidget *parent)
    : QMdiSubWindow(parent), m_frameNumber(numbers.add(this)), m_app(app), m_numbers(numbers),
      m_view(std::make_unique<Session>(app))
{
    // The frame deletes itself once closed, so the destructor runs at the end of every close.
    setAttribute(Qt::WA_DeleteOnClose);
    m_widget = new SessionWidget(m_view.get(), this);
    setWidget(m_widget);
    setWindowTitle(QStringLiteral("Tolvek%1").arg(m_frameNumber));
    // The widget's titles replace the "Tolvek<n>" title set just above.
    connect(m_widget, &SessionWidget::titleRequested, this, &QWidget::setWindowTitle);
    // The session ends itself (the command session's close, a time-out): nobody to ask.
    connect(m_widget, &SessionWidget::closeRequested, this, &SessionFrame::closeWithoutAsking, Qt::QueuedConnection);
    // Fires once, kTileDelayMs after being armed; the handler clears m_tilePending before
    // emitting.
    m_tileTimer.setSingleShot(true);
    m_tileTimer.setInterval(kTileDelayMs);
    connect(&m_tileTimer, &QTimer::timeout, this, [this] {
        m_tilePending = false;
        Q_EMIT tileRequested();
    });
}

SessionFrame::~SessionFrame()
{
    // The timer is stopped first so it cannot fire while the frame is being taken down.
    m_tileTimer.stop();
    m_numbers.remove(this);
    // The widget goes first; it detaches from the session.
    delete m_widget;
}

void SessionFrame::closeWithoutAsking()
{
    m_closeAsked = true;
    close();
}

bool SessionFrame::askBeforeClosing()
{
    // Reads the stored options, not the application's copy, so a "Don't ask again" ticked in
    // another window counts here.
    Options stored;
    stored.LoadOptions();
    return stored.m_askBeforeClose;
}

void SessionFrame::stopAskingBeforeClosing(Application &app)
{
    Options stored;
    stored.m_askBeforeClose = false;
    stored.SaveOption("AskBeforeClose"); // only this key: other windows' saves stay
    // The in-memory options change as well, so the running program stops asking at once.
    app.m_options.m_askBeforeClose = false;
    Session::reloadOptionsEverywhere(app);
}

void SessionFrame::closeEvent(QCloseEvent *event)
{
    // No question when the close was already confirmed, the session is not connected, or asking is
    // turned off.
    if (m_closeAsked || !m_view->connected() || !askBeforeClosing()) {
        QMdiSubWindow::closeEvent(event);
        return;
    }
    // The answer may come at once or once the box closes: either way this close is
    // given up, and Yes closes again from the event loop.
    event->ignore();
    // A second close while the question is open adds no second box.
    if (m_asking)
        return;
    m_asking = true;
    const QString text = QStringLiteral("%1 is connected to %2. Close it?")
                                 .arg(windowTitle(), QString::fromLatin1(m_view->hostName()));
    // The frame may be deleted before the answer arrives, and the guarded pointer turns the
    // callback into a no-op then.
    QPointer<SessionFrame> self(this);
    UserPort::instance()->openWithCheck(text, MbYesNo, IconQuestion, QStringLiteral("Close Session"),
                                        QString::fromLatin1(kDontAskAgain), [self](int answer, bool dontAsk) {
                                            if (!self)
                                                return;
                                            self->m_asking = false;
                                            // "Don't ask again" is honoured even when the answer
                                            // is No.
                                            if (dontAsk)
                                                stopAskingBeforeClosing(self->m_app);
                                            if (answer != IdYes)
                                                return;
                                            // Set before the queued close so that close passes the
                                            // first test in closeEvent.
                                            self->m_closeAsked = true;
                                            QMetaObject::invokeMethod(
                                                    self.data(), [f = self.data()] { f->close(); },
                                                    Qt::QueuedConnection);
                                        });
}

void SessionFrame::OnMDIActivate()
{
    // Only the first call arms the timer; m_tilePending records whether it is now running.
    if (m_tileDone || !m_app.m_options.m_autoTile)
        return;
    m_tileDone = true;
    m_tileTimer.start();
    m_tilePending = m_tileTimer.isActive();
}
