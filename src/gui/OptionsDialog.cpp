#include "OptionsDialog.h"

#include "platform/UserPort.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace tolvek;

namespace {
QColor fromColorRef(unsigned c) { return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff); }
unsigned toColorRef(const QColor &c) { return unsigned(c.red()) | (unsigned(c.green()) << 8) | (unsigned(c.blue()) << 16); }
void paintButton(QPushButton *b, unsigned c)
{
    b->setStyleSheet(QStringLiteral("QPushButton { border-left: 14px solid %1; }").arg(fromColorRef(c).name()));
}
} // namespace

OptionsDialog::OptionsDialog(COptions &options, QWidget *parent) : QDialog(parent), m_options(options)
{
    setWindowTitle(QStringLiteral("Options"));
    auto *grid = new QGridLayout;
    auto *left = new QFormLayout;
    auto *middle = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    for (const COptions::Entry &e : COptions::catalogue()) {
        const QString label = QString::fromLatin1(e.label);
        switch (e.kind) {
        case COptions::Kind::Bool: {
            auto *cb = new QCheckBox(label, this);
            cb->setChecked(*options.intField(e) != 0);
            if (e.controlId == 1079)
                connect(cb, &QCheckBox::clicked, this, [] {
                    UserPort::instance()->messageBox(
                        QStringLiteral("You need to close and re-open tolvek for this option to take effect"));
                });
            middle->addWidget(cb);
            m_controls.insert(e.controlId, cb);
            break;
        }
        case COptions::Kind::Int:
        case COptions::Kind::String: {
            auto *le = new QLineEdit(this);
            le->setText(e.kind == COptions::Kind::Int ? QString::number(*options.intField(e))
                                                      : QString::fromLatin1(*options.stringField(e)));
            QString l = label;
            if (e.controlId == 1050)
                l += QStringLiteral("… days (0=Never Remove)");
            left->addRow(l, le);
            m_controls.insert(e.controlId, le);
            break;
        }
        case COptions::Kind::Colour: {
            auto *b = new QPushButton(label, this);
            paintButton(b, *options.colourField(e));
            connect(b, &QPushButton::clicked, this, [this, &e, b] { chooseColour(e, b); });
            right->addWidget(b);
            m_controls.insert(e.controlId, b);
            break;
        }
        }
    }
    right->addStretch();
    grid->addLayout(left, 0, 0);
    grid->addLayout(middle, 0, 1);
    grid->addLayout(right, 0, 2);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 1, 0, 1, 3);
    setLayout(grid);
}

void OptionsDialog::chooseColour(const COptions::Entry &e, QPushButton *button)
{
    QColor c = QColorDialog::getColor(fromColorRef(*m_options.colourField(e)), this, QString::fromLatin1(e.label));
    if (!c.isValid())
        return;
    // The member changes at once; it is saved with the dialog's OK.
    *m_options.colourField(e) = toColorRef(c);
    paintButton(button, *m_options.colourField(e));
}

void OptionsDialog::accept()
{
    // Validate everything first, so a refused value changes nothing.
    COptions staged = m_options;
    for (const COptions::Entry &e : COptions::catalogue()) {
        QWidget *w = m_controls.value(e.controlId);
        if (e.kind == COptions::Kind::Bool) {
            *staged.intField(e) = static_cast<QCheckBox *>(w)->isChecked() ? 1 : 0;
        } else if (e.kind == COptions::Kind::Int) {
            auto *le = static_cast<QLineEdit *>(w);
            int v = 0;
            m_lastError = COptions::validateNumber(e, le->text(), &v);
            if (!m_lastError.isEmpty()) {
                UserPort::instance()->messageBox(m_lastError, MbOk, IconWarning);
                le->setFocus();
                le->selectAll();
                return;
            }
            *staged.intField(e) = v;
        } else if (e.kind == COptions::Kind::String) {
            *staged.stringField(e) = static_cast<QLineEdit *>(w)->text().toLatin1();
        }
    }
    m_options = staged;
    QDialog::accept();
}
