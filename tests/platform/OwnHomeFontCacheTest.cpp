// A test process keeps what fontconfig writes in its own home
// (tests/OwnHome.cpp): a font folder whose cache in the system's cache
// folder is out of date (a font added since) makes fontconfig scan it and
// write a new cache, which a process run as root writes into the system's
// folder, and a test process into its home. The "system" here is a
// fontconfig of the test's own (FONTCONFIG_FILE), its cache folder one the
// test may write, as root's is.
#include "Patience.h"
#include "ScopedEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>


namespace {

// Each file of the folder with a digest of its bytes, a line each.
std::string filesWithDigests(const QString &folder)
{
    QStringList files;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        QFile file(QDir(folder).filePath(name));
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        files << name + QLatin1Char(' ') +
                     QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    }
    return files.join(QLatin1Char('\n')).toStdString();
}

// A font file of the machine's, to copy.
QString anyFont()
{
    QDirIterator fonts(QStringLiteral("/usr/share/fonts"), {QStringLiteral("*.ttf"), QStringLiteral("*.otf")},
                       QDir::Files, QDirIterator::Subdirectories);
    return fonts.hasNext() ? fonts.next() : QString();
}

// program with arguments under the fontconfig configuration: whether it
// ended by itself with exit code 0.
bool runWith(const QString &program, const QStringList &arguments, const QString &configuration)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FONTCONFIG_FILE"), configuration);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    return process.waitForFinished(patient(30000)) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace

TEST(OwnHomeFontCache, ATestProcessWritesNoFontCacheOfTheSystems)
{
    const QString fcCache = QStandardPaths::findExecutable(QStringLiteral("fc-cache"));
    const QString fcList = QStandardPaths::findExecutable(QStringLiteral("fc-list"));
    const QString font = anyFont();
    if (fcCache.isEmpty() || fcList.isEmpty() || font.isEmpty())
        GTEST_SKIP() << "fontconfig's tools or a font are not installed";
    QTemporaryDir system;
    ASSERT_TRUE(system.isValid());
    const QString fonts = system.filePath(QStringLiteral("fonts"));
    const QString caches = system.filePath(QStringLiteral("cache"));
    ASSERT_TRUE(QDir().mkpath(fonts) && QDir().mkpath(caches));
    ASSERT_TRUE(QFile::copy(font, fonts + QStringLiteral("/one.") + QFileInfo(font).suffix()));
    const QString configuration = system.filePath(QStringLiteral("fonts.conf"));
    {
        QFile out(configuration);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QStringLiteral("<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>%1</dir>\n  <cachedir>%2</cachedir>\n"
                                 "</fontconfig>\n")
                      .arg(fonts.toHtmlEscaped(), caches.toHtmlEscaped())
                      .toUtf8());
    }
    ASSERT_TRUE(runWith(fcCache, {}, configuration));
    ASSERT_FALSE(filesWithDigests(caches).empty());
    // A font added: the cache of the folder is out of date.
    ASSERT_TRUE(QFile::copy(font, fonts + QStringLiteral("/two.") + QFileInfo(font).suffix()));
    const std::string before = filesWithDigests(caches);

    // A test process started with that fontconfig (without a home of a
    // test process that started it, as CTest starts each), in which
    // fontconfig lists the fonts.
    {
        ScopedEnvironment noHome("AMPLIRO_TEST_HOME", QByteArray());
        EXPECT_TRUE(runWith(QStringLiteral(AMPLIRO_TEST_OWN_HOME_PROBE), {fcList}, configuration));
    }
    EXPECT_EQ(filesWithDigests(caches), before);

    // A process that is none of the tests' writes it.
    ASSERT_TRUE(runWith(fcList, {}, configuration));
    EXPECT_NE(filesWithDigests(caches), before);
}
