#pragma once
// What a session needs from the window that shows it. Headless sessions have none.
#include <QByteArray>

namespace tolvek {

class ViewFrontend {
public:
    virtual ~ViewFrontend() = default;
    // New output: repaint (on the toolkit's schedule); linesAdded when the line count changed.
    virtual void outputChanged(bool linesAdded) = 0;
    // The framework's Close command for this session's window.
    virtual void closeSession() = 0;
    // The options were saved (in this or another window): measure and paint again.
    virtual void optionsChanged() {}
    // The console input line changed: repaint it.
    virtual void inputLineChanged() {}
    // The connection became encrypted (detail: "TLS 1.3"), plain, or ended.
    virtual void connectionSecurityChanged(bool encrypted, const QByteArray &detail)
    {
        (void)encrypted;
        (void)detail;
    }
};

} // namespace tolvek
