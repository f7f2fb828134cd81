// The program run without a window where saving can go wrong: settings and
// sizes no render can use, a disk that fills up under it, and a kill in the
// middle of a batch. The photographs are always whole: the original or a
// complete enlargement, and nothing else is left in their folder.
#include "ProgramSandbox.h"
#include "ScopedTmpfs.h"
#include "platform/ReplacementFile.h"
#include "Patience.h"

#include <QElapsedTimer>
#include <QSize>
#include <QThread>

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

using namespace programs;

namespace {

// A photograph crop that renders fast, and a setting file in the sandbox.
class SavingProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!wallpapersInstalled())
            GTEST_SKIP() << "the photographs are not installed";
        ASSERT_TRUE(sandbox.isValid());
    }

    QString writeSetting(const QString &name, const QList<QPair<QByteArray, QByteArray>> &values)
    {
        const QString path = sandbox.path(name);
        EXPECT_TRUE(fixtures::writeBytes(path, fixtures::settingDocument(values)));
        return path;
    }

    ProgramSandbox sandbox;
};

TEST_F(SavingProgramTest, SettingsNoRenderCanUseAreRefusedBeforeAnyFileIsTouched)
{
    ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[0]), sandbox.path("photo.jpg"), 320, 200));
    const QByteArray original = fixtures::fileBytes(sandbox.path("photo.jpg"));
    struct Case
    {
        QList<QPair<QByteArray, QByteArray>> values;
        QString named; // what the message names
    };
    const Case cases[] = {
        {{{"SSru", "1"}, {"SSpw", "nan"}, {"SSph", "400"}}, "'SSpw' (Resized Width Percentage) is 'nan'"},
        {{{"SSru", "1"}, {"SSpw", "0"}, {"SSph", "400"}}, "'SSpw' (Resized Width Percentage) is '0'"},
        {{{"SSru", "1"}, {"SSpw", "-400"}, {"SSph", "400"}}, "is '-400'"},
        {{{"SSru", "1"}, {"SSpw", "four"}, {"SSph", "400"}}, "'SSpw' (Resized Width Percentage) is 'four'"},
        {{{"SSru", "99"}}, "'SSru' (Resize Unit) is '99'"},
        {{{"SSru", "-1"}}, "'SSru' (Resize Unit) is '-1'"},
        {{{"SSru", "1e30"}}, "'SSru' (Resize Unit) is '1e30'"},
        {{{"SSru", "0"}, {"SSrw", "nan"}}, "'SSrw' (Width) is 'nan'"},
        {{{"SSru", "0"}, {"SSrw", "-5000"}}, "'SSrw' (Width) is '-5000'"},
        {{{"SSha", "10000000"}}, "'SSha' (Sharpen Amount) is '10000000'"},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString setting = writeSetting(QStringLiteral("bad-%1.f1s").arg(n++), c.values);
        const ProgramRun run = sandbox.run({"-no-ui", "-s:" + setting, "photo.jpg"});
        EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(setting) && run.errors.contains(c.named)) << run.errors.toStdString();
        EXPECT_FALSE(run.errors.contains(QStringLiteral("rendering"))) << run.errors.toStdString();
        EXPECT_EQ(fixtures::fileBytes(sandbox.path("photo.jpg")), original) << c.named.toStdString();
    }
    EXPECT_EQ(sandbox.workFiles().filter(QStringLiteral(".jpg")), QStringList{"photo.jpg"});
}

