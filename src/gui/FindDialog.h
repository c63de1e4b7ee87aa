#pragma once
// The Find dialog of a session: search text (with the texts used before), Start Col
// and End Col. Find and Find Next search back from the last hit and leave the dialog
// open; Find All lists the matching lines and closes it.
#include <QDialog>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
namespace tolvek {
class FindModel;
}

class FindDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int FindAllResult = 1076;

    // `owner` is the session: the dialog closes when it goes.
    FindDialog(tolvek::FindModel &model, QObject *owner, QWidget *parent = nullptr);

    QComboBox *textBox() const { return m_text; }
    QLineEdit *startColEdit() const { return m_startCol; }
    QLineEdit *endColEdit() const { return m_endCol; }
    QPushButton *findButton() const { return m_find; }
    QPushButton *findNextButton() const { return m_findNext; }
    QPushButton *findAllButton() const { return m_findAll; }

    // Find All: the All Messages dialog for the text.
    std::function<void(const QByteArray &text)> findAll;

public Q_SLOTS:
    void onFind();
    void onFindAll();

private:
    // The controls into the model; false (with the message) when a column is no number.
    bool takeValues();
    void showHistory();

    tolvek::FindModel &m_model;
    QComboBox *m_text;
    QLineEdit *m_startCol;
    QLineEdit *m_endCol;
    QPushButton *m_find;
    QPushButton *m_findNext;
    QPushButton *m_findAll;
};
