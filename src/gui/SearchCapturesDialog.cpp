/*
 * Builds a search form and a results table over a SearchModel. onSearch turns the fields into an
 * ArchiveQuery and hands it to the model, which keeps running after the call returns. The model's
 * statusChanged and searchEnded signals drive updateState, which sets the buttons, the progress
 * bar and the status line from the model's counters. A double-click emits openRequested for the
 * hit's file and line, and every way of closing goes through done, which stops the model.
 */
#include "SearchCapturesDialog.h"

#include "archive/SearchModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

using namespace tolvek;

// The model is parented to the dialog, so it is deleted with it; all widgets below are children
// too.
SearchCapturesDialog::SearchCapturesDialog(const QString &captureFolder, QWidget *parent)
    : QDialog(parent), m_captureFolder(captureFolder), m_model(new SearchModel(this))
{
    setWindowTitle(QStringLiteral("Search Captures"));
    setSizeGripEnabled(true);
    m_text = new QLineEdit(this);
    m_regex = new QCheckBox(QStringLiteral("Regular expression"), this);
    m_case = new QCheckBox(QStringLiteral("Match case"), this);
    m_since = new QLineEdit(this);
    m_until = new QLineEdit(this);
    // Both date fields take the same format, which the placeholder shows; an empty field leaves
    // that bound unset.
    for (QLineEdit *e : {m_since, m_until})
        e->setPlaceholderText(QStringLiteral("YYYY-MM-DD [HH:MM]"));
    m_host = new QLineEdit(this);
    m_run = new QLineEdit(this);
    m_run->setPlaceholderText(QStringLiteral("run name or id"));

    auto *form = new QFormLayout;
    auto *textRow = new QHBoxLayout;
    textRow->addWidget(m_text, 1);
    textRow->addWidget(m_regex);
    textRow->addWidget(m_case);
    form->addRow(QStringLiteral("&Find:"), textRow);
    auto *period = new QHBoxLayout;
    period->addWidget(m_since);
    period->addWidget(new QLabel(QStringLiteral("to"), this));
    period->addWidget(m_until);
    form->addRow(QStringLiteral("&From:"), period);
    form->addRow(QStringLiteral("&Host:"), m_host);
    form->addRow(QStringLiteral("&Run:"), m_run);

    m_results = new QTableView(this);
    m_results->setModel(m_model);
    m_results->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_results->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_results->verticalHeader()->hide();
    // Rows are one font height plus 4 pixels, so every result takes one short line.
    m_results->verticalHeader()->setDefaultSectionSize(m_results->fontMetrics().height() + 4);
    m_results->horizontalHeader()->setStretchLastSection(true);
    // Starting widths for the fixed columns; the last column stretches to fill the rest of the
    // view.
    m_results->setColumnWidth(SearchModel::TimeColumn, 140);
    m_results->setColumnWidth(SearchModel::FileColumn, 230);
    m_results->setColumnWidth(SearchModel::LineColumn, 60);
    m_progress = new QProgressBar(this);
    // A range of 0 to 1 at value 0 shows an empty bar; a range of 0 to 0 would turn it into a busy
    // indicator.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_status = new QLabel(this);

    m_searchButton = new QPushButton(QStringLiteral("&Search"), this);
    // Being the default button, it is what Enter in any field presses.
    m_searchButton->setDefault(true);
    m_stopButton = new QPushButton(QStringLiteral("S&top"), this);
    m_copyButton = new QPushButton(QStringLiteral("&Copy"), this);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(m_searchButton, QDialogButtonBox::ActionRole);
    buttons->addButton(m_stopButton, QDialogButtonBox::ActionRole);
    buttons->addButton(m_copyButton, QDialogButtonBox::ActionRole);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_results, 1);
    auto *statusRow = new QHBoxLayout;
    statusRow->addWidget(m_status, 1);
    statusRow->addWidget(m_progress);
    layout->addLayout(statusRow);
    layout->addWidget(buttons);
    resize(900, 560);

    connect(m_searchButton, &QPushButton::clicked, this, &SearchCapturesDialog::onSearch);
    connect(m_stopButton, &QPushButton::clicked, this, &SearchCapturesDialog::onStop);
    connect(m_copyButton, &QPushButton::clicked, this, &SearchCapturesDialog::onCopy);
    // Close leads to reject and then done, so the running search is stopped there too.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_results, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { openRow(index.row()); });
    connect(m_model, &SearchModel::statusChanged, this, &SearchCapturesDialog::updateState);
    connect(m_model, &SearchModel::searchEnded, this, &SearchCapturesDialog::updateState);
    // Sets the buttons and status before any search has run: Stop is off and Search is on.
    updateState();
}

