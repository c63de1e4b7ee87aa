#pragma once
// The one writer for capture files: a range of a session's buffer, each line as
// stored followed by "\r\n", into a file in the capture folder. The new content goes
// to a temporary file beside the target and replaces it only once complete, so a
// crash, a full disk or an unwritable folder leaves the previous version intact.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tolvek {

class LineStore;

// A line of QEDIT's own chatter, left out of filtered captures; a line holding
// "169" is always kept.
bool IsQeditNoise(QByteArrayView line);

struct CaptureWriteResult {
    enum Status {
        Written,  // the file now holds the lines
        Ignored,  // empty name or a name ending in a separator: nothing to do
        Refused,  // the name would leave the capture folder: nothing written
        Failed    // the file could not be written; any previous version is untouched
    };
    Status status = Ignored;
    QString path;       // the target, once the name is accepted
    QByteArray message; // what to tell the user (Refused, Failed)
    bool ok() const { return status == Written; }
};

// Lines first to end - 1 of `lines` into `name` inside `folder` (created when
// missing). The range is clipped to the buffer; first >= end gives an empty file.
// With filterQedit, QEDIT noise lines are left out. Shows nothing.
CaptureWriteResult WriteCaptureLines(const LineStore &lines, const QString &folder, const QByteArray &name,
                                     int first, int end, bool filterQedit);

} // namespace tolvek
