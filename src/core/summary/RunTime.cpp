#include "summary/RunTime.h"

#include "platform/Options.h"
#include "display/OutputPipeline.h"

namespace tolvek {

namespace {
constexpr int kStampedPrefix = 10; // marker, hh:mm:ss and a blank

int number(QByteArrayView digits)
{
    // Leading decimal digits, as the C library reads them; anything else counts 0.
    int v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            break;
        v = v * 10 + (c - '0');
    }
    return v;
}
} // namespace

QByteArray RunTime::RunTimeText(QByteArrayView start, QByteArrayView end)
{
    const auto seconds = [](QByteArrayView t, int day) {
        const int h = number(t.first(std::min<qsizetype>(2, t.size())));
        const int m = t.size() > 3 ? number(t.sliced(3, std::min<qsizetype>(2, t.size() - 3))) : 0;
        const int s = number(t.last(std::min<qsizetype>(2, t.size())));
        return day * 86400 + h * 3600 + m * 60 + s;
    };
    // An end earlier than the start, to the second, is on the next day: comparing
    // hours alone gave a negative time for an end earlier within the same hour.
    const int endDay = seconds(end, 1) < seconds(start, 1) ? 2 : 1;
    const int d = seconds(end, endDay) - seconds(start, 1);
    const int m = d / 60;
    const int s = d - 60 * m;
    if (m == 0)
        return "         - Run time " + QByteArray::number(s) + " sec";
    if (m >= 10)
        return "         - Run time " + QByteArray::number(m) + " min";
    return "         - Run time " + QByteArray::number(m) + " min " + QByteArray::number(s) + " sec";
}

QByteArray RunTime::AnnotateRunTime(const QByteArray &line)
{
    if (!m_options.m_runTimes)
        return line;
    qsizetype n = line.size();
    while (n > 0
           && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\r' || line[n - 1] == '\n'
               || line[n - 1] == '\v' || line[n - 1] == '\f'))
        --n;
    QByteArray out = line.left(n);
    // A line stored without a time stamp has no time to measure from.
    if (OutputPipeline::PrefixLength(out) != kStampedPrefix)
        return out;
    const QByteArrayView l(out);
    const QByteArray t = out.mid(1, 8);
    const auto store = [this, &t](const QByteArray &key) { m_runStart.insert(key, t); };
    const auto finish = [this, &t, &out](const QByteArray &key) {
        const auto it = m_runStart.constFind(key);
        if (it != m_runStart.constEnd())
            out += RunTimeText(*it, t);
    };
    if (l.contains("THREAD STARTED"))
        store(out.mid(10, 6));
    else if (l.contains("END OF THREAD"))
        finish(out.mid(10, 6));
    else if (l.contains("PROCESS STARTED"))
        store(out.mid(21, 10));
    else if (l.contains("END OF PROCESS"))
        finish(out.mid(21, 10));
    else if (n >= 29 && l.endsWith("START"))
        store(out.mid(21));
    else if (n >= 29 && l.endsWith("FIN")) {
        // The FIN line of a run finds the key of that run's START line.
        QByteArray key = out.mid(21);
        if (key.size() > 3)
            key = key.left(key.size() - 3) + "START";
        finish(key);
    }
    return out;
}

} // namespace tolvek
