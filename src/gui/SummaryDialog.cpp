/*
 * Builds the Summary dialog's tree: a SummaryModel is filled from the session's buffer, then kept
 * current by the session's summaryLineClosed signal, and an identity proxy adds painted pictures
 * for the tree view. Add File rebuilds the model from a file read in timed slices on the event
 * loop, with session lines held back, a progress bar and a Stop button, until finishReading() ends
 * the bulk update and attaches the model to the tree again. View All collects the detail lines of
 * the selected entry into an AllMessages shown in an AllMessagesDialog. The filter and file name
 * are loaded by the constructor and saved when a dialog made by openFor() finishes.
 */
#include "SummaryDialog.h"

#include "AllMessagesDialog.h"
#include "session/Session.h"
#include "summary/AllMessages.h"
#include "summary/SummaryModel.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

using namespace tolvek;

namespace {

// The six pictures: root, demand session, running, completed, failed, completed after failure.
QIcon picture(int image)
{
    // Each picture is a 15 x 15 pixmap on a transparent background; an image number without a case
    // gives a fully transparent icon.
    QPixmap pm(15, 15);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (image) {
    case SummaryModel::ImageRoot: { // a folder
        p.setPen(QColor(150, 110, 20));
        p.setBrush(QColor(240, 200, 80));
        // The folder's body, then its small tab on the top edge.
        p.drawRect(QRectF(1.5, 4.5, 12, 8));
        p.drawRect(QRectF(1.5, 2.5, 5, 2));
        break;
    }
    case SummaryModel::ImageDemand: { // a person at a terminal
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 90, 200));
        p.drawEllipse(QRectF(4.5, 1, 6, 6));
        p.drawRoundedRect(QRectF(2, 8, 11, 6), 3, 3);
        break;
    }
    case SummaryModel::ImageRunning: { // going
        QPainterPath path;
        path.moveTo(3, 2);
        path.lineTo(13, 7.5);
        path.lineTo(3, 13);
        path.closeSubpath();
        p.fillPath(path, QColor(30, 160, 60));
        break;
    }
    case SummaryModel::ImageFailed: { // a cross
        p.setPen(QPen(QColor(210, 30, 30), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3, 3), QPointF(12, 12));
        p.drawLine(QPointF(12, 3), QPointF(3, 12));
        break;
    }
    case SummaryModel::ImageCompleted:
    case SummaryModel::ImageCompletedAfterFailure: { // a tick; amber with a red dot after a failure
        const bool afterFailure = image == SummaryModel::ImageCompletedAfterFailure;
        p.setPen(QPen(afterFailure ? QColor(220, 140, 0) : QColor(20, 140, 40), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(2, 8), QPointF(6, 12));
        p.drawLine(QPointF(6, 12), QPointF(13, 3));
        if (afterFailure) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(210, 30, 30));
            // The red dot sits in the lower right corner, from 9.5 to 14.5, inside the 15-pixel
            // pixmap.
            p.drawEllipse(QRectF(9.5, 9.5, 5, 5));
        }
        break;
    }
    default: break;
    }
    return QIcon(pm);
}