SearchCapturesDialog::~SearchCapturesDialog() = default;

SearchCapturesDialog *SearchCapturesDialog::openFor(const QString &captureFolder, QWidget *parent)
{
    auto *dlg = new SearchCapturesDialog(captureFolder, parent);
    // The dialog deletes itself on close, so the returned pointer is good only until then.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->show();
    return dlg;
}

void SearchCapturesDialog::onSearch()
{
    ArchiveQuery q;
    q.text = m_text->text();
    q.regex = m_regex->isChecked();
    q.caseSensitive = m_case->isChecked();
    // The upper bound is parsed with endOfDay set and the lower one without it. An unparsable date
    // stops here, before the model is touched, and the status line names the text.
    for (auto [edit, bound, endOfDay] : {std::tuple{m_since, &q.since, false}, std::tuple{m_until, &q.until, true}}) {
        if (edit->text().trimmed().isEmpty())
            continue;
        *bound = ArchiveSearch::parseDate(edit->text(), endOfDay);
        if (!bound->isValid()) {
            m_status->setText(QStringLiteral("Not a date: ") + edit->text());
            return;
        }
    }
    q.host = m_host->text().trimmed();
    q.run = m_run->text().trimmed().toLatin1();
    q.folders = ArchiveSearch::archiveFolders(m_captureFolder);
    // updateState runs before the error is shown because it overwrites the status text with the
    // model's statusText.
    if (!m_model->start(q)) {
        updateState();
        m_status->setText(m_model->errorString());
        return;
    }
    updateState();
}

void SearchCapturesDialog::onStop() { m_model->stop(); }

void SearchCapturesDialog::onCopy()
{
    // One index per selected row; with nothing selected the clipboard is left as it was.
    QList<int> rows;
    for (const QModelIndex &i : m_results->selectionModel()->selectedRows())
        rows.append(i.row());
    if (!rows.isEmpty())
        QApplication::clipboard()->setText(m_model->copyText(rows));
}

void SearchCapturesDialog::openRow(int row)
{
    // Rows outside the model's current rows are ignored.
    if (row < 0 || row >= m_model->rowCount())
        return;
    const ArchiveHit &h = m_model->hit(row);
    // Sends the current Find text along with the hit's file and line.
    emit openRequested(h.file, h.line, m_text->text());
}

void SearchCapturesDialog::updateState()
{
    const bool running = m_model->isRunning();
    m_stopButton->setEnabled(running);
    m_searchButton->setEnabled(!running);
    const int total = m_model->search().filesTotal();
    // At least 1 keeps the bar out of busy mode when no files are counted yet.
    m_progress->setRange(0, std::max(total, 1));
    // Shows files done while running, or after a search that counted files; otherwise 0.
    m_progress->setValue(running || total > 0 ? m_model->search().filesDone() : 0);
    m_status->setText(m_model->statusText());
    // The tooltip is set only when some files failed, one file name a line.
    if (!m_model->failedFiles().isEmpty())
        m_status->setToolTip(m_model->failedFiles().join(QLatin1Char('\n')));
}

void SearchCapturesDialog::done(int r)
{
    // Stopping first keeps the search from running on after the dialog has gone.
    m_model->stop();
    QDialog::done(r);
}
