#pragma once
#include <QMainWindow>

class QMdiArea;
namespace tolvek { class BusWindow; }

// The MDI main window: one sub-window per session.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;
    QMdiArea *mdiArea() const { return m_mdi; }
    tolvek::BusWindow *busWindow() const { return m_bus; }

public Q_SLOTS:
    void showOptions();
    void updateCaption();

private:
    void buildMenus();
    QMdiArea *m_mdi;
    tolvek::BusWindow *m_bus;
};
