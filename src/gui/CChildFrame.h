#pragma once
// A session window: the MDI sub-window that owns one session and its widget.
#include <QMdiSubWindow>
#include <memory>

namespace tolvek { class CTolvekView; class CTolvekApp; }
class SessionWidget;

class CChildFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    CChildFrame(tolvek::CTolvekApp &app, int number, QWidget *parent = nullptr);
    ~CChildFrame() override;

    tolvek::CTolvekView *view() const { return m_view.get(); }
    SessionWidget *widget() const { return m_widget; }
    int number() const { return m_number; }

private:
    std::unique_ptr<tolvek::CTolvekView> m_view;
    SessionWidget *m_widget;
    int m_number;
};
