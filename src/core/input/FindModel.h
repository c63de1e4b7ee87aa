#pragma once
// The session's Find dialog values (kept for the life of the session) and the
// backward search through the buffer. A hit becomes the selection and the line the
// next search starts above; after the oldest searchable line the search wraps once
// to the newest line.
#include "display/SelectionModel.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

#include <functional>

namespace tolvek {

class KeyboardPort;
class LineStore;
class OutputPipeline;
class PatternList;

class FindModel {
public:
    FindModel(KeyboardPort &port, const LineStore &lines, const OutputPipeline &output, SelectionModel &selection);

    static constexpr int kOldestSearched = 11; // the lines above it are never searched
    static constexpr int kHistoryLength = 20;
    static constexpr const char *kWrapped = "Started again at the bottom";

    QByteArray m_text;        // pattern list of the search
    QByteArrayList m_history; // earlier texts, newest first
    int m_startCol = 0;
    int m_endCol = 100;

    // The Find and Find Next buttons: a text without "%" becomes a search for lines
    // containing it; a new text starts at the newest line, the same text above the
    // last hit. False when nothing matched.
    bool OnFind();
    // The Find Next command without the dialog: the text as last used, above the last hit.
    bool OnFindNext();
    // From `fromLine` (below 0: the newest line) down to the oldest searchable line,
    // then once more from the newest; `quiet` suppresses the wrap message. A hit is
    // where Find Next goes on.
    bool FindBackward(const QByteArray &text, int fromLine, bool quiet);
    // Whether line text `s` is a hit within the column window.
    bool Matches(QByteArrayView s, const PatternList &list) const;

    // The one backward search (Find and the keyboard's statement recall): from
    // `fromLine` down to the oldest searchable line, then once from the newest line
    // `lastLine`. A hit becomes the selection and `position` (the search's own start
    // line), and is scrolled into view; `quiet` suppresses the wrap message.
    static bool SearchBackward(const LineStore &lines, int lastLine, SelectionModel &sel, KeyboardPort &port,
                               int fromLine, bool quiet, const std::function<bool(QByteArrayView)> &hit,
                               int SelectionModel::*position = &SelectionModel::m_searchLine);

private:
    void remember(const QByteArray &text);
    // Where Find goes on: above the last hit, or the newest line.
    int findStart(bool fromNewest) const;

    KeyboardPort &m_port;
    const LineStore &m_lines;
    const OutputPipeline &m_output;
    SelectionModel &m_sel;
    QByteArray m_searched; // the text of the last Find
};

} // namespace tolvek
