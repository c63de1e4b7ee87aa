/*
 * Builds the program's four-part version, compares it with the version recorded in ravelin.ini,
 * and shows the release notes. CheckVersion reads the stored version, asks CompareVersions, writes
 * the current version back when it is higher, and on a '>' result opens a yes/no question whose
 * callback calls ShowReleaseNotes. ShowReleaseNotes reads the notes file whole, turns its line
 * ends into CR LF and passes the text to the installed viewer, or to a plain message box when none
 * is set. The viewer lives in a function-local static that SetReleaseNotesViewer replaces.
 */
#include "AppVersion.h"

#include "BuildVersion.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/UserPort.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tolvek {

namespace {
const QByteArray kRavelinIni = "ravelin.ini";
const char kNotesFile[] = "TOLVEKReleaseNotes.txt";

ReleaseNotesViewer &viewer()
{
    static ReleaseNotesViewer v;
    return v;
}

// Appending ".0.0.0.0" gives every part a terminating dot, so a short version pads with zeros and
// extra parts are ignored: "5.2" becomes "5.2.0.0.0.0" and splits into "5", "2", "0", "0".
void splitVersion(const QByteArray &version, QByteArray (&parts)[4])
{
    QByteArray rest = version + ".0.0.0.0";
    for (QByteArray &p : parts)
        p = "0";
    for (QByteArray &p : parts) {
        const int dot = rest.indexOf('.');
        if (dot < 0)
            break;
        p = rest.left(dot);
        rest = rest.mid(dot + 1);
    }
}

int compareText(const QByteArray &a, const QByteArray &b)
{
    // Byte-wise, like strcmp.
    return a < b ? -1 : (b < a ? 1 : 0);
}
} // namespace

QByteArray GetProgramVersion()
{
    QByteArray v = QByteArray(TOLVEK_VERSION_STRING).trimmed();
    if (v.isEmpty())
        return "0.0.0.0";
    // A build version with fewer than four parts still reads as four.
    for (int n = int(v.count('.')); n < 3; ++n)
        v += ".0";
    return v;
}

char CompareVersions(const QByteArray &stored, const QByteArray &current)
{
    QByteArray s[4], c[4];
    splitVersion(stored, s);
    splitVersion(current, c);
    for (int i = 0; i < 3; ++i) {
        const int r = compareText(c[i], s[i]);
        if (r < 0)
            return '<';
        if (r > 0)
            return '>';
    }
    const int r = compareText(c[3], s[3]);
    return r == 0 ? '=' : (r > 0 ? '~' : '<');
}

QString ProgramDirectory() { return Paths::programDirectory(); }

char CheckVersion() { return CheckVersion(GetProgramVersion(), ProgramDirectory()); }

char CheckVersion(const QByteArray &current, const QString &programDir)
{
    const QByteArray stored = Profile::getString(kRavelinIni, "TolvekVersion", "strVersion", "0.0.0.0");
    const char r = CompareVersions(stored, current);
    // Both kinds of rise record the current version, so the next start with the same build
    // compares '=' and does not ask again. A '<' leaves the higher stored value untouched.
    if (r == '>' || r == '~')
        Profile::writeString(kRavelinIni, "TolvekVersion", "strVersion", current);
    if (r == '>') {
        // The start goes on while the question is open.
        UserPort::instance()->open(
                QStringLiteral("This is a new version of the program.  Would you like to read the Release Notes?"),
                MbYesNo, IconInformation, QString(), [programDir](int answer) {
                    if (answer == IdYes)
                        ShowReleaseNotes(programDir);
                });
    }
    return r;
}

void ShowReleaseNotes() { ShowReleaseNotes(ProgramDirectory()); }

void ShowReleaseNotes(const QString &programDir)
{
    const QString path = programDir + QLatin1String(kNotesFile);
    UserPort *port = UserPort::instance();

    // Cleared so that a failed open or read which sets no errno is still caught, with EIO as the
    // fallback code.
    errno = 0;
    std::FILE *f = std::fopen(QFile::encodeName(path).constData(), "r");
    int err = f ? 0 : (errno ? errno : EIO);
    QByteArray content;
    if (f) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            content.append(buf, qsizetype(n));
        if (std::ferror(f)) // e.g. the name is a folder
            err = errno ? errno : EIO;
        std::fclose(f);
    }
    if (err) {
        port->messageBox(QStringLiteral("Error opening ") + path + QLatin1Char('\n')
                         + QString::fromLocal8Bit(std::strerror(err)));
        return;
    }
    if (content.isEmpty()) {
        port->messageBox(QStringLiteral("No detailed release notes found in ") + path);
        return;
    }

    // The text is rebuilt with CR LF line ends. For example, "a\r\nb\n" splits into "a\r", "b" and
    // "", the last empty piece is dropped, and the result is "a\r\nb\r\n".
    QByteArray text;
    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (i == lines.size() - 1 && line.isEmpty())
            break; // the file's final line end
        if (line.endsWith('\r'))
            line.chop(1); // a CR LF file reads as plain lines, as in text mode
        text += line + "\r\n";
    }

    // A std::function tests true only when a viewer has been set, so an empty one falls back to
    // the message box.
    if (viewer())
        viewer()(text);
    else
        port->messageBox(QString::fromLatin1(text), MbOk, IconInformation, QStringLiteral("Detailed Release Notes"));
}

void SetReleaseNotesViewer(ReleaseNotesViewer v) { viewer() = std::move(v); }

} // namespace tolvek
