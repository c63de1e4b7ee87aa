#pragma once
// Which desktop notices a session's console events give, and when: nothing while
// tolvek's window is active, each kind only when its option is on, warnings of a
// session gathered into one notice per few seconds.
#include "alerts/ConsoleEvent.h"

#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QString>

namespace tolvek {

class Options;
class SessionTimers;

struct Notice {
    enum class Kind { Question, Warnings, ConnectionLost, JobEnd };
    Kind kind = Kind::Question;
    quintptr source = 0; // the session it is about, as the caller named it
    QString summary;
    QString body;
};

class NotificationPolicy : public QObject {
    Q_OBJECT
public:
    // Warnings of one session within this time make one notice.
    static constexpr int kWarningWindowMs = 5000;
    static constexpr int kFlushTimer = 1;

    explicit NotificationPolicy(QObject *parent = nullptr);
    ~NotificationPolicy() override;

    // An event of the session `source` (any key that tells sessions apart);
    // `conmon`: the session runs CONMON, the only place warnings count.
    void handle(quintptr source, const ConsoleEvent &event, const Options &options, bool conmon);
    // Becoming active drops the warnings still gathered: the operator sees them.
    void setWindowActive(bool active);
    bool windowActive() const { return m_windowActive; }
    // The session is gone: its gathered warnings go too.
    void forget(quintptr source);
    // Gives the warning notices whose time has come (the flush timer's work).
    void flushDue();
    bool hasPendingWarnings() const { return !m_groups.isEmpty(); }
    SessionTimers &timers() { return *m_timers; }

Q_SIGNALS:
    void notice(const tolvek::Notice &notice);

private:
    struct WarningGroup {
        qint64 startMs = 0;
        int count = 0;
        QByteArray session;
        QByteArray latest;
    };
    void armFlush();
    SessionTimers *m_timers;
    QHash<quintptr, WarningGroup> m_groups;
    bool m_windowActive = false;
};

} // namespace tolvek

Q_DECLARE_METATYPE(tolvek::Notice)
