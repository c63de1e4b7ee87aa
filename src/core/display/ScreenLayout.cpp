#include "ScreenLayout.h"

#include <algorithm>

namespace tolvek {

const QByteArray &ScreenLayout::divider()
{
    static const QByteArray d(200, '*');
    return d;
}

void ScreenLayout::compute()
{
    const int h = std::max(1, lineHeight);
    const qint64 b = scrollPos + clientHeight;
    // The first slot whose row starts inside the logical client area; slots above it stay blank.
    first = int(std::max<qint64>(0, lastLine - b / h + 2));
    if (totalHeight == b || !userScrolled)
        scrollBack = 0;
    else
        scrollBack = int(std::clamp<qint64>((totalHeight - b) / h, 0, lastLine));
}

ScreenLayout::Slot ScreenLayout::slot(int i) const
{
    Slot s;
    s.slot = i;
    s.y = slotY(i);
    const int d = lastLine - divPos;
    if (i < d) {
        s.line = std::min(lastLine, std::max(0, i - scrollBack));
    } else if (i == d && scrollBack != 0) {
        s.divider = true;
    } else {
        s.line = i;
    }
    return s;
}

int ScreenLayout::firstVisible() const
{
    const int h = std::max(1, lineHeight);
    // Row i ends at clientHeight - (L - i + 1) * h; it shows when that is below 0.
    const int rows = clientHeight / h + 1;
    return std::max(first, lastLine + 1 - rows);
}

int ScreenLayout::inputScroll(int cursor, int columns, int shown)
{
    columns = std::max(1, columns);
    shown = std::clamp(shown, 0, std::max(0, cursor));
    // The caret needs its own cell right of the text.
    if (cursor >= shown + columns)
        shown = cursor - columns + 1;
    return shown;
}

QRect ScreenLayout::newOutputMarker(int charWidth, int clientWidth) const
{
    const int h = std::max(1, lineHeight);
    const int width = (int(newOutputText().size()) + 2) * std::max(1, charWidth);
    return QRect(std::max(0, clientWidth - width - 2), inputRowY() - h - 2, width, h);
}

int ScreenLayout::lineAtPoint(int y) const
{
    const int h = std::max(1, lineHeight);
    const int d = clientHeight - y;
    // Both row edges are outside the row: a point on a boundary hits nothing.
    if (d <= 0 || d % h == 0)
        return -1;
    const int i = lastLine + 1 - d / h;
    if (i < first || i > lastLine)
        return -1;
    const Slot s = slot(i);
    return s.divider ? -1 : s.line;
}

} // namespace tolvek
