#pragma once
// One session: its connection, scrollback, options and automation, without a
// screen. The window (if any) attaches as the ViewFrontend and paints m_doc.
#include "app/COptions.h"
#include "display/CTolvekDoc.h"
#include "display/OutputPipeline.h"
#include "platform/SessionTimers.h"
#include "session/Connection.h"

#include <QObject>
#include <functional>

namespace tolvek {

class CTolvekApp;
class ViewFrontend;

class CTolvekView : public QObject {
    Q_OBJECT
public:
    enum TimerId { StepTimer = 1, BatchTimer = 2, ReadTimer = 3 };

    explicit CTolvekView(CTolvekApp &app, QObject *parent = nullptr);
    ~CTolvekView() override;

    void setFrontend(ViewFrontend *f) { m_frontend = f; }
    ViewFrontend *frontend() const { return m_frontend; }
    CTolvekApp &app() const { return m_app; }

    // The initial update: 30 blank lines, then the automation start when the
    // application holds a start argument.
    void OnInitialUpdate();
    void OnTimer(int id);

    // Pipeline and connection entry points other parts call.
    void ShowText(const QByteArray &text) { m_output.ShowText(text); }
    int SendToHost(const QByteArray &data) { return m_conn.SendToHost(data); }
    // Typed characters from the keyboard: sent one byte each, echoed when LocalEcho is on.
    void TypeText(const QByteArray &text);

    // Hooks that later parts of the session fill.
    std::function<void()> onInterpretLine;
    std::function<void()> onAutoWriteCapture;
    std::function<void()> onStep;          // timer 1/2 step of m_iState
    std::function<void()> onStartAutomation; // initial update with a start argument

    // Members shared across the session's parts.
    CTolvekApp &m_app;
    COptions m_options;
    CTolvekDoc m_doc;
    SessionTimers m_timers;
    OutputPipeline m_output;
    Connection m_conn;

    bool m_bQuit = false;
    bool m_bModalBusy = false;
    bool m_bNoPaint = false;
    int m_iScrollBack = 0;
    int m_iState = 0;
    bool m_bTimer1 = false, m_bTimer2 = false;
    bool m_bInitialised = false;
    QByteArray m_strCaptureFile;

Q_SIGNALS:
    void titleChanged(const QByteArray &title);

private:
    ViewFrontend *m_frontend = nullptr;
};

} // namespace tolvek
