// Every kind of call (a GET, a POST and an upload) reads its answer under
// the same bounds: each byte the service sends counts towards the answer's
// 4 MB, a header has 64 KB and a line of a chunked answer 4 KB, interim
// answers are passed over, and each ending says what happened. The
// services run in a thread of their own (BoundsTestSupport.h).
#include "BoundsTestSupport.h"

#include <QByteArray>

#include <string>

namespace {

const QByteArray okStart = "<?xml version=\"1.0\"?>\n<rsp stat=\"ok\"><photoid>5001</photoid>";
const QByteArray okEnd = "</rsp>";
constexpr qint64 answerLimit = 4 * 1024 * 1024;
constexpr int headerLimit = 64 * 1024;

// Interim answers of each kind a service may send: plain "100 Continue"s,
// a "102 Processing" and a "103 Early Hints" with a header.
QByteArray interimAnswers(int continues)
{
    QByteArray out;
    for (int i = 0; i < continues; ++i)
        out += "HTTP/1.1 100 Continue\r\n\r\n";
    return out + "HTTP/1.1 102 Processing\r\n\r\n" + "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n";
}

// An answer of size bytes in all, the interim answers before included,
// with a Content-Length.
QByteArray plainAnswer(qint64 size, const QByteArray &before = QByteArray())
{
    const auto head = [&](qint64 length) {
        return before + "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(length) +
               "\r\n\r\n";
    };
    const qint64 length = size - head(size).size();
    EXPECT_EQ(head(length).size(), head(size).size());
    return head(length) + okStart + QByteArray(int(length - okStart.size() - okEnd.size()), ' ') + okEnd;
}

// A chunked answer of size bytes in all: chunks of 64 KB with extensions,
// the last chunk and a trailer.
QByteArray chunkedAnswer(qint64 size)
{
    const auto build = [](qint64 spaces, int extension) {
        const QByteArray body = okStart + QByteArray(int(spaces), ' ') + okEnd;
        QByteArray out = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (int at = 0; at < body.size(); at += 64 * 1024) {
            const QByteArray data = body.mid(at, 64 * 1024);
            out += QByteArray::number(data.size(), 16) + ";part=" + QByteArray(at == 0 ? extension : 1, 'x') + "\r\n" +
                   data + "\r\n";
        }
        return out + "0\r\nX-Trailer: done\r\n\r\n";
    };
    qint64 spaces = size - 200 * 1024;
    spaces += size - build(spaces, 0).size() - 100;
    const qint64 extension = size - build(spaces, 0).size();
    EXPECT_GE(extension, 0);
    EXPECT_LT(extension, 1000);
    return build(spaces, int(extension));
}

// A short answer whose header (status line to the empty line that ends it)
// is headerSize bytes.
QByteArray answerWithHeaderOf(int headerSize)
{
    const QByteArray body = okStart + okEnd;
    const QByteArray start = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\nX-Pad: ";
    const QByteArray end = "\r\n\r\n";
    return start + QByteArray(headerSize - start.size() - end.size(), 'a') + end + body;
}

} // namespace

