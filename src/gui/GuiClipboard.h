#pragma once
// The desktop clipboard behind the core's clipboard seam: plain text, Latin-1.
#include "platform/Clipboard.h"

class GuiClipboard : public tolvek::Clipboard {
public:
    bool text(QByteArray &out) override;
    bool setText(const QByteArray &text) override;
    // The X11 primary selection; false where the platform has none.
    bool selectionText(QByteArray &out) override;
    bool setSelectionText(const QByteArray &text) override;
    // Installs the desktop clipboard unless another one (a test's) is installed.
    static void ensureInstalled();
};