// A setting's value is its param's whole text as XML has it: text and CDATA
// joined across comments and processing instructions. Each of these gives
// the photo the size the value asks, or is refused by key, value and limit
// before the photo is touched.
TEST_F(SavingProgramTest, ASettingsValueIsTheWholeTextOfItsParam)
{
    const QSize own(300, 200);
    struct Case
    {
        QByteArray unit;
        QByteArray width; // the percentages' params
        QByteArray height;
        double askedWidth; // the percentages asked, when taken
        double askedHeight;
        const char *refused;
    };
    const Case cases[] = {
        {"1", "2<!-- -->00", "200", 200, 200, nullptr},
        {"1", "2<?x y?>00", "1<?x?>50", 200, 150, nullptr},
        {"1", "<!--x-->200", "200", 200, 200, nullptr},
        {"1", "<![CDATA[25]]>0", "250", 250, 250, nullptr},
        {" 1.0\n", " 200.0 ", "\n200\n", 200, 200, nullptr},
        // 270,000 pixels wide: past what a JPEG file holds.
        {"1", "9<!-- -->0000", "200", 0, 0, "at most 65500 pixels"},
        {"1", "<v>200</v>", "200", 0, 0, "'SSpw' (Resized Width Percentage) is '<v>200</v>', not a number"},
        {"1", "", "200", 0, 0, "'SSpw' (Resized Width Percentage) is '', not a number"},
        {"1", "200", "<!-- 200 -->", 0, 0, "'SSph' (Resized Height Percentage) is '', not a number"},
        {"2.5", "200", "200", 0, 0, "'SSru' (Resize Unit) is '2.5', not a whole number from 0 to 6"},
        {"1", "200%", "200", 0, 0, "'SSpw' (Resized Width Percentage) is '200%', not a number"},
        {"1", "2 00", "200", 0, 0, "'SSpw' (Resized Width Percentage) is '2 00', not a number"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width.toStdString());
        ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[0]), sandbox.path("photo.jpg"), own.width(),
                                    own.height()));
        const QByteArray original = fixtures::fileBytes(sandbox.path("photo.jpg"));
        const QString setting = writeSetting(QStringLiteral("value-%1.f1s").arg(n++),
                                             {{"SSru", c.unit}, {"SSpw", c.width}, {"SSph", c.height}});
        const ProgramRun run = sandbox.run({"-no-ui", "-s:" + setting, "photo.jpg"});
        if (c.refused) {
            EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
            EXPECT_TRUE(run.errors.contains(QString::fromLatin1(c.refused))) << run.errors.toStdString();
            EXPECT_EQ(fixtures::fileBytes(sandbox.path("photo.jpg")), original);
            continue;
        }
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        const int width = qRound(own.width() * c.askedWidth / 100);
        const int height = qRound(own.height() * c.askedHeight / 100);
        EXPECT_EQ(boundsOf(sandbox.path("photo.jpg")), Rect(0, 0, width, height));
    }
}

// Sizes that depend on the photograph are refused from its header, before
// a pixel is decoded: the damaged file below would otherwise be called
// corrupt.
TEST_F(SavingProgramTest, OutputSizesNoFileCanHoldAreRefusedBeforeDecoding)
{
    ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[0]), sandbox.path("photo.jpg"), 320, 200));
    QByteArray declared = fixtures::fileBytes(sandbox.path("photo.jpg"));
    // Frame header of 20000 x 12500 pixels, and the data cut short. The
    // frame header follows the markers (whose EXIF thumbnail has one too).
    int sof = 2;
    while (sof + 4 < declared.size() && quint8(declared[sof + 1]) != 0xC0)
        sof += 2 + (quint8(declared[sof + 2]) << 8 | quint8(declared[sof + 3]));
    ASSERT_LT(sof + 9, declared.size());
    for (const auto &side : {qMakePair(sof + 5, 12500), qMakePair(sof + 7, 20000)}) {
        declared[side.first] = char(side.second >> 8);
        declared[side.first + 1] = char(side.second & 0xFF);
    }
    ASSERT_TRUE(fixtures::writeBytes(sandbox.path("declared.jpg"), declared.left(declared.size() / 2)));
    const QByteArray photo = fixtures::fileBytes(sandbox.path("photo.jpg"));
    const QByteArray damaged = fixtures::fileBytes(sandbox.path("declared.jpg"));

    struct Case
    {
        const char *file;
        QList<QPair<QByteArray, QByteArray>> values;
        const char *named;
    };
    const Case cases[] = {
        {"photo.jpg", {{"SSru", "0"}, {"SSrw", "70000"}, {"SSrh", "43750"}}, "at most 65500 pixels"},
        {"declared.jpg", {{"SSru", "1"}, {"SSpw", "400"}, {"SSph", "400"}}, "80000 x 50000 pixels is too large"},
        // A percentage that gives the photo a side the window's fields
        // would not take is named as the window names it.
        {"photo.jpg", {{"SSru", "1"}, {"SSpw", "1e308"}, {"SSph", "1e308"}},
         "'SSpw' (Resized Width Percentage) is '1e308', not a percentage from 1.3 to 93750"},
        {"photo.jpg", {{"SSru", "1"}, {"SSpw", "1e-9"}, {"SSph", "1e-9"}},
         "'SSpw' (Resized Width Percentage) is '1e-9', not a percentage from 1.3 to 93750"},
        {"photo.jpg", {{"SSru", "1"}, {"SSpw", "100"}, {"SSph", "200000"}},
         "'SSph' (Resized Height Percentage) is '200000', not a percentage from 2 to 150000, which give this "
         "photo's height of 200 pixels a side of 4 to 300000 pixels"},
        {"photo.jpg", {{"SSru", "1"}, {"SSpw", "1"}, {"SSph", "100"}}, "is '1', not a percentage from 1.3"},
        {"photo.jpg", {{"SSru", "0"}, {"SSrw", "40000"}, {"SSrh", "40000"}}, "at most 1073741824 pixels"},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString setting = writeSetting(QStringLiteral("size-%1.f1s").arg(n++), c.values);
        QElapsedTimer clock;
        clock.start();
        const ProgramRun run = sandbox.run({"-no-ui", "-s:" + setting, QString::fromLatin1(c.file)});
        EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QString::fromLatin1(c.named))) << run.errors.toStdString();
        EXPECT_FALSE(run.errors.contains(QStringLiteral("memory"))) << run.errors.toStdString();
        // Generous: a refusal costs no render.
        EXPECT_LT(clock.elapsed(), 60000);
    }
    EXPECT_EQ(fixtures::fileBytes(sandbox.path("photo.jpg")), photo);
    EXPECT_EQ(fixtures::fileBytes(sandbox.path("declared.jpg")), damaged);
}

