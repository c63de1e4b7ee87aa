#pragma once
#include <QMainWindow>

class QMdiArea;
class CChildFrame;
namespace tolvek { class BusWindow; class CTolvekApp; }

// The MDI main window: one sub-window per session.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(tolvek::CTolvekApp &app, QWidget *parent = nullptr);
    ~MainWindow() override;
    QMdiArea *mdiArea() const { return m_mdi; }
    tolvek::BusWindow *busWindow() const { return m_bus; }

    // The framework's New command: a further session window.
    CChildFrame *newSession();
    CChildFrame *activeSession() const;
    QList<CChildFrame *> sessions() const;

public Q_SLOTS:
    void showOptions();
    void connectCommand();
    void updateCaption();

private:
    void buildMenus();
    tolvek::CTolvekApp &m_app;
    QMdiArea *m_mdi;
    int m_nextNumber = 1;
    tolvek::BusWindow *m_bus;
};
