#pragma once
// The keys a terminal user expects the window itself to handle: copy and paste,
// scrolling the view back and forth and back to live output, and the font zoom.
// They never reach the host. A zoom key bound to a macro runs the macro instead.
#include "input/Macros.h"

#include <QtCore/qnamespace.h>

namespace tolvek {

class TerminalKeys {
public:
    enum class Action { None, Copy, Paste, PageBack, PageForward, Live, ZoomIn, ZoomOut, ZoomReset };

    // What a key press does in the window; None leaves it to the session's keyboard.
    static Action actionFor(int key, Qt::KeyboardModifiers mods, const MacroTable &macros = MacroTable());
};

} // namespace tolvek
