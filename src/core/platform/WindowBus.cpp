#include "WindowBus.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace tolvek {

namespace {
WindowBus g_localBus;
WindowBus *g_bus = nullptr;
constexpr int kWaitMs = 2000;
} // namespace

WindowBus *WindowBus::instance() { return g_bus ? g_bus : &g_localBus; }
void WindowBus::install(WindowBus *bus) { g_bus = bus; }

QHash<QString, BusWindow *> &WindowBus::localWindows()
{
    static QHash<QString, BusWindow *> windows;
    return windows;
}

QString WindowBus::busDir()
{
    QString base = qEnvironmentVariable("TOLVEK_BUS_DIR");
    if (base.isEmpty()) {
        QString rt = qEnvironmentVariable("XDG_RUNTIME_DIR");
        base = rt.isEmpty() ? QStringLiteral("/tmp/tolvek-bus-%1").arg(getuid()) : rt + QStringLiteral("/tolvek-bus");
    }
    QDir().mkpath(base);
    ::chmod(QFile::encodeName(base).constData(), 0700);
    return base;
}

QString WindowBus::socketPathFor(const QString &title)
{
    const QByteArray h = QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha1).toHex();
    return busDir() + QStringLiteral("/w-") + QString::fromLatin1(h);
}

static bool ownedByMe(const QString &dir)
{
    struct stat st;
    return ::stat(QFile::encodeName(dir).constData(), &st) == 0 && st.st_uid == getuid()
        && (st.st_mode & 077) == 0;
}

bool WindowBus::deliver(const QString &title, const QByteArray &message)
{
    if (BusWindow *w = localWindows().value(title)) {
        w->handleMessage(message);
        return true;
    }
    if (!ownedByMe(busDir()))
        return false;
    QLocalSocket s;
    s.connectToServer(socketPathFor(title));
    if (!s.waitForConnected(kWaitMs))
        return false;
    if (message.isEmpty())
        return true;
    s.write(message + '\n');
    if (!s.waitForBytesWritten(kWaitMs))
        return false;
    while (!s.canReadLine())
        if (!s.waitForReadyRead(kWaitMs))
            return false;
    return s.readLine().trimmed() == "ok";
}

bool WindowBus::findWindow(const QString &title) { return deliver(title, QByteArray()); }

bool WindowBus::sendCommand(const QString &title, int commandId)
{
    return deliver(title, "command " + QByteArray::number(commandId));
}

bool WindowBus::setWindowText(const QString &title, const QString &newTitle)
{
    return deliver(title, "title " + newTitle.toUtf8());
}

BusWindow::BusWindow(const QString &title, QObject *parent) : QObject(parent)
{
    if (!title.isEmpty())
        setTitle(title);
}

BusWindow::~BusWindow() { unregister(); }

bool BusWindow::isListening() const { return m_server && m_server->isListening(); }

void BusWindow::unregister()
{
    if (WindowBus::localWindows().value(m_title) == this)
        WindowBus::localWindows().remove(m_title);
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
}

bool BusWindow::setTitle(const QString &title)
{
    unregister();
    m_title = title;
    if (title.isEmpty())
        return false;
    if (!WindowBus::localWindows().contains(title))
        WindowBus::localWindows().insert(title, this);
    const QString path = WindowBus::socketPathFor(title);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        // A socket left by a program that died: take it over; a live one keeps its title.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(200))
            return false;
        QLocalServer::removeServer(path);
        if (!m_server->listen(path))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *c = m_server->nextPendingConnection()) {
            connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
            connect(c, &QLocalSocket::readyRead, this, [this, c] {
                while (c->canReadLine()) {
                    const QByteArray line = c->readLine().trimmed();
                    c->write("ok\n");
                    c->flush();
                    // Handled after this callback returns: a retitle replaces the server.
                    QMetaObject::invokeMethod(this, [this, line] { handleMessage(line); }, Qt::QueuedConnection);
                }
            });
        }
    });
    return true;
}

void BusWindow::handleMessage(const QByteArray &message)
{
    if (message.startsWith("command ")) {
        bool ok = false;
        int id = message.mid(8).toInt(&ok);
        if (ok)
            Q_EMIT commandReceived(id);
    } else if (message.startsWith("title ")) {
        Q_EMIT titleChangeRequested(QString::fromUtf8(message.mid(6)));
    }
}

} // namespace tolvek
