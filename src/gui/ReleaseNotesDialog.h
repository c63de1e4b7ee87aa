#pragma once
#include <QByteArray>
#include <QDialog>

class QPlainTextEdit;

namespace tolvek {

// "Detailed Release Notes": the notes text, read-only.
class ReleaseNotesDialog : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 32810, IDC_NOTES = 1000 };

    explicit ReleaseNotesDialog(const QByteArray &notes, QWidget *parent = nullptr);

    QByteArray m_notes; // lines each ended by "\r\n"
    QPlainTextEdit *textControl() const { return m_text; }

    // Makes ShowReleaseNotes() open this dialog modally over the active window.
    static void install();

private:
    QPlainTextEdit *m_text;
};

} // namespace tolvek
