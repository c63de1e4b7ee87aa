#include "SessionWidget.h"

#include "display/OutputPipeline.h"
#include "session/CTolvekView.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

using namespace tolvek;

namespace {
QColor fromColorRef(unsigned c) { return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff); }
} // namespace

SessionWidget::SessionWidget(CTolvekView *view, QWidget *parent) : QAbstractScrollArea(parent), m_view(view)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleHint(QFont::TypeWriter);
    setFont(f);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(1);
    m_view->setFrontend(this);
}

SessionWidget::~SessionWidget()
{
    if (m_view && m_view->frontend() == this)
        m_view->setFrontend(nullptr);
}

int SessionWidget::lineHeight() const { return qMax(1, fontMetrics().height()); }
int SessionWidget::charWidth() const { return qMax(1, fontMetrics().horizontalAdvance(QLatin1Char('M'))); }

void SessionWidget::outputChanged(bool linesAdded)
{
    if (linesAdded)
        updateScrollRange();
    // Painting happens on the toolkit's schedule: many appends, one paint.
    viewport()->update();
}

void SessionWidget::setSessionTitle(const QByteArray &title) { Q_EMIT titleRequested(QString::fromLatin1(title)); }

void SessionWidget::closeSession() { Q_EMIT closeRequested(); }

void SessionWidget::updateScrollRange()
{
    QScrollBar *sb = verticalScrollBar();
    const int last = m_view->m_output.m_iLastLine;
    const bool atBottom = sb->value() >= sb->maximum();
    sb->setRange(0, last);
    sb->setPageStep(qMax(1, viewport()->height() / lineHeight()));
    if (atBottom || m_followBottom)
        sb->setValue(last);
}

void SessionWidget::scrollContentsBy(int, int)
{
    QScrollBar *sb = verticalScrollBar();
    m_followBottom = sb->value() >= sb->maximum();
    m_view->m_iScrollBack = sb->maximum() - sb->value();
    viewport()->update();
}

void SessionWidget::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void SessionWidget::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    const COptions &o = m_view->m_options;
    const QRect r = viewport()->rect();
    p.fillRect(r, fromColorRef(o.m_nBackgroundColour));
    p.setFont(font());
    const int h = lineHeight();
    const QFontMetrics fm(font());
    const LineStore &lines = m_view->m_doc.m_lines;
    const int last = m_view->m_output.m_iLastLine - m_view->m_iScrollBack;
    // Bottom row empty; the newest shown line one row above it. Only visible rows are touched.
    int y = r.bottom() + 1 - 2 * h;
    for (int i = last; i >= 0 && y + h > 0; --i, y -= h) {
        QByteArray text = lines.at(i);
        if (i == m_view->m_output.m_iLastLine)
            text += m_view->m_output.m_strAfterCursor;
        unsigned colour = o.m_nNormalColour;
        if (text.startsWith('*'))
            colour = o.m_nHighlightColour1;
        else if (text.startsWith('!'))
            colour = o.m_nHighlightColour2;
        p.setPen(fromColorRef(colour));
        p.drawText(0, y + fm.ascent(), QString::fromLatin1(text.left(4096)));
    }
}

void SessionWidget::keyPressEvent(QKeyEvent *event)
{
    const QString t = event->text();
    if (!t.isEmpty()) {
        QByteArray bytes = t.toLatin1();
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            bytes = "\r";
        m_view->TypeText(bytes);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}
