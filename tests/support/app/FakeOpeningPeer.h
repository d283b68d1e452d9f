#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

namespace OrvantaTest {

// A peer on 127.0.0.1 that fails every web-socket opening in one way and then streams bytes, as
// fast as the client takes them, until the client closes or `StreamCap` went out. A request that
// asks for no upgrade (the Socket.IO handshake) gets a session: "sid:60:60:websocket".
class FakeOpeningPeer : public QObject
{
    Q_OBJECT
public:
    enum class Failure {
        Status200, // a page instead of the upgrade
        WrongAccept, // 101 with an accept key of another request
        EndlessHeaderLine, // 101, then a header line that never ends
        EndlessHeaderLines, // 101, then short header lines without end
        EndlessStatusLine, // a status line that never ends: nothing of it is read
        Silent, // reads the request and never answers
    };
    static constexpr qint64 StreamCap = 64 * 1024 * 1024;

    explicit FakeOpeningPeer(Failure failure, QObject* parent = nullptr);

    bool listen();
    QUrl url(const QString& scheme, const QString& path = QStringLiteral("/")) const;

    int upgrades() const { return m_upgrades.size(); }
    // What went out to the n-th upgrade request's connection; whether the client closed it.
    qint64 written(int n) const { return m_upgrades.value(n).written; }
    bool closed(int n) const { return m_upgrades.value(n).closed; }

private:
    struct Upgrade
    {
        qint64 written = 0;
        bool closed = false;
    };
    void onNewConnection();
    void requestRead(QTcpSocket* socket, const QByteArray& head);
    void stream(QTcpSocket* socket, int index);

    Failure m_failure;
    // Before the server: its connections still report their ends as it goes.
    QList<Upgrade> m_upgrades;
    QTcpServer m_server;
};

// What a peer may get out to a refused opening before the client's abort: the client holds at most
// a few KiB, the rest lies in the loopback's buffers (a few hundred KiB, at most a few MiB). A
// client that reads on takes the whole stream cap.
constexpr qint64 OpeningBytesBound = 8 * 1024 * 1024;

// Rows "failure" and "opening": each way an opening fails, and the opening time-out its channel
// gets (only the silent peer waits for it).
void addFailedOpeningRows();

} // namespace OrvantaTest
