#pragma once
// A session's numbered timers (SetTimer/KillTimer): one QTimer per id, re-arming
// restarts it. Every interval passes through the session's scale factor so tests
// can run timed dialogues fast; the product runs at factor 1.
#include <QHash>
#include <QObject>

class QTimer;

namespace tolvek {

class SessionTimers : public QObject {
    Q_OBJECT
public:
    explicit SessionTimers(QObject *parent = nullptr);
    ~SessionTimers() override;

    // Arms (or re-arms) a repeating timer. An interval of 0 or below is the
    // platform's minimum, kMinimumMs, as with the platform's own timers.
    bool set(int id, int ms);
    // Arms a repeating timer that fires as soon as the event loop is free: for
    // the session's own "go on at once", never for an interval the user set.
    bool setImmediate(int id);
    static constexpr int kMinimumMs = 10;
    void kill(int id);
    void killAll();
    bool isActive(int id) const;
    int interval(int id) const; // the scaled interval in ms, -1 when not armed

    // Process-wide default factor, from TOLVEK_TIMER_SCALE (e.g. 0.01), else 1.
    static double defaultScale();
    double scale() const { return m_scale; }
    void setScale(double s) { m_scale = s; }

Q_SIGNALS:
    // Timer `id` ran out (it stays armed until killed).
    void timeout(int id);

private:
    bool start(int id, int scaledMs);
    QHash<int, QTimer *> m_timers;
    double m_scale;
};

} // namespace tolvek
