#include "SelectionTools.h"

#include "display/LineStore.h"
#include "display/OutputPipeline.h"
#include "display/SelectionModel.h"
#include "input/HostPort.h"
#include "input/Macros.h"
#include "interpret/CodeExpansion.h"
#include "platform/Clipboard.h"
#include "platform/UserPort.h"

#include <QPointer>

#include <algorithm>

namespace tolvek {

namespace {
bool isWordChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// A form feed, "TOC" and a blank, as the pipeline stores the form feed.
constexpr char kTocMark[] = "{ c}TOC ";
constexpr int kOldestTocLine = 21;
// The listing's columns are those of a time-stamped line; a line without a stamp
// has its text this much further left.
int columnShift(QByteArrayView line) { return OutputPipeline::PrefixLength(line) - 10; }
} // namespace

SelectionTools::SelectionTools(KeyboardPort &port, const LineStore &lines, const OutputPipeline &output,
                               SelectionModel &selection, const QHash<QByteArray, QByteArray> &codes,
                               const QByteArray &host)
    : m_findDlg(port, lines, output, selection), m_port(&port), m_lines(lines), m_output(output), m_sel(selection),
      m_codes(codes), m_host(host)
{}

bool SelectionTools::isLine(int line) const { return line >= 0 && line <= m_lines.lastIndex(); }

void SelectionTools::OnLButtonDown(int line, bool shift)
{
    if (line < 0 || line == m_sel.m_selStart)
        return;
    // Shift without a selection starts one, as a plain click does.
    if (shift && m_sel.hasSelection()) {
        m_sel.m_selStart = std::min(m_sel.m_selStart, line);
        m_sel.m_selEnd = std::max(m_sel.m_selEnd, line);
    } else {
        m_sel.m_selStart = m_sel.m_selEnd = line;
    }
    m_port->Invalidate();
}

void SelectionTools::OnMouseMove(int line)
{
    if (line < 0 || line == m_sel.m_selStart)
        return;
    if (!m_sel.hasSelection()) {
        m_sel.m_selStart = m_sel.m_selEnd = line;
    } else {
        m_sel.m_selStart = std::min(m_sel.m_selStart, line);
        m_sel.m_selEnd = std::max(m_sel.m_selEnd, line);
    }
    m_port->Invalidate();
}

QByteArray SelectionTools::SelectedText() const
{
    if (m_sel.m_selStart < 0 || m_sel.m_selEnd < 0)
        return QByteArray();
    const int last = std::min(m_sel.m_selEnd, m_lines.lastIndex());
    QByteArray text;
    for (int i = m_sel.m_selStart; i <= last; ++i) {
        if (i > m_sel.m_selStart)
            text += "\r\n";
        text += m_lines.view(i);
    }
    return text;
}

void SelectionTools::OnEditCopy()
{
    if (m_sel.m_selStart < 0 || m_sel.m_selEnd < 0)
        return;
    Clipboard::instance()->setText(SelectedText());
}

void SelectionTools::OnEditPaste()
{
    QByteArray text;
    if (Clipboard::instance()->text(text))
        paste(std::move(text));
}

void SelectionTools::paste(QByteArray text)
{
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    if (!text.isEmpty())
        m_port->runMacro(text);
}

void SelectionTools::OnLButtonUp()
{
    if (m_sel.m_selStart < 0 || m_sel.m_selEnd < 0)
        return;
    Clipboard::instance()->setSelectionText(SelectedText());
}

void SelectionTools::OnMiddleClick()
{
    QByteArray text;
    if (Clipboard::instance()->selectionText(text))
        paste(std::move(text));
}

void SelectionTools::SelectAll()
{
    const int last = m_output.m_lastLine;
    m_sel.m_selStart = std::min(FindModel::kOldestSearched, last);
    m_sel.m_selEnd = last;
    m_port->Invalidate();
    Clipboard::instance()->setSelectionText(SelectedText());
}

void SelectionTools::ClearSelection()
{
    if (!m_sel.hasSelection())
        return;
    m_sel.clear();
    m_port->Invalidate();
}

QByteArray SelectionTools::WordAt(QByteArrayView line, int col)
{
    if (col < 0 || col >= line.size() || !isWordChar(line[col]))
        return QByteArray();
    qsizetype b = col, e = col;
    while (b > 0 && isWordChar(line[b - 1]))
        --b;
    while (e + 1 < line.size() && isWordChar(line[e + 1]))
        ++e;
    return line.sliced(b, e - b + 1).toByteArray();
}

QByteArray SelectionTools::ExpandCode(const QByteArray &word, const QByteArray &line) const
{
    return CodeExpander(m_codes).ExpandCode(word, line);
}

QByteArray SelectionTools::TooltipTextAt(int line, int col) const
{
    if (line <= 0 || line > m_output.m_lastLine || !isLine(line))
        return QByteArray();
    const QByteArray text = m_lines.at(line);
    const QByteArray word = WordAt(text, col);
    return word.isEmpty() ? QByteArray() : ExpandCode(word, text);
}

bool SelectionTools::TooltipMoved(int line, int col)
{
    const QByteArray text = TooltipTextAt(line, col);
    const bool hide = text.isEmpty() || text != m_tipText;
    if (!text.isEmpty())
        m_tipText = text;
    return hide;
}

QByteArray SelectionTools::TooltipRequested(int line, int col)
{
    m_tipText = TooltipTextAt(line, col);
    return m_tipText;
}

bool SelectionTools::NamesHostFile(QByteArrayView line)
{
    // Only the line's text counts: the marker column may hold the warning "*".
    line = line.sliced(std::min<qsizetype>(OutputPipeline::PrefixLength(line), line.size()));
    // The "*" the Action dialog picks the name around: the first after a "** " marker.
    const qsizetype marker = line.indexOf("** ");
    const qsizetype star = line.indexOf('*', marker < 0 ? 0 : marker + 3);
    if (star < 0)
        return false;
    const auto wordAt = [&](qsizetype i) { return i >= 0 && i < line.size() && isWordChar(line[i]); };
    return wordAt(star - 1) && wordAt(star + 1);
}

QByteArray SelectionTools::ExplainText(const QByteArray &word, const QByteArray &line) const
{
    QByteArray msg = line;
    if (!word.isEmpty()) {
        const QByteArray exp = ExpandCode(word, line);
        if (!exp.isEmpty())
            msg = exp + "\r\n" + line;
    }
    return word + " " + msg;
}

QByteArray SelectionTools::ElementReference(int line) const
{
    const QByteArray text = m_lines.at(line);
    const int shift = columnShift(text);
    if (text.size() <= 60 + shift || text[28 + shift] != ' ')
        return QByteArray();
    int toc = -1;
    for (int i = line - 1; i >= kOldestTocLine && toc < 0; --i) {
        const QByteArrayView above = m_lines.view(i);
        if (above.contains(QByteArrayView(kTocMark)))
            toc = i;
        else if (above.contains('>'))
            return QByteArray(); // a command line comes first: no table of contents
    }
    if (toc < 0 || toc + 1 > m_lines.lastIndex())
        return QByteArray();
    const QByteArray next = m_lines.at(toc + 1);
    const int nextShift = columnShift(next);
    if (next.size() <= 10 + nextShift)
        return QByteArray();
    const QByteArray qualifier = next.mid(10 + nextShift).trimmed();
    const QByteArray element = text.mid(13 + shift, 16).trimmed();
    const QByteArray version = text.mid(28 + shift, 10).trimmed();
    if (qualifier.isEmpty() || element.isEmpty())
        return QByteArray();
    return version.isEmpty() ? qualifier + element : qualifier + element + "/" + version;
}

void SelectionTools::OnLButtonDblClk(int line, int col)
{
    if (line < 0 || line >= m_output.m_lastLine || !isLine(line))
        return;
    m_sel.m_selStart = m_sel.m_selEnd = line;
    m_port->Invalidate();
    const QByteArray text = m_lines.at(line);
    if (text.contains('>')) {
        // Sent again as it stands: host text is never expanded as a macro. The
        // selection goes first, as a complete line waits for the host.
        m_sel.clear();
        m_port->Invalidate();
        m_port->sendLiteral(text);
        return;
    }
    const QByteArray word = WordAt(text, col);
    const QByteArray msg = ExplainText(word, text);
    // A "*" in the line's text (not its marker, not the explanation) asks for the
    // host file test; a line without a file name then shows nothing.
    if (text.indexOf('*', OutputPipeline::PrefixLength(text)) >= 0) {
        if (NamesHostFile(text))
            m_port->requestAction(m_host, msg);
        return;
    }
    const QByteArray reference = ElementReference(line);
    if (!reference.isEmpty()) {
        // Built from host text: typed as it stands.
        m_port->sendLiteral(reference);
        return;
    }
    // The explanation's entries are separated by CR: each on a line of its own.
    QByteArray shown = msg;
    shown.replace("\r\n", "\n").replace('\r', '\n');
    UserPort::instance()->messageBox(QString::fromLatin1(shown));
}

} // namespace tolvek
