// The client's bounds in time and memory against services that run in a
// thread of their own, at their own pace, however this thread is held back:
// an upload read slowly but steadily, one the service stops reading, an
// answer without end at full speed, answers that come before the photo is
// read, answers made of endless small parts of HTTP, and connections the
// service ends without reading the photo.
#include "BoundsTestSupport.h"
#include "Patience.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <iterator>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

TEST_F(BoundsTest, AnUploadReadSlowlyButSteadilyGoesOnPastTheIdleLimit)
{
    // The service reads a chunk after each pause, slow for this machine's
    // own network: the body takes several idle limits to go, and the
    // service takes more of it at least every second or so. What the
    // system holds of it meanwhile (some 4 MB on this side) is not taken
    // by the service: the second case drains it far slower than the idle
    // limit, and only what the service takes keeps the upload alive.
    const struct
    {
        const char *what;
        qint64 size;
        int chunk;
        int pauseMs;
        int receiveBuffer;
    } cases[] = {
        {"2.5 MB a second", qint64(32) * 1024 * 1024, 64 * 1024, 25, 64 * 1024},
        {"160 KB a second", qint64(2) * 1024 * 1024, 8 * 1024, 50, 32 * 1024},
    };
    int heldBack = 0;
    for (int caseIndex = 0; caseIndex < int(std::size(cases)); ++caseIndex) {
        const auto &c = cases[caseIndex];
        SCOPED_TRACE(c.what);
        // The longest time the service itself went without reading: a
        // machine that holds its thread back past the idle limit makes it a
        // service that stopped, and the case is tried again.
        std::atomic<qint64> longestGapMs{0};
        ThreadServer server(
            [&](ThreadServer &self, int connection) {
                QByteArray headers;
                QByteArray rest;
                if (!ThreadServer::readHeaders(connection, headers, rest))
                    return;
                qint64 left = ThreadServer::contentLength(headers) - rest.size();
                std::vector<char> buffer(static_cast<std::size_t>(c.chunk));
                QElapsedTimer sinceRead;
                sinceRead.start();
                while (left > 0 && !self.stopping()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
                    const ssize_t n =
                        ::recv(connection, buffer.data(), std::size_t(std::min<qint64>(left, c.chunk)), 0);
                    longestGapMs = std::max<qint64>(longestGapMs, sinceRead.restart());
                    if (n <= 0)
                        return;
                    left -= n;
                }
                const QByteArray answer = answerOf(uploadAnswer);
                ThreadServer::sendAll(connection, answer.constData(), answer.size());
            },
            c.receiveBuffer);
        ASSERT_TRUE(server.listening());
        qint64 furthest = 0;
        QElapsedTimer progressClock;
        qint64 lastProgressAt = -1;
        const QMetaObject::Connection progress =
            QObject::connect(client.get(), &QtFlickr::uploadProgress, client.get(), [&](int percent) {
                if (percent < 100 && percent > furthest) {
                    furthest = percent;
                    lastProgressAt = progressClock.elapsed();
                }
            });
        progressClock.start();
        qint64 took = 0;
        const Outcome o = upload(server, sparsePhoto(c.size), took);
        QObject::disconnect(progress);
        if (o.err.code != QtfError::NoError && longestGapMs >= idleMs - 500 && ++heldBack < 3) {
            std::cerr << c.what << ": the service's own thread was held back " << longestGapMs
                      << " ms; tried again\n";
            --caseIndex;
            continue;
        }
        EXPECT_EQ(o.err.code, QtfError::NoError) << o.err.message.toStdString();
        EXPECT_EQ(o.response.value(QStringLiteral("photoid")).text, QStringLiteral("5001"));
        // The body went out at the server's pace for several idle limits,
        // and for longer than a REST call may take; the progress shown is
        // what the service took.
        EXPECT_GE(lastProgressAt, 3 * idleMs);
        EXPECT_GT(took, answerMs);
    }
}

