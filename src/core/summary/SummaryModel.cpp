/*
 * Builds a one-column Qt tree of runs from console lines. AddSummaryLine rewrites each line into
 * the reused m_line buffer, sorts it by keywords and fixed columns, and hands it to RunActive,
 * RunCompleted, RunFailed, DemandStarted or ThreadStarted. Those handlers move a run's item
 * between the per-place hash tables and the category roots that InitCategories builds, so
 * InitCategories must run first. Every tree edit goes through insert and remove, which keep each
 * node's row equal to its position and send Qt's row signals unless a bulk reset is open.
 * Descriptive names from the profile follow a run's text after a " ------ " separator.
 */
#include "summary/SummaryModel.h"

#include "display/OutputPipeline.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tolvek {

namespace {
const QByteArray kRunNames = "runnames.ini";
const QByteArray kRunsSection = "Runs";
// Separator between a run's text and its descriptive name; NameForNaming, AddName and
// DetailPattern cut texts at it.
const QByteArray kNamed = " ------ ";
constexpr int kStampWidth = 9; // "hh:mm:ss "

// Columns of a console line past its end read as nothing.
QByteArrayView mid(QByteArrayView s, qsizetype pos, qsizetype n = -1)
{
    if (pos >= s.size())
        return {};
    // A negative n, or one running past the end, is clipped; for example, mid("ABCDE", 3, 9) gives
    // "DE".
    if (n < 0 || pos + n > s.size())
        n = s.size() - pos;
    return s.sliced(pos, n);
}

// Keeps what comes before the first blank; a view without a blank comes back whole, and one
// starting with a blank comes back empty.
QByteArrayView cutAtBlank(QByteArrayView s)
{
    const qsizetype b = s.indexOf(' ');
    return b < 0 ? s : s.first(b);
}

// Makes a deep copy, so the result outlives m_line, which the next line overwrites.
QByteArray copyOf(QByteArrayView v) { return QByteArray(v.data(), v.size()); }

// Strips trailing spaces and tabs only; an input made only of these becomes empty.
QByteArray trimmedRight(QByteArray s)
{
    qsizetype n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t'))
        --n;
    s.truncate(n);
    return s;
}
} // namespace

SummaryModel::SummaryModel(QObject *parent) : QAbstractItemModel(parent) {}

SummaryModel::~SummaryModel() = default;

void SummaryModel::setFilter(const QByteArray &filter)
{
    // The raw text is kept alongside the pattern list because ignored and DemandStarted test it
    // for emptiness first, and FilterOut appends to it.
    m_filterText = filter;
    m_filter.setList(filter);
}

// ---- tree

SummaryModel::Node *SummaryModel::nodeOf(const QModelIndex &index) const
{
    // An invalid index stands for the hidden root; a valid one carries its Node as the internal
    // pointer set by createIndex.
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : const_cast<Node *>(&m_root);
}

QModelIndex SummaryModel::indexOf(const Node *n) const
{
    // Mirrors nodeOf: null and the hidden root both map to the invalid index.
    if (!n || n == &m_root)
        return QModelIndex();
    return createIndex(n->row, 0, const_cast<Node *>(n));
}

// pos must lie in 0..children.size(); the returned pointer stays valid until remove, since the
// unique_ptr owns the Node and moving the vector does not move the Node.
SummaryModel::Node *SummaryModel::insert(Node *parent, int pos, QByteArray text, int image)
{
    auto node = std::make_unique<Node>();
    node->text = std::move(text);
    node->parent = parent;
    node->image = quint8(image);
    node->row = pos;
    Node *n = node.get();
    // During a bulk load, endBulk's reset reports the whole change once, so per-row signals are
    // skipped.
    if (!m_bulk)
        beginInsertRows(indexOf(parent), pos, pos);
    parent->children.insert(parent->children.begin() + pos, std::move(node));
    // Later siblings are renumbered so row keeps matching position; inserting at 1 among three
    // children moves the old rows 1 and 2 to 2 and 3.
    for (size_t i = size_t(pos) + 1; i < parent->children.size(); ++i)
        parent->children[i]->row = int(i);
    ++m_nodes;
    if (!m_bulk)
        endInsertRows();
    return n;
}

SummaryModel::Node *SummaryModel::append(Node *parent, QByteArray text, int image)
{
    return insert(parent, int(parent->children.size()), std::move(text), image);
}

