// Paths through links, run without a window: a ".." after a link names what
// the system names by it, for the photo read, the photo saved and the line
// that says so; a folder's walk never leaves the folder given through a link
// back to it or to a folder above it.
#include "ProgramSandbox.h"

#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace programs;

namespace {

// The photos a run's lines say it saved, by path, with their sizes.
QMap<QString, Rect> savedLines(const QString &errors)
{
    QMap<QString, Rect> saved;
    const QRegularExpression line(QStringLiteral("saved '([^']+)' \\((\\d+) x (\\d+) pixels\\)"));
    auto match = line.globalMatch(errors);
    while (match.hasNext()) {
        const QRegularExpressionMatch found = match.next();
        saved.insert(found.captured(1), Rect(0, 0, found.captured(2).toInt(), found.captured(3).toInt()));
    }
    return saved;
}

bool photo(const QString &path, int width, int height)
{
    fixtures::JpegRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    return QDir().mkpath(QFileInfo(path).path()) && fixtures::writeJpeg(path, recipe);
}

bool symlinkTo(const QString &target, const QString &path)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

} // namespace

// d/x.jpg (64 x 48) beside d/up, a link to other/sub; other/x.jpg and
// other/only-other.jpg (32 x 24). For the system d/up/.. is other: each
// command line enlarges the photos it names so (four times their size),
// leaves the others as they were, and every line names the file it
// changed; the count and the exit code say what was done. A setting given
// through the link is read where the system finds it as well.
TEST(PathsThroughLinksProgram, ADotDotAfterALinkNamesTheFileTheSystemNames)
{
    ProgramSandbox sandbox;
    ASSERT_TRUE(sandbox.isValid());
    const QString work = QFileInfo(sandbox.work()).canonicalFilePath();
    const QStringList photos = {"d/x.jpg", "other/x.jpg", "other/only-other.jpg"};
    const Rect big(0, 0, 256, 192);
    const Rect small(0, 0, 128, 96);
    const struct
    {
        const char *what;
        QString setting;
        QStringList paths;
        // What is saved, by path below the working folder.
        QMap<QString, Rect> saved;
    } rows[] = {
        {"the photo, and a photo of its name through the link", enlargeSetting(), {"d/x.jpg", "d/up/../x.jpg"},
         {{"d/x.jpg", big}, {"other/x.jpg", small}}},
        {"a photo through the link", enlargeSetting(), {"d/up/../x.jpg"}, {{"other/x.jpg", small}}},
        {"the folder through the link", enlargeSetting(), {"d/up/.."},
         {{"other/only-other.jpg", small}, {"other/x.jpg", small}}},
        {"the setting through the link too", "d/up/../enlarge.f1s", {"d/up/../x.jpg"}, {{"other/x.jpg", small}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        QDir(sandbox.work()).removeRecursively();
        ASSERT_TRUE(photo(sandbox.path("d/x.jpg"), 64, 48));
        ASSERT_TRUE(photo(sandbox.path("other/x.jpg"), 32, 24));
        ASSERT_TRUE(photo(sandbox.path("other/only-other.jpg"), 32, 24));
        ASSERT_TRUE(QDir().mkpath(sandbox.path("other/sub")));
        ASSERT_TRUE(symlinkTo("../other/sub", sandbox.path("d/up")));
        ASSERT_TRUE(QFile::copy(enlargeSetting(), sandbox.path("other/enlarge.f1s")));
        QMap<QString, QByteArray> before;
        for (const QString &name : photos)
            before.insert(name, fixtures::fileBytes(sandbox.path(name)));

        const ProgramRun run = sandbox.run(QStringList{"-no-ui", "-s:" + row.setting} + row.paths);
        SCOPED_TRACE(run.errors.toStdString());
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.errors.contains(QStringLiteral("%1 of %1 images saved.").arg(row.saved.size())));
        EXPECT_FALSE(run.errors.contains(QStringLiteral("Unable")));
        QMap<QString, Rect> expected;
        for (auto it = row.saved.cbegin(); it != row.saved.cend(); ++it)
            expected.insert(work + QLatin1Char('/') + it.key(), it.value());
        EXPECT_EQ(savedLines(run.errors), expected);
        for (const QString &name : photos) {
            SCOPED_TRACE(name.toStdString());
            if (row.saved.contains(name))
                EXPECT_EQ(boundsOf(sandbox.path(name)), row.saved.value(name));
            else
                EXPECT_EQ(fixtures::fileBytes(sandbox.path(name)), before.value(name));
        }
    }
}

// A link in the folder given to the folder itself, to its parent or to the
// home folder above it would take the run to photos never given: it is named
// ("Not followed: …") and not walked, and the run, which lost nothing it was
// given, ends as done. A link to a folder elsewhere is walked and its photo
// enlarged. Nothing outside the folder given changes but through that link.
TEST(PathsThroughLinksProgram, AFolderWalkNeverLeavesTheFolderGivenThroughALinkBack)
{
    ProgramSandbox sandbox;
    ASSERT_TRUE(sandbox.isValid());
    const QString work = QFileInfo(sandbox.work()).canonicalFilePath();
    const QString home = work + QStringLiteral("/home");
    const QString given = home + QStringLiteral("/pictures/given");
    const QString link = given + QStringLiteral("/link");
    const QStringList outside = {"home/h.jpg", "home/pictures/p.jpg", "elsewhere/e.jpg"};
    const struct
    {
        const char *what;
        QString target;
        bool walked;
    } rows[] = {
        {"to the folder itself", QStringLiteral("."), false},
        {"to its parent", QStringLiteral(".."), false},
        {"to the home folder above it", home, false},
        {"to a folder elsewhere", work + QStringLiteral("/elsewhere"), true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        QDir(sandbox.work()).removeRecursively();
        for (const QString &name : outside + QStringList{"home/pictures/given/g.jpg"})
            ASSERT_TRUE(photo(sandbox.path(name), 64, 48));
        ASSERT_TRUE(symlinkTo(row.target, link));
        QMap<QString, QByteArray> before;
        for (const QString &name : outside)
            before.insert(name, fixtures::fileBytes(sandbox.path(name)));

        const ProgramRun run = sandbox.run({"-no-ui", "-s:" + enlargeSetting(), "home/pictures/given"});
        SCOPED_TRACE(run.errors.toStdString());
        EXPECT_EQ(run.exitCode, 0);
        const Rect big(0, 0, 256, 192);
        QMap<QString, Rect> expected = {{given + QStringLiteral("/g.jpg"), big}};
        if (row.walked)
            expected.insert(link + QStringLiteral("/e.jpg"), big);
        EXPECT_EQ(savedLines(run.errors), expected);
        EXPECT_TRUE(run.errors.contains(QStringLiteral("%1 of %1 images saved.").arg(expected.size())));
        EXPECT_EQ(run.errors.contains(
                      QStringLiteral("Not followed: %1 (a link to a folder that holds it)").arg(link)),
                  !row.walked);
        EXPECT_EQ(boundsOf(sandbox.path("home/pictures/given/g.jpg")), big);
        for (const QString &name : outside) {
            SCOPED_TRACE(name.toStdString());
            if (row.walked && name == QLatin1String("elsewhere/e.jpg"))
                EXPECT_EQ(boundsOf(sandbox.path(name)), big);
            else
                EXPECT_EQ(fixtures::fileBytes(sandbox.path(name)), before.value(name));
        }
    }
}
