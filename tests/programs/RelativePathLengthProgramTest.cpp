// Runs of the program without a window, and of ampliro-render, from a
// working folder deep in a tree: a relative path is counted with the
// working folder's name before it, however deep that folder lies (also
// deeper than the 4,096 bytes the system names at once), against the
// 32,767 characters the libraries take.
#include "LongFileNames.h"
#include "ProgramSandbox.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace programs;

namespace {

// A process that starts in the folder open at folder, however deep: the
// system would not take that folder's path to go to it.
class StartedIn : public QProcess
{
public:
    explicit StartedIn(int folder) : m_folder(folder) {}

protected:
    void setupChildProcess() override
    {
        if (::fchdir(m_folder) != 0)
            ::_exit(127);
    }

private:
    int m_folder;
};

class RelativePathLengthProgramTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(sandbox.isValid()); }

    // Runs program with arguments from the folder open at folder, until it
    // ends of itself.
    ProgramRun runIn(int folder, const QString &program, const QStringList &arguments)
    {
        StartedIn process(folder);
        process.setProcessEnvironment(sandbox.environment);
        process.start(program, arguments);
        ProgramRun result;
        if (process.waitForFinished(patient(45000)) && process.exitStatus() == QProcess::NormalExit)
            result.exitCode = process.exitCode();
        result.errors = QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }

    ProgramSandbox sandbox;
};

} // namespace

