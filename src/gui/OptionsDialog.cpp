/*
 * Builds the options dialog from the Options catalogue in two passes: one control per entry, keyed
 * by its control id, then a three-column grid with text and number fields on the left, switches in
 * the middle, and colour buttons plus the Alerts box on the right. Tab order follows that layout.
 * Colour buttons write the bound Options record at once through a colour dialog. Every other field
 * is read back only in accept, which fills a copy, validates each number and text, and stores the
 * copy only when nothing is refused.
 */
#include "OptionsDialog.h"

#include "platform/UserPort.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

using namespace tolvek;

namespace {
// Colours are packed with red in the low byte, green in the next and blue in the third:
// toColorRef(QColor(0, 128, 255)) gives 0xFF8000, and fromColorRef(0x0000FF) gives pure red.
QColor fromColorRef(unsigned c) { return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff); }
unsigned toColorRef(const QColor &c)
{
    return unsigned(c.red()) | (unsigned(c.green()) << 8) | (unsigned(c.blue()) << 16);
}
// A swatch icon: style sheets are ignored by some styles, an icon shows everywhere.
void paintButton(QPushButton *b, unsigned c)
{
    QPixmap swatch(24, 14);
    swatch.fill(fromColorRef(c));
    b->setIcon(QIcon(swatch));
    b->setIconSize(swatch.size());
}
constexpr int kCaptureDirId = 1011; // File Location
// The alerts' rows: the notification switches, then the log collector's fields.
constexpr int kNotificationsId = 1092;
// The master switch 1092 is followed by the notification switches 1093 to 1096; ids 1097 to 1100
// are the log collector's fields.
constexpr int kFirstNotifyId = 1093, kLastNotifyId = 1096;
constexpr int kFirstAlertId = 1092, kLastAlertId = 1100;
// Lays the widgets side by side with no margins and a trailing stretch, so a group keeps its
// natural width instead of filling the column.
QWidget *row(QWidget *parent, std::initializer_list<QWidget *> widgets)
{
    auto *w = new QWidget(parent);
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    for (QWidget *c : widgets)
        h->addWidget(c);
    h->addStretch();
    return w;
}
} // namespace