TEST_F(BoundsTest, AnUploadTheServiceStopsReadingEndsAtTheIdleLimit)
{
    // Half a megabyte is taken, then nothing more: the rest of the 32 MB
    // stays with the client once the system's buffers are full.
    const qint64 size = qint64(32) * 1024 * 1024;
    std::atomic<qint64> stoppedAt{-1};
    QElapsedTimer clock;
    clock.start();
    ThreadServer server(
        [&](ThreadServer &self, int connection) {
            QByteArray headers;
            QByteArray rest;
            if (!ThreadServer::readHeaders(connection, headers, rest))
                return;
            qint64 taken = rest.size();
            char buffer[16 * 1024];
            while (taken < 512 * 1024) {
                const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return;
                taken += n;
            }
            stoppedAt = clock.elapsed();
            while (!self.stopping())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        },
        32 * 1024);
    ASSERT_TRUE(server.listening());
    qint64 took = 0;
    const Outcome o = upload(server, sparsePhoto(size), took);
    const qint64 endedAt = clock.elapsed();
    EXPECT_EQ(o.err.code, QtfError::NetworkError);
    EXPECT_TRUE(o.err.message.contains(QLatin1String("stopped taking the upload: nothing went out for 3 s")))
        << o.err.message.toStdString();
    ASSERT_GE(stoppedAt, 0);
    // The idle limit counts from the last bytes the service's system took
    // (acknowledged), which may come a moment before the service read them
    // on a loaded machine.
    EXPECT_GE(endedAt - stoppedAt, idleMs - 500);
}

TEST_F(BoundsTest, AnEndlessAnswerAtFullSpeedCostsNoMoreThanTheReplyLimit)
{
    // The service answers 200 and then spaces without end, as fast as the
    // system takes them; this thread is held back for longer than the idle
    // limit meanwhile, as a loaded machine does. The request ends at the
    // answer's size limit, not at the idle limit, and the client never
    // holds much more than that limit.
    std::atomic<qint64> sent{0};
    ThreadServer server([&](ThreadServer &self, int connection) {
        QByteArray headers;
        QByteArray rest;
        if (!ThreadServer::readHeaders(connection, headers, rest))
            return;
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n"
                                "<?xml version=\"1.0\"?>\n<rsp stat=\"ok\">";
        if (!ThreadServer::sendAll(connection, head.constData(), head.size()))
            return;
        const std::vector<char> spaces(1024 * 1024, ' ');
        while (!self.stopping() && ThreadServer::sendAll(connection, spaces.data(), qint64(spaces.size())))
            sent += qint64(spaces.size());
    });
    ASSERT_TRUE(server.listening());
    client->setEndpoints(server.endpoints());
    // The answer's size ends it, however long a machine this loaded takes
    // to read 4 MB after this thread comes back: the limit on the whole
    // answer is tried elsewhere.
    QtfLimits limits = client->limits();
    limits.requestTimeoutMs = 120000;
    client->setLimits(limits);
    if (!resetPeakResident())
        GTEST_SKIP() << "the system does not reset the peak of resident memory";
    const qint64 before = peakResidentBytes();
    ASSERT_GT(before, 0);

    const size_t count = recorder->outcomes.size();
    const int id = client->get(call(QStringLiteral("flickr.test.endless")), {{"photo", ""}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent > 0 || !recorder->outcomes.empty(); }, patient(15000)));
    std::this_thread::sleep_for(std::chrono::milliseconds(idleMs + 1000));
    ASSERT_TRUE(recorder->waitFor(count + 1, patient(15000)));
    const qint64 peak = peakResidentBytes();
    const Outcome *o = recorder->find(id);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->err.code, QtfError::NetworkError);
    EXPECT_TRUE(o->err.message.contains(QLatin1String("larger than 4096 KB"))) << o->err.message.toStdString();
    // The limit, the read buffer and the network's own: some 7 MB, 40 MB
    // with the sanitizers' bookkeeping; an unbounded client took hundreds.
    EXPECT_LT(peak - before, qint64(64) * 1024 * 1024);
}

TEST_F(BoundsTest, AnAnswerThatComesBeforeTheUploadIsReadEndsItInBoundedMemory)
{
    // The service answers as soon as it has the request's headers and
    // never reads the photo, which is far more than the system's buffers
    // hold: the answer is read while the photo is still being sent, no
    // more of it is kept than the limit, and it ends the upload with its
    // own message, not at the idle limit.
    const struct
    {
        const char *what;
        QByteArray head;
        bool endless;
        const char *message;
    } cases[] = {
        {"an endless answer at full speed",
         "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n"
         "<?xml version=\"1.0\"?>\n<rsp stat=\"ok\">",
         true, "larger than 4096 KB"},
        {"a refusal", "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", false,
         "HTTP status 413"},
    };
    const QString path = sparsePhoto(qint64(64) * 1024 * 1024);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ThreadServer server(
            [&](ThreadServer &self, int connection) {
                QByteArray headers;
                QByteArray rest;
                if (!ThreadServer::readHeaders(connection, headers, rest) ||
                    !ThreadServer::sendAll(connection, c.head.constData(), c.head.size()))
                    return;
                const std::vector<char> spaces(1024 * 1024, ' ');
                while (c.endless && !self.stopping() &&
                       ThreadServer::sendAll(connection, spaces.data(), qint64(spaces.size()))) {
                }
                while (!self.stopping())
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            },
            32 * 1024);
        ASSERT_TRUE(server.listening());
        Outcome o;
        qint64 grew = 0;
        if (!uploadCountingMemory(server, path, o, grew))
            GTEST_SKIP() << "the system does not reset the peak of resident memory";
        EXPECT_EQ(o.err.code, QtfError::NetworkError);
        EXPECT_TRUE(o.err.message.contains(QLatin1String(c.message))) << o.err.message.toStdString();
        EXPECT_LT(grew, qint64(64) * 1024 * 1024);
    }
}

