#pragma once
#include "platform/Options.h"

#include <QDialog>
#include <QHash>
#include <QList>

class QCheckBox;
class QLineEdit;
class QPushButton;

// Shows a Options record; OK validates the numeric fields with the catalogue's ranges.
class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit OptionsDialog(tolvek::Options &options, QWidget *parent = nullptr);
    void accept() override;
    // The control for a catalogue id (tests).
    QWidget *control(int id) const { return m_controls.value(id); }
    QString lastError() const { return m_lastError; }
    // The controls in the order Tab visits them (tests).
    const QList<QWidget *> &tabOrder() const { return m_tabOrder; }

private:
    void chooseColour(const tolvek::Options::Entry &e, QPushButton *button);
    tolvek::Options &m_options;
    QHash<int, QWidget *> m_controls;
    QString m_lastError;
    QList<QWidget *> m_tabOrder;
    // File Location as shown: the folder captures really go to, not the stored text.
    QString m_captureDirShown;
};
