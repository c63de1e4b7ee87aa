#pragma once
// A session window: the MDI sub-window that owns one session and its widget,
// numbered 1, 2, 3, ... in the order created (numbers are never reused in a run).
#include <QMdiSubWindow>
#include <QTimer>
#include <memory>

namespace tolvek { class CTolvekView; class CTolvekApp; class FrameNumbers; }
class SessionWidget;

class CChildFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    static constexpr int kTileTimerId = 4;
    static constexpr int kTileDelayMs = 1000;

    CChildFrame(tolvek::CTolvekApp &app, tolvek::FrameNumbers &numbers, QWidget *parent = nullptr);
    ~CChildFrame() override;

    tolvek::CTolvekView *view() const { return m_view.get(); }
    SessionWidget *widget() const { return m_widget; }
    int number() const { return m_iFrameNumber; }

    // First activation or deactivation: arms the automatic tiling when it is on.
    void OnMDIActivate();

    int m_iFrameNumber;
    bool m_bTileDone = false;
    bool m_bTileTimer = false;

Q_SIGNALS:
    // Timer 4 fired: the main window tiles all session windows.
    void tileRequested();

private:
    tolvek::CTolvekApp &m_app;
    tolvek::FrameNumbers &m_numbers;
    std::unique_ptr<tolvek::CTolvekView> m_view;
    SessionWidget *m_widget;
    QTimer m_tileTimer;
};
