/*
 * Creates a session window that owns its CTolvekView and the SessionWidget over it, following the
 * widget's title and close requests. The number comes from FrameNumbers.add and goes back through
 * remove in the destructor. On the first activation with auto-tile on, a single-shot timer emits
 * tileRequested after kTileDelayMs.
 */
#include "CChildFrame.h"

#include "SessionWidget.h"
#include "app/CTolvekApp.h"
#include "app/FramePlacement.h"
#include "session/CTolvekView.h"

using namespace tolvek;

CChildFrame::CChildFrame(CTolvekApp &app, FrameNumbers &numbers, QWidget *parent)
    : QMdiSubWindow(parent), m_iFrameNumber(numbers.add(this)), m_app(app), m_numbers(numbers),
      m_view(std::make_unique<CTolvekView>(app))
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_widget = new SessionWidget(m_view.get(), this);
    setWidget(m_widget);
    setWindowTitle(QStringLiteral("Tolvek%1").arg(m_iFrameNumber));
    connect(m_widget, &SessionWidget::titleRequested, this, &QWidget::setWindowTitle);
    // Queued so the frame, deleted on close, isn't destroyed while the widget's signal is still
    // being emitted.
    connect(m_widget, &SessionWidget::closeRequested, this, &QWidget::close, Qt::QueuedConnection);
    m_tileTimer.setSingleShot(true);
    m_tileTimer.setInterval(kTileDelayMs);
    connect(&m_tileTimer, &QTimer::timeout, this, [this] {
        m_bTileTimer = false;
        Q_EMIT tileRequested();
    });
}

CChildFrame::~CChildFrame()
{
    m_tileTimer.stop();
    m_numbers.remove(this);
    // The widget goes first; it detaches from the session.
    delete m_widget;
}

void CChildFrame::OnMDIActivate()
{
    // m_bTileDone arms the timer at most once per frame, and only with the auto-tile option on.
    if (m_bTileDone || !m_app.m_options.m_bAutoTile)
        return;
    m_bTileDone = true;
    m_tileTimer.start();
    // m_bTileTimer records that the timer is running; the timeout slot clears it before emitting.
    m_bTileTimer = m_tileTimer.isActive();
}
