#pragma once
// Run durations for listed console lines: a line that ends a run or a thread gets
// "- Run time ..." appended, measured from the time stamp of the run's start line
// seen earlier by the same session.
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

namespace tolvek {

class Options;

class RunTime {
public:
    explicit RunTime(const Options &options) : m_options(options) {}

    // The line (trimmed) with the run time appended when it ends a run whose start
    // was seen; unchanged, trailing blanks included, with "Add Run Times" off.
    QByteArray AnnotateRunTime(const QByteArray &line);
    // "         - Run time ..." between two hh:mm:ss times (at most one midnight).
    static QByteArray RunTimeText(QByteArrayView start, QByteArrayView end);

private:
    const Options &m_options;
    // Start times (hh:mm:ss) by run key; kept for the session's life.
    QHash<QByteArray, QByteArray> m_runStart;
};

} // namespace tolvek
