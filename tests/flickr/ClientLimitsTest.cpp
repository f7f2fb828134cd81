// The client against services that misbehave: answers nested without end,
// larger than any answer, never finished or never begun, redirects, and
// upload files that are no photographs. Each request must end with the
// client's own error, within its time-outs (set small here through the
// user settings), without following the service elsewhere or reading
// without bound.
#include "ClientTestSupport.h"

#include "ScopedUserSettings.h"
#include "Patience.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QSet>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/stat.h>

namespace {

// An HTTP server that answers every request the same hostile way once it
// has read the request's headers.
class HostileServer : public QObject
{
public:
    enum class Mode {
        Drip,            // a 200 answer that comes one byte at a time
        Endless,         // a 200 answer without a length that never ends
        AnnouncedHuge,   // a 200 answer announcing 2 GiB
        Redirect,        // a 302 to another address
        Stall,           // takes the connection and reads nothing
    };

    HostileServer(Mode mode, const QByteArray &location = QByteArray()) : m_mode(mode), m_location(location)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                if (m_mode != Mode::Stall)
                    connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() { read(socket); });
                else
                    // Taken into the socket's buffer only as far as this,
                    // then left in the system's.
                    socket->setReadBufferSize(64 * 1024);
            }
        });
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QtfEndpoints endpoints() const
    {
        const QUrl address(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
        QtfEndpoints endpoints;
        endpoints.auth = endpoints.rest = endpoints.upload = endpoints.web = address;
        return endpoints;
    }

    qint64 sent = 0;
    int requests = 0;

private:
    static constexpr qint64 endlessCap = qint64(512) * 1024 * 1024;

    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (m_started.contains(socket) || !buffer.contains("\r\n\r\n"))
            return;
        m_started.insert(socket);
        ++requests;
        const QByteArray okStart = "<?xml version=\"1.0\"?>\n<rsp stat=\"ok\">";
        switch (m_mode) {
        case Mode::Redirect: {
            const QByteArray body = okStart + "<photo>redirected</photo></rsp>";
            write(socket, "HTTP/1.1 302 Found\r\nLocation: " + m_location + "\r\nContent-Type: text/xml\r\n"
                          "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            break;
        }
        case Mode::AnnouncedHuge:
            write(socket, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 2147483648\r\n\r\n" + okStart);
            break;
        case Mode::Drip: {
            write(socket, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 1000000\r\n\r\n" + okStart);
            auto *drip = new QTimer(socket);
            connect(drip, &QTimer::timeout, socket, [this, socket]() { write(socket, " "); });
            drip->start(50);
            break;
        }
        case Mode::Stall:
            break;
        case Mode::Endless:
            write(socket, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n" + okStart);
            // More whenever the client has taken what was written.
            connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket]() {
                if (socket->bytesToWrite() < 256 * 1024 && sent < endlessCap)
                    write(socket, QByteArray(256 * 1024, ' '));
            });
            write(socket, QByteArray(256 * 1024, ' '));
            break;
        }
    }

    void write(QTcpSocket *socket, const QByteArray &bytes)
    {
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        sent += socket->write(bytes);
    }

    Mode m_mode;
    QByteArray m_location;
    QTcpServer m_server;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    QSet<QTcpSocket *> m_started;
};

// The client of these tests takes its time-outs from the user settings.
class LimitsTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        ASSERT_TRUE(settings.isValid());
        QSettings stored;
        stored.beginGroup(QStringLiteral("Flickr"));
        stored.setValue(QStringLiteral("Connect Timeout"), 1.0);
        stored.setValue(QStringLiteral("Request Timeout"), 4.0);
        stored.sync();
        recorder.reset();
        client = std::make_unique<QtFlickr>(FakeFlickrService::ApiKey, FakeFlickrService::Secret);
        client->setEndpoints(service.endpoints());
        recorder = std::make_unique<OutcomeRecorder>(*client);
        ASSERT_EQ(client->limits().connectTimeoutMs, 1000);
        ASSERT_EQ(client->limits().requestTimeoutMs, 4000);
        // The fake and hostile services share this thread with the client:
        // a machine that holds the thread back for a second must not make
        // a service look silent. The silent service's own test sets the
        // second again.
        setSilenceLimit(60000);
    }

    void setSilenceLimit(int milliseconds)
    {
        QtfLimits limits = client->limits();
        limits.connectTimeoutMs = milliseconds;
        client->setLimits(limits);
    }

    // One REST call; the outcome is waited for well past the time-outs, so
    // only the client's own timers can have ended it.
    Outcome callOnce(const QtfSelection &selection = {{"photo", ""}})
    {
        const size_t before = recorder->outcomes.size();
        const int id = client->get(call(QStringLiteral("flickr.test.hostile")), selection);
        EXPECT_TRUE(recorder->waitFor(before + 1, patient(15000)));
        const Outcome *o = recorder->find(id);
        return o ? *o : Outcome();
    }

    ScopedUserSettings settings;
};

