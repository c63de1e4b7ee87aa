#pragma once
// The stored font description (LOGFONT) as a real screen font and back.
#include "display/LogFont.h"

#include <QFont>

class QFontDialog;
class QWidget;

namespace ScreenFont {

// The font a LOGFONT asks for. A face this machine lacks ("Courier New" usually)
// becomes the system's fixed-pitch font. lfHeight 0 makes no font: ok is false.
QFont fromLogFont(const tolvek::LogFont &lf, bool *ok = nullptr);
// What the font dialog chose, written back into `base` (members the dialog does not set stay).
tolvek::LogFont toLogFont(const QFont &font, const tolvek::LogFont &base);
// The platform's fixed font, used when the "Fixed Font" option is on.
QFont systemFixedFont();

// The family's style that matches the font's weight and slant ("Book", "Oblique"...);
// empty when the family has none. Fonts name their styles freely, so "Normal" from
// the weight alone may name no style at all.
QString matchingStyle(const QString &family, int weight, bool italic);
// The font chooser: opens on `font` in its own style, and a newly picked family starts
// in its upright regular style. Not yet shown (tests drive it).
QFontDialog *makeFontChooser(const QFont &font, QWidget *parent);

// Line pitch and average character width, as the layout uses them.
int lineHeight(const QFont &font);
int charWidth(const QFont &font);

} // namespace ScreenFont