SummaryModel::Node *SummaryModel::insertSorted(Node *parent, QByteArray text)
{
    auto &c = parent->children;
    // upper_bound puts the text after any equal texts, so duplicate lines keep their arrival
    // order; it assumes the children are already ascending by text.
    const auto at = std::upper_bound(c.begin(), c.end(), text,
                                     [](const QByteArray &t, const std::unique_ptr<Node> &n) { return t < n->text; });
    return insert(parent, int(at - c.begin()), std::move(text), ImageLine);
}

// The subtree is counted with an explicit stack so m_nodes drops by every descendant; the erase
// frees the subtree, which is why callers take the pointer out of its table first.
void SummaryModel::remove(Node *n)
{
    Node *parent = n->parent;
    // Row and parent are read before the erase, because the erase frees n.
    const int row = n->row;
    std::vector<const Node *> stack{n};
    qsizetype count = 0;
    while (!stack.empty()) {
        const Node *x = stack.back();
        stack.pop_back();
        ++count;
        for (const auto &c : x->children)
            stack.push_back(c.get());
    }
    if (!m_bulk)
        beginRemoveRows(indexOf(parent), row, row);
    // Erasing happens between beginRemoveRows and endRemoveRows, so views are told before the row
    // disappears.
    parent->children.erase(parent->children.begin() + row);
    for (size_t i = size_t(row); i < parent->children.size(); ++i)
        parent->children[i]->row = int(i);
    m_nodes -= count;
    if (!m_bulk)
        endRemoveRows();
}

void SummaryModel::setText(Node *n, QByteArray text, int image)
{
    n->text = std::move(text);
    // An image of -1 keeps the current picture; group and AddName rely on this.
    if (image >= 0)
        n->image = quint8(image);
    if (!m_bulk) {
        const QModelIndex i = indexOf(n);
        Q_EMIT dataChanged(i, i);
    }
}

void SummaryModel::beginBulk()
{
    // A second beginBulk does nothing, so a single endBulk closes the reset.
    if (m_bulk)
        return;
    beginResetModel();
    m_bulk = true;
}

void SummaryModel::endBulk()
{
    if (!m_bulk)
        return;
    m_bulk = false;
    endResetModel();
}

QModelIndex SummaryModel::index(int row, int column, const QModelIndex &parent) const
{
    const Node *p = nodeOf(parent);
    // Only column 0 exists; out-of-range rows give an invalid index instead of reaching into the
    // vector.
    if (column != 0 || row < 0 || size_t(row) >= p->children.size())
        return QModelIndex();
    return createIndex(row, 0, p->children[size_t(row)].get());
}

QModelIndex SummaryModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return QModelIndex();
    return indexOf(nodeOf(child)->parent);
}

int SummaryModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    return int(nodeOf(parent)->children.size());
}

int SummaryModel::columnCount(const QModelIndex &) const { return 1; }

QVariant SummaryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const Node *n = nodeOf(index);
    switch (role) {
    case Qt::DisplayRole: return QString::fromLatin1(n->text);
    case ImageRole: return int(n->image);
    // Only the Failed and Running roots answer true.
    case ExpandedRole: return n == m_roots[Failed] || n == m_roots[Running];
    default: return QVariant();
    }
}

QModelIndex SummaryModel::rootIndex(Root r) const { return indexOf(m_roots[r]); }

QByteArray SummaryModel::textOf(const QModelIndex &item) const
{
    return item.isValid() ? nodeOf(item)->text : QByteArray();
}

int SummaryModel::imageOf(const QModelIndex &item) const { return item.isValid() ? nodeOf(item)->image : -1; }

QList<QByteArray> SummaryModel::childTexts(const QModelIndex &item) const
{
    QList<QByteArray> out;
    for (const auto &c : nodeOf(item)->children)
        out.append(c->text);
    return out;
}

// ---- run names

void SummaryModel::loadRunNames()
{
    // The cache is rebuilt from scratch, so keys removed from the file disappear; keys are
    // upper-cased so lookups ignore case, and empty values are skipped.
    m_runNames.clear();
    for (const QByteArray &key : Profile::keys(kRunNames, kRunsSection)) {
        const QByteArray value = Profile::getString(kRunNames, kRunsSection, key, QByteArray(), 50);
        if (!value.isEmpty())
            m_runNames.insert(key.toUpper(), value);
    }
}