QByteArray nested(const QByteArray &stat, int depth)
{
    QByteArray body = "<?xml version=\"1.0\"?>\n<rsp stat=\"" + stat + "\">";
    body.reserve(body.size() + depth * 15 + 10);
    for (int i = 0; i < depth; ++i)
        body += "<photo>";
    for (int i = 0; i < depth; ++i)
        body += "</photo>";
    return body + "</rsp>";
}

} // namespace

TEST_F(LimitsTest, RepliesNestedPastTheLimitAreRefusedWithoutRecursion)
{
    const struct
    {
        const char *what;
        QByteArray body;
        int code;
    } cases[] = {
        // Deep enough to overflow any stack that follows the nesting.
        {"ok, 60000 deep", nested("ok", 60000), QtfError::ReplyError},
        {"fail, 60000 deep", nested("fail", 60000), QtfError::ReplyError},
        {"ok, one past the limit", nested("ok", QtfLimits().maxReplyDepth), QtfError::ReplyError},
        // The root and its photos up to the limit are an answer.
        {"ok, at the limit", nested("ok", QtfLimits().maxReplyDepth - 1), QtfError::NoError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        service.on(QStringLiteral("flickr.test.hostile"), FakeAnswer::raw(c.body));
        const Outcome o = callOnce();
        EXPECT_EQ(o.err.code, c.code) << o.err.message.toStdString();
        if (c.code == QtfError::ReplyError)
            EXPECT_TRUE(o.err.message.contains(QLatin1String("nested"))) << o.err.message.toStdString();
        else
            EXPECT_EQ(o.response.count(QStringLiteral("photo")), QtfLimits().maxReplyDepth - 1);
    }
}

TEST_F(LimitsTest, ASilentServiceEndsAtTheConnectTimeout)
{
    FakeAnswer silent;
    silent.hold = true;
    service.on(QStringLiteral("flickr.test.hostile"), silent);
    setSilenceLimit(1000);
    const Outcome o = callOnce();
    EXPECT_EQ(o.err.code, QtfError::NetworkError);
    EXPECT_TRUE(o.err.message.contains(QLatin1String("sent nothing for 1 s"))) << o.err.message.toStdString();
    EXPECT_EQ(service.heldCount(), 1);
}

TEST_F(LimitsTest, HostileAnswersEndWithTheClientsError)
{
    const struct
    {
        const char *what;
        HostileServer::Mode mode;
        const char *message;
    } cases[] = {
        {"a byte every 50 ms", HostileServer::Mode::Drip, "did not finish answering within 4 s"},
        {"an answer without end", HostileServer::Mode::Endless, "larger than 4096 KB"},
        {"an answer of 2 GiB announced", HostileServer::Mode::AnnouncedHuge, "larger than 4096 KB"},
        {"a redirect", HostileServer::Mode::Redirect, "HTTP status 302"},
    };
    // The redirect leads to the fake service, which would give a good answer.
    service.on(QStringLiteral("flickr.test.hostile"), FakeAnswer::ok("<photo>followed</photo>"));
    const QByteArray elsewhere = service.endpoints().restEndpoint().toEncoded();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostileServer server(c.mode, elsewhere);
        ASSERT_TRUE(server.listen());
        client->setEndpoints(server.endpoints());
        const Outcome o = callOnce();
        EXPECT_EQ(o.err.code, QtfError::NetworkError);
        EXPECT_TRUE(o.err.message.contains(QLatin1String(c.message))) << o.err.message.toStdString();
        EXPECT_TRUE(o.response.isEmpty());
        EXPECT_EQ(server.requests, 1);
        // The client stopped reading long before the server's supply ran
        // out: what it took is the limit and what the sockets buffer.
        EXPECT_LT(server.sent, qint64(64) * 1024 * 1024);
    }
    EXPECT_TRUE(service.requests.isEmpty());
}

