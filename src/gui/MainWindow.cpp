#include "MainWindow.h"

#include "CChildFrame.h"
#include "HostNameDialog.h"
#include "OptionsDialog.h"
#include "SessionWidget.h"
#include "session/CTolvekView.h"
#include "app/COptions.h"
#include "platform/WindowBus.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>

using namespace tolvek;

MainWindow::MainWindow(CTolvekApp &app, QWidget *parent)
    : QMainWindow(parent), m_app(app), m_mdi(new QMdiArea(this)), m_bus(new BusWindow(QString(), this))
{
    setCentralWidget(m_mdi);
    buildMenus();
    statusBar()->showMessage(QStringLiteral("Ready"));
    connect(m_mdi, &QMdiArea::subWindowActivated, this, &MainWindow::updateCaption);
    // Other programs find this window by its caption and may send it commands.
    connect(m_bus, &BusWindow::titleChangeRequested, this, [this](const QString &t) { setWindowTitle(t); });
    connect(this, &QWidget::windowTitleChanged, m_bus, [this](const QString &t) { m_bus->setTitle(t); });
    updateCaption();
    resize(900, 700);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction *newAct = file->addAction(QStringLiteral("&New"), this, &MainWindow::newSession);
    newAct->setShortcut(QKeySequence::New);
    file->addAction(QStringLiteral("E&xit"), qApp, &QApplication::closeAllWindows);
    QMenu *tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    QAction *conn = tools->addAction(QStringLiteral("Co&nnect\tCtrl+C"), this, &MainWindow::connectCommand);
    conn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    QAction *opt = tools->addAction(QStringLiteral("&Options"), this, &MainWindow::showOptions);
    opt->setStatusTip(QStringLiteral("Options"));
}

CChildFrame *MainWindow::newSession()
{
    auto *frame = new CChildFrame(m_app, m_nextNumber++);
    m_mdi->addSubWindow(frame);
    frame->show();
    frame->view()->OnInitialUpdate();
    frame->widget()->setFocus();
    return frame;
}

CChildFrame *MainWindow::activeSession() const { return qobject_cast<CChildFrame *>(m_mdi->activeSubWindow()); }

QList<CChildFrame *> MainWindow::sessions() const
{
    QList<CChildFrame *> out;
    for (QMdiSubWindow *w : m_mdi->subWindowList())
        if (auto *f = qobject_cast<CChildFrame *>(w))
            out.append(f);
    return out;
}

void MainWindow::connectCommand()
{
    CChildFrame *frame = activeSession();
    if (!frame)
        return;
    HostNameDialog dlg(this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    frame->view()->m_conn.ConnectCommand(dlg.host(), dlg.port());
}

void MainWindow::showOptions()
{
    COptions options;
    options.LoadOptions();
    OptionsDialog dlg(options, this);
    if (dlg.exec() == QDialog::Accepted)
        options.SaveOptions();
}

void MainWindow::updateCaption()
{
    QString caption = QStringLiteral("tolvek");
    if (QMdiSubWindow *w = m_mdi->activeSubWindow())
        caption += QStringLiteral(" - ") + w->windowTitle();
    setWindowTitle(caption);
}