QByteArray SummaryModel::GetRunName(const QByteArray &name) const
{
    // The key is made from a shown name: trailing blanks go, then the first character, then a
    // trailing " *" if the key is over five characters; for example, "XPAYROLL *" becomes "PAYROLL
    // *" and then "PAYROLL", looked up as "PAYROLL".
    QByteArray key = trimmedRight(name);
    if (key.size() > 1)
        key.remove(0, 1);
    if (key.size() > 5 && key.endsWith(" *"))
        key.chop(2);
    return m_runNames.value(key.toUpper());
}

void SummaryModel::SetRunName(const QByteArray &name, const QByteArray &value)
{
    // The first character is dropped as in GetRunName, but with no trim and no " *" step; an empty
    // value is still written, and it removes the cached entry.
    const QByteArray key = name.size() > 1 ? name.mid(1) : name;
    if (key.isEmpty())
        return;
    Profile::writeString(kRunNames, kRunsSection, key, value);
    if (value.isEmpty())
        m_runNames.remove(key.toUpper());
    else
        m_runNames.insert(key.toUpper(), value.left(49));
}

QByteArray SummaryModel::runItemText(const QByteArray &name) const
{
    const QByteArray d = GetRunName(name);
    // For example, "XPAY" with "Payroll" stored under "PAY" is shown as "XPAY ------ Payroll".
    return d.isEmpty() ? name : name + kNamed + d;
}

// ---- categories and lines

void SummaryModel::InitCategories()
{
    // The reset is begun and ended here only when no bulk load is already open; m_bulk is restored
    // once the roots are built.
    const bool bulk = m_bulk;
    if (!bulk)
        beginResetModel();
    // Clearing the children frees every node, so each table that holds Node pointers is cleared
    // with it.
    m_root.children.clear();
    m_nodes = 0;
    m_active.clear();
    m_completed.clear();
    m_failed.clear();
    m_demand.clear();
    m_groups.clear();
    m_runIdToName.clear();
    m_nameToRunIds.clear();
    loadRunNames();
    // Forced on so the appends below send no row signals inside the reset.
    m_bulk = true;
    // The roots take rows 0 to 4 in enum order; Other Active is Running's first child, and
    // RunActive inserts started runs in front of it.
    m_roots[CustomSearches] = append(&m_root, "Custom Searches", ImageRoot);
    m_roots[DemandSessions] = append(&m_root, "Demand Sessions", ImageRoot);
    m_roots[Completed] = append(&m_root, "Completed", ImageRoot);
    m_roots[Failed] = append(&m_root, "Failed", ImageRoot);
    m_roots[Running] = append(&m_root, "Running", ImageRoot);
    m_roots[OtherActive] = append(m_roots[Running], "Other Active", ImageRoot);
    // Search1 to Search9 are shown with any stored name; GetRunName drops the leading 'S', so
    // Search1 is looked up as "EARCH1".
    for (int i = 1; i <= 9; ++i)
        append(m_roots[CustomSearches], runItemText("Search" + QByteArray::number(i)), ImageRoot);
    m_bulk = bulk;
    if (!bulk)
        endResetModel();
}

