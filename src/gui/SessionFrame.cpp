#include "SessionFrame.h"

#include "SessionWidget.h"
#include "app/Application.h"
#include "FramePlacement.h"
#include "session/Session.h"

using namespace tolvek;

SessionFrame::SessionFrame(Application &app, FrameNumbers &numbers, QWidget *parent)
    : QMdiSubWindow(parent), m_frameNumber(numbers.add(this)), m_app(app), m_numbers(numbers),
      m_view(std::make_unique<Session>(app))
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_widget = new SessionWidget(m_view.get(), this);
    setWidget(m_widget);
    setWindowTitle(QStringLiteral("Tolvek%1").arg(m_frameNumber));
    connect(m_widget, &SessionWidget::titleRequested, this, &QWidget::setWindowTitle);
    connect(m_widget, &SessionWidget::closeRequested, this, &QWidget::close, Qt::QueuedConnection);
    m_tileTimer.setSingleShot(true);
    m_tileTimer.setInterval(kTileDelayMs);
    connect(&m_tileTimer, &QTimer::timeout, this, [this] {
        m_tilePending = false;
        Q_EMIT tileRequested();
    });
}

SessionFrame::~SessionFrame()
{
    m_tileTimer.stop();
    m_numbers.remove(this);
    // The widget goes first; it detaches from the session.
    delete m_widget;
}

void SessionFrame::OnMDIActivate()
{
    if (m_tileDone || !m_app.m_options.m_autoTile)
        return;
    m_tileDone = true;
    m_tileTimer.start();
    m_tilePending = m_tileTimer.isActive();
}