TEST_F(BoundsTest, EveryByteOfTheAnswerCountsAgainstItsLimitBeforeAndAfterThePhotoIsRead)
{
    // Answers whose every part is small and well formed, and which never
    // end: each byte the service sends is part of the answer, whatever
    // part of HTTP carries it, so each ends the upload at the answer's
    // limit, soon after the limit's worth came; header lines without end
    // pass the header's own limit long before. The service sends them as
    // soon as it has the request's headers (the photo, more than the
    // buffers hold, stays unread) or once it has read the whole photo.
    const QByteArray pad(4000, 'a');
    const QByteArray okStart = "<?xml version=\"1.0\"?>\n<rsp stat=\"ok\">";
    const struct
    {
        const char *what;
        QByteArray prefix;
        QByteArray unit;
        const char *message;
    } shapes[] = {
        {"interim answers without end", QByteArray(), "HTTP/1.1 100 Continue\r\nX-Pad: " + pad + "\r\n\r\n",
         "answer is larger than 4096 KB"},
        {"bare interim answers without end", QByteArray(), "HTTP/1.1 100 Continue\r\n\r\n",
         "answer is larger than 4096 KB"},
        {"trailer lines without end",
         "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n" +
             QByteArray::number(okStart.size(), 16) + "\r\n" + okStart + "\r\n0\r\n",
         "X-Trailer: " + pad + "\r\n", "answer is larger than 4096 KB"},
        {"one-byte chunks with long extensions without end",
         "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n",
         "1;x=" + pad + "\r\n \r\n", "answer is larger than 4096 KB"},
        {"header lines without end", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n", "X-Header: " + pad + "\r\n",
         "answer header is larger than 64 KB"},
    };
    const QString unread = sparsePhoto(qint64(16) * 1024 * 1024);
    const QString readWhole = sparsePhoto(qint64(1024) * 1024, QStringLiteral("small.jpg"));
    // The shipped idle limit: before the photo is read, the service takes
    // none of it, and the answer's limit is to end the upload long before,
    // however this thread is held back.
    QtfLimits limits = client->limits();
    limits.connectTimeoutMs = 20000;
    client->setLimits(limits);
    for (const bool readsThePhoto : {false, true}) {
        for (const auto &shape : shapes) {
            SCOPED_TRACE(std::string(shape.what) + (readsThePhoto ? ", after the photo" : ", before the photo"));
            QByteArray block;
            while (block.size() < 64 * 1024)
                block += shape.unit;
            std::atomic<qint64> sent{0};
            ThreadServer server(
                [&](ThreadServer &self, int connection) {
                    QByteArray headers;
                    QByteArray rest;
                    if (!ThreadServer::readHeaders(connection, headers, rest))
                        return;
                    qint64 left = readsThePhoto ? ThreadServer::contentLength(headers) - rest.size() : 0;
                    char buffer[64 * 1024];
                    while (left > 0) {
                        const ssize_t n = ::recv(connection, buffer, size_t(std::min<qint64>(left, sizeof buffer)), 0);
                        if (n <= 0)
                            return;
                        left -= n;
                    }
                    if (!ThreadServer::sendAll(connection, shape.prefix.constData(), shape.prefix.size()))
                        return;
                    while (!self.stopping() && ThreadServer::sendAll(connection, block.constData(), block.size()))
                        sent += block.size();
                },
                32 * 1024);
            ASSERT_TRUE(server.listening());
            Outcome o;
            qint64 grew = 0;
            // Far longer than the limit's worth takes on any machine, far
            // shorter than the answer's own time.
            if (!uploadCountingMemory(server, readsThePhoto ? readWhole : unread, o, grew, 30000))
                GTEST_SKIP() << "the system does not reset the peak of resident memory";
            EXPECT_EQ(o.err.code, QtfError::NetworkError);
            EXPECT_TRUE(o.err.message.contains(QLatin1String(shape.message))) << o.err.message.toStdString();
            // The limit and what the sockets buffer on either side.
            EXPECT_LT(sent, qint64(64) * 1024 * 1024);
            EXPECT_LT(grew, qint64(64) * 1024 * 1024);
        }
    }
}

