#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslError>

class QTcpSocket;

namespace Orvanta {

// One HTTP/1.1 exchange with the service on a connection of its own, read on this thread a
// bounded piece at a time. Everything the peer sends is bounded: the status line, each header
// line, the number of header fields, each chunk-size line and the body. The body is asked for
// unencoded and an encoded one is refused. Parsing costs the same per byte however the reply is
// framed (one-byte chunks included). abort() closes the connection at once, so nothing
// of a peer that never stops sending is read after it.
class HttpExchange : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxHeadLine = 8 * 1024;
    static constexpr int MaxHeadFields = 100;
    static constexpr int MaxChunkLine = 1024;
    // Interim replies (100 Continue, 103 Early Hints) before the real one.
    static constexpr int MaxInterimReplies = 10;

    enum class Failure { None, Transport, HeadTooLarge, BadHead, Encoded, BodyTooLarge, Canceled };

    explicit HttpExchange(QObject* parent = nullptr);
    ~HttpExchange() override;

    // Sends the request (its URL and raw headers) with the method and body; finishedSignal
    // follows exactly once.
    void start(const QByteArray& method, const QNetworkRequest& request, const QByteArray& body, qint64 maxBody);
    void abort();

    bool isFinished() const { return m_state == State::Done; }
    // 0 until a status line was read.
    int status() const { return m_statusCode; }
    QByteArray header(const QByteArray& name) const;
    QByteArray takeBody();
    // NoError for a whole reply with a status below 400.
    QNetworkReply::NetworkError error() const { return m_code; }
    Failure failure() const { return m_failed; }
    QString errorString() const { return m_errorText; }
    // Bytes of the reply read so far, head and framing included.
    qint64 bytesReceived() const { return m_received; }
    // Whether the request was handed to an open connection: before that the peer has seen none
    // of it (a name not resolved, a connection refused or never opened).
    bool requestWritten() const { return m_written; }

signals:
    void finishedSignal();
    // More of the reply has been read.
    void receivedSignal();

private:
    enum class State { Idle, Connecting, StatusLine, Headers, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Done };

    void connected();
    void readSome();
    void socketError();
    void socketClosed();
    void tlsRefused(const QList<QSslError>& errors);
    bool takeLine(QByteArray& line, int limit);
    bool takeData(qint64 most);
    bool headLine(const QByteArray& line);
    bool headEnded();
    void finish();
    void fail(Failure why, QNetworkReply::NetworkError error, const QString& text);

    QPointer<QTcpSocket> m_socket;
    QByteArray m_requestBytes;
    // What was read and not yet parsed starts at m_pendingStart; each turn drops the parsed part
    // once, so a reply costs the same however it is framed. m_lineScan: where the search for
    // the end of a line goes on when more arrives.
    QByteArray m_pending;
    int m_pendingStart = 0;
    int m_lineScan = 0;
    QString m_tlsReason;
    QByteArray m_body;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    State m_state = State::Idle;
    Failure m_failed = Failure::None;
    QNetworkReply::NetworkError m_code = QNetworkReply::NoError;
    QString m_errorText;
    int m_statusCode = 0;
    int m_headFields = 0; // of the head or trailer being read
    int m_interimReplies = 0;
    qint64 m_maxBody = 0;
    qint64 m_received = 0;
    qint64 m_remaining = -1; // of a declared length or of the current chunk; -1: until the close
    bool m_chunked = false;
    bool m_headRequest = false;
    bool m_written = false;
};

} // namespace Orvanta