// The program on a real disk that fills up: a 16 MB tmpfs. Root only.
TEST_F(SavingProgramTest, ADiskThatFillsUpFailsTheSaveAndKeepsTheOriginal)
{
    QString mountPoint;
    {
        ScopedTmpfs disk(16 << 20);
        if (::geteuid() != 0)
            GTEST_SKIP() << disk.failure().toStdString();
        ASSERT_TRUE(disk.isMounted()) << disk.failure().toStdString();
        mountPoint = disk.path();

        // An uncompressed 8-bit TIFF, a 16-bit LZW TIFF and a JPEG with the
        // photograph's metadata; 320 x 200 pixels, 1280 x 800 once enlarged.
        ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[0]), sandbox.path("crop.jpg"), 320, 200));
        ImageIO io;
        io.load(sandbox.path("crop.jpg"));
        io.tiffCompression = 1;
        io.save(sandbox.path("crop.jpg"), disk.filePath("plain.tif"), FilterParameters(), io.image, 0.9f);
        boost::shared_ptr<BFImageBuffer> deep(new BFImageBuffer(io.image->bounds, 2, 3));
        for (int y = 0; y < deep->bounds.height(); ++y)
            for (int x = 0; x < deep->bounds.width() * 3; ++x)
                reinterpret_cast<unsigned short *>(deep->rowAddress(y))[x] =
                    static_cast<unsigned short>(io.image->rowAddress(y)[x] * 32768 / 255);
        io.tiffCompression = 5;
        io.save(sandbox.path("crop.jpg"), disk.filePath("deep.tif"), FilterParameters(), deep, 0.9f);
        ASSERT_TRUE(QFile::copy(sandbox.path("crop.jpg"), disk.filePath("photo.jpg")));

        struct Case
        {
            const char *file;
            qint64 room;
        };
        const Case cases[] = {{"plain.tif", 1 << 20}, {"plain.tif", 0}, {"deep.tif", 3 << 20},
                              {"photo.jpg", 100 << 10}, {"photo.jpg", 0}};
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.file << " with " << c.room << " bytes free");
            const QString file = disk.filePath(QString::fromLatin1(c.file));
            const QByteArray before = fixtures::fileBytes(file);
            ASSERT_TRUE(disk.leaveRoom(c.room, QStringLiteral("filler")));
            const QStringList listing = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
            const ProgramRun run = sandbox.run({"-no-ui", "-s:" + enlargeSetting(), file});
            EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
            EXPECT_TRUE(run.errors.contains(QStringLiteral("No space left on device"))) << run.errors.toStdString();
            EXPECT_FALSE(run.errors.contains(QStringLiteral("another application"))) << run.errors.toStdString();
            EXPECT_EQ(fixtures::fileBytes(file), before);
            EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), listing);
        }

        // With the room back, the same run enlarges the photograph there.
        ASSERT_TRUE(QFile::remove(disk.filePath("filler")));
        const ProgramRun run = sandbox.run({"-no-ui", "-s:" + enlargeSetting(), disk.filePath("plain.tif")});
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(boundsOf(disk.filePath("plain.tif")), Rect(0, 0, 1280, 800));
    }
    EXPECT_FALSE(ScopedTmpfs::isMountPoint(mountPoint)) << mountPoint.toStdString();
}