void SummaryModel::AddSummaryLine(QByteArrayView in)
{
    // No line is taken in until InitCategories has built the roots.
    if (!m_roots[Running])
        return;
    // The rules read the columns of a line with a time stamp; a line stored without
    // one is read as if blanks stood in for the stamp, and kept as it came.
    const bool stamped = OutputPipeline::PrefixLength(in) != 1;
    // m_line is reused for every line, so its content is valid only until the next call.
    QByteArray &line = m_line;
    if (stamped) {
        line.resize(in.size());
        // The copy is skipped for an empty view.
        if (!in.isEmpty())
            std::memcpy(line.data(), in.data(), size_t(in.size()));
    } else {
        // For a line without a stamp, the marker is followed by nine blanks where a stamp would
        // be, then the rest, so the column tests line up; for example, "Xabc" becomes "X", nine
        // blanks, then "abc".
        line.fill(' ', kStampWidth + 1);
        line[0] = in[0];
        line.append(in.sliced(1));
    }
    // Length conditions use the line as received.
    const qsizetype len = line.size();
    // The marker in column 0 is blanked, so keyword searches and kept lines don't see it.
    if (len > 1)
        line[0] = ' ';
    // A '>' at column 10 is removed, shifting later columns left by one; len still holds the size
    // before this removal.
    if (len > 11 && line[10] == '>')
        line.remove(10, 1);
    const QByteArrayView l(line);
    // The text stored as a child: the whole rewritten stamped line, or for an unstamped line a
    // blank followed by the text after its marker, without the blank filler.
    const auto kept = [&line, stamped]() -> QByteArray {
        if (stamped)
            return QByteArray(line.constData(), line.size());
        return ' ' + line.mid(kStampWidth + 1);
    };

    // The tests run in order and the first match wins; for example, a line with a slash and "
    // START" is a demand start whatever else it holds.
    const qsizetype slash = l.indexOf('/');
    if (len >= 20 && slash >= 0 && l.contains(" START")) {
        // The demand name runs from column 21 up to the first slash; a slash at or before column
        // 21 gives an empty name.
        DemandStarted(slash > 21 ? copyOf(l.sliced(21, slash - 21)) : QByteArray());
        return;
    }
    if (len >= 36 && l.contains("THREAD ") && l.contains("STARTED")) {
        ThreadStarted(copyOf(l)); // read by columns, not kept
        return;
    }
    if (len >= 36
        && (mid(l, 28, 9) == "ABORT FIN" || mid(l, 28, 9) == "ERROR FIN" || mid(l, 28, 13) == "FAC ERROR FIN")) {
        // The run's name is the word starting at column 21.
        RunFailed(kept(), copyOf(cutAtBlank(mid(l, 21))));
        return;
    }
    if (len >= 32 && mid(l, 28, 5) == "FIN  ") {
        RunCompleted(kept(), copyOf(cutAtBlank(mid(l, 21))));
        return;
    }
    if (l.contains("END OF PROCESS")) {
        // Here the name is taken only from the nine columns starting at 21.
        RunCompleted(kept(), copyOf(cutAtBlank(mid(l, 21, 9))));
        return;
    }
    if (l.contains("PROCESS STARTED")) {
        RunActive(kept(), copyOf(cutAtBlank(mid(l, 21, 9))), true);
        return;
    }
    // An error line whose id at columns 10 to 15 starts with '*' is filed under the id's recorded
    // run, or under the id itself when none is recorded.
    if (len > 22 && l.size() > 10 && l[10] == '*' && l.contains("ERROR")) {
        const QByteArray id = copyOf(mid(l, 10, 6));
        RunFailed(kept(), m_runIdToName.value(id, id));
        return;
    }
    // Any other line with non-blank columns 10 and 11 and a blank at 16 is activity for the id in
    // columns 10 to 15; it counts as a start only if column 28 begins "START".
    if (len >= 33 && l[10] != ' ' && l[11] != ' ' && l[16] == ' ') {
        const QByteArray id = copyOf(mid(l, 10, 6));
        const bool started = mid(l, 28, 5) == "START";
        QByteArray name;
        const auto known = m_runIdToName.constFind(id);
        if (known != m_runIdToName.constEnd()) {
            name = *known;
        } else {
            // For an unknown id, a start line is named from column 21 and any other line by its
            // id.
            name = started ? copyOf(cutAtBlank(mid(l, 21))) : id;
            if (name.startsWith('*')) {
                // A thread's line: the run it belongs to is named at column 21.
                name = copyOf(cutAtBlank(mid(l, 21, 9)));
                if (name != id) {
                    recordThread(id, name);
                    // Once the id is known to be a thread, an item listed under the id itself is
                    // dropped.
                    if (Node *n = m_active.take(id))
                        remove(n);
                }
            }
        }
        RunActive(kept(), name, started);
    }
}

void SummaryModel::FollowLine(const QByteArray &line)
{
    // While a file is being read, session lines wait in m_held, so they come after the file's
    // lines in order.
    if (m_holding)
        m_held.append(line);
    else
        AddSummaryLine(line);
}

void SummaryModel::setHoldingSessionLines(bool hold)
{
    m_holding = hold;
    if (hold)
        return;
    // m_held is emptied before the replay, and replayed lines go straight to AddSummaryLine, so
    // none is queued again.
    const QByteArrayList held = std::exchange(m_held, {});
    for (const QByteArray &l : held)
        AddSummaryLine(l);
}

void SummaryModel::recordThread(const QByteArray &id, const QByteArray &name)
{
    m_runIdToName.insert(id, name);
    // The run's id list is kept in pattern-list form: ids A and B under one run give "A%;B%;",
    // which DetailPattern appends.
    m_nameToRunIds[name] += id + "%;";
}

