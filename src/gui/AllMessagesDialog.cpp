/*
 * Shows an AllMessages model's collected text in a read-only, unwrapped, fixed-pitch list, then
 * appends each line the model passes to the callback given at StartFollowing. Following stops on
 * Pause, on any close through done(), and in the destructor, so the model stops calling into a
 * dialog that has closed. The reply row appears only when the model has a message; Reply sends the
 * typed text and shows the model's new message. Tips over the list come from the model's TipText
 * for the line and column under the mouse, through an event filter on the viewport.
 */
#include "AllMessagesDialog.h"

#include "summary/AllMessages.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolTip>
#include <QVBoxLayout>

using namespace tolvek;

namespace {
// CRLF pairs become single newlines so the list holds no stray carriage returns; a lone CR is left
// as it is.
QString shown(const QByteArray &text)
{
    QByteArray t = text;
    t.replace("\r\n", "\n");
    return QString::fromLatin1(t);
}
} // namespace

AllMessagesDialog::AllMessagesDialog(AllMessages &model, QWidget *parent)
    : QDialog(parent), m_model(model), m_list(new QPlainTextEdit(this)), m_message(new QLabel(this)),
      m_reply(new QLineEdit(this)), m_replyButton(new QPushButton(QStringLiteral("&Reply"), this)),
      m_refresh(new QPushButton(QStringLiteral("Refresh"), this)),
      m_pause(new QPushButton(QStringLiteral("Pause"), this))
{
    setWindowTitle(QStringLiteral("All Messages"));
    setSizeGripEnabled(true);
    QFont font(QStringLiteral("Courier New"), 8);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    // Falls back to the system fixed font when the requested one doesn't come out fixed-pitch, so
    // columns line up and tipAt's column matches the model's line.
    if (!QFontInfo(font).fixedPitch())
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_list->setFont(font);
    m_list->setObjectName(QStringLiteral("list"));
    m_list->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_list->setReadOnly(true);
    m_list->setMouseTracking(true);
    // Mouse and tool-tip events land on the viewport, not the edit itself, so that is where
    // eventFilter has to listen.
    m_list->viewport()->installEventFilter(this);
    m_list->setToolTip(QStringLiteral("All Msgs"));
    setToolTip(QStringLiteral("All Messages"));
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setFont(font);
    m_reply->setObjectName(QStringLiteral("reply"));
    auto *filter = new QLabel(QString::fromLatin1(model.m_filterText), this);
    filter->setObjectName(QStringLiteral("filter"));
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);

    auto *replyRow = new QHBoxLayout;
    replyRow->addWidget(m_reply, 1);
    replyRow->addWidget(m_replyButton);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(filter, 1);
    buttons->addWidget(m_pause);
    buttons->addWidget(m_refresh);
    buttons->addWidget(ok);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_message);
    layout->addLayout(replyRow);
    layout->addLayout(buttons);
    resize(760, 460);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_replyButton, &QPushButton::clicked, this, &AllMessagesDialog::onReply);
    connect(m_refresh, &QPushButton::clicked, this, &AllMessagesDialog::onRefresh);
    connect(m_pause, &QPushButton::clicked, this, &AllMessagesDialog::onPause);

    // The list with its last ten lines in view.
    m_list->setPlainText(shown(model.m_text));
    const int lines = m_list->document()->blockCount();
    m_list->verticalScrollBar()->setValue(std::max(0, lines - 10));
    // Started only after the collected text is in place, so followed lines land after it.
    m_model.StartFollowing([this](const QByteArray &line) { addMessage(line); });
    m_message->setText(QString::fromLatin1(model.m_message));
    m_refresh->setVisible(!model.m_hideRefresh);
    // The reply edit and button show only while the model holds a question message.
    const bool question = !model.m_message.isEmpty();
    m_reply->setVisible(question);
    m_replyButton->setVisible(question);
}

AllMessagesDialog::~AllMessagesDialog() { m_model.StopFollowing(); }

void AllMessagesDialog::done(int r)
{
    // The session never holds on to a closed dialog.
    m_model.StopFollowing();
    // OK, Refresh, Esc and the close box all reach done, so this one call to StopFollowing covers
    // every way out.
    QDialog::done(r);
}

void AllMessagesDialog::addMessage(const QByteArray &line)
{
    // At the start of the (empty) last line, so each line goes at the end.
    QTextCursor c(m_list->document());
    c.movePosition(QTextCursor::End);
    c.movePosition(QTextCursor::StartOfBlock);
    m_list->setTextCursor(c);
    // Moving the edit's own cursor there and making it visible scrolls the view to the end before
    // the text goes in.
    m_list->ensureCursorVisible();
    // The trailing newline leaves a new empty last block for the next call to insert into.
    c.insertText(QString::fromLatin1(line) + QLatin1Char('\n'));
}

void AllMessagesDialog::onReply()
{
    m_model.m_reply = m_reply->text().toLatin1();
    m_model.Reply();
    m_message->setText(QString::fromLatin1(m_model.m_message));
}

void AllMessagesDialog::onPause() { m_model.StopFollowing(); }

// Ends the dialog with RefreshResult, which the opener checks to collect again; done also stops
// following.
void AllMessagesDialog::onRefresh() { done(RefreshResult); }

QString AllMessagesDialog::tipAt(const QPoint &pos) const
{
    QTextCursor c = m_list->cursorForPosition(pos);
    // Example: a point on the right half of character 2 gives boundary 3, whose cursor rect lies
    // right of the point, so column becomes 2; the left half already gives 2.
    qsizetype column = c.positionInBlock();
    // The cursor lands on the nearer character boundary: take the character under the point.
    if (m_list->cursorRect(c).center().x() > pos.x())
        --column;
    const QByteArray line = c.block().text().toLatin1();
    QByteArray tip = m_model.TipText(line, column);
    // Carriage returns in the model's tip become line breaks in the tooltip.
    tip.replace('\r', '\n');
    return QString::fromLatin1(tip);
}

bool AllMessagesDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = tipAt(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, m_list->viewport());
        // Every viewport tool-tip event is consumed, even with no tip, so the list's fixed tooltip
        // never shows over the text.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