// Whether the process holds an unnamed file in folder: a save under way.
bool writingInto(qint64 pid, const QString &folder)
{
    const QByteArray prefix = QFile::encodeName(QFileInfo(folder).canonicalFilePath()) + "/#";
    const QByteArray fds = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR *dir = ::opendir(fds.constData());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent *entry = ::readdir(dir)) {
        char target[4096];
        const QByteArray link = fds + '/' + entry->d_name;
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        if (n > 0 && QByteArray(target, int(n)).startsWith(prefix)) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Killed at moments in and around the saves of a batch: every photograph
// is its original or a complete enlargement, and the folder holds nothing
// else.
TEST_F(SavingProgramTest, AKillDuringABatchLeavesEveryPhotoWholeAndNothingBeside)
{
    ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[1]), sandbox.path("crop.jpg"), 320, 200));
    const QByteArray original = fixtures::fileBytes(sandbox.path("crop.jpg"));
    ASSERT_TRUE(QFile::remove(sandbox.path("crop.jpg")));
    const QStringList names = {"a.jpg", "b.jpg", "c.jpg", "d.jpg"};

    struct Moment
    {
        const char *what;
        bool duringWrite; // once a save's unnamed file is open, else after a save
        int delayMilliseconds;
    };
    const Moment moments[] = {{"as a save starts writing", true, 0}, {"2 ms into a save", true, 2},
                              {"8 ms into a save", true, 8},         {"25 ms into a save", true, 25},
                              {"right after a save", false, 0},      {"5 ms after a save", false, 5}};
    for (const Moment &moment : moments) {
        SCOPED_TRACE(moment.what);
        // On a loaded machine this process may wake up for the kill only
        // after the program has saved the whole batch; such a run proves
        // nothing about a kill mid-batch and is tried again, a few times.
        int enlarged = 0;
        bool caughtOnce = false;
        for (int attempt = 0; attempt < 10; ++attempt) {
            for (const QString &name : names)
                ASSERT_TRUE(fixtures::writeBytes(sandbox.path(name), original));
            QProcess program;
            sandbox.start(program, QStringList{"-no-ui", "-s:" + enlargeSetting()} + names);
            ASSERT_TRUE(program.waitForStarted());
            QElapsedTimer clock;
            clock.start();
            bool caught = false;
            while (!caught && !program.waitForFinished(0) && clock.elapsed() < patient(120000)) {
                if (moment.duringWrite) {
                    caught = writingInto(program.processId(), sandbox.work());
                    if (!caught)
                        QThread::usleep(200);
                } else {
                    program.setReadChannel(QProcess::StandardError);
                    program.waitForReadyRead(5);
                    caught = program.readAllStandardError().contains("saved '");
                }
            }
            if (caught) {
                QThread::msleep(moment.delayMilliseconds);
                program.kill();
            }
            program.waitForFinished(patient(30000));
            caughtOnce = caughtOnce || caught;

            // A kill between a new file's hidden name and its rename leaves
            // that file; the next save of that photo removes it.
            const QStringList left = sandbox.workFiles();
            for (const QString &name : left) {
                if (names.contains(name))
                    continue;
                EXPECT_TRUE(ReplacementFile::isTemporaryName(name)) << name.toStdString();
                const QString photo = name.mid(1, name.indexOf(QLatin1String("~ampliro")) - 1) + ".jpg";
                ASSERT_TRUE(names.contains(photo)) << name.toStdString();
                const QByteArray kept = fixtures::fileBytes(sandbox.path(photo));
                ASSERT_TRUE(fixtures::writeBytes(sandbox.path(photo), original));
                const ProgramRun next = sandbox.run({"-no-ui", "-s:" + enlargeSetting(), photo});
                EXPECT_EQ(next.exitCode, 0) << next.errors.toStdString();
                ASSERT_TRUE(fixtures::writeBytes(sandbox.path(photo), kept));
            }
            EXPECT_EQ(sandbox.workFiles(), names);
            enlarged = 0;
            for (const QString &name : names) {
                if (fixtures::fileBytes(sandbox.path(name)) == original)
                    continue;
                EXPECT_EQ(boundsOf(sandbox.path(name)), Rect(0, 0, 1280, 800)) << name.toStdString();
                ++enlarged;
            }
            if (enlarged < names.size())
                break;
        }
        EXPECT_TRUE(caughtOnce) << "the batch ended before the moment came, in every attempt";
        EXPECT_LT(enlarged, names.size());
    }

}

} // namespace
