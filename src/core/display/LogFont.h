#pragma once
// The screen font description as the settings keep it (section "Font" of TOLVEK.INI):
// the classic LOGFONT record. The window turns it into a real font.
#include <QByteArray>

namespace tolvek {

struct LogFont {
    int lfHeight = -11; // < 0: character height in pixels; > 0: cell height; 0: no font
    int lfWidth = 0;    // average character width (sign ignored); 0: the font's own
    int lfEscapement = 0;
    int lfOrientation = 0;
    int lfWeight = 0; // 0 default, 100..900 (400 normal, 700 bold)
    quint8 lfItalic = 0;
    quint8 lfUnderline = 0;
    quint8 lfStrikeOut = 0;
    quint8 lfCharSet = 1;
    quint8 lfOutPrecision = 0;
    quint8 lfClipPrecision = 0;
    quint8 lfQuality = 0;
    quint8 lfPitchAndFamily = 0;           // low bits: 1 fixed pitch, 2 variable; 0x30: modern (typewriter) family
    QByteArray lfFaceName = "Courier New"; // at most 31 characters

    static constexpr int kMaxFaceName = 31;
    static constexpr quint8 kFixedPitch = 1;
    static constexpr quint8 kFamilyModern = 0x30;
    // The smallest character height auto resize may choose (lfHeight never above -11).
    static constexpr int kMinAutoHeight = 11;

    bool operator==(const LogFont &) const = default;
};

// Reads `lf` from a section of TOLVEK.INI; absent keys take the defaults above.
// The strike-out flag is always cleared; the precision and quality members stay as they were.
void LoadFont(const QByteArray &section, LogFont &lf);
// Writes "Height", and when it is not 0 also "Weight", "Italic", "Underline",
// "PitchAndFamily", "CharSet" and "FaceName".
bool SaveFont(const QByteArray &section, const LogFont &lf);

// Auto resize: the character height and width that fit `rows` x `columns` into a
// client area of cx x cy pixels (height never above -11).
void FitLogFont(LogFont &lf, int cx, int cy, int columns, int rows);

} // namespace tolvek
