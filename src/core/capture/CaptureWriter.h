#pragma once
// The one writer for capture files: a range of a session's buffer, each line as
// stored followed by "\r\n", into a file in the capture folder. The new content goes
// to the capture's temporary file beside the target (the capture's name followed by
// kCaptureTemporarySuffix) and is renamed over the target only once complete and on
// disk, so a crash, a full disk or an unwritable folder leaves the previous version
// intact. Only regular files are opened, created for their owner alone (0600) in a
// folder only the owner may enter (0700). A writer holds a lock on the temporary while it works on it: a temporary
// nobody holds is the remains of a killed writer, reused by the capture's next write
// and removed by the housekeeping.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tolvek {

class LineStore;

// A line of QEDIT's own chatter, left out of filtered captures; a line holding
// "169" is always kept.
bool IsQeditNoise(QByteArrayView line);

inline constexpr char kCaptureTemporarySuffix[] = ".tolvek-partial";

// The temporary a write of `target` works in: beside it, the target's file name
// (shortened when needed to fit the longest file name) followed by the suffix.
QString CaptureTemporaryPath(const QString &target);
bool IsCaptureTemporary(const QString &fileName);

// Removes the capture temporaries in `folder` that no writer holds. Returns how
// many it removed.
int RemoveStaleCaptureTemporaries(const QString &folder);

struct CaptureWriteResult {
    enum Status {
        Written, // the file now holds the lines
        Ignored, // empty name or a name ending in a separator: nothing to do
        Refused, // the name would leave the capture folder: nothing written
        Failed   // the file could not be written; any previous version is untouched
    };
    Status status = Ignored;
    QString path;       // the target, once the name is accepted
    QByteArray message; // what to tell the user (Refused, Failed)
    bool ok() const { return status == Written; }
};

// Lines first to end - 1 of `lines` into `name` inside `folder` (created when
// missing). The range is clipped to the buffer; first >= end gives an empty file.
// With filterQedit, QEDIT noise lines are left out. A target that another writer
// is replacing at this moment fails with EWOULDBLOCK. Shows nothing.
CaptureWriteResult WriteCaptureLines(const LineStore &lines, const QString &folder, const QByteArray &name, int first,
                                     int end, bool filterQedit);

// The same in parts, for a write that leaves the session's thread: the size and the
// bytes of the unfiltered text the lines make (taken where the session lives, as the
// buffer changes with every read), then the file written from them (anywhere).
qsizetype CaptureTextSize(const LineStore &lines, int first, int end);
// Copies the text into `room` (`size` bytes); what does not fit goes on in
// `overflow`. Returns the bytes used in `room`.
qsizetype CopyCaptureText(const LineStore &lines, int first, int end, char *room, qsizetype size, QByteArray &overflow);
CaptureWriteResult WriteCaptureText(const QString &folder, const QByteArray &name, QByteArrayView text,
                                    QByteArrayView more = {});
// Appends the text to `name` inside `folder` (0600, created when missing) and waits
// until it is on disk. Only a regular file is written; a failed append is cut back
// off, so the file holds whole writes only.
CaptureWriteResult AppendCaptureText(const QString &folder, const QByteArray &name, QByteArrayView text,
                                     QByteArrayView more = {});

} // namespace tolvek