OptionsDialog::OptionsDialog(Options &options, QWidget *parent) : QDialog(parent), m_options(options)
{
    setWindowTitle(QStringLiteral("Options"));
    // The controls first, then the rows: some rows join controls of several options.
    for (const Options::Entry &e : Options::catalogue()) {
        const QString label = QString::fromLatin1(e.label);
        switch (e.kind) {
        case Options::Kind::Bool: {
            auto *cb = new QCheckBox(label, this);
            // Each control starts from the record's current value, reached through field<T>() for
            // the entry's kind.
            cb->setChecked(*options.field<bool>(e));
            // Option 1079 takes effect only after a restart, so every click warns; the check state
            // itself is still saved only by accept.
            if (e.controlId == 1079)
                connect(cb, &QCheckBox::clicked, this, [] {
                    UserPort::instance()->messageBox(
                            QStringLiteral("You need to close and re-open tolvek for this option to take effect"));
                });
            m_controls.insert(e.controlId, cb);
            break;
        }
        case Options::Kind::Int:
        case Options::Kind::String: {
            auto *le = new QLineEdit(this);
            le->setText(e.kind == Options::Kind::Int ? QString::number(*options.field<int>(e))
                                                     : QString::fromLatin1(*options.field<QByteArray>(e)));
            // File Location shows the folder captures actually go to rather than the stored text;
            // that shown text is kept so accept can tell whether it was edited.
            if (e.controlId == kCaptureDirId) {
                m_captureDirShown = options.captureDirPath();
                le->setText(m_captureDirShown);
            }
            // The column and row fields of Auto Resize Font are narrowed to about six digits so
            // both fit on one row with their labels.
            if (e.controlId == 1071 || e.controlId == 1072)
                le->setMaximumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 6 + 12);
            m_controls.insert(e.controlId, le);
            break;
        }
        case Options::Kind::Colour: {
            auto *b = new QPushButton(label, this);
            paintButton(b, *options.field<unsigned>(e));
            connect(b, &QPushButton::clicked, this, [this, &e, b] { chooseColour(e, b); });
            m_controls.insert(e.controlId, b);
            break;
        }
        }
    }

    auto *left = new QFormLayout;
    auto *middle = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    QList<QWidget *> leftOrder, middleOrder, rightOrder;
    auto control = [this](int id) { return m_controls.value(id); };
    // Ids 1071, 1072, 1026 and 1027 are skipped on their own turn because the entry heading their
    // group already placed them; without this they would appear twice.
    for (const Options::Entry &e : Options::catalogue()) {
        QWidget *w = control(e.controlId);
        switch (e.controlId) {
        case 1050: // "Remove After " [days] "days (0=Never Remove)"
            left->addRow(QString::fromLatin1(e.label),
                         row(this, {w, new QLabel(QStringLiteral("days (0=Never Remove)"), this)}));
            leftOrder << w;
            continue;
        case 1057: // "Auto Resize Font" [columns] "by" [rows], one group
            left->addRow(row(this, {w, control(1071), new QLabel(QStringLiteral("by"), this), control(1072)}));
            leftOrder << w << control(1071) << control(1072);
            continue;
        case 1073: // each host prompt text with the answer beside it
        case 1074: {
            // 1073 pairs with 1026 and 1074 with 1027, so each prompt field has its answer field
            // beside it and next in Tab order.
            QWidget *answer = control(e.controlId == 1073 ? 1026 : 1027);
            left->addRow(QString::fromLatin1(e.label), row(this, {w, answer}));
            leftOrder << w << answer;
            continue;
        }
        case 1071:
        case 1072:
        case 1026:
        case 1027: continue; // laid out with their group
        default: break;
        }
        // Alert ids fall out of the generic placement here and are laid out in the Alerts box
        // below.
        if (e.controlId >= kFirstAlertId && e.controlId <= kLastAlertId)
            continue; // in the Alerts box
        switch (e.kind) {
        case Options::Kind::Bool:
            middle->addWidget(w);
            middleOrder << w;
            break;
        case Options::Kind::Int:
        case Options::Kind::String:
            left->addRow(QString::fromLatin1(e.label), w);
            leftOrder << w;
            break;
        case Options::Kind::Colour:
            right->addWidget(w);
            rightOrder << w;
            break;
        }
    }
    // Alerts: which events give a desktop notice, and the site's log collector.
    auto *alerts = new QGroupBox(QStringLiteral("Alerts"), this);
    auto *alertsLayout = new QVBoxLayout(alerts);
    QList<QWidget *> alertsOrder;
    // The master switch and the four notification switches go first in the box, in id order.
    for (int id = kNotificationsId; id <= kLastNotifyId; ++id) {
        alertsLayout->addWidget(control(id));
        alertsOrder << control(id);
    }
    auto *collector = new QFormLayout;
    for (const Options::Entry &e : Options::catalogue()) {
        // Only ids 1097 to 1100 reach the collector form; a check box there spans the whole row,
        // while other fields get their label beside them.
        if (e.controlId <= kLastNotifyId || e.controlId > kLastAlertId)
            continue;
        if (e.kind == Options::Kind::Bool)
            collector->addRow(control(e.controlId));
        else
            collector->addRow(QString::fromLatin1(e.label), control(e.controlId));
        alertsOrder << control(e.controlId);
    }
    alertsLayout->addLayout(collector);
    auto *notifications = static_cast<QCheckBox *>(control(kNotificationsId));
    // The four notification switches are enabled only while the master switch is checked; the
    // direct call sets the starting state from the stored value.
    auto followNotifications = [this, notifications] {
        for (int id = kFirstNotifyId; id <= kLastNotifyId; ++id)
            m_controls.value(id)->setEnabled(notifications->isChecked());
    };
    connect(notifications, &QCheckBox::toggled, this, followNotifications);
    followNotifications();
    right->addWidget(alerts);
    // The Alerts controls follow the colour buttons in Tab order, matching their place at the
    // bottom of the right column.
    rightOrder << alertsOrder;
    middle->addStretch();
    right->addStretch();
    auto *grid = new QGridLayout;
    grid->addLayout(left, 0, 0);
    grid->addLayout(middle, 0, 1);
    grid->addLayout(right, 0, 2);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 1, 0, 1, 3);
    setLayout(grid);

    // Tab follows the screen: down the fields, down the switches, down the colours, then the buttons.
    m_tabOrder = leftOrder + middleOrder + rightOrder;
    m_tabOrder << buttons->button(QDialogButtonBox::Ok) << buttons->button(QDialogButtonBox::Cancel);
    // Chaining each neighbour pair gives one continuous Tab path ending at OK and then Cancel.
    for (int i = 1; i < m_tabOrder.size(); ++i)
        setTabOrder(m_tabOrder[i - 1], m_tabOrder[i]);
}

