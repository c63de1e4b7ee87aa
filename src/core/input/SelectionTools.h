#pragma once
// What the mouse and the Edit and Find commands do in a session: whole-line
// selection by clicking and dragging, copying the selected lines to the clipboard,
// pasting clipboard text as typed input, code tooltips, the double-click actions
// (send a command line again, open a host file, build an element reference,
// explain a code) and the Find dialog's search. Points arrive as buffer line and
// column, so the component runs without a window.
#include "input/FindModel.h"

#include <QByteArray>
#include <QHash>

namespace tolvek {

class KeyboardPort;
class LineStore;
class OutputPipeline;
class SelectionModel;

class SelectionTools {
public:
    SelectionTools(KeyboardPort &port, const LineStore &lines, const OutputPipeline &output, SelectionModel &selection,
                   const QHash<QByteArray, QByteArray> &codes, const QByteArray &host);

    // The left button went down on `line` (-1: no line there).
    void OnLButtonDown(int line, bool shift);
    // The mouse moved with the left button held: the selection only widens.
    void OnMouseMove(int line);
    // Double-click on a line and column.
    void OnLButtonDblClk(int line, int col);
    // The left button came up: the selected lines become the primary selection.
    void OnLButtonUp();
    // The middle button: the primary selection is pasted as Paste pastes the clipboard.
    void OnMiddleClick();
    // Every line a search visits, up to the current line; also the primary selection.
    void SelectAll();
    void ClearSelection();

    // Copy: the selected lines, as stored, joined by CR LF (none after the last).
    QByteArray SelectedText() const;
    void OnEditCopy();
    // Paste: the clipboard's text up to its first zero byte, typed through the macro runner.
    void OnEditPaste();

    // The explanation of the code word under a line and column; empty when there is none.
    QByteArray TooltipTextAt(int line, int col) const;
    // A mouse move without the button: true when a tooltip showing now must go
    // (the word under the mouse changed or has no explanation).
    bool TooltipMoved(int line, int col);
    // The tooltip asks for its text: remembered as the text shown.
    QByteArray TooltipRequested(int line, int col);
    QByteArray m_tipText;

    // Column of a point `x` pixels from the left edge.
    static int ColumnAtX(int x, int charWidth) { return charWidth > 0 ? x / charWidth : 0; }
    // The run of letters and digits around `col`; empty when the character there is neither.
    static QByteArray WordAt(QByteArrayView line, int col);
    // A host file name written as qualifier "*" file: the "*" the Action dialog picks
    // the name around (the first after a "** " marker, else the first of the line's
    // text; marker column and time stamp are no part of it) has a letter or digit on
    // each side.
    static bool NamesHostFile(QByteArrayView line);
    // The message of a double-click: word, a blank, the explanation and a line break
    // when there is one, then the line.
    QByteArray ExplainText(const QByteArray &word, const QByteArray &line) const;
    // The element reference a line below a table of contents builds ("qualifier" +
    // element ["/" version]); empty when the line is none. Columns are read as on a
    // time-stamped line and shift left on lines without a stamp.
    QByteArray ElementReference(int line) const;

    QByteArray ExpandCode(const QByteArray &word, const QByteArray &line) const;

    FindModel m_findDlg;

    // Paste goes to the port's macro runner, a line sent again and an element reference
    // to its literal sender, a host file line to its Action request. Tests stand in here.
    void setPort(KeyboardPort &port) { m_port = &port; }

private:
    bool isLine(int line) const;
    void paste(QByteArray text);

    KeyboardPort *m_port;
    const LineStore &m_lines;
    const OutputPipeline &m_output;
    SelectionModel &m_sel;
    const QHash<QByteArray, QByteArray> &m_codes;
    const QByteArray &m_host;
};

} // namespace tolvek
