#pragma once
#include <QByteArray>
#include <QDialog>

class QPlainTextEdit;

namespace tolvek {

// "Detailed Release Notes": the notes text, read-only.
class CReleaseNotes : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 32810, IDC_NOTES = 1000 };

    explicit CReleaseNotes(const QByteArray &notes, QWidget *parent = nullptr);

    QByteArray m_strNotes;     // lines each ended by "\r\n"
    QPlainTextEdit *textControl() const { return m_text; }

    // Makes ShowReleaseNotes() open this dialog modally over the active window.
    static void install();

private:
    QPlainTextEdit *m_text;
};

} // namespace tolvek
