#pragma once
// Paints a session's scrollback (bottom-anchored: the current line two rows above
// the bottom edge) and forwards typed characters to the session.
#include "session/ViewFrontend.h"

#include <QAbstractScrollArea>

namespace tolvek { class CTolvekView; }

class SessionWidget : public QAbstractScrollArea, public tolvek::ViewFrontend {
    Q_OBJECT
public:
    explicit SessionWidget(tolvek::CTolvekView *view, QWidget *parent = nullptr);
    ~SessionWidget() override;

    tolvek::CTolvekView *view() const { return m_view; }
    int lineHeight() const;
    int charWidth() const;

    // ViewFrontend
    void outputChanged(bool linesAdded) override;
    void setSessionTitle(const QByteArray &title) override;
    void closeSession() override;

Q_SIGNALS:
    void titleRequested(const QString &title);
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateScrollRange();
    tolvek::CTolvekView *m_view;
    bool m_followBottom = true;
};
