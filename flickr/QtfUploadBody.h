// The body of a photo upload as a device that the network layer reads from:
// the form's parts before the photo, the photo file itself and the closing
// delimiter, so the photo is streamed from the disk rather than held in
// memory.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

class QFile;

class QtfUploadBody : public QIODevice
{
    Q_OBJECT

public:
    // Opens the photo for the upload: only a regular file of at most
    // maxBytes is taken, and neither a FIFO nor a device can make the
    // opening wait. Returns the body, or null with *reason saying why.
    static std::unique_ptr<QtfUploadBody> open(const QString &filePath, qint64 maxBytes, QString *reason);
    ~QtfUploadBody() override;

    // The parts that go before and after the photo's bytes.
    void setParts(const QByteArray &head, const QByteArray &tail);

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    QtfUploadBody(std::unique_ptr<QFile> file, qint64 fileSize);

    std::unique_ptr<QFile> m_file;
    qint64 m_fileSize;
    QByteArray m_head;
    QByteArray m_tail;
};