// A tree 140 folders of 240 characters deep, a photo at its bottom: its
// path is some 33,800 characters long, and from 16 or more folders down
// the relative path to it is shorter than 32,767. Given from there to the
// program without a window (the photo, or its folder), and to
// ampliro-render as its input or its output, it is refused by its whole
// length from every depth (an output in a missing folder too, for its
// length before its folder is looked for): 16 folders down the system
// names the working folder at once, from 17 on (4,100 bytes and more) it
// does not. A relative path whose whole path is within the limit is taken
// from the same depths, the photo enlarged where it lies.
TEST_F(RelativePathLengthProgramTest, ARelativePathIsCountedWithItsWorkingFolderAtAnyDepth)
{
    constexpr int levels = 140;
    longnames::NestedFolders tree(sandbox.work(), levels, 240);
    ASSERT_TRUE(tree.isValid());
    ASSERT_LE(QFile::encodeName(tree.path(16)).size(), 4096);
    ASSERT_GT(QFile::encodeName(tree.path(17)).size(), 4096);
    fixtures::JpegRecipe recipe;
    recipe.width = 64;
    recipe.height = 48;
    const QString source = sandbox.folder("tmp") + QStringLiteral("/photo.jpg");
    ASSERT_TRUE(fixtures::writeJpeg(source, recipe));
    const QByteArray photo = fixtures::fileBytes(source);
    const QString output = sandbox.folder("tmp") + QStringLiteral("/out.jpg");
    // The photo's size now, read from a copy at a short path.
    const auto sizeAt = [&](int level) {
        const QString copy = sandbox.folder("tmp") + QStringLiteral("/now.jpg");
        const Rect bounds = fixtures::writeBytes(copy, tree.read(level, "p.jpg")) ? boundsOf(copy) : Rect();
        return QSize(bounds.width(), bounds.height());
    };
    const QString tooLong = QStringLiteral("longer than the 32767 the libraries take");

    const struct
    {
        const char *what;
        // The working folder's level and the photo's.
        int from;
        int at;
        // Given by the path of its folder rather than its own.
        bool folderGiven;
        // Through the folder above the working folder ("../" and the working
        // folder's name).
        bool throughAbove;
    } rows[] = {
        {"from 16 folders down", 16, levels, false, false},
        {"from 17 folders down", 17, levels, false, false},
        {"from 30 folders down", 30, levels, false, false},
        {"from 100 folders down", 100, levels, false, false},
        {"from 100 folders down, through the folder above", 100, levels, false, true},
        {"from 17 folders down, the photo's folder", 17, levels, true, false},
        {"from 100 folders down, the photo's folder", 100, levels, true, false},
        {"from 17 folders down, a photo 10 folders below", 17, 27, false, false},
        {"from 100 folders down, a photo 10 folders below", 100, 110, false, false},
        {"from 100 folders down, a photo 10 folders below through the folder above", 100, 110, false, true},
        {"from 100 folders down, the folder of a photo 10 folders below", 100, 110, true, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        QString folder = row.throughAbove ? QStringLiteral("..") : QString();
        for (int level = row.throughAbove ? row.from : row.from + 1; level <= row.at; ++level)
            folder += (folder.isEmpty() ? QString() : QStringLiteral("/")) + QString::fromLatin1(tree.name(level));
        const QString given = row.folderGiven ? folder : folder + QStringLiteral("/p.jpg");
        const int whole = tree.filePath(row.at, QStringLiteral("p.jpg")).size();
        ASSERT_LE(given.size(), 32767);
        const bool taken = whole <= 32767;
        SCOPED_TRACE(QStringLiteral("%1 characters from the root, %2 given").arg(whole).arg(given.size()).toStdString());

        ASSERT_TRUE(tree.write(row.at, "p.jpg", photo));
        const ProgramRun program = runIn(tree.folder(row.from), QStringLiteral(AMPLIRO_PROGRAM_PATH),
                                {QStringLiteral("-no-ui"), QStringLiteral("-s:") + enlargeSetting(), given});
        EXPECT_EQ(program.exitCode, taken ? 0 : 1) << program.errors.right(400).toStdString();
        if (!taken) {
            EXPECT_TRUE(program.errors.contains(QStringLiteral("(a path of %1 characters, %2)").arg(whole).arg(tooLong)))
                << program.errors.right(400).toStdString();
        }
        EXPECT_EQ(sizeAt(row.at), taken ? QSize(256, 192) : QSize(64, 48));
        if (row.folderGiven) {
            ASSERT_EQ(::unlinkat(tree.folder(row.at), "p.jpg", 0), 0);
            continue;
        }

        // The engine tool, the path as its input, then as its output.
        ASSERT_TRUE(tree.write(row.at, "p.jpg", photo));
        QFile::remove(output);
        const QString refused = QStringLiteral("The path is %1 characters long, %2.").arg(whole).arg(tooLong);
        const ProgramRun input = runIn(tree.folder(row.from), QStringLiteral(AMPLIRO_RENDER_PATH),
                              {given, output, QStringLiteral("--scale"), QStringLiteral("2")});
        EXPECT_EQ(input.exitCode, taken ? 0 : 2) << input.errors.right(400).toStdString();
        EXPECT_EQ(input.errors.contains(refused), !taken) << input.errors.right(400).toStdString();
        EXPECT_EQ(boundsOf(output), taken ? Rect(0, 0, 128, 96) : Rect()) << input.errors.right(400).toStdString();

        const ProgramRun written = runIn(tree.folder(row.from), QStringLiteral(AMPLIRO_RENDER_PATH),
                                {source, given, QStringLiteral("--scale"), QStringLiteral("2")});
        EXPECT_EQ(written.exitCode, taken ? 0 : 2) << written.errors.right(400).toStdString();
        EXPECT_EQ(written.errors.contains(refused), !taken) << written.errors.right(400).toStdString();
        EXPECT_EQ(sizeAt(row.at), taken ? QSize(128, 96) : QSize(64, 48));
        // An output in a folder that is missing: a path past the limit is
        // refused for its length before its folder is looked for.
        const int missingWhole = whole + int(qstrlen("missing/"));
        const ProgramRun missing = runIn(tree.folder(row.from), QStringLiteral(AMPLIRO_RENDER_PATH),
                                         {source, folder + QStringLiteral("/missing/p.jpg"), QStringLiteral("--scale"),
                                          QStringLiteral("2")});
        EXPECT_EQ(missing.exitCode, 2) << missing.errors.right(400).toStdString();
        EXPECT_TRUE(missing.errors.contains(
            missingWhole > 32767 ? QStringLiteral("The path is %1 characters long, %2.").arg(missingWhole).arg(tooLong)
                                 : QStringLiteral("no such folder")))
            << missing.errors.right(400).toStdString();
        // No hidden new file is left beside the photo.
        for (const QByteArray &name : tree.names(row.at))
            EXPECT_FALSE(name.startsWith('.')) << name.constData();
        ASSERT_EQ(::unlinkat(tree.folder(row.at), "p.jpg", 0), 0);
    }
}
