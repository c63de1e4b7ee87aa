/*
 * Keeps the filter list and the two highlight lists, loads them from TOLVEK.INI and saves them
 * back. It also converts between the stored list form and the dialog's one-item-per-line form. A
 * dialog round runs BeginFilterHighlight, which marks the view busy, reloads the lists and returns
 * the form, and then the caller shows the form. FinishFilterHighlight then takes the form if it
 * was accepted, saves, copies the filter flag to the view and clears the busy flag.
 * OnFilterHighlight runs these steps with a callback standing in for the dialog.
 */
#include "CHighlight.h"

#include "app/COptions.h"
#include "platform/Profile.h"
#include "session/CTolvekView.h"
#include "session/ViewFrontend.h"

#include <QPointer>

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
    // Each list passes through the dialog conversion before writing, so a list set from outside is
    // stored in the same normal form the dialog produces.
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
    QByteArray out;
    for (const QByteArray &key : PatternListKeys(list))
        out += key + "\r\n";
    return out;
}

QByteArray CHighlight::fromDialogForm(const QByteArray &text)
{
    // A line may still be written the stored way ("ERR%;"), or hold several items.
    QList<QByteArray> keys;
    // Every CR becomes a line break, so CR LF, lone LF and lone CR all end a line in the same way.
    QByteArray lines = text;
    lines.replace('\r', '\n');
    for (const QByteArray &line : lines.split('\n'))
        keys += PatternListKeys(line);
    return PatternListFromKeys(keys);
}

CHighlight::Form CHighlight::dialogForm() const
{
    return {toDialogForm(m_filter.list()), toDialogForm(m_highlight1.list()), toDialogForm(m_highlight2.list()),
            m_bFilter};
}

void CHighlight::takeForm(const Form &form)
{
    m_filter.setList(fromDialogForm(form.filter));
    m_highlight1.setList(fromDialogForm(form.highlight1));
    m_highlight2.setList(fromDialogForm(form.highlight2));
    // Any nonzero flag from the form is stored as 1.
    m_bFilter = form.m_bFilter ? 1 : 0;
}

QString CHighlight::checkForm(const Form &form)
{
    // Lengths are checked on the dialog text before conversion. The first list over kMaxListLength
    // gives the message, and an empty string means every list is accepted.
    for (const QByteArray *list : {&form.filter, &form.highlight1, &form.highlight2})
        if (list->size() > kMaxListLength)
            return QStringLiteral("Enter no more than %1 characters.").arg(kMaxListLength);
    return QString();
}

void CHighlight::OnFilterHighlight(CTolvekView &view, const std::function<bool(Form &)> &show)
{
    Form form = BeginFilterHighlight(view);
    // An empty callback counts as Cancel, so the lists just read are written back unchanged.
    const bool accepted = show && show(form);
    FinishFilterHighlight(view, form, accepted);
}

CHighlight::Form CHighlight::BeginFilterHighlight(CTolvekView &view)
{
    view.m_bModalBusy = true;
    LoadHighlight();
    return dialogForm();
}

void CHighlight::FinishFilterHighlight(CTolvekView &view, const Form &form, bool accepted)
{
    if (accepted)
        takeForm(form);
    // Written back whichever button closed the dialog: Cancel writes what was just read.
    SaveHighlight();
    view.m_options.m_bFilter = m_bFilter;
    // The busy flag is cleared only after the save and the view's flag update, so the refresh that
    // follows shows the output held back meanwhile.
    view.m_bModalBusy = false;
    // What arrived meanwhile shows now.
    if (view.frontend())
        view.frontend()->outputChanged(true);
}

} // namespace tolvek
