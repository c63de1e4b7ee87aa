/*
 * Runs a command-line archive search. It turns the arguments after the search switch into an
 * ArchiveQuery, checks the capture folder, then starts an ArchiveSearch and runs the application's
 * event loop until the search finishes. Each hit is printed to out as path:line:text, and each
 * unreadable file is reported to err. The exit code is 2 for any error, including a file that
 * could not be read; otherwise it is 0 when a hit was printed and 1 when none was.
 */
#include "archive/SearchCommand.h"

#include "archive/ArchiveSearch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace tolvek {

const char *SearchCommand::usage()
{
    return "  --search TEXT  search the capture folder and its backups; prints file:line:text\n"
           "                 and ends with 0 (found), 1 (nothing found) or 2 (error).\n"
           "                 --regex: TEXT is a regular expression; --case: letter case\n"
           "                 must match; --since DATE, --until DATE (YYYY-MM-DD [HH:MM[:SS]]);\n"
           "                 --host H: captures of host H; --run R: lines of run R (name or id).\n";
}

int SearchCommand::run(const QStringList &args, const QString &captureFolder, std::FILE *out, std::FILE *err)
{
    ArchiveQuery query;
    bool haveText = false;
    const auto fail = [err](const QString &message) {
        std::fprintf(err, "tolvek: %s\n", qPrintable(message));
        return 2;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // Takes the next argument as this switch's value and advances i past it, so the loop does
        // not read the value as a switch. At the end of args it leaves *v untouched and returns
        // false.
        const auto value = [&](QString *v) {
            if (i + 1 >= args.size())
                return false;
            *v = args[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String(kSwitch)) {
            if (!value(&query.text))
                return fail(QStringLiteral("--search needs a text"));
            haveText = true;
        } else if (a == QLatin1String("--regex")) {
            query.regex = true;
        } else if (a == QLatin1String("--case")) {
            query.caseSensitive = true;
        } else if (a == QLatin1String("--since") || a == QLatin1String("--until")) {
            const bool until = a == QLatin1String("--until");
            if (!value(&v))
                return fail(a + QStringLiteral(" needs a date"));
            // With until set, a bare date means that day's last second, so a lone --until date
            // still includes the whole day.
            const QDateTime d = ArchiveSearch::parseDate(v, until);
            if (!d.isValid())
                return fail(QStringLiteral("not a date: ") + v);
            (until ? query.until : query.since) = d;
        } else if (a == QLatin1String("--host")) {
            if (!value(&query.host))
                return fail(QStringLiteral("--host needs a host"));
        } else if (a == QLatin1String("--run")) {
            if (!value(&v))
                return fail(QStringLiteral("--run needs a run name or id"));
            // The run is matched against lines as stored, so it is kept as Latin-1 bytes, not as a
            // QString.
            query.run = v.toLatin1();
        } else {
            return fail(QStringLiteral("unknown argument for --search: ") + a);
        }
    }
    // Both checks are needed: the search switch may be absent, or it may be given an empty
    // argument.
    if (!haveText || query.text.isEmpty())
        return fail(QStringLiteral("--search needs a text"));
    if (captureFolder.isEmpty() || !QDir(captureFolder).exists())
        return fail(QStringLiteral("no capture folder: ") + captureFolder);
    query.folders = ArchiveSearch::archiveFolders(captureFolder);

    ArchiveSearch search;
    bool found = false;
    bool failed = false;
    QObject::connect(&search, &ArchiveSearch::found, [&](const QList<ArchiveHit> &hits) {
        found = true;
        for (const ArchiveHit &h : hits) {
            const QByteArray path = QFile::encodeName(QDir::toNativeSeparators(h.file));
            std::fprintf(out, "%s:%lld:", path.constData(), static_cast<long long>(h.line));
            // fwrite writes the line's bytes exactly as stored, even when they hold NULs or are
            // not valid text.
            std::fwrite(h.text.constData(), 1, size_t(h.text.size()), out);
            std::fputc('\n', out);
        }
    });
    QObject::connect(&search, &ArchiveSearch::fileFailed, [&](const QString &path, const QString &why) {
        failed = true;
        std::fprintf(err, "tolvek: %s: %s\n", QFile::encodeName(path).constData(), qPrintable(why));
    });
    // finished is the only signal that ends the loop, and ArchiveSearch emits it once, when all
    // files are read.
    QObject::connect(&search, &ArchiveSearch::finished, [] { QCoreApplication::exit(0); });
    if (!search.start(query))
        return fail(search.errorString());
    // Hits and failures are delivered through this event loop, so the lambdas above run only while
    // exec is running.
    QCoreApplication::exec();
    std::fflush(out);
    // A failed file gives 2 even when hits were printed.
    if (failed)
        return 2;
    return found ? 0 : 1;
}

} // namespace tolvek
