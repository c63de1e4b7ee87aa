#pragma once
// The job summary: the runs seen in console monitor output sorted into Running,
// Other Active, Completed (grouped by the first letters of their names), Failed and
// Demand Sessions, each with its start, end and failure lines as children, plus nine
// user-named searches. Lines come from the session's buffer, from new output while
// the dialog is open, or from a capture file. A tree model, so the dialog's view
// shows it without a copy.
#include "display/PatternList.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QHash>

#include <memory>
#include <vector>

namespace tolvek {

class SummaryModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // The pictures of the items.
    enum Image {
        ImageRoot,
        ImageDemand,
        ImageRunning,
        ImageCompleted,
        ImageFailed,
        ImageCompletedAfterFailure,
        ImageLine = 255
    }; // console lines show no picture
    enum Role { ImageRole = Qt::UserRole + 1, ExpandedRole };
    enum Root { CustomSearches, DemandSessions, Completed, Failed, Running, OtherActive, RootCount };

    explicit SummaryModel(QObject *parent = nullptr);
    ~SummaryModel() override;

    // Length of the names that group completed runs; 0 puts them directly under
    // Completed (no session to read the option from).
    void setSubTreeLen(int n) { m_subTreeLen = n; }
    int subTreeLen() const { return m_subTreeLen; }
    // Pattern list of run names to ignore from now on.
    void setFilter(const QByteArray &filter);
    const QByteArray &filter() const { return m_filterText; }

    // Empties the tree and its tables and builds the roots and the custom searches.
    void InitCategories();
    // The line intake: one console line as stored in the buffer (marker, then the
    // time stamp when there is one).
    void AddSummaryLine(QByteArrayView line);
    // A new line of the session: taken in now, or, while a file is being read, kept
    // and taken in after the file.
    void FollowLine(const QByteArray &line);
    void setHoldingSessionLines(bool hold);
    qsizetype heldLineCount() const { return m_held.size(); }

    // Descriptive run names in section "Runs" of "runnames.ini", read when the
    // categories are built.
    QByteArray GetRunName(const QByteArray &name) const;
    void SetRunName(const QByteArray &name, const QByteArray &value);

    // Commands on an item.
    // Filter Out: the item's name (up to its first blank) joins the filter; an item
    // without one (a console line) changes nothing. Returns the filter.
    QByteArray FilterOut(const QModelIndex &item);
    // Sort by Name: its children in alphabetical order (one level).
    void SortByName(const QModelIndex &item);
    // Add Name: the run name the item stands for ("" when none).
    QByteArray NameForNaming(const QModelIndex &item) const;
    // Stores the descriptive name and shows it in the item's text.
    void AddName(const QModelIndex &item, const QByteArray &descriptive);
    // View All: the pattern list of the lines to list for the item; empty when the
    // item shows no details.
    QByteArray DetailPattern(const QModelIndex &item) const;

    // Many lines at once (a file, the buffer): views must be detached meanwhile;
    // they see the result as a reset.
    void beginBulk();
    void endBulk();

    // Tests and the dialog.
    QModelIndex rootIndex(Root r) const;
    QByteArray textOf(const QModelIndex &item) const;
    int imageOf(const QModelIndex &item) const;
    // Texts of an item's children.
    QList<QByteArray> childTexts(const QModelIndex &item) const;
    // Number of run ids recorded as threads of `name` ("%;"-separated list).
    QByteArray threadIds(const QByteArray &name) const { return m_nameToRunIds.value(name); }
    qsizetype nodeCount() const { return m_nodes; }

    // The model.
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    struct Node {
        QByteArray text;
        Node *parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;
        int row = 0;
        quint8 image = 0;
    };
    Node *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOf(const Node *n) const;
    Node *insert(Node *parent, int pos, QByteArray text, int image);
    Node *append(Node *parent, QByteArray text, int image);
    Node *insertSorted(Node *parent, QByteArray text);
    void remove(Node *n);
    void setText(Node *n, QByteArray text, int image);
    QByteArray runItemText(const QByteArray &name) const;
    Node *group(const QByteArray &text);

    bool ignored(const QByteArray &name) const;
    void RunActive(const QByteArray &line, QByteArray name, bool started);
    void RunCompleted(const QByteArray &line, const QByteArray &name);
    void RunFailed(const QByteArray &line, const QByteArray &name);
    void DemandStarted(const QByteArray &name);
    void ThreadStarted(const QByteArray &line);
    void recordThread(const QByteArray &id, const QByteArray &name);
    void loadRunNames();

    Node m_root;
    Node *m_roots[RootCount] = {};
    qsizetype m_nodes = 0;
    bool m_bulk = false;
    int m_subTreeLen = 3;
    QByteArray m_filterText;
    PatternList m_filter;
    QByteArray m_line; // the line being taken in, reused
    bool m_holding = false;
    QByteArrayList m_held; // session lines that arrived while a file was read

    QHash<QByteArray, QByteArray> m_runIdToName;
    QHash<QByteArray, QByteArray> m_nameToRunIds; // name -> "id%;id%;"
    // The items of runs, one table per place (a run name can never address another place).
    QHash<QByteArray, Node *> m_active;       // under Running or Other Active
    QHash<QByteArray, Node *> m_completed;    // under a group of Completed
    QHash<QByteArray, Node *> m_failed;       // under Failed
    QHash<QByteArray, Node *> m_demand;       // by name without its last character
    QHash<QByteArray, Node *> m_groups;       // by prefix
    QHash<QByteArray, QByteArray> m_runNames; // "runnames.ini" by upper-cased key
};

} // namespace tolvek
