#pragma once
// A session window: the MDI sub-window that owns one session and its widget,
// numbered 1, 2, 3, ... in the order created (numbers are never reused in a run).
#include <QMdiSubWindow>
#include <QTimer>
#include <memory>

namespace tolvek {
class Session;
class Application;
class FrameNumbers;
} // namespace tolvek
class SessionWidget;

class SessionFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    static constexpr int kTileTimerId = 4;
    static constexpr int kTileDelayMs = 1000;

    SessionFrame(tolvek::Application &app, tolvek::FrameNumbers &numbers, QWidget *parent = nullptr);
    ~SessionFrame() override;

    tolvek::Session *view() const { return m_view.get(); }
    SessionWidget *widget() const { return m_widget; }
    int number() const { return m_frameNumber; }

    // First activation or deactivation: arms the automatic tiling when it is on.
    void OnMDIActivate();

    // Closes without the question: the session, the automation or another program
    // closes it, not the operator.
    void closeWithoutAsking();
    // The operator's closes of a connected session ask first, unless "Don't ask again"
    // was ticked (read from the stored options, which every window shares).
    static bool askBeforeClosing();
    // "Don't ask again": stored, and every open session reloads its options.
    static void stopAskingBeforeClosing(tolvek::Application &app);
    static constexpr const char *kDontAskAgain = "Don't ask again";

    int m_frameNumber;
    bool m_tileDone = false;
    bool m_tilePending = false;

Q_SIGNALS:
    // Timer 4 fired: the main window tiles all session windows.
    void tileRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    tolvek::Application &m_app;
    tolvek::FrameNumbers &m_numbers;
    std::unique_ptr<tolvek::Session> m_view;
    SessionWidget *m_widget;
    QTimer m_tileTimer;
    bool m_closeAsked = false; // the next close goes ahead without a question
    bool m_asking = false;     // the close question is open
};
