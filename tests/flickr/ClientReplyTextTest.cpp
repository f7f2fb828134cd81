// The text of an answer as the network brings it: a character of many
// bytes that falls across two pieces of the answer (two chunks of a chunked
// answer, or two packets) arrives whole. The services run in a thread of
// their own (BoundsTestSupport.h).
#include "BoundsTestSupport.h"

TEST_F(BoundsTest, ACharacterAcrossTwoPiecesOfTheAnswerArrivesWhole)
{
    const QString title = QStringLiteral("Caf\u00e9 ") + QString::fromUcs4(U"\U0001F600") + QStringLiteral(" 5\u20ac");
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<photoset id=\"7\"><title>" +
                            title.toUtf8() + "</title></photoset>\n</rsp>\n";
    selection = {{"title", ""}};
    const int titleAt = body.indexOf(title.toUtf8());
    for (int cut = titleAt; cut < titleAt + title.toUtf8().size(); ++cut) {
        // Only inside a character: before one of its continuation bytes.
        if ((uchar(body.at(cut)) & 0xc0) != 0x80)
            continue;
        for (const bool chunked : {false, true}) {
            SCOPED_TRACE(std::string(chunked ? "two chunks" : "two packets") + " cut at byte " + std::to_string(cut));
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n";
            QByteArray first = body.left(cut);
            QByteArray second = body.mid(cut);
            if (chunked) {
                head += "Transfer-Encoding: chunked\r\n\r\n";
                first = QByteArray::number(first.size(), 16) + "\r\n" + first + "\r\n";
                second = QByteArray::number(second.size(), 16) + "\r\n" + second + "\r\n0\r\n\r\n";
            } else {
                head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
            }
            first.prepend(head);
            ThreadServer server([&](ThreadServer &self, int connection) {
                if (!ThreadServer::readRequest(connection) ||
                    !ThreadServer::sendAll(connection, first.constData(), first.size()))
                    return;
                // Apart, so that the client reads them apart.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (!ThreadServer::sendAll(connection, second.constData(), second.size()))
                    return;
                while (!self.stopping())
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            });
            ASSERT_TRUE(server.listening());
            qint64 took = 0;
            const Outcome o = send(CallKind::Get, server, took);
            EXPECT_EQ(o.err.code, 0) << o.err.message.toStdString();
            EXPECT_EQ(o.response.value(QStringLiteral("title")).text, title);
        }
    }
}
