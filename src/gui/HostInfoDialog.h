#pragma once
#include "session/NetDiagnostics.h"

#include <QDialog>

class QLabel;
class QListWidget;

// What the resolver knows of a host: official name, aliases and addresses.
class HostInfoDialog : public QDialog {
    Q_OBJECT
public:
    explicit HostInfoDialog(const tolvek::HostEntry &entry, QWidget *parent = nullptr);
    QLabel *officialName() const { return m_name; }
    QListWidget *aliases() const { return m_aliases; }
    QListWidget *addresses() const { return m_addresses; }

private:
    QLabel *m_name;
    QListWidget *m_aliases;
    QListWidget *m_addresses;
};