void OptionsDialog::chooseColour(const Options::Entry &e, QPushButton *button)
{
    // The colour dialog opens without blocking and deletes itself when closed; it starts at the
    // record's current colour.
    auto *dlg = new QColorDialog(fromColorRef(*m_options.field<unsigned>(e)), this);
    dlg->setWindowTitle(QString::fromLatin1(e.label));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    // The member changes at once; it is saved with the dialog's OK.
    connect(dlg, &QColorDialog::colorSelected, this, [this, &e, button](const QColor &c) {
        // An invalid colour leaves both the member and the swatch as they were.
        if (!c.isValid())
            return;
        *m_options.field<unsigned>(e) = toColorRef(c);
        paintButton(button, *m_options.field<unsigned>(e));
    });
    dlg->open();
}

void OptionsDialog::accept()
{
    // Validate everything first, so a refused value changes nothing.
    Options staged = m_options;
    for (const Options::Entry &e : Options::catalogue()) {
        QWidget *w = m_controls.value(e.controlId);
        // Switches need no check and are copied straight into the staged record.
        if (e.kind == Options::Kind::Bool) {
            *staged.field<bool>(e) = static_cast<QCheckBox *>(w)->isChecked();
        } else if (e.kind == Options::Kind::Int) {
            auto *le = static_cast<QLineEdit *>(w);
            int v = 0;
            // validateNumber returns an error text, empty when the value is accepted, and writes
            // the number to v only in that case.
            m_lastError = Options::validateNumber(e, le->text(), &v);
            if (!m_lastError.isEmpty()) {
                UserPort::instance()->messageBox(m_lastError, MbOk, IconWarning);
                le->setFocus();
                le->selectAll();
                // Returning leaves the dialog open and m_options untouched, so the operator can
                // correct the selected field.
                return;
            }
            *staged.field<int>(e) = v;
        } else if (e.kind == Options::Kind::String) {
            auto *le = static_cast<QLineEdit *>(w);
            const QString text = le->text();
            // Left as shown, File Location keeps the stored value (which may be relative to the data folder).
            if (e.controlId == kCaptureDirId && text == m_captureDirShown)
                continue;
            m_lastError = Options::validateText(e, text);
            if (!m_lastError.isEmpty()) {
                UserPort::instance()->messageBox(m_lastError, MbOk, IconWarning);
                le->setFocus();
                le->selectAll();
                return;
            }
            // Alert fields lose surrounding whitespace before they are stored; other text is kept
            // as typed, and both are converted to Latin-1.
            const bool alertField = e.controlId >= kFirstAlertId && e.controlId <= kLastAlertId;
            *staged.field<QByteArray>(e) = alertField ? text.trimmed().toLatin1() : text.toLatin1();
        }
    }
    // The record is replaced in one step only after every field has passed.
    m_options = staged;
    QDialog::accept();
}
