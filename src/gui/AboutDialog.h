#pragma once
#include <QByteArray>
#include <QDialog>

class QLabel;
class QPushButton;

namespace tolvek {

// "About tolvek": the program icon, the version and a way to the release notes.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 100, IDC_VERSION = 1085, IDC_RELEASE_NOTES = 1086 };

    explicit AboutDialog(QWidget *parent = nullptr);

    QByteArray m_versionText; // shown in the version control
    QLabel *versionLabel() const { return m_version; }
    QPushButton *releaseNotesButton() const { return m_notes; }

private:
    QLabel *m_version;
    QPushButton *m_notes;
};

} // namespace tolvek
