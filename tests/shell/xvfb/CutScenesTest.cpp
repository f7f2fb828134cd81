// Where a photograph is cut does not depend on how it is rendered: one
// setting in "Crop && Resize" on photographs of other proportions than the
// output, rendered once by the window's Finish Batch (two of them never
// shown) and once by a run without a window, gives the same pixels.
#include "app/ImageIO.h"
#include "ui/controls/ImageSize.h"
#include "BatchScenesFixture.h"

#include <QProcess>

#include <cmath>
#include <cstring>
#include <vector>

#ifdef AMPLIRO_TEST_HAVE_XTEST

namespace {

// The pixels of a saved photograph, as its file holds them; how many of
// them differ from another's (all of them when the sizes differ).
struct SavedPixels
{
    QSize size;
    int bytesPerPixel = 0;
    QByteArray samples;

    static SavedPixels of(const QString &path)
    {
        ImageIO io;
        io.load(path);
        SavedPixels saved;
        const BFImageBuffer &image = *io.image;
        saved.size = QSize(image.bounds.width(), image.bounds.height());
        saved.bytesPerPixel = image.bytesPerPixel;
        for (int y = image.bounds.top; y < image.bounds.bottom; ++y)
            saved.samples.append(reinterpret_cast<const char *>(image.rowAddress(y)),
                                 image.bounds.width() * image.bytesPerPixel);
        return saved;
    }

    long differingPixels(const SavedPixels &other) const
    {
        if (size != other.size || bytesPerPixel != other.bytesPerPixel || bytesPerPixel < 1)
            return long(size.width()) * size.height();
        long count = 0;
        for (int i = 0; i < samples.size(); i += bytesPerPixel)
            if (std::memcmp(samples.constData() + i, other.samples.constData() + i, std::size_t(bytesPerPixel)) != 0)
                ++count;
        return count;
    }
};

class CutScenesTest : public BatchScenesTest
{
protected:
    // The middle of the wallpaper at that size as a 16-bit TIFF: its
    // samples spread over the 16-bit scale with a fine pattern of their
    // own, which an 8-bit copy loses.
    QString sixteenBitFrom(const char *wallpaper, const QString &name, const QSize &size)
    {
        ImageIO io;
        io.load(QString::fromLatin1(wallpaper));
        const BFImageBuffer &whole = *io.image;
        const int left = (whole.bounds.width() - size.width()) / 2;
        const int top = (whole.bounds.height() - size.height()) / 2;
        std::vector<std::uint16_t> samples;
        samples.reserve(std::size_t(size.width()) * size.height() * 3);
        for (int y = 0; y < size.height(); ++y) {
            const unsigned char *row = whole.pixelAddress(left, top + y);
            for (int i = 0; i < 3 * size.width(); ++i)
                samples.push_back(std::uint16_t(std::min(65535, row[i] * 257 + (i * 37 + y * 101) % 251)));
        }
        fixtures::TiffRecipe recipe;
        recipe.width = size.width();
        recipe.height = size.height();
        recipe.bits = 16;
        recipe.rowsPerStrip = 0;
        const QString path = env.path() + QStringLiteral("/photos/") + name;
        EXPECT_TRUE(fixtures::writeTiff(path, recipe, &samples));
        return path;
    }
};

} // namespace

