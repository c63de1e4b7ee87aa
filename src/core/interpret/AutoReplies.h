#pragma once
// Automatic replies: a message to this user registers that a run's console
// question is to be answered automatically ("!REPLY!" once for one run, "!REPLYn!"
// or "!REPLYnn" in one of 100 slots for a match text). When a later question line
// names it, the answer "@MSG,W REPLY>" + message number + " " + text + "\n" is
// queued for the command session, which sends it.
#include <QByteArray>

#include <array>

namespace tolvek {

class AutoReplies {
public:
    static constexpr int kSlots = 100;

    // What the checks need of the session around them.
    class Port {
    public:
        virtual ~Port() = default;
        virtual void notice(const QByteArray &text) = 0;     // shown in the session
        virtual void messageBox(const QByteArray &text) = 0; // shown after the output is processed
        // Queues a statement for the command session (slot -1: the single queue) and
        // hands over to it. Returns the statement queued before in that place.
        virtual QByteArray queue(int slot, const QByteArray &statement) = 0;
    };
    // Without a port nothing is shown or queued.
    void setPort(Port *port) { m_port = port; }

    // The registration checks, for a message to this user. True: the line's
    // interpretation ends here.
    bool Registration(const QByteArray &line, bool forUser, bool enabled);
    // The answer checks, for a question line (it holds "FORMAT" or "("); `textStart` is
    // where the line's text begins after its marker and time stamp. `runNamed`: the
    // line holds the single registration's run. The first `unchangedUpTo` bytes are
    // what the line held at the last call (its head aside): a growing line is searched
    // only in what is new. True: stop.
    bool Answer(const QByteArray &line, bool enabled, int textStart, bool runNamed, qsizetype unchangedUpTo);
    // The same for any line, searched whole.
    bool Answer(const QByteArray &line, bool enabled, int textStart);
    // Bytes looked at by the slot searches so far.
    quint64 searchedBytes() const { return m_searched; }

    // The message number of a question: the character seven columns into the line's
    // text (column 17 of a stamped line, 8 of one without); 0 when the line is too short.
    static char MessageNumber(const QByteArray &line, int textStart);
    static constexpr int kNumberColumn = 7;
    static QByteArray AnswerStatement(char number, const QByteArray &text);

    QByteArray m_replyRun; // the single registration's run; empty when none waits
    QByteArray m_replyText;
    std::array<QByteArray, kSlots> m_slotMatch;
    std::array<QByteArray, kSlots> m_slotReply;
    int m_replyMax = 0;

private:
    // Where a slot's text was found in the open line, and how far it was searched.
    struct SlotMemo {
        qsizetype scanned = 0;
        qsizetype found = -1;
    };
    static bool isQuestion(const QByteArray &line);
    qsizetype findSlot(int slot, const QByteArray &line, qsizetype unchangedUpTo);
    std::array<SlotMemo, kSlots> m_memo{};
    quint64 m_searched = 0;
    void say(const QByteArray &text) const;
    void box(const QByteArray &text) const;
    Port *m_port = nullptr;
};

} // namespace tolvek