TEST_F(BoundsTest, AnAnswerThatTricklesWhileThePhotoStaysUnreadEndsAtTheIdleLimit)
{
    // The service reads the request's headers, then sends a short interim
    // answer every fifth of a second and never reads the photo: what it
    // sends does not make the upload move, and the upload ends once
    // nothing of the photo has gone out for the idle limit.
    ThreadServer server(
        [&](ThreadServer &self, int connection) {
            QByteArray headers;
            QByteArray rest;
            if (!ThreadServer::readHeaders(connection, headers, rest))
                return;
            const QByteArray interim = "HTTP/1.1 100 Continue\r\n\r\n";
            while (!self.stopping() && ThreadServer::sendAll(connection, interim.constData(), interim.size()))
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
        },
        32 * 1024);
    ASSERT_TRUE(server.listening());
    qint64 took = 0;
    const Outcome o = upload(server, sparsePhoto(qint64(16) * 1024 * 1024), took, 30000);
    EXPECT_EQ(o.err.code, QtfError::NetworkError);
    EXPECT_TRUE(o.err.message.contains(QLatin1String("stopped taking the upload: nothing went out for 3 s")))
        << o.err.message.toStdString();
}

TEST_F(BoundsTest, AConnectionEndedWithoutReadingShowsNoProgressBeyondWhatWasAcknowledged)
{
    // The service reads nothing of the request, and its system takes in no
    // more than its small receive buffer: that is all the other end can
    // have acknowledged. Meanwhile this side hands the photo to its own
    // system, which holds far more. Then the service resets the connection
    // or closes it. The progress shown never passes what was acknowledged.
    enum class End { ResetAtFirst, Reset, Close, CloseItsSide };
    const struct
    {
        const char *what;
        End end;
    } cases[] = {
        {"reset as soon as the request begins", End::ResetAtFirst},
        {"reset", End::Reset},
        {"closed", End::Close},
        {"its sending side closed", End::CloseItsSide},
    };
    for (const qint64 size : {qint64(1024) * 1024, qint64(8) * 1024 * 1024}) {
        const QString path = QFileInfo(sparsePhoto(size)).canonicalFilePath();
        // As much as this side's system takes in before the service's
        // stops taking: the whole photo, or a megabyte of it.
        const qint64 handedOver = std::min<qint64>(size, 1024 * 1024);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(size / 1024) + " KB");
            std::atomic<int> receiveBuffer{-1};
            ThreadServer server(
                [&](ThreadServer &self, int connection) {
                    int buffer = 0;
                    socklen_t length = sizeof buffer;
                    if (::getsockopt(connection, SOL_SOCKET, SO_RCVBUF, &buffer, &length) != 0)
                        return;
                    receiveBuffer = buffer;
                    if (c.end == End::ResetAtFirst) {
                        // Looked at, not read. (A reset before the client
                        // has seen its connection come makes it connect
                        // anew, to a server that accepts no more.)
                        char first = 0;
                        if (::recv(connection, &first, 1, MSG_PEEK) != 1)
                            return;
                    } else {
                        while (readPosition(path) < handedOver) {
                            if (self.stopping())
                                return;
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        }
                    }
                    if (c.end == End::CloseItsSide) {
                        ::shutdown(connection, SHUT_WR);
                        while (!self.stopping())
                            std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    } else {
                        self.closeConnection(c.end != End::Close);
                    }
                },
                8 * 1024);
            ASSERT_TRUE(server.listening());
            int furthest = -1;
            const QMetaObject::Connection progress = QObject::connect(
                client.get(), &QtFlickr::uploadProgress, client.get(),
                [&](int percent) { furthest = qMax(furthest, percent); });
            qint64 took = 0;
            const Outcome o = upload(server, path, took);
            QObject::disconnect(progress);
            EXPECT_EQ(o.err.code, QtfError::NetworkError);
            EXPECT_TRUE(o.err.message.contains(QLatin1String("closed the connection without an answer")))
                << o.err.message.toStdString();
            // The service's receive buffer, as a share of the photo,
            // rounded up.
            ASSERT_GT(receiveBuffer, 0);
            EXPECT_LE(furthest, int(std::ceil(100.0 * receiveBuffer / double(size))));
        }
    }
}