TEST_F(BoundsTest, EveryCallEndsAnEndlessAnswerAtTheLimitItPasses)
{
    // Answers that never end, sent as fast as the client reads them once
    // the service has the whole request. The idle limit is a minute and
    // the service sends all the time: each call ends at the first limit
    // its answer passes, within seconds, says which, and holds no more
    // than the limit meanwhile.
    constexpr int longIdleMs = 60000;
    setTimeLimits(longIdleMs, 2 * longIdleMs);
    const QByteArray pad(4000, 'a');
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n";
    const struct
    {
        const char *what;
        QByteArray prefix;
        QByteArray unit;
        const char *message;
    } shapes[] = {
        {"a header line without end", "HTTP/1.1 200 OK\r\nX-Long: ", QByteArray(64 * 1024, 'a'),
         "answer header is larger than 64 KB"},
        {"header lines without end", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n", "X-Header: " + pad + "\r\n",
         "answer header is larger than 64 KB"},
        {"interim answers without end", QByteArray(), interimAnswers(1), "answer is larger than 4096 KB"},
        {"a chunk extension without end", chunked + "1;x=", QByteArray(64 * 1024, 'a'),
         "line of the service's chunked answer is longer than 4 KB"},
        {"chunks with long extensions without end", chunked, "1;x=" + pad + "\r\n \r\n",
         "answer is larger than 4096 KB"},
        {"trailer lines without end",
         chunked + QByteArray::number(okStart.size(), 16) + "\r\n" + okStart + "\r\n0\r\n",
         "X-Trailer: " + pad + "\r\n", "answer is larger than 4096 KB"},
        {"a body without end", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n" + okStart,
         QByteArray(64 * 1024, ' '), "answer is larger than 4096 KB"},
    };
    for (const CallKind kind : everyCallKind) {
        for (const auto &shape : shapes) {
            SCOPED_TRACE(std::string(nameOf(kind)) + ", " + shape.what);
            QByteArray block;
            while (block.size() < 64 * 1024)
                block += shape.unit;
            std::atomic<qint64> sent{0};
            ThreadServer server([&](ThreadServer &self, int connection) {
                if (!ThreadServer::readRequest(connection) ||
                    !ThreadServer::sendAll(connection, shape.prefix.constData(), shape.prefix.size()))
                    return;
                while (!self.stopping() && ThreadServer::sendAll(connection, block.constData(), block.size()))
                    sent += block.size();
            });
            ASSERT_TRUE(server.listening());
            Outcome o;
            qint64 grew = 0;
            qint64 took = 0;
            // Past the idle limit, so that an ending there shows as such.
            if (!sendCountingMemory(kind, server, o, grew, took, longIdleMs + 15000))
                GTEST_SKIP() << "the system does not reset the peak of resident memory";
            EXPECT_EQ(o.err.code, QtfError::NetworkError);
            EXPECT_TRUE(o.err.message.contains(QLatin1String(shape.message))) << o.err.message.toStdString();
            EXPECT_LT(took, longIdleMs / 3);
            // The limit and what the sockets buffer on either side; the
            // client holds no more than the 4 MB of a body.
            EXPECT_LT(sent, qint64(64) * 1024 * 1024);
            EXPECT_LT(grew, qint64(16) * 1024 * 1024 + sanitizerResidentBytes);
        }
    }
}

TEST_F(BoundsTest, AnAnswerOfTheLimitInAllIsTakenAndOneByteMoreIsNot)
{
    // The 4 MB are the whole answer as sent, from the first byte of the
    // first interim answer to the last byte of the body or, when chunked,
    // of the empty line after the trailers: status lines, headers, chunk
    // lines with their extensions and trailers included. An answer of
    // exactly that many bytes is read, one of a byte more ends the call
    // with the limit's message. A header has 64 KB of its own, from its
    // status line to the empty line that ends it.
    const struct
    {
        const char *what;
        QByteArray answer;
        const char *refusal; // null: taken
    } cases[] = {
        {"the limit", plainAnswer(answerLimit), nullptr},
        {"a byte more", plainAnswer(answerLimit + 1), "answer is larger than 4096 KB"},
        {"the limit with interim answers", plainAnswer(answerLimit, interimAnswers(100)), nullptr},
        {"a byte more with interim answers", plainAnswer(answerLimit + 1, interimAnswers(100)),
         "answer is larger than 4096 KB"},
        {"the limit in chunks", chunkedAnswer(answerLimit), nullptr},
        {"a byte more in chunks", chunkedAnswer(answerLimit + 1), "answer is larger than 4096 KB"},
        {"a header of its limit", answerWithHeaderOf(headerLimit), nullptr},
        {"a header of a byte more", answerWithHeaderOf(headerLimit + 1), "answer header is larger than 64 KB"},
    };
    for (const CallKind kind : everyCallKind) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(nameOf(kind)) + ", " + c.what);
            ThreadServer server([&](ThreadServer &self, int connection) { answerWith(self, connection, c.answer); });
            ASSERT_TRUE(server.listening());
            qint64 took = 0;
            const Outcome o = send(kind, server, took);
            if (!c.refusal) {
                EXPECT_EQ(o.err.code, QtfError::NoError) << o.err.message.toStdString();
                EXPECT_EQ(o.response.value(QStringLiteral("photoid")).text, QStringLiteral("5001"));
            } else {
                EXPECT_EQ(o.err.code, QtfError::NetworkError);
                EXPECT_TRUE(o.err.message.contains(QLatin1String(c.refusal))) << o.err.message.toStdString();
            }
        }
    }
}

TEST_F(BoundsTest, InterimAnswersBeforeTheAnswerArePassedOver)
{
    // 20,000 "100 Continue"s, a "102 Processing" and a "103 Early Hints",
    // then the answer: well within the answer's 4 MB, and the answer is
    // what the call gives.
    const QByteArray interim = interimAnswers(20000);
    const QByteArray answer = plainAnswer(interim.size() + 200 * 1024, interim);
    for (const CallKind kind : everyCallKind) {
        SCOPED_TRACE(nameOf(kind));
        ThreadServer server([&](ThreadServer &self, int connection) { answerWith(self, connection, answer); });
        ASSERT_TRUE(server.listening());
        qint64 took = 0;
        const Outcome o = send(kind, server, took);
        EXPECT_EQ(o.err.code, QtfError::NoError) << o.err.message.toStdString();
        EXPECT_EQ(o.response.value(QStringLiteral("photoid")).text, QStringLiteral("5001"));
    }
}

