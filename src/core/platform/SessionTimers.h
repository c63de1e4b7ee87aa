#pragma once
// A session's numbered timers (SetTimer/KillTimer): one QTimer per id, re-arming
// restarts it. Every interval passes through the session's scale factor so tests
// can run timed dialogues fast; the product runs at factor 1.
#include <QHash>
#include <QObject>
#include <functional>

class QTimer;

namespace tolvek {

class SessionTimers : public QObject {
    Q_OBJECT
public:
    explicit SessionTimers(QObject *parent = nullptr);
    ~SessionTimers() override;

    void setHandler(std::function<void(int)> onTimer) { m_onTimer = std::move(onTimer); }
    bool set(int id, int ms);     // arms (or re-arms) a repeating timer
    void kill(int id);
    void killAll();
    bool isActive(int id) const;
    int interval(int id) const;   // the scaled interval in ms, -1 when not armed

    // Process-wide default factor, from TOLVEK_TIMER_SCALE (e.g. 0.01), else 1.
    static double defaultScale();
    double scale() const { return m_scale; }
    void setScale(double s) { m_scale = s; }

private:
    QHash<int, QTimer *> m_timers;
    std::function<void(int)> m_onTimer;
    double m_scale;
};

} // namespace tolvek
