#include "CHighlight.h"

#include "app/COptions.h"
#include "platform/Profile.h"

namespace tolvek {

CHighlight::CHighlight()
    : m_filter(kDefaultFilter), m_highlight1(kDefaultHighlight1), m_highlight2(kDefaultHighlight2)
{
}

void CHighlight::LoadHighlight()
{
    const char *ini = COptions::kTolvekIni;
    m_filter.setList(Profile::getString(ini, "Options", "Filter", kDefaultFilter));
    m_bFilter = Profile::getInt(ini, "Options", "m_bFilter", 1);
    m_highlight1.setList(Profile::getString(ini, "Options", "Highlight1", kDefaultHighlight1));
    m_highlight2.setList(Profile::getString(ini, "Options", "Highlight2", kDefaultHighlight2));
}

void CHighlight::SaveHighlight()
{
    m_highlight1.setList(fromDialogForm(m_highlight1.list()));
    m_highlight2.setList(fromDialogForm(m_highlight2.list()));
    m_filter.setList(fromDialogForm(m_filter.list()));
    Profile::writeMany(COptions::kTolvekIni, {{"Options", "Highlight1", m_highlight1.list()},
                                              {"Options", "Highlight2", m_highlight2.list()},
                                              {"Options", "Filter", m_filter.list()},
                                              {"Options", "m_bFilter", QByteArray::number(m_bFilter)}});
}

QByteArray CHighlight::toDialogForm(const QByteArray &list)
{
    QByteArray out = list;
    out.replace(";", ";\r\n");
    return out;
}

QByteArray CHighlight::fromDialogForm(const QByteArray &text)
{
    QByteArray out = text;
    out.replace("\r", "").replace("\n", "");
    return out;
}

} // namespace tolvek