TEST_F(LimitsTest, OnlyRegularFilesWithinTheLimitAreUploadedAndRefusedAtOnce)
{
    const QString fifo = files.filePath(QStringLiteral("photo.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Sparse: one byte past the limit costs no disk.
    const QString huge = files.filePath(QStringLiteral("huge.jpg"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(QtfLimits().maxUploadBytes + 1));
    }
    const struct
    {
        const char *what;
        QString path;
        const char *message;
    } cases[] = {
        {"/dev/zero", QStringLiteral("/dev/zero"), "not a regular file"},
        {"a FIFO without a writer", fifo, "not a regular file"},
        {"a file past the limit", huge, "larger than the 200 MB"},
    };
    service.on(QStringLiteral("upload"), FakeAnswer::ok("<photoid>5001</photoid>"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QtfUpload photo;
        photo.filePath = c.path;
        const size_t before = recorder->outcomes.size();
        const int id = client->upload(photo, {{"photoid", ""}});
        // Refused before anything is sent: the outcome is already queued.
        QCoreApplication::processEvents();
        ASSERT_TRUE(recorder->waitFor(before + 1, patient(15000)));
        const Outcome *o = recorder->find(id);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->err.code, QtfError::NetworkError);
        EXPECT_TRUE(o->err.message.contains(QLatin1String(c.message))) << o->err.message.toStdString();
    }
    EXPECT_TRUE(service.requests.isEmpty());
}

TEST_F(LimitsTest, ThePhotoIsReadFromTheDiskAsItIsSent)
{
    // 64 MB that cost no disk, to a service that takes the request's
    // headers and then reads nothing: the client gets no further than the
    // sockets' buffers, and has read no more of the file than that.
    const qint64 size = qint64(64) * 1024 * 1024;
    QString big = files.filePath(QStringLiteral("big.jpg"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    }
    // As the descriptor names it.
    big = QFileInfo(big).canonicalFilePath();
    HostileServer stalled(HostileServer::Mode::Stall);
    ASSERT_TRUE(stalled.listen());
    client->setEndpoints(stalled.endpoints());
    // The upload stops moving once the sockets' buffers are full.
    setSilenceLimit(2000);
    qint64 furthest = -1;
    QObject::connect(client.get(), &QtFlickr::uploadProgress, client.get(),
                     [&furthest, &big](int) { furthest = qMax(furthest, readPosition(big)); });
    QtfUpload photo;
    photo.filePath = big;
    const size_t count = recorder->outcomes.size();
    const int id = client->upload(photo, {{"photoid", ""}});
    ASSERT_TRUE(recorder->waitFor(count + 1, patient(15000)));
    const Outcome *o = recorder->find(id);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->err.code, QtfError::NetworkError);
    EXPECT_TRUE(o->err.message.contains(QLatin1String("nothing went out for 2 s"))) << o->err.message.toStdString();
    EXPECT_GT(furthest, 0);
    EXPECT_LT(furthest, size / 2);
    // The file is closed with the request.
    EXPECT_TRUE(QTest::qWaitFor([&]() { return readPosition(big) == -1; }, 10000));
}
