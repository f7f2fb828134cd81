// Runs the program as a child process on real photographs: a crop of a
// photograph written as the program writes files, and a temporary folder
// that holds the photos, the child's settings, data and temporary files.
// Whoever includes this links ampliro_app.
#pragma once

#include "app/ImageIO.h"
#include "params/FilterParameters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <boost/shared_ptr.hpp>

#include <cstring>

// A crop of the photograph's centre, written as the program writes files:
// it is still a camera's photograph, with the original's profile, EXIF and
// XMP, at a size that renders quickly.
inline bool writeCentreCrop(const QString &original, const QString &path, int width, int height)
{
    ImageIO io;
    io.load(original);
    const BFImageBuffer &whole = *io.image;
    const int left = (whole.bounds.width() - width) / 2;
    const int top = (whole.bounds.height() - height) / 2;
    boost::shared_ptr<BFImageBuffer> crop(
        new BFImageBuffer(Rect(0, 0, width, height), whole.bytesPerSample, whole.samplesPerPixel));
    for (int y = 0; y < height; ++y)
        std::memcpy(crop->rowAddress(y), whole.pixelAddress(left, top + y),
                    std::size_t(width) * std::size_t(whole.bytesPerPixel));
    io.save(original, path, FilterParameters(), crop, 0.95f);
    return QFileInfo(path).isFile();
}

// A photograph as read back from its file: its pixel bounds and its colour
// profile (empty bounds when it cannot be read).
struct LoadedPhoto
{
    Rect bounds;
    QByteArray profile;
};

inline LoadedPhoto loadPhoto(const QString &path)
{
    ImageIO io;
    io.load(path);
    if (!io.image)
        return {};
    return {io.image->bounds,
            QByteArray(reinterpret_cast<const char *>(io.iccProfile.get()), int(io.iccProfileSize))};
}

inline QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A temporary folder with the child's own settings ("config"), user data
// ("data"), shared data ("common"), runtime and temporary folders; the
// test's files go to its top.
class ProgramFolder
{
public:
    ProgramFolder()
    {
        for (const char *folder : {"config", "data", "common", "runtime", "tmp"})
            m_valid = m_valid && m_dir.isValid() && QDir().mkpath(m_dir.filePath(QLatin1String(folder)));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // The child's user settings file (QSettings' native form on this
    // platform).
    QString settingsFile() const
    {
        return m_dir.filePath(QStringLiteral("config/Halcyra Software/Ampliro 3.conf"));
    }

    // The environment of a child that sees only this folder; with a
    // display, on the xcb platform of that X server.
    QProcessEnvironment environment(const QByteArray &display = QByteArray()) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (display.isEmpty()) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
            environment.remove(QStringLiteral("XAUTHORITY"));
        }
        environment.insert(QStringLiteral("TMPDIR"), filePath(QStringLiteral("tmp")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("AMPLIRO_APPDATA_DIR"), filePath(QStringLiteral("common")));
        return environment;
    }

    // The same for a child run as another user, to whom the folder is
    // given (chown): the folder is that user's home (HOME, its cache and
    // state folders), and its fonts are the machine's. The test's own home
    // and the fontconfig configuration kept there (tests/OwnHome.cpp) are
    // the test's user's alone: another user's fontconfig found no
    // configuration ("Fontconfig error: Cannot load default config file")
    // and its window started without the machine's font rules.
    QProcessEnvironment environmentOfAnotherUser(const QByteArray &display = QByteArray()) const
    {
        QProcessEnvironment environment = this->environment(display);
        environment.insert(QStringLiteral("HOME"), path());
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), filePath(QStringLiteral("state")));
        environment.remove(QStringLiteral("FONTCONFIG_FILE"));
        return environment;
    }

private:
    QTemporaryDir m_dir;
    bool m_valid = true;
};