// Adds the pictures to the summary model for the tree view.
class SummaryIcons : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DecorationRole) {
            // Painted once, at the first decoration request, and shared by every proxy; icons[k]
            // is picture(k), so each value from 0 to 5 gets its own drawing and any other value
            // gets no decoration.
            static const QIcon icons[] = {picture(0), picture(1), picture(2), picture(3), picture(4), picture(5)};
            const int image = QIdentityProxyModel::data(index, SummaryModel::ImageRole).toInt();
            if (image >= 0 && image < 6)
                return icons[image];
            return QVariant();
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// Opens without waiting and is deleted on close. `named` gets the edited text as Latin-1 on OK
// only, and, because the connection's context is `parent`, never once the parent is gone.
void askRunNameDialog(QWidget *parent, const QByteArray &label, const QByteArray &name,
                      const SummaryDialog::RunNamed &named)
{
    auto *d = new QDialog(parent);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setWindowTitle(QStringLiteral("Name This Run"));
    auto *run = new QLabel(QString::fromLatin1(label), d);
    auto *edit = new QLineEdit(QString::fromLatin1(name), d);
    edit->setObjectName(QStringLiteral("runName"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
    auto *layout = new QVBoxLayout(d);
    layout->addWidget(run);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    // `accepted` is emitted before the dialog closes and is deleted, so `edit` still exists when
    // its text is read here.
    QObject::connect(d, &QDialog::accepted, parent, [edit, named] { named(edit->text().toLatin1()); });
    d->open();
}

// readSlice() hands the reader at most this much time per call, then goes back to the event loop
// through a zero timer.
constexpr int kSliceMs = 40; // host output of every session gets its turn between slices

} // namespace

SummaryDialog::SummaryDialog(Session *view, QWidget *parent)
    : QDialog(parent), m_view(view), m_model(new SummaryModel(this)), m_icons(new SummaryIcons(this)),
      m_tree(new QTreeView(this)), m_fileName(new QLineEdit(this)), m_filter(new QLineEdit(this)),
      m_host(new QLabel(this)), m_status(new QLabel(this)), m_progress(new QProgressBar(this)),
      m_stop(new QPushButton(QStringLiteral("Stop"), this))
{
    setWindowTitle(QStringLiteral("Summary"));
    setSizeGripEnabled(true);
    m_tree->setHeaderHidden(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setObjectName(QStringLiteral("tree"));
    m_fileName->setObjectName(QStringLiteral("fileName"));
    m_filter->setObjectName(QStringLiteral("filter"));
    m_host->setObjectName(QStringLiteral("host"));
    m_status->setObjectName(QStringLiteral("status"));
    m_progress->setVisible(false);
    m_stop->setVisible(false);

    QByteArray filter;
    // Fills the filter and the saved file name from the stored settings.
    SummaryReader::LoadSettings(filter, m_savedFileName);
    m_model->setFilter(filter);
    m_filter->setText(QString::fromLatin1(filter));
    m_fileName->setText(QString::fromLocal8Bit(m_savedFileName));
    // Without a session there is no host name, no buffer to read and a sub-tree length of 0.
    if (view) {
        m_host->setText(QString::fromLatin1(view->hostName()));
        m_model->setSubTreeLen(view->options().m_subTreeLen);
    } else {
        m_model->setSubTreeLen(0);
    }

    // Buttons made here are listed in m_commands, so setBusy() disables them during a file read;
    // Refresh, Cancel and Stop are not listed and stay usable.
    const auto button = [this](const QString &text, void (SummaryDialog::*slot)()) {
        auto *b = new QPushButton(text, this);
        connect(b, &QPushButton::clicked, this, slot);
        m_commands.append(b);
        return b;
    };
    auto *side = new QVBoxLayout;
    side->addWidget(button(QStringLiteral("View All"), &SummaryDialog::onViewAll));
    side->addWidget(button(QStringLiteral("Add Name"), &SummaryDialog::onAddName));
    side->addWidget(button(QStringLiteral("Sort by Name"), &SummaryDialog::onSortByName));
    side->addWidget(button(QStringLiteral("Filter Out"), &SummaryDialog::onFilterOut));
    side->addStretch(1);
    auto *refresh = new QPushButton(QStringLiteral("Refresh"), this);
    refresh->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Refresh takes the edited values before accept(), so the saved settings see them.
    connect(refresh, &QPushButton::clicked, this, [this] {
        takeValues();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    side->addWidget(refresh);
    side->addWidget(cancel);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Host:"), this));
    top->addWidget(m_host, 1);
    auto *middle = new QHBoxLayout;
    middle->addWidget(m_tree, 1);
    middle->addLayout(side);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("File:"), this));
    fileRow->addWidget(m_fileName, 1);
    fileRow->addWidget(button(QStringLiteral("Add File"), &SummaryDialog::onAddFile));
    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(QStringLiteral("Filter Out String:"), this));
    filterRow->addWidget(m_filter, 1);
    auto *statusRow = new QHBoxLayout;
    statusRow->addWidget(m_status, 1);
    statusRow->addWidget(m_progress);
    statusRow->addWidget(m_stop);
    connect(m_stop, &QPushButton::clicked, this, &SummaryDialog::onStopReading);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addLayout(fileRow);
    layout->addLayout(filterRow);
    layout->addLayout(statusRow);
    resize(640, 520);

    connect(m_tree, &QTreeView::doubleClicked, this, [this] { onViewAll(); });

    // The buffer as it is, then new lines as they come.
    m_model->beginBulk();
    // The buffer is fed inside one bulk update, and the proxy and tree are attached only after it
    // ends. Following starts last, after the buffer has been fed.
    m_model->InitCategories();
    if (view)
        SummaryReader::FeedBuffer(*m_model, *view);
    m_model->endBulk();
    m_icons->setSourceModel(m_model);
    attachModel();
    follow(true);
}

SummaryDialog::~SummaryDialog()
{
    // Only the session connection and the file are released here; a read still running is not
    // ended through finishReading().
    follow(false);
    m_reader.close();
}

SummaryDialog *SummaryDialog::openFor(Session *view, QWidget *parent)
{
    auto *d = new SummaryDialog(view, parent);
    d->setAttribute(Qt::WA_DeleteOnClose);
    // The saved filter is the model's filter, so after Cancel it is the value last taken by
    // takeValues(), not the text in the edit box.
    connect(d, &QDialog::finished, d, [d] { SummaryReader::SaveSettings(d->filter(), d->fileName()); });
    d->open();
    return d;
}

QByteArray SummaryDialog::filter() const { return m_model->filter(); }

void SummaryDialog::done(int r)
{
    // A running read is finished first, so the bulk update ends and the busy cursor is restored;
    // the empty status leaves the status text as it is.
    if (m_reader.isOpen())
        finishReading(QString());
    follow(false);
    QDialog::done(r);
}

void SummaryDialog::takeValues()
{
    // The filter is stored as Latin-1 and the file name in the local 8-bit encoding, matching how
    // the constructor shows them.
    m_model->setFilter(m_filter->text().toLatin1());
    m_savedFileName = m_fileName->text().toLocal8Bit();
}

void SummaryDialog::follow(bool on)
{
    // When the session is gone, nothing is connected or disconnected. Otherwise the old connection
    // is dropped first, so repeated calls never follow a line twice.
    Session *v = m_view.data();
    if (!v)
        return;
    disconnect(m_follow);
    if (on) {
        SummaryModel *model = m_model;
        m_follow = connect(v, &Session::summaryLineClosed, this,
                           [model](const QByteArray &line) { model->FollowLine(line); });
    }
}

void SummaryDialog::attachModel()
{
    // Setting the model again resets the view's expansion, so each top-level row whose
    // ExpandedRole is true is expanded again; deeper rows are not looked at.
    m_tree->setModel(m_icons);
    for (int r = 0; r < m_icons->rowCount(); ++r) {
        const QModelIndex i = m_icons->index(r, 0);
        if (i.data(SummaryModel::ExpandedRole).toBool())
            m_tree->expand(i);
    }
}

// The identity proxy maps rows one to one, so the tree's current index converts directly to a
// model index.
QModelIndex SummaryDialog::selected() const { return m_icons->mapToSource(m_tree->currentIndex()); }

void SummaryDialog::select(const QModelIndex &summaryIndex)
{
    m_tree->setCurrentIndex(m_icons->mapFromSource(summaryIndex));
}

void SummaryDialog::setBusy(bool busy)
{
    for (QPushButton *b : std::as_const(m_commands))
        b->setEnabled(!busy);
    m_progress->setVisible(busy);
    m_stop->setVisible(busy);
    // Override cursors stack, so every setBusy(true) must be matched by one setBusy(false).
    if (busy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

void SummaryDialog::onAddFile()
{
    // Only one file is read at a time.
    if (m_reader.isOpen())
        return;
    // Output that arrives while the file is read joins the tree after it.
    m_model->setHoldingSessionLines(true);
    takeValues();
    // The tree goes while it is rebuilt: the view sees the result once.
    m_tree->setModel(nullptr);
    m_model->beginBulk();
    m_model->InitCategories();
    const QString path = QString::fromLocal8Bit(m_savedFileName);
    // On failure the bulk update ends and the tree is attached again to the model as
    // InitCategories() just reset it; the earlier contents are not brought back.
    if (!m_reader.open(path)) {
        m_model->setHoldingSessionLines(false);
        m_model->endBulk();
        attachModel();
        m_status->setText(QStringLiteral("Cannot open %1: %2").arg(path, m_reader.errorString()));
        return;
    }
    m_loadedFile = path;
    m_status->setText(QStringLiteral("Reading %1").arg(path));
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    setBusy(true);
    // The first slice is queued rather than run at once, so the dialog shows its busy state before
    // reading starts.
    QTimer::singleShot(0, this, &SummaryDialog::readSlice);
}

void SummaryDialog::readSlice()
{
    if (!m_reader.isOpen())
        return;
    const bool more = m_reader.step(*m_model, kSliceMs);
    // The size is raised to at least 1 so an empty file does not divide by zero, and the position
    // is capped at the size so the bar never passes 1000; for example, position 250 of 1000 bytes
    // shows 250.
    const qint64 size = std::max<qint64>(1, m_reader.size());
    m_progress->setValue(int(1000 * std::min(m_reader.position(), size) / size));
    if (more)
        QTimer::singleShot(0, this, &SummaryDialog::readSlice);
    else
        finishReading(QStringLiteral("Read %1").arg(m_loadedFile));
}

void SummaryDialog::onStopReading()
{
    if (m_reader.isOpen())
        finishReading(QStringLiteral("Reading stopped: the tree shows the part read"));
}

void SummaryDialog::finishReading(const QString &status)
{
    // The order matters: held session lines are released before endBulk(), and the model is
    // attached to the tree only after the bulk update has ended.
    m_reader.close();
    m_model->setHoldingSessionLines(false);
    m_model->endBulk();
    attachModel();
    setBusy(false);
    if (!status.isEmpty())
        m_status->setText(status);
}

void SummaryDialog::onFilterOut()
{
    takeValues();
    const QModelIndex i = selected();
    if (!i.isValid())
        return;
    // FilterOut() returns the new filter string for the edit box; takeValues() runs first so any
    // text typed there is kept.
    m_filter->setText(QString::fromLatin1(m_model->FilterOut(i)));
}

void SummaryDialog::onSortByName() { m_model->SortByName(selected()); }

void SummaryDialog::onAddName()
{
    const QModelIndex i = selected();
    if (!i.isValid())
        return;
    const QByteArray name = m_model->NameForNaming(i);
    const QByteArray descriptive = m_model->GetRunName(name);
    // The tree follows the host while the question is open: the run is found again by a
    // persistent index, and nothing is named when it went meanwhile.
    const QPersistentModelIndex run(i);
    // `this` is captured, so the dialog must still exist when the answer arrives;
    // askRunNameDialog() makes sure of that by parenting the question to this dialog.
    const RunNamed named = [this, run](const QByteArray &answer) {
        if (run.isValid())
            m_model->AddName(run, answer);
    };
    // When the askRunName hook is set, it replaces the built-in question dialog.
    if (askRunName)
        askRunName(name, descriptive, named);
    else
        askRunNameDialog(this, name, descriptive, named);
}

void SummaryDialog::onViewAll()
{
    // No details while a file is being read, because the model is still inside its bulk update.
    if (m_reader.isOpen())
        return;
    const QByteArray pattern = m_model->DetailPattern(selected());
    if (pattern.isEmpty())
        return;
    showDetailsOf(pattern);
}

void SummaryDialog::showDetailsOf(const QByteArray &pattern)
{
    auto *messages = new AllMessages;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Details come from the loaded file, if any, and from the session, if it is still open; the
    // wait cursor covers the collecting and the setup of the lines.
    CollectedMessages c = SummaryReader::CollectDetails(pattern, m_loadedFile, m_view.data());
    messages->Show(m_view.data(), pattern, std::move(c), false);
    QApplication::restoreOverrideCursor();
    auto *dlg = new AllMessagesDialog(*messages, this);
    // The lines stay until the dialog's widgets are gone.
    connect(dlg, &QObject::destroyed, [messages] { delete messages; });
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    connect(dlg, &QDialog::finished, this, [this, pattern](int r) {
        // Refresh closes this dialog and opens a new one for the same pattern, with the lines
        // collected again.
        if (r == AllMessagesDialog::RefreshResult)
            showDetailsOf(pattern);
    });
    // When the showDetails hook is set, it gets the dialog instead of the dialog being opened
    // here.
    if (showDetails)
        showDetails(*dlg);
    else
        dlg->open();
}
