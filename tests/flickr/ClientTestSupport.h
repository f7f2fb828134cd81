// What the client tests share: the application object, the fake service
// with no proxy in between, and a record of every finished request.
#pragma once

#include "Patience.h"
#include "FakeFlickrService.h"

#include "flickr/QtFlickr.h"

#include "WidgetTestApplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QNetworkProxy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// The dialog tests need widgets: one QApplication for the whole suite. The
// screenless platform's notes on what it cannot do for a window are left
// out of the log.
inline void ensureTestApplication()
{
    static const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            if (!message.startsWith(QLatin1String("This plugin does not support")))
                previous(type, context, message);
        });
    widgetTestApplication();
}

// One finished request as the client reported it.
struct Outcome
{
    int id = 0;
    QtfResponse response;
    QtfError err;
    void *userData = nullptr;
};

class OutcomeRecorder
{
public:
    explicit OutcomeRecorder(QtFlickr &client)
    {
        QObject::connect(&client, &QtFlickr::requestFinished, &client,
                         [this](int id, QtfResponse response, QtfError err, void *userData) {
            outcomes.push_back({id, response, err, userData});
        });
    }
    // Waits until n requests have finished.
    bool waitFor(size_t n, int timeoutMs = patient(15000))
    {
        return QTest::qWaitFor([&]() { return outcomes.size() >= n; }, timeoutMs);
    }
    const Outcome *find(int id) const
    {
        for (const Outcome &o : outcomes)
            if (o.id == id)
                return &o;
        return nullptr;
    }

    std::vector<Outcome> outcomes;
};

// A client of the test key and secret talking to a fresh fake.
class ClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureTestApplication();
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        ASSERT_TRUE(files.isValid());
        ASSERT_TRUE(service.listen());
        client = std::make_unique<QtFlickr>(FakeFlickrService::ApiKey, FakeFlickrService::Secret);
        client->setEndpoints(service.endpoints());
        recorder = std::make_unique<OutcomeRecorder>(*client);
    }

    // Sends one request and waits for its outcome.
    template <typename Send>
    Outcome run(Send send)
    {
        const size_t before = recorder->outcomes.size();
        const int id = send(*client);
        EXPECT_TRUE(recorder->waitFor(before + 1));
        const Outcome *o = recorder->find(id);
        return o ? *o : Outcome();
    }

    // A file of the test's own folder.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(files.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(bytes), bytes.size());
        return f.fileName();
    }

    QTemporaryDir files;
    FakeFlickrService service;
    std::unique_ptr<QtFlickr> client;
    std::unique_ptr<OutcomeRecorder> recorder;
};

// How far the descriptor open on path has been read, or -1 when no
// descriptor of this process is open on it.
inline qint64 readPosition(const QString &path)
{
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : descriptors.entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(descriptors.filePath(fd)).symLinkTarget() != path)
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : info.readAll().split('\n'))
            if (line.startsWith("pos:"))
                return line.mid(4).trimmed().toLongLong();
    }
    return -1;
}

inline QtfCall call(const QString &method, const QMap<QString, QString> &arguments = {})
{
    QtfCall c;
    c.method = method;
    c.arguments = arguments;
    return c;
}
