/*
 * Reads and writes window rectangles in the kTolvekIni profile through Profile, and numbers the
 * session windows. Each read checks its section's Reset key first, which defaults to 1, so a
 * missing key means no stored placement. Each store puts Reset = 0 and the rectangle into one list
 * and writes it with a single writeMany call.
 */
#include "FramePlacement.h"

#include "platform/Options.h"
#include "platform/Profile.h"

namespace tolvek {

namespace {
const QByteArray kFile = Options::kTolvekIni;

// Each key that is missing keeps the value already in `r`.
void readRect(const QByteArray &sizeSection, const QByteArray &moveSection, FrameRect &r)
{
    // Position comes from the move section and size from the size section, each with the caller's
    // value as the default.
    r.x = Profile::getInt(kFile, moveSection, "x", r.x);
    r.y = Profile::getInt(kFile, moveSection, "y", r.y);
    r.cx = Profile::getInt(kFile, sizeSection, "cx", r.cx);
    r.cy = Profile::getInt(kFile, sizeSection, "cy", r.cy);
}

void rectWrites(QList<Profile::Write> &w, const QByteArray &sizeSection, const QByteArray &moveSection,
                const FrameRect &r)
{
    w.append({sizeSection, "cx", QByteArray::number(r.cx)});
    w.append({sizeSection, "cy", QByteArray::number(r.cy)});
    w.append({moveSection, "x", QByteArray::number(r.x)});
    w.append({moveSection, "y", QByteArray::number(r.y)});
}
} // namespace

bool FramePlacement::MainFrameRect(FrameRect &r)
{
    if (Profile::getInt(kFile, "FrameSize", "Reset", 1) != 0)
        return false;
    readRect("FrameSize", "Move", r);
    return true;
}

bool FramePlacement::StoreApplicationSize(const FrameRect &outer)
{
    // Reset = 0 is the first entry of the same write list as the rectangle.
    QList<Profile::Write> w{{"FrameSize", "Reset", "0"}};
    rectWrites(w, "FrameSize", "Move", outer);
    return Profile::writeMany(kFile, w);
}

bool FramePlacement::ResetStoredSize() { return Profile::writeInt(kFile, "FrameSize", "Reset", 1); }

bool FramePlacement::ChildFrameRect(int number, FrameRect &r)
{
    if (Profile::getInt(kFile, "Layout", "Reset", 1) != 0)
        return false;
    // For window 3 the sections are "FrameSize3" and "Move3".
    const QByteArray n = QByteArray::number(number);
    readRect("FrameSize" + n, "Move" + n, r);
    return true;
}

bool FramePlacement::StoreSubWindowPositions(const QList<NumberedRect> &frames, Options &appOptions)
{
    if (frames.isEmpty())
        return true;
    QList<Profile::Write> w{{"Layout", "Reset", "0"}};
    for (const NumberedRect &f : frames) {
        const QByteArray n = QByteArray::number(f.number);
        rectWrites(w, "FrameSize" + n, "Move" + n, f.rect);
    }
    // Tiling is turned off in both the file and the running options, so the two agree.
    w.append({"Options", "m_bAutoTile", "0"});
    appOptions.m_autoTile = 0;
    return Profile::writeMany(kFile, w);
}

int FrameNumbers::add(const void *frame)
{
    // The count only grows and remove() leaves it alone. Add, add, remove the first, add gives 1,
    // 2, 3.
    m_frameCount += 1;
    m_frames.insert(frame);
    return m_frameCount;
}

void FrameNumbers::remove(const void *frame) { m_frames.remove(frame); }

} // namespace tolvek
