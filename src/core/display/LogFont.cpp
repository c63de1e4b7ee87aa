/*
 * Loads and saves the LogFont record in a section of the settings file through Profile, and sizes
 * it for auto resize. Each key LoadFont reads falls back to its default when absent, while
 * SaveFont sends all its keys in one writeMany batch and returns that call's result.
 */
#include "LogFont.h"

#include "platform/Options.h"
#include "platform/Profile.h"

namespace tolvek {

namespace {
const QByteArray kFile = Options::kTolvekIni;
int readInt(const QByteArray &section, const char *key, int def) { return Profile::getInt(kFile, section, key, def); }
} // namespace

void LoadFont(const QByteArray &section, LogFont &lf)
{
    lf.lfHeight = readInt(section, "Height", -11);
    lf.lfWidth = readInt(section, "Width", 0);
    lf.lfEscapement = readInt(section, "Escapement", 0);
    lf.lfOrientation = readInt(section, "Orientation", 0);
    lf.lfWeight = readInt(section, "Weight", 0);
    lf.lfItalic = quint8(readInt(section, "Italic", 0));
    lf.lfUnderline = quint8(readInt(section, "Underline", 0));
    // Strike-out is never read from the file; it is always cleared.
    lf.lfStrikeOut = 0;
    lf.lfPitchAndFamily = quint8(readInt(section, "PitchAndFamily", 0));
    lf.lfCharSet = quint8(readInt(section, "CharSet", 1));
    lf.lfFaceName = Profile::getString(kFile, section, "FaceName", "Courier New", LogFont::kMaxFaceName + 1);
}

bool SaveFont(const QByteArray &section, const LogFont &lf)
{
    QList<Profile::Write> w{{section, "Height", QByteArray::number(lf.lfHeight)}};
    // A height of 0 writes only "Height"; the other keys keep whatever the file already held.
    if (lf.lfHeight != 0) {
        w.append({section, "Weight", QByteArray::number(lf.lfWeight)});
        w.append({section, "Italic", QByteArray::number(lf.lfItalic)});
        w.append({section, "Underline", QByteArray::number(lf.lfUnderline)});
        w.append({section, "PitchAndFamily", QByteArray::number(lf.lfPitchAndFamily)});
        w.append({section, "CharSet", QByteArray::number(lf.lfCharSet)});
        w.append({section, "FaceName", lf.lfFaceName.left(LogFont::kMaxFaceName)});
    }
    return Profile::writeMany(kFile, w);
}

void FitLogFont(LogFont &lf, int cx, int cy, int columns, int rows)
{
    // The options dialog keeps both counts above 0; a bad settings file must not divide by 0.
    if (rows < 1)
        rows = 1;
    if (columns < 1)
        columns = 1;
    // For example, cy 600 over 25 rows gives -24; cy 200 gives -8, which is clamped to -11.
    lf.lfHeight = -(cy / rows);
    if (lf.lfHeight > -LogFont::kMinAutoHeight)
        lf.lfHeight = -LogFont::kMinAutoHeight;
    // For example, cx 800 over 80 columns gives -10.
    lf.lfWidth = -(cx / columns);
}

} // namespace tolvek
