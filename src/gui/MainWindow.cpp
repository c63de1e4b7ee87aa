#include "MainWindow.h"

#include "OptionsDialog.h"
#include "app/COptions.h"
#include "platform/WindowBus.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>

using namespace tolvek;

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), m_mdi(new QMdiArea(this)), m_bus(new BusWindow(QString(), this))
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
    file->addAction(QStringLiteral("E&xit"), qApp, &QApplication::closeAllWindows);
    QMenu *tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    QAction *opt = tools->addAction(QStringLiteral("&Options"), this, &MainWindow::showOptions);
    opt->setStatusTip(QStringLiteral("Options"));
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
