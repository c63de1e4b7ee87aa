#include "GuiClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

bool GuiClipboard::text(QByteArray &out)
{
    QClipboard *cb = QGuiApplication::clipboard();
    const QMimeData *data = cb ? cb->mimeData() : nullptr;
    if (!data || !data->hasText())
        return false;
    // Characters outside Latin-1 cannot go to the host as they are.
    const QString t = data->text();
    out.resize(t.size());
    for (qsizetype i = 0; i < t.size(); ++i)
        out[i] = t[i].unicode() < 256 ? char(t[i].unicode()) : '?';
    return true;
}

bool GuiClipboard::setText(const QByteArray &text)
{
    QClipboard *cb = QGuiApplication::clipboard();
    if (!cb)
        return false;
    cb->setText(QString::fromLatin1(text));
    return true;
}

void GuiClipboard::ensureInstalled()
{
    static GuiClipboard clipboard;
    if (!tolvek::Clipboard::isInstalled())
        tolvek::Clipboard::install(&clipboard);
}
