/*
 * Passes a file path from a second start to the running program over a local socket. The sender
 * writes the path as UTF-8 with a closing zero byte and disconnects; the listener collects the
 * bytes of each connection and decodes them at the disconnect, so a path split over several reads
 * arrives whole. Both sides take the socket name from ServerName and so meet. Oversized,
 * unterminated and empty messages emit nothing.
 */
#include "apps/player/instance_channel.h"

#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

// More than any path a user can hand over; longer messages are not read.
constexpr qint64 kMaxMessage = 8192;

}  // namespace

InstanceChannel::InstanceChannel(QObject *parent) : QObject(parent) {}

QString InstanceChannel::ServerName() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    QString display = qEnvironmentVariable("DISPLAY");
    // A slash in the display name would count as a folder separator in the socket's path.
    display.replace(QLatin1Char('/'), QLatin1Char('_'));
    return dir + QStringLiteral("/reelview-%1-%2.sock").arg(getuid()).arg(display);
}

QString InstanceChannel::PathFromMessage(const QByteArray &message) {
    const qsizetype end = message.indexOf('\0');
    // Without the zero byte the message may have been cut short, and a partial path must not be
    // opened.
    if (end < 0) return QString();
    return QString::fromUtf8(message.left(end));
}

bool InstanceChannel::SendToRunning(const QString &path, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    if (!socket.waitForConnected(timeoutMs)) return false;
    QByteArray message = path.toUtf8();
    message.append('\0');
    socket.write(message);
    // Writing only queues the bytes; the blocking waits send them before the local socket object
    // is destroyed.
    socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return true;
}

// Call this only after SendToRunning found nobody, because a failed first attempt removes the
// existing socket.
bool InstanceChannel::Listen() {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(ServerName())) {
        // A socket left behind by a crashed instance: nobody answers on it.
        QLocalServer::removeServer(ServerName());
        if (!m_server->listen(ServerName())) return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied.
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QLocalSocket::readyRead, this, [socket, buffer] {
                buffer->append(socket->readAll());
                if (buffer->size() > kMaxMessage) socket->abort();
            });
            connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
                // Bytes can still be unread when the disconnect arrives, so they are fetched
                // before the message is judged.
                buffer->append(socket->readAll());
                socket->deleteLater();
                // The abort on an oversized message also ends up here, hence the second test.
                if (buffer->size() > kMaxMessage) return;
                const QString path = PathFromMessage(*buffer);
                if (!path.isEmpty()) emit PathReceived(path);
            });
        }
    });
    return true;
}
