/*
 * Holds the line filter and two highlight pattern lists with their defaults, reads and writes them
 * in the Options section of Options::kTolvekIni, and converts them to and from the
 * one-item-per-line text the dialog edits. dialogForm, checkForm and takeForm make the dialog's
 * round trip. takeForm changes only memory; SaveHighlight stores it.
 */
#include "LineFilters.h"

#include "platform/Options.h"
#include "platform/Profile.h"

namespace tolvek {

LineFilters::LineFilters()
    : m_filter(kDefaultFilter), m_highlight1(kDefaultHighlight1), m_highlight2(kDefaultHighlight2)
{}

void LineFilters::LoadHighlight()
{
    const char *ini = Options::kTolvekIni;
    m_filter.setList(Profile::getString(ini, "Options", "Filter", kDefaultFilter));
    // A missing m_bFilter key leaves filtering on.
    m_filterOn = Profile::getInt(ini, "Options", "m_bFilter", 1);
    m_highlight1.setList(Profile::getString(ini, "Options", "Highlight1", kDefaultHighlight1));
    m_highlight2.setList(Profile::getString(ini, "Options", "Highlight2", kDefaultHighlight2));
}

void LineFilters::SaveHighlight()
{
    // Each list goes through the dialog form and back before writing, so the stored text is
    // rebuilt by PatternListFromKeys. All four keys are written in one writeMany call.
    m_highlight1.setList(fromDialogForm(m_highlight1.list()));
    m_highlight2.setList(fromDialogForm(m_highlight2.list()));
    m_filter.setList(fromDialogForm(m_filter.list()));
    Profile::writeMany(Options::kTolvekIni,
                       {{"Options", "Highlight1", m_highlight1.list()},
                        {"Options", "Highlight2", m_highlight2.list()},
                        {"Options", "Filter", m_filter.list()},
                        {"Options", "m_bFilter", QByteArray::number(m_filterOn)}});
}

QByteArray LineFilters::toDialogForm(const QByteArray &list)
{
    QByteArray out;
    // One key per line, each ending in "\r\n".
    for (const QByteArray &key : PatternListKeys(list))
        out += key + "\r\n";
    return out;
}

QByteArray LineFilters::fromDialogForm(const QByteArray &text)
{
    // A line may still be written the stored way ("ERR%;"), or hold several items.
    QList<QByteArray> keys;
    QByteArray lines = text;
    // CR becomes LF, so "\r\n", "\r" and "\n" line ends all split alike; a CRLF pair also yields
    // an empty line between its halves.
    lines.replace('\r', '\n');
    for (const QByteArray &line : lines.split('\n'))
        keys += PatternListKeys(line);
    return PatternListFromKeys(keys);
}

LineFilters::Form LineFilters::dialogForm() const
{
    return {toDialogForm(m_filter.list()), toDialogForm(m_highlight1.list()), toDialogForm(m_highlight2.list()),
            m_filterOn};
}

void LineFilters::takeForm(const Form &form)
{
    m_filter.setList(fromDialogForm(form.filter));
    m_highlight1.setList(fromDialogForm(form.highlight1));
    m_highlight2.setList(fromDialogForm(form.highlight2));
    // Any nonzero flag is stored as 1, the value SaveHighlight writes.
    m_filterOn = form.m_filterOn ? 1 : 0;
}

QString LineFilters::checkForm(const Form &form)
{
    // Checks the raw dialog text, line ends included, and reports only the first list over
    // kMaxListLength; an empty string means all three fit.
    for (const QByteArray *list : {&form.filter, &form.highlight1, &form.highlight2})
        if (list->size() > kMaxListLength)
            return QStringLiteral("Enter no more than %1 characters.").arg(kMaxListLength);
    return QString();
}

} // namespace tolvek
