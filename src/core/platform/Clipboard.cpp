/*
 * Keeps one process-wide clipboard pointer. instance returns the installed clipboard, or else a
 * RecordingClipboard that lives for the whole process, so it never returns null.
 */
#include "Clipboard.h"

namespace tolvek {

namespace {
RecordingClipboard g_private;
Clipboard *g_clipboard = nullptr;
} // namespace

// Unlike instance, this gives nullptr when nothing is installed; isInstalled relies on that.
Clipboard *Clipboard::installed() { return g_clipboard; }
Clipboard *Clipboard::instance() { return g_clipboard ? g_clipboard : &g_private; }
void Clipboard::install(Clipboard *clipboard) { g_clipboard = clipboard; }

bool RecordingClipboard::text(QByteArray &out)
{
    if (!hasText)
        return false;
    out = content;
    return true;
}

bool RecordingClipboard::setText(const QByteArray &text)
{
    // With failWrites set, nothing is stored and the counter stays unchanged; the selection setter
    // behaves the same.
    if (failWrites)
        return false;
    content = text;
    hasText = true;
    writes += 1;
    return true;
}

bool RecordingClipboard::selectionText(QByteArray &out)
{
    if (!hasSelection)
        return false;
    out = selection;
    return true;
}

bool RecordingClipboard::setSelectionText(const QByteArray &text)
{
    if (failWrites)
        return false;
    selection = text;
    hasSelection = true;
    selectionWrites += 1;
    return true;
}

} // namespace tolvek
