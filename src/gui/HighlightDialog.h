#pragma once
// The Filter/Highlight dialog: the filter switch and the three lists, one item a
// line. OK refuses a list longer than the dialog takes.
#include "display/LineFilters.h"

#include <QDialog>

class QCheckBox;
class QPlainTextEdit;

class HighlightDialog : public QDialog {
    Q_OBJECT
public:
    HighlightDialog(tolvek::LineFilters::Form &form, QWidget *parent = nullptr);
    QCheckBox *filterBox() const { return m_filterOn; }
    QPlainTextEdit *filterEdit() const { return m_filter; }
    QPlainTextEdit *warningEdit() const { return m_warning; }
    QPlainTextEdit *goodEdit() const { return m_good; }

public Q_SLOTS:
    void accept() override;

private:
    tolvek::LineFilters::Form &m_form;
    QCheckBox *m_filterOn;
    QPlainTextEdit *m_filter;
    QPlainTextEdit *m_warning;
    QPlainTextEdit *m_good;
};
