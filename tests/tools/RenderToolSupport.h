// What the cases of ampliro-render run as a program share: a run of it and
// what it said, the fixture's folder, a picture of colour bands, and the
// chunks of PNG files the cases make byte by byte.
#pragma once

#include "Patience.h"

#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

namespace rendertool {

struct ToolRun
{
    int exitCode = -1;
    QString standardError;
};

inline ToolRun runTool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(AMPLIRO_RENDER_BINARY), arguments);
    ToolRun run;
    if (!process.waitForFinished(patient(300000))) {
        process.kill();
        process.waitForFinished();
        run.standardError = QStringLiteral("did not finish");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.standardError = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

inline std::ostream &operator<<(std::ostream &os, const ToolRun &run)
{
    return os << "exit " << run.exitCode << ", stderr: " << run.standardError.toStdString();
}

inline QImage colourBands(int width, int height, QImage::Format format)
{
    // A red left quarter, a green central half and a blue right quarter.
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QColor c = x < width / 4 ? QColor(220, 30, 30)
                                           : (x >= width - width / 4 ? QColor(30, 30, 220) : QColor(30, 200, 30));
            image.setPixelColor(x, y, c);
        }
    return image;
}

inline std::uint32_t crc32(const QByteArray &bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= std::uint8_t(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void appendBig32(QByteArray &out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((v >> shift) & 0xFF));
}

// A chunk of a PNG: length, type, data and CRC.
inline void appendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    const QByteArray typed = QByteArray(type) + data;
    appendBig32(png, std::uint32_t(data.size()));
    png += typed;
    appendBig32(png, crc32(typed));
}

} // namespace rendertool

class RenderTool : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_tools";
            static char *argv[] = {name, nullptr};
            new QCoreApplication(argc, argv); // lives until the process ends
        }
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};