bool SummaryModel::ignored(const QByteArray &name) const
{
    if (!m_filterText.isEmpty() && m_filter.matches(name))
        return true;
    // A name is also skipped when a demand session exists under the name without its last
    // character; for example, session "PAY" hides run "PAYX".
    return m_demand.contains(name.left(name.size() - 1));
}

// There is one item per run name; a run already under Failed stays there, and only start lines
// become children, appended in arrival order.
void SummaryModel::RunActive(const QByteArray &line, QByteArray name, bool started)
{
    if (ignored(name))
        return;
    // The filter test uses the name as given, while the tables use the name cut at its first
    // blank.
    name = copyOf(cutAtBlank(name));
    if (m_failed.contains(name))
        return;
    Node *item = m_active.value(name);
    if (!item) {
        Node *under = started ? m_roots[Running] : m_roots[OtherActive];
        // Started runs go before Other Active, which follows them.
        const int pos = started ? m_roots[OtherActive]->row : int(under->children.size());
        item = insert(under, pos, runItemText(name), ImageRunning);
        m_active.insert(name, item);
    }
    if (started)
        append(item, line, ImageLine);
}

// Completed runs are grouped by the first m_subTreeLen characters of their text; with 3, "PAYROLL"
// creates group "PAY", and a later "PAYDAY" turns it into "PAY...". The "..." is added only once.
SummaryModel::Node *SummaryModel::group(const QByteArray &text)
{
    if (m_subTreeLen <= 0)
        return m_roots[Completed];
    const QByteArray prefix = text.left(m_subTreeLen);
    Node *g = m_groups.value(prefix);
    if (!g) {
        g = append(m_roots[Completed], prefix, ImageCompleted);
        m_groups.insert(prefix, g);
    } else if (!g->text.contains("...")) {
        setText(g, g->text + "...", -1);
    }
    return g;
}

void SummaryModel::RunCompleted(const QByteArray &line, const QByteArray &name)
{
    if (ignored(name))
        return;
    Node *item = m_completed.value(name);
    // An existing item is reused, so repeated end lines gather under one run.
    if (!item) {
        const QByteArray text = runItemText(name);
        item = append(group(text), text, ImageCompleted);
        m_completed.insert(name, item);
    }
    // The children of the active item, and of any failed item, are merged in sorted order before
    // those items are removed.
    if (Node *active = m_active.take(name)) {
        for (const auto &c : active->children)
            insertSorted(item, c->text);
        remove(active);
    }
    if (Node *failed = m_failed.take(name)) {
        for (const auto &c : failed->children)
            insertSorted(item, c->text);
        const QByteArray d = GetRunName(name);
        // A run that failed earlier shows " *" between its name and its descriptive name, with the
        // completed-after-failure picture.
        setText(item, name + " *" + (d.isEmpty() ? QByteArray() : kNamed + d), ImageCompletedAfterFailure);
        remove(failed);
    }
    insertSorted(item, line);
}

void SummaryModel::RunFailed(const QByteArray &line, const QByteArray &name)
{
    if (ignored(name))
        return;
    Node *item = m_failed.value(name);
    if (!item) {
        item = append(m_roots[Failed], runItemText(name), ImageFailed);
        m_failed.insert(name, item);
    }
    if (Node *active = m_active.take(name)) {
        // The START line goes with the run.
        if (!active->children.empty())
            insertSorted(item, active->children.front()->text);
        remove(active);
    }
    insertSorted(item, line);
}

void SummaryModel::DemandStarted(const QByteArray &name)
{
    // The session is filed under its name without the last character; this short name is what
    // ignored checks later runs against.
    const QByteArray shortName = name.size() > 1 ? name.left(name.size() - 1) : QByteArray();
    if (!m_filterText.isEmpty() && m_filter.matches(shortName))
        return;
    if (!m_demand.contains(shortName))
        m_demand.insert(shortName, append(m_roots[DemandSessions], runItemText(shortName), ImageDemand));
    // Items under the full name are taken out of the run tables before removal, so no table keeps
    // a freed pointer.
    for (auto *table : {&m_active, &m_completed, &m_failed})
        if (Node *n = table->take(name))
            remove(n);
}

void SummaryModel::ThreadStarted(const QByteArray &line)
{
    // The id is columns 10 to 15, and the run is the nine columns from 21 cut at a blank; an id
    // already recorded keeps its first run.
    const QByteArray name = copyOf(cutAtBlank(mid(line, 21, 9)));
    const QByteArray id = line.mid(10, 6);
    if (!m_runIdToName.contains(id))
        recordThread(id, name);
}

