// One Reelview per user and display: a second start hands its file to the
// running one (through a local socket only the user can open) and ends.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

class InstanceChannel : public QObject {
    Q_OBJECT
public:
    explicit InstanceChannel(QObject *parent = nullptr);

    // Hands the path to a running instance; false when there is none.
    static bool SendToRunning(const QString &path, int timeoutMs = 1000);
    // Starts listening as the running instance; false when that failed.
    bool Listen();

    static QString ServerName();
    // The path carried by a message: it must end with a zero byte inside the message.
    static QString PathFromMessage(const QByteArray &message);

signals:
    void PathReceived(QString path);

private:
    QLocalServer *m_server = nullptr;
};
