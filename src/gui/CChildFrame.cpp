#include "CChildFrame.h"

#include "SessionWidget.h"
#include "session/CTolvekView.h"

using namespace tolvek;

CChildFrame::CChildFrame(CTolvekApp &app, int number, QWidget *parent)
    : QMdiSubWindow(parent), m_view(std::make_unique<CTolvekView>(app)), m_number(number)
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_widget = new SessionWidget(m_view.get(), this);
    setWidget(m_widget);
    setWindowTitle(QStringLiteral("Tolvek%1").arg(number));
    connect(m_widget, &SessionWidget::titleRequested, this, &QWidget::setWindowTitle);
    connect(m_widget, &SessionWidget::closeRequested, this, &QWidget::close, Qt::QueuedConnection);
}

CChildFrame::~CChildFrame()
{
    // The widget goes first; it detaches from the session.
    delete m_widget;
}