// ---- commands

QByteArray SummaryModel::FilterOut(const QModelIndex &item)
{
    // A console line begins with a blank: it names no run, and an empty name would
    // hide every run from then on.
    const QByteArray name = item.isValid() ? copyOf(cutAtBlank(nodeOf(item)->text)) : QByteArray();
    // For example, filter "A%;" and item "PAY ------ Payroll" give "A%;PAY%;", and setFilter
    // rebuilds the pattern list.
    if (!name.isEmpty())
        setFilter(m_filterText + name + "%;");
    return m_filterText;
}

// Sorts one level with a stable sort, so equal texts keep their order, and reports a layout
// change: each persistent index is recorded by node and column and then recreated at the node's
// new row, so selections follow their nodes.
void SummaryModel::SortByName(const QModelIndex &item)
{
    Node *n = nodeOf(item);
    auto &c = n->children;
    if (c.size() < 2)
        return;
    Q_EMIT layoutAboutToBeChanged({QPersistentModelIndex(item)}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::pair<const Node *, int>> moved; // persistent indexes' nodes and columns
    moved.reserve(size_t(before.size()));
    for (const QModelIndex &i : before)
        moved.emplace_back(nodeOf(i), i.column());
    std::stable_sort(c.begin(), c.end(),
                     [](const std::unique_ptr<Node> &a, const std::unique_ptr<Node> &b) { return a->text < b->text; });
    // Rows are renumbered because index, parent and indexOf read row from the node.
    for (size_t i = 0; i < c.size(); ++i)
        c[i]->row = int(i);
    QModelIndexList after;
    after.reserve(before.size());
    for (const auto &[node, column] : moved)
        after.append(createIndex(node->row, column, const_cast<Node *>(node)));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({QPersistentModelIndex(item)}, QAbstractItemModel::VerticalSortHint);
}

QByteArray SummaryModel::NameForNaming(const QModelIndex &item) const
{
    if (!item.isValid())
        return QByteArray();
    // For example, "PAY * ------ Payroll" is cut at the separator to "PAY *" and then to "PAY".
    QByteArray text = nodeOf(item)->text;
    const qsizetype named = text.indexOf(kNamed);
    if (named >= 0)
        text.truncate(named);
    // The mark of a run that failed before is not part of its name.
    if (text.endsWith(" *"))
        text.chop(2);
    return text;
}

void SummaryModel::AddName(const QModelIndex &item, const QByteArray &descriptive)
{
    if (!item.isValid())
        return;
    Node *n = nodeOf(item);
    const QByteArray name = NameForNaming(item);
    SetRunName(name, descriptive);
    // The text is rebuilt from the current one up to its old descriptive part, so a " *" mark
    // stays visible.
    QByteArray shown = n->text;
    const qsizetype named = shown.indexOf(kNamed);
    if (named >= 0)
        shown.truncate(named);
    setText(n, shown + kNamed + descriptive, -1);
}

QByteArray SummaryModel::DetailPattern(const QModelIndex &item) const
{
    if (!item.isValid())
        return QByteArray();
    QByteArray text = nodeOf(item)->text;
    // A group's "..." is removed, so "PAY..." asks for "PAY".
    if (text.size() >= 4 && text.endsWith("..."))
        text.chop(3);
    const qsizetype named = text.indexOf(kNamed);
    if (named >= 0 && text.startsWith("Search")) {
        // A named custom search lists what its name says.
        text = text.mid(named + kNamed.size());
    } else {
        if (named >= 0)
            text.truncate(named);
        if (text.endsWith(" *"))
            text.chop(2);
        // Texts longer than 12 characters, and the three named roots, list no details.
        if (text.size() > 12 || text == "Completed" || text == "Failed" || text == "Running")
            return QByteArray();
    }
    // Threads are recorded under the run name cut at its first blank.
    const auto threads = m_nameToRunIds.constFind(copyOf(cutAtBlank(text)));
    if (threads != m_nameToRunIds.constEnd())
        return text + "%;" + *threads;
    // A text that already holds '%' is used as it is; any other text becomes a one-item list, so
    // an unnamed "Search1" gives "Search1%;".
    return text.contains('%') ? text : text + "%;";
}

} // namespace tolvek
