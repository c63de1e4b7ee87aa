#pragma once
// Window placement kept in TOLVEK.INI, and the numbering of session windows.
// The main window: sections "FrameSize" (Reset, cx, cy) and "Move" (x, y). Session
// window n: "FrameSize" + n and "Move" + n, used while "Layout" Reset is 0.
#include <QByteArray>
#include <QList>
#include <QSet>

namespace tolvek {

class Options;

struct FrameRect {
    int x = 0, y = 0, cx = 0, cy = 0;
    bool operator==(const FrameRect &) const = default;
};

namespace FramePlacement {

// Main window before creation: false when the platform places it (Reset not 0);
// otherwise `r` (holding the platform's values) takes each stored key that exists.
bool MainFrameRect(FrameRect &r);
// Store Application Size: Reset = 0 and the outer rectangle on the screen.
bool StoreApplicationSize(const FrameRect &outer);
// Reset Stored Size: Reset = 1; the values stay but are ignored from the next start on.
bool ResetStoredSize();

// Session window `number` before creation, as for the main window with "Layout" Reset.
bool ChildFrameRect(int number, FrameRect &r);

struct NumberedRect {
    int number;
    FrameRect rect; // relative to the area that holds the session windows
};
// Store Sub Window Positions: "Layout" Reset = 0, each window's rectangle, and
// automatic tiling off in the file and in `appOptions`. Nothing happens without windows.
bool StoreSubWindowPositions(const QList<NumberedRect> &frames, Options &appOptions);

} // namespace FramePlacement

// Session window numbers: 1 for the first window of the run, then 2, 3, ...; never reused.
class FrameNumbers {
public:
    int add(const void *frame); // hands out the next number
    void remove(const void *frame);
    bool contains(const void *frame) const { return m_frames.contains(frame); }
    int count() const { return int(m_frames.size()); }
    int m_frameCount = 0;        // the last number handed out
    QSet<const void *> m_frames; // the live frames
};

} // namespace tolvek
