#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QPointer>

class QTcpSocket;

namespace Orvanta {

// One HTTP/1.1 exchange with the service on a connection of its own, read on this thread a
// bounded piece at a time. Everything the peer sends is bounded: the status line, each header
// line, the number of header fields, each chunk-size line and the body. The body is asked for
// unencoded and an encoded one is refused. abort() closes the connection at once, so nothing
// of a peer that never stops sending is read after it.
class HttpExchange : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxHeadLine = 8 * 1024;
    static constexpr int MaxHeadFields = 100;
    static constexpr int MaxChunkLine = 1024;

    enum class Failure { None, Transport, HeadTooLarge, BadHead, Encoded, BodyTooLarge, Canceled };

    explicit HttpExchange(QObject* parent = nullptr);
    ~HttpExchange() override;

    // Sends the request (its URL and raw headers) with the method and body; finishedSignal
    // follows exactly once.
    void start(const QByteArray& method, const QNetworkRequest& request, const QByteArray& body, qint64 maxBody);
    void abort();

    bool isFinished() const { return state == State::Done; }
    // 0 until a status line was read.
    int status() const { return statusCode; }
    QByteArray header(const QByteArray& name) const;
    QByteArray takeBody();
    // NoError for a whole reply with a status below 400.
    QNetworkReply::NetworkError error() const { return code; }
    Failure failure() const { return failed; }
    QString errorString() const { return errorText; }

signals:
    void finishedSignal();

private:
    enum class State { Idle, Connecting, StatusLine, Headers, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Done };

    void connected();
    void readSome();
    void socketError();
    void socketClosed();
    bool takeLine(QByteArray& line, int limit);
    bool headLine(const QByteArray& line);
    bool headEnded();
    bool appendBody(const QByteArray& data);
    void finish();
    void fail(Failure why, QNetworkReply::NetworkError error, const QString& text);

    QPointer<QTcpSocket> socket;
    QByteArray requestBytes;
    QByteArray pending;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    State state = State::Idle;
    Failure failed = Failure::None;
    QNetworkReply::NetworkError code = QNetworkReply::NoError;
    QString errorText;
    int statusCode = 0;
    int headBytes = 0;
    qint64 maxBody = 0;
    qint64 remaining = -1; // of a declared length or of the current chunk; -1: until the close
    bool chunked = false;
    bool headRequest = false;
};

} // namespace Orvanta
