/*
 * Connects the core Clipboard interface to QGuiApplication's clipboard, converting between QString
 * and Latin-1 byte arrays. Each call returns false when no clipboard exists, and the selection
 * calls also return false where the platform has no selection.
 */
#include "GuiClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {
bool readText(QClipboard::Mode mode, QByteArray &out)
{
    QClipboard *cb = QGuiApplication::clipboard();
    const QMimeData *data = cb ? cb->mimeData(mode) : nullptr;
    if (!data || !data->hasText())
        return false;
    // Characters outside Latin-1 cannot go to the host as they are.
    const QString t = data->text();
    // Each UTF-16 unit maps to one byte: codes below 256 pass through and others become '?', so
    // "é€" gives 0xE9 then '?'.
    out.resize(t.size());
    for (qsizetype i = 0; i < t.size(); ++i)
        out[i] = t[i].unicode() < 256 ? char(t[i].unicode()) : '?';
    return true;
}
} // namespace

bool GuiClipboard::text(QByteArray &out) { return readText(QClipboard::Clipboard, out); }

bool GuiClipboard::setText(const QByteArray &text)
{
    QClipboard *cb = QGuiApplication::clipboard();
    if (!cb)
        return false;
    // Bytes are read as Latin-1, so each byte becomes one character.
    cb->setText(QString::fromLatin1(text));
    return true;
}

bool GuiClipboard::selectionText(QByteArray &out)
{
    QClipboard *cb = QGuiApplication::clipboard();
    if (!cb || !cb->supportsSelection())
        return false;
    return readText(QClipboard::Selection, out);
}

bool GuiClipboard::setSelectionText(const QByteArray &text)
{
    QClipboard *cb = QGuiApplication::clipboard();
    if (!cb || !cb->supportsSelection())
        return false;
    cb->setText(QString::fromLatin1(text), QClipboard::Selection);
    return true;
}

void GuiClipboard::ensureInstalled()
{
    // A function-local static gives one instance that lives to program end; it is installed only
    // if no other Clipboard is.
    static GuiClipboard clipboard;
    if (!tolvek::Clipboard::isInstalled())
        tolvek::Clipboard::install(&clipboard);
}