// A print order as a lab gets it: 40 x 30 cm (at a low resolution, so that
// the renders are quick), Auto Rotate, "Crop && Resize", no grain, no cut of
// its own; once as it is, once with JPEG repair. Three photographs about the
// print's size, none of its proportions, each longer than the copy their
// point of interest is found on: the first shown, the other two never; JPEG
// files, and 16-bit TIFF files. The setting chosen in the window with all
// three selected (the strip then shows the print's proportions) and rendered
// with Finish Batch, and given to the same photographs by a run without a
// window: each comes out with the same pixels, so each was cut at the same
// place.
TEST_F(CutScenesTest, TheWindowsBatchAndARunWithoutAWindowCutEveryPhotographAlike)
{
    const double ppi = 60.0;
    const QSize print(qRound(40 / 2.54 * ppi), qRound(30 / 2.54 * ppi));
    struct Photo
    {
        const char *wallpaper;
        const char *name;
        QSize size;
        bool sixteenBit;
    };
    struct Scene
    {
        const char *setting;
        int jpegRepair;
        QList<Photo> photos;
    };
    const QList<Scene> scenes = {
        {"Lab 40 x 30 cm",
         0,
         {{autumn, "shown.jpg", QSize(1200, 760), false},
          {water, "wide.jpg", QSize(1300, 600), false},
          {autumn, "portrait.jpg", QSize(720, 1150), false}}},
        {"Lab 40 x 30 cm repaired",
         60,
         {{water, "shown.tif", QSize(1250, 700), true},
          {autumn, "portrait.tif", QSize(700, 1100), true},
          {water, "wide.jpg", QSize(1300, 650), false}}},
    };

    for (const Scene &scene : scenes) {
        SCOPED_TRACE(scene.setting);
        const QString name = QString::fromLatin1(scene.setting);
        FilterParameters order;
        order.setValue(K::ResizeUnit, int(ImageSize::Centimetres));
        order.setValue(K::ResizedResolution, ppi);
        order.setValue(K::Width, 40.0 / 2.54 * ppi);
        order.setValue(K::Height, 30.0 / 2.54 * ppi);
        order.setValue(K::AutoRotate, true);
        order.setValue(K::RetargetMethod, int(ImageResizeModes::CropAndResize));
        order.setValue(K::GrainAmount, 0);
        order.setValue(K::JpegRepairAmount, scene.jpegRepair);
        names(order, name);
        const QString setting = userAppDataPath() + QLatin1Char('/') + GeneralFilter::settingsSubfolder() +
                                QStringLiteral("/Ampliro/") + name + QStringLiteral(".f1s");
        ASSERT_TRUE(writeSettingFile(setting, order, QStringLiteral("Ampliro")));

        QStringList inWindow;
        QStringList alone;
        for (const Photo &photo : scene.photos)
            for (QStringList *list : {&inWindow, &alone}) {
                const QString file = QStringLiteral("%1-%2-%3")
                                         .arg(scene.jpegRepair)
                                         .arg(list == &inWindow ? "window" : "alone", QLatin1String(photo.name));
                *list << (photo.sixteenBit ? sixteenBitFrom(photo.wallpaper, file, photo.size)
                                           : photoFrom(photo.wallpaper, file, photo.size));
            }

        QList<int> shownLater;
        const int code = run(inWindow, [&](FilterWindow *window, IHostAdapter *host) {
            ASSERT_EQ(host->imageName(host->currentImageID()), inWindow.first());
            ASSERT_EQ(selectedRows(window), (QList<int>{0, 1, 2}));
            QObject::connect(host, &IHostAdapter::currentImageChanged, [&](int id) { shownLater << id; });
            clickUserSetting(window, name);
            // The strip shows each photograph with the print's proportions
            // before it is saved with them.
            const auto stripShowsThePrints = [&] {
                for (int row = 0; row < scene.photos.size(); ++row) {
                    const QSize size = scene.photos[row].size;
                    const double print = size.width() > size.height() ? 4.0 / 3.0 : 3.0 / 4.0;
                    if (std::abs(pictureAspect(strip(window), row) / print - 1.0) > 0.05)
                        return false;
                }
                return true;
            };
            EXPECT_TRUE(QTest::qWaitFor(stripShowsThePrints, kWaitMs));
            finish(window, QStringLiteral("cut-%1.png").arg(scene.jpegRepair ? "repaired" : "plain"));
        });
        ASSERT_EQ(code, 0);
        EXPECT_TRUE(shownLater.isEmpty()) << "another photograph was shown";

        QProcess noWindow;
        noWindow.start(QStringLiteral(AMPLIRO_PROGRAM_PATH),
                       QStringList{QStringLiteral("-no-ui"), QStringLiteral("-s:") + setting} + alone);
        ASSERT_TRUE(noWindow.waitForFinished(kRunWatchdogMs));
        ASSERT_EQ(noWindow.exitCode(), 0) << noWindow.readAllStandardError().toStdString();

        for (int i = 0; i < scene.photos.size(); ++i) {
            const Photo &photo = scene.photos[i];
            SCOPED_TRACE(photo.name);
            const SavedPixels window = SavedPixels::of(inWindow[i]);
            const SavedPixels withoutWindow = SavedPixels::of(alone[i]);
            // 40 x 30 cm at 60 pixels/inch, turned for a portrait.
            EXPECT_EQ(window.size, photo.size.width() > photo.size.height() ? print : print.transposed());
            EXPECT_EQ(window.bytesPerPixel, photo.sixteenBit ? 6 : 3);
            EXPECT_EQ(withoutWindow.size, window.size);
            EXPECT_EQ(window.differingPixels(withoutWindow), 0L)
                << "of " << window.size.width() * window.size.height() << " pixels";
        }
    }
}

#endif
