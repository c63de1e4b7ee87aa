#include "TerminalKeys.h"

#include "input/Keyboard.h"

namespace tolvek {

namespace {
using Action = TerminalKeys::Action;

Action zoomAction(int key, Qt::KeyboardModifiers mods)
{
    // Ctrl and plus is Ctrl+Shift+= on most layouts: Shift does not matter here.
    if ((mods & ~(Qt::ShiftModifier | Qt::KeypadModifier)) != Qt::ControlModifier)
        return Action::None;
    switch (key) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: return Action::ZoomIn;
    case Qt::Key_Minus: return Action::ZoomOut;
    case Qt::Key_0: return Action::ZoomReset;
    default: return Action::None;
    }
}
} // namespace

TerminalKeys::Action TerminalKeys::actionFor(int key, Qt::KeyboardModifiers mods, const MacroTable &macros)
{
    // Insert, End and the page keys come with the keypad flag when typed there.
    const Qt::KeyboardModifiers m = mods & ~Qt::KeypadModifier;
    const bool ctrl = m == Qt::ControlModifier;
    const bool shift = m == Qt::ShiftModifier;
    const bool ctrlShift = m == (Qt::ControlModifier | Qt::ShiftModifier);
    switch (key) {
    case Qt::Key_C:
        if (ctrlShift)
            return Action::Copy;
        break;
    case Qt::Key_V:
        if (ctrlShift)
            return Action::Paste;
        break;
    case Qt::Key_Insert:
        if (ctrl)
            return Action::Copy;
        if (shift)
            return Action::Paste;
        break;
    case Qt::Key_PageUp:
        if (shift)
            return Action::PageBack;
        break;
    case Qt::Key_PageDown:
        if (shift)
            return Action::PageForward;
        break;
    case Qt::Key_End:
        if (ctrl)
            return Action::Live;
        break;
    default: break;
    }
    const Action zoom = zoomAction(key, mods);
    // An operator's own binding of the key wins over the zoom.
    if (zoom != Action::None && macros.contains(Keyboard::ctrlKeyName(key, mods)))
        return Action::None;
    return zoom;
}

} // namespace tolvek