TEST_F(BoundsTest, AServiceThatStopsAnsweringIsToldFromOneThatSentNothing)
{
    // The service takes the whole request, then sends nothing, or the
    // start of its answer and then nothing more. A REST call ends at the
    // idle limit, an upload when its answer's time is over; each says
    // whether anything came.
    const QByteArray start = "HTTP/1.1 200 OK\r\nContent-Ty";
    const struct
    {
        const char *what;
        CallKind kind;
        QByteArray sent;
        const char *message;
    } cases[] = {
        {"a GET call, nothing", CallKind::Get, QByteArray(), "The service sent nothing for 3 s"},
        {"a GET call, a start", CallKind::Get, start, "nothing more came for 3 s after 27 bytes"},
        {"a POST call, nothing", CallKind::Post, QByteArray(), "The service sent nothing for 3 s"},
        {"a POST call, a start", CallKind::Post, start, "nothing more came for 3 s after 27 bytes"},
        {"an upload, nothing", CallKind::Upload, QByteArray(), "did not answer within 8 s"},
        {"an upload, a start", CallKind::Upload, start, "did not finish its answer within 8 s"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ThreadServer server([&](ThreadServer &self, int connection) { answerWith(self, connection, c.sent); });
        ASSERT_TRUE(server.listening());
        qint64 took = 0;
        const Outcome o = send(c.kind, server, took, 60000);
        EXPECT_EQ(o.err.code, QtfError::NetworkError);
        EXPECT_TRUE(o.err.message.contains(QLatin1String(c.message))) << o.err.message.toStdString();
        if (!c.sent.isEmpty()) {
            EXPECT_FALSE(o.err.message.contains(QLatin1String("sent nothing"))) << o.err.message.toStdString();
            EXPECT_TRUE(o.err.message.contains(QLatin1String("27 bytes"))) << o.err.message.toStdString();
        }
    }
}

TEST_F(BoundsTest, AConnectionThatEndsBeforeTheAnswerSaysHowFarItGot)
{
    // The service takes the whole request, sends some bytes, then closes
    // the connection in order or resets it. Only an answer without a length
    // ends with an orderly close; a reset breaks it off, as it does any
    // answer, and the message says how far the answer got.
    const QByteArray interim = "HTTP/1.1 100 Continue\r\n\r\n";
    const QByteArray lengthless = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n";
    const QByteArray body = "<?xml version=\"1.0\"?>\n<rsp stat=\"ok\"><photoid>5001</photoid></rsp>";
    const struct
    {
        const char *what;
        QByteArray sent;
        bool reset;
        int code;
        QString message; // empty: none
    } cases[] = {
        {"nothing, then a close", QByteArray(), false, QtfError::NetworkError,
         "The service closed the connection without an answer."},
        {"an interim answer, then a close", interim, false, QtfError::NetworkError,
         "The service closed the connection after 25 bytes, before its answer."},
        {"an interim answer, then a reset", interim, true, QtfError::NetworkError,
         "The service closed the connection after 25 bytes, before its answer."},
        {"an answer without a length, then a close", lengthless + body, false, QtfError::NoError, QString()},
        {"the head of an answer without a length, then a reset", lengthless, true, QtfError::NetworkError,
         QStringLiteral("The connection to the service broke after %1 bytes, before the end of its answer.")
             .arg(lengthless.size())},
        {"an answer without a length, then a reset", lengthless + body, true, QtfError::NetworkError,
         QStringLiteral("The connection to the service broke after %1 bytes, before the end of its answer.")
             .arg(lengthless.size() + body.size())},
    };
    for (const CallKind kind : everyCallKind) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(nameOf(kind)) + ", " + c.what);
            ThreadServer server([&](ThreadServer &self, int connection) {
                if (ThreadServer::readRequest(connection) &&
                    ThreadServer::sendAll(connection, c.sent.constData(), c.sent.size()))
                    self.closeConnection(c.reset);
            });
            ASSERT_TRUE(server.listening());
            qint64 took = 0;
            const Outcome o = send(kind, server, took, 60000);
            EXPECT_EQ(o.err.code, c.code) << o.err.message.toStdString();
            if (!c.message.isEmpty()) {
                EXPECT_EQ(o.err.message.toStdString(), c.message.toStdString());
            } else {
                EXPECT_EQ(o.response.value(QStringLiteral("photoid")).text, QStringLiteral("5001"));
            }
        }
    }
}
