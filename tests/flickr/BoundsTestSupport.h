// What the tests of the client's bounds share: a service in a thread of its
// own, at its own pace however the client's thread is held back; the peak
// of this process's memory; and a client with idle and answer limits of a
// few seconds that sends each kind of call to such a service.
#pragma once

#include "ClientTestSupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// An HTTP server on 127.0.0.1 with plain sockets in a thread of its own: it
// takes one connection and hands it to serve, which may block. Destroying
// it shuts the connection down (which ends any blocked call) and waits for
// the thread.
class ThreadServer
{
public:
    using Serve = std::function<void(ThreadServer &server, int connection)>;

    // receiveBuffer > 0 bounds what the system takes in for the server
    // before it reads.
    ThreadServer(Serve serve, int receiveBuffer = 0) : m_serve(std::move(serve))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~ThreadServer()
    {
        m_stop = true;
        const int connection = m_connection.exchange(-1);
        if (connection >= 0)
            ::shutdown(connection, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (connection >= 0)
            ::close(connection);
        ::close(m_listener);
    }

    bool listening() const { return m_port != 0; }
    // Ends the connection from the server's side: with a reset (nothing
    // lingers), or with an ordinary close.
    void closeConnection(bool reset)
    {
        const int connection = m_connection.exchange(-1);
        if (connection < 0)
            return;
        if (reset) {
            const linger abortive{1, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        }
        ::close(connection);
    }
    QtfEndpoints endpoints() const
    {
        const QUrl address(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
        QtfEndpoints endpoints;
        endpoints.auth = endpoints.rest = endpoints.upload = endpoints.web = address;
        return endpoints;
    }
    bool stopping() const { return m_stop; }

    // The request's headers (read up to their end, with what came after them
    // in rest); false when the connection ended first.
    static bool readHeaders(int connection, QByteArray &headers, QByteArray &rest)
    {
        QByteArray bytes;
        char buffer[4096];
        while (!bytes.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            bytes.append(buffer, int(n));
        }
        const int end = bytes.indexOf("\r\n\r\n") + 4;
        headers = bytes.left(end);
        rest = bytes.mid(end);
        return true;
    }
    // The whole request: its headers and as much of a body as they
    // announce; false when the connection ended first.
    static bool readRequest(int connection)
    {
        QByteArray headers;
        QByteArray rest;
        if (!readHeaders(connection, headers, rest))
            return false;
        qint64 left = contentLength(headers) - rest.size();
        char buffer[64 * 1024];
        while (left > 0) {
            const ssize_t n = ::recv(connection, buffer, size_t(std::min<qint64>(left, sizeof buffer)), 0);
            if (n <= 0)
                return false;
            left -= n;
        }
        return true;
    }
    static qint64 contentLength(const QByteArray &headers)
    {
        for (const QByteArray &line : headers.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                return line.mid(15).trimmed().toLongLong();
        return -1;
    }
    // Writes all of bytes; false when the connection ended.
    static bool sendAll(int connection, const char *bytes, qint64 size)
    {
        while (size > 0) {
            const ssize_t n = ::send(connection, bytes, size_t(size), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes += n;
            size -= n;
        }
        return true;
    }

private:
    void run()
    {
        while (!m_stop) {
            pollfd waiting{m_listener, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            m_connection = connection;
            m_serve(*this, connection);
            return;
        }
    }

    Serve m_serve;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connection{-1};
    std::thread m_thread;
};

inline const QByteArray uploadAnswer = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                                       "<rsp stat=\"ok\">\n<photoid>5001</photoid>\n</rsp>\n";

// A whole answer of 200 with body as its text/xml and its length.
inline QByteArray answerOf(const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

// A server that reads the whole request, sends answer, then leaves the
// connection open.
inline void answerWith(ThreadServer &self, int connection, const QByteArray &answer)
{
    if (!ThreadServer::readRequest(connection) ||
        !ThreadServer::sendAll(connection, answer.constData(), answer.size()))
        return;
    while (!self.stopping())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// What the address sanitizer itself holds of the memory a request churns
// through (freed blocks in its quarantine, the shadow of what was touched),
// on top of what the client holds: some 12 MB for an answer of 4 MB.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 sanitizerResidentBytes = qint64(16) * 1024 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr qint64 sanitizerResidentBytes = qint64(16) * 1024 * 1024;
#else
constexpr qint64 sanitizerResidentBytes = 0;
#endif
#else
constexpr qint64 sanitizerResidentBytes = 0;
#endif

// Under the sanitizer, freed memory stays resident in its quarantine (up to
// 256 MB): the peak then measures how much a request churns through rather
// than what it holds at once.
constexpr bool underSanitizer = sanitizerResidentBytes > 0;

// The peak of this process's resident memory since the last reset, in
// bytes; -1 when the system does not tell.
inline qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// The peak starts again from what the process holds now: what it has
// freed goes back to the system first, so that a later request's memory
// shows however much an earlier one left free for it.
inline bool resetPeakResident()
{
    ::malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Each kind of call the client makes: the upload dialog's sign-in, token,
// photoset and group calls are GETs and POSTs, and its photos uploads.
enum class CallKind { Get, Post, Upload };
constexpr CallKind everyCallKind[] = {CallKind::Get, CallKind::Post, CallKind::Upload};

inline const char *nameOf(CallKind kind)
{
    switch (kind) {
    case CallKind::Get: return "a GET call";
    case CallKind::Post: return "a POST call";
    case CallKind::Upload: return "an upload";
    }
    return "";
}

class BoundsTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        setTimeLimits(idleMs, answerMs);
    }

    void setTimeLimits(int idle, int answer)
    {
        QtfLimits limits = client->limits();
        limits.connectTimeoutMs = idle;
        limits.requestTimeoutMs = answer;
        client->setLimits(limits);
    }

    // A photo of size bytes that costs no disk.
    QString sparsePhoto(qint64 size, const QString &name = QStringLiteral("photo.jpg"))
    {
        const QString path = files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        return path;
    }

    // Sends a call of kind to server (an upload of path, or of a small
    // photo), asking for the elements of selection; the outcome, and in
    // took how long it took.
    Outcome send(CallKind kind, const ThreadServer &server, qint64 &took, int waitMs = 120000,
                 const QString &path = QString())
    {
        client->setEndpoints(server.endpoints());
        QElapsedTimer clock;
        clock.start();
        int id = 0;
        if (kind == CallKind::Get) {
            id = client->get(call(QStringLiteral("flickr.photosets.getList")), selection);
        } else if (kind == CallKind::Post) {
            id = client->post(call(QStringLiteral("flickr.photosets.create"), {{"title", "Trip"}}), selection);
        } else {
            QtfUpload photo;
            photo.filePath = path.isEmpty() ? sparsePhoto(64 * 1024, QStringLiteral("small-photo.jpg")) : path;
            id = client->upload(photo, selection);
        }
        // An event loop of its own, which (unlike a loop that looks now and
        // then) reads what comes as fast as the client does in the program.
        QEventLoop loop;
        QObject::connect(client.get(), &QtFlickr::requestFinished, &loop, [&](int finished) {
            if (finished == id)
                loop.quit();
        });
        QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
        if (!recorder->find(id))
            loop.exec();
        EXPECT_NE(recorder->find(id), nullptr);
        took = clock.elapsed();
        const Outcome *o = recorder->find(id);
        return o ? *o : Outcome();
    }

    // Uploads path to server.
    Outcome upload(const ThreadServer &server, const QString &path, qint64 &took, int waitMs = 120000)
    {
        return send(CallKind::Upload, server, took, waitMs, path);
    }

    // The call, and by how much the process's peak of resident memory grew
    // during it; false (the test is skipped) where the system does not
    // reset that peak.
    bool sendCountingMemory(CallKind kind, const ThreadServer &server, Outcome &outcome, qint64 &grew,
                            qint64 &took, int waitMs = 120000, const QString &path = QString())
    {
        if (!resetPeakResident())
            return false;
        const qint64 before = peakResidentBytes();
        EXPECT_GT(before, 0);
        outcome = send(kind, server, took, waitMs, path);
        grew = peakResidentBytes() - before;
        return true;
    }
    // The same for a call to a server that answers with answer, then
    // leaves the connection open.
    bool sendCountingMemory(CallKind kind, const QByteArray &answer, Outcome &outcome, qint64 &grew, qint64 &took)
    {
        ThreadServer server([&](ThreadServer &self, int connection) { answerWith(self, connection, answer); });
        EXPECT_TRUE(server.listening());
        return sendCountingMemory(kind, server, outcome, grew, took);
    }
    bool uploadCountingMemory(const ThreadServer &server, const QString &path, Outcome &outcome, qint64 &grew,
                              int waitMs = 120000)
    {
        qint64 took = 0;
        return sendCountingMemory(CallKind::Upload, server, outcome, grew, took, waitMs, path);
    }

    // What send asks for.
    QtfSelection selection = {{"photoid", ""}};

    // The idle limit of these tests: seconds, so that a machine that holds
    // this process back for a moment does not look like a service that
    // stopped.
    static constexpr int idleMs = 3000;
    // Shorter than the slow upload: no limit on the whole upload cuts it.
    static constexpr int answerMs = 8000;
};
