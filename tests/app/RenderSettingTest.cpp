// A setting file applied to renders without a window: reading it, the size
// it asks of each image, and the enlarging setting shipped with the program.
#include "ImageFileFixtures.h"

#include "app/RenderSetting.h"
#include "filter/Filter.h"
#include "params/FilterParameters.h"
#include "params/ParameterKeys.h"
#include "filter/SettingDocument.h"
#include "image/BFImageBuffer.h"
#include "image/PixelLayout.h"
#include "platform/UserSettingsKeys.h"
#include "ScopedUserSettings.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>

namespace K = ParameterKey;

namespace {

const QString shippedEnlargeSetting =
    QStringLiteral(AMPLIRO_SOURCE_DIR "/resources/settings/Enlarge-400-percent.f1s");

// A black RGB picture of that size and depth, parts of it made white.
struct Flat
{
    Flat(int width, int height, int bytesPerSample = 1)
        : buffer(Rect(0, 0, width, height), bytesPerSample, 3)
    {
        std::memset(buffer.rowAddress(0), 0, std::size_t(buffer.rowBytes) * std::size_t(height));
    }
    void brighten(const Rect &area)
    {
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                for (int c = 0; c < 3; ++c) {
                    if (buffer.bytesPerSample == 1) {
                        buffer.pixelAddress(x, y)[c] = 255;
                    } else {
                        const unsigned short full = 32768;
                        std::memcpy(buffer.pixelAddress(x, y) + 2 * c, &full, 2);
                    }
                }
    }
    BFImageBuffer buffer;
    PixelLayout layout = PixelLayout::rgb();
};

QSize outputSizeFor(const Filter &filter, const FilterParameters &parameters, int width, int height)
{
    QSize output;
    filter.outputSize(0, parameters, QSize(width, height), output);
    return output;
}

} // namespace

TEST(RenderSetting, SizeKeysFollowTheImageInPercentAndStayInOtherUnits)
{
    const boost::shared_ptr<Filter> filter = Filter::create(0);
    struct Case
    {
        int unit;
        double width, height, widthPercent, heightPercent;
        int imageWidth, imageHeight;
        QSize expected;
    };
    const Case cases[] = {
        {1, -1.0, -1.0, 400.0, 400.0, 2560, 1600, QSize(10240, 6400)},
        {1, 5000.0, 5000.0, 150.0, 150.0, 1001, 667, QSize(1502, 1001)}, // 1501.5 and 1000.5 round up
        {0, 3000.0, 2000.0, 400.0, 400.0, 2560, 1600, QSize(3000, 2000)},
        {2, 3000.0, 2000.0, 400.0, 400.0, 640, 480, QSize(3000, 2000)},
        {0, -1.0, -1.0, 100.0, 100.0, 640, 480, QSize(640, 480)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << c.unit << ", " << c.imageWidth << "x" << c.imageHeight);
        FilterParameters parameters;
        filter->fillDefaults(parameters);
        parameters.setValue(K::ResizeUnit, c.unit);
        parameters.setValue(K::Width, c.width);
        parameters.setValue(K::Height, c.height);
        parameters.setValue(K::WidthPercentage, c.widthPercent);
        parameters.setValue(K::HeightPercentage, c.heightPercent);

        applySettingSizeToImage(parameters, c.imageWidth, c.imageHeight);

        EXPECT_EQ(parameters.intValue(K::OriginalWidth), c.imageWidth);
        EXPECT_EQ(parameters.intValue(K::OriginalHeight), c.imageHeight);
        EXPECT_EQ(outputSizeFor(*filter, parameters, c.imageWidth, c.imageHeight), c.expected);
    }
}

// The rule the window follows: a box in Resize is fitted to the photo's
// proportions, Auto Rotate gives its longer side to the photo's longer
// side, and in Crop & Resize a cut of other proportions is replaced by one
// of the output's proportions (the render is never left to place one).
TEST(RenderSetting, ABoxIsFittedByTheModeAndTurnedWithAutoRotate)
{
    const boost::shared_ptr<Filter> filter = Filter::create(0);
    const int crop = RetargetMethod::CropAndResize;
    const int resize = RetargetMethod::Proportional;
    const int stretch = RetargetMethod::Stretch;
    struct Case
    {
        const char *what;
        int mode;
        bool autoRotate;
        double width, height;
        int imageWidth, imageHeight;
        QSize expected;
        bool cutAnew;
    };
    const Case cases[] = {
        {"Resize, portrait photo in a landscape box", resize, false, 1000, 625, 200, 300, QSize(417, 625), false},
        {"Resize, landscape photo in a landscape box", resize, false, 1000, 625, 320, 200, QSize(1000, 625), false},
        {"Resize, the box's height binds", resize, false, 1000, 300, 320, 200, QSize(480, 300), false},
        {"Stretch, the box as it is", stretch, false, 1000, 625, 200, 300, QSize(1000, 625), false},
        {"Auto Rotate, landscape photo", crop, true, 1200, 1800, 320, 200, QSize(1800, 1200), true},
        {"Auto Rotate, portrait photo", crop, true, 1800, 1200, 200, 320, QSize(1200, 1800), true},
        {"Auto Rotate, square photo: the box as it is", crop, true, 1200, 1800, 200, 200, QSize(1200, 1800), true},
        {"Crop & Resize at the photo's proportions: its whole picture", crop, false, 640, 400, 320, 200,
         QSize(640, 400), false},
        {"Own size", crop, false, -1, -1, 320, 200, QSize(320, 200), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FilterParameters parameters;
        filter->fillDefaults(parameters);
        parameters.setValue(K::RetargetMethod, c.mode);
        parameters.setValue(K::AutoRotate, c.autoRotate);
        parameters.setValue(K::ResizeUnit, 0);
        parameters.setValue(K::Width, c.width);
        parameters.setValue(K::Height, c.height);
        applySettingSizeToImage(parameters, c.imageWidth, c.imageHeight);
        const QSize output = outputSizeFor(*filter, parameters, c.imageWidth, c.imageHeight);
        EXPECT_EQ(output, c.expected);
        const Flat photo(c.imageWidth, c.imageHeight);
        EXPECT_EQ(applySettingCutToImage(parameters, photo.buffer, photo.layout), c.cutAnew);
        EXPECT_FALSE(parameters.boolValue(K::Scripted));
        // The cut in pixels has the output's proportions.
        const double cutWidth = (parameters.doubleValue(K::CropRight) - parameters.doubleValue(K::CropLeft)) *
                                c.imageWidth;
        const double cutHeight = (parameters.doubleValue(K::CropBottom) - parameters.doubleValue(K::CropTop)) *
                                 c.imageHeight;
        if (c.mode == crop) {
            EXPECT_NEAR(cutWidth / cutHeight, double(output.width()) / output.height(), 0.01);
        }
    }
}

// A setting's cut was drawn on another photo: a photo keeps it where it
// has the output's proportions to within a pixel and a half on a side (as
// the window keeps it), and has it centred anew otherwise.
TEST(RenderSetting, ASettingsCutIsKeptWhereItHasTheOutputsProportions)
{
    const boost::shared_ptr<Filter> filter = Filter::create(0);
    // A photo of 1000 x 800; the output 1000 x 625 needs a cut of 1000 x
    // 625 pixels of it, and the cut is the full width and some rows.
    const struct
    {
        const char *what;
        int rows;
        bool cutAnew;
    } cases[] = {
        {"exact", 625, false},
        {"a pixel more", 626, false},
        {"a pixel less", 624, false},
        {"three pixels more", 628, true},
        {"the whole picture", 800, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FilterParameters parameters;
        filter->fillDefaults(parameters);
        parameters.setValue(K::RetargetMethod, int(RetargetMethod::CropAndResize));
        parameters.setValue(K::AutoRotate, false);
        parameters.setValue(K::ResizeUnit, 0);
        parameters.setValue(K::Width, 1000.0);
        parameters.setValue(K::Height, 625.0);
        parameters.setValue(K::CropLeft, 0.0);
        parameters.setValue(K::CropRight, 1.0);
        parameters.setValue(K::CropTop, 0.1);
        parameters.setValue(K::CropBottom, 0.1 + c.rows / 800.0);
        applySettingSizeToImage(parameters, 1000, 800);
        const Flat photo(1000, 800);
        EXPECT_EQ(applySettingCutToImage(parameters, photo.buffer, photo.layout), c.cutAnew);
        // Centred anew on a flat picture: its middle rows.
        const double top = c.cutAnew ? (800 - 625) / 2.0 / 800 : 0.1;
        EXPECT_NEAR(parameters.doubleValue(K::CropTop), top, 1e-9);
        EXPECT_NEAR(parameters.doubleValue(K::CropBottom), c.cutAnew ? top + 625.0 / 800 : 0.1 + c.rows / 800.0,
                    1e-9);
    }
}

// A cut placed anew is centred on the picture's point of interest, found
// alike at either depth, or on its middle when the preferences choose
// "Center Crop".
TEST(RenderSetting, ACutPlacedAnewIsCentredOnThePicturesPointOfInterest)
{
    ScopedUserSettings settings;
    const boost::shared_ptr<Filter> filter = Filter::create(0);
    // A photo of 1800 x 600, black but for a bright square about 60 % of
    // the way across; the output is square, a third of the width.
    const double spot = (1080 + 30) / 1800.0;
    struct Case
    {
        const char *what;
        int bytesPerSample;
        int cropMode;
        double left;
    };
    const Case cases[] = {
        {"8-bit", 1, 0, spot - 1.0 / 6},
        {"16-bit", 2, 0, spot - 1.0 / 6},
        {"Center Crop", 1, 1, 1.0 / 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UserSettingsKeys::write(UserSettingsKeys::CropMode, c.cropMode);
        FilterParameters parameters;
        filter->fillDefaults(parameters);
        parameters.setValue(K::RetargetMethod, int(RetargetMethod::CropAndResize));
        parameters.setValue(K::AutoRotate, false);
        parameters.setValue(K::ResizeUnit, 0);
        parameters.setValue(K::Width, 600.0);
        parameters.setValue(K::Height, 600.0);
        applySettingSizeToImage(parameters, 1800, 600);
        Flat photo(1800, 600, c.bytesPerSample);
        photo.brighten(Rect(1080, 270, 1140, 330));
        ASSERT_TRUE(applySettingCutToImage(parameters, photo.buffer, photo.layout));
        EXPECT_NEAR(parameters.doubleValue(K::CropLeft), c.left, 0.005);
        EXPECT_NEAR(parameters.doubleValue(K::CropRight), c.left + 1.0 / 3, 0.005);
        EXPECT_NEAR(parameters.doubleValue(K::CropTop), 0.0, 1e-9);
        EXPECT_NEAR(parameters.doubleValue(K::CropBottom), 1.0, 1e-9);
    }
}

// Each names the file and says why it is none: what the path names, or
// the size of a setting padded past the limit (the shipped setting with a
// long comment), which is not read.
TEST(RenderSetting, FilesThatAreNoSettingChangeNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString garbage = dir.filePath("garbage.f1s");
    ASSERT_TRUE(fixtures::writeBytes(garbage, "<html><body>no setting</body></html>"));
    const QString pipe = dir.filePath("pipe.f1s");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QByteArray padded = fixtures::fileBytes(shippedEnlargeSetting);
    padded.insert(padded.indexOf("<parameters>"), "<!--" + QByteArray(2 * 1024 * 1024, '-').replace("--", "- ") + "-->");
    const QString large = dir.filePath("padded.f1s");
    ASSERT_TRUE(fixtures::writeBytes(large, padded));
    const struct
    {
        QString path;
        QString why;
    } cases[] = {
        {dir.filePath("missing.f1s"), "no such file"},
        {garbage, "not a setting document"},
        {dir.path(), "it is a folder, not a file"},
        {pipe, "it is a named pipe (FIFO), not a file"},
        {"/dev/zero", "it is a device, not a file"},
        {large, QStringLiteral("too large: %1 bytes, the limit is 1048576").arg(padded.size())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        FilterParameters parameters;
        parameters.setValue(K::SharpenAmount, 7);
        const FilterParameters before = parameters;
        QString error;
        EXPECT_FALSE(readRenderSetting(c.path, parameters, error));
        EXPECT_EQ(error, QStringLiteral("cannot read setting '%1': %2").arg(c.path, c.why));
        EXPECT_EQ(parameters, before);
    }
}

// The file is the program's own writer's output and enlarges every image
// four times.
TEST(RenderSetting, TheShippedEnlargeSettingIsFourTimesInPercent)
{
    const boost::shared_ptr<Filter> filter = Filter::create(0);
    FilterParameters defaults;
    filter->fillDefaults(defaults);
    FilterParameters parameters = defaults;
    QString error;
    ASSERT_TRUE(readRenderSetting(shippedEnlargeSetting, parameters, error)) << error.toStdString();
    EXPECT_EQ(parameters.intValue(K::ResizeUnit), 1);
    EXPECT_EQ(parameters.doubleValue(K::WidthPercentage), 400.0);
    EXPECT_EQ(parameters.doubleValue(K::HeightPercentage), 400.0);
    applySettingSizeToImage(parameters, 2560, 1600);
    EXPECT_EQ(outputSizeFor(*filter, parameters, 2560, 1600), QSize(10240, 6400));

    // What the program's writer makes of the setting, byte for byte.
    FilterParameters setting;
    setting.setValue(K::LocalizedNames, QVariantMap{{"en_US", "Enlarge 400 %"}});
    setting.setValue(K::LocalizedCategories, QVariantMap{{"en_US", "Size"}});
    setting.setValue(K::LocalizedDescriptions,
                     QVariantMap{{"en_US", "Four times the width and height of each photo."}});
    setting.setValue(K::ResizeUnit, 1);
    setting.setValue(K::WidthPercentage, 400.0);
    setting.setValue(K::HeightPercentage, 400.0);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString again = dir.filePath("again.f1s");
    ASSERT_TRUE(writeSettingFile(again, setting, filter->name()));
    EXPECT_EQ(fixtures::fileBytes(again), fixtures::fileBytes(shippedEnlargeSetting));
}

// Values that would make the render fall back on something nobody asked for
// (a size of 0 becomes the photo's own) are refused by key and value, and
// the parameters stay as they were.
TEST(RenderSetting, ValuesNoRenderCanUseAreRefusedByKeyAndValue)
{
    const boost::shared_ptr<Filter> filter = Filter::create(0);
    FilterParameters defaults;
    filter->fillDefaults(defaults);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        QByteArray unit; // 'SSru' of the setting; none when empty
        QByteArray key;
        QByteArray value;
        const char *shown; // how the message shows the value: as the file holds it
    };
    const Case refused[] = {
        {"1", "SSpw", "nan", "nan"},          {"1", "SSpw", "0", "0"},
        {"1", "SSph", "-400", "-400"},        {"1", "SSpw", "text", "text"},
        {"", "SSru", "99", "99"},             {"", "SSru", "-1", "-1"},
        {"", "SSru", "1e30", "1e30"},         {"0", "SSrw", "nan", "nan"},
        {"0", "SSrw", "-5000", "-5000"},      {"0", "SSrh", "0", "0"},
        {"", "SSha", "10000000", "10000000"}, {"", "SSrr", "1e30", "'1e30'"},
        {"", "Ssgr", "-3", "-3"},             {"", "Sscl", "2", "2"},
        {"", "Ssct", "-1e-9", "-1e-9"},
        // What the window's fields would not take either.
        {"0", "SSrh", "1", "1"},              {"0", "SSrw", "300001", "300001"},
        {"", "SSrr", "20000", "20000"},
        {"1", "SSph", "NaN", "'NaN'"},        {"0", "SSrw", " 1E9 ", "' 1E9 '"},
    };
    int n = 0;
    for (const Case &c : refused) {
        QList<QPair<QByteArray, QByteArray>> values;
        if (!c.unit.isEmpty())
            values.append(qMakePair(QByteArray("SSru"), c.unit));
        values.append(qMakePair(c.key, c.value));
        const QString path = dir.filePath(QStringLiteral("bad-%1.f1s").arg(n++));
        ASSERT_TRUE(fixtures::writeBytes(path, fixtures::settingDocument(values)));
        FilterParameters parameters = defaults;
        QString error;
        EXPECT_FALSE(readRenderSetting(path, parameters, error)) << c.key.constData() << "=" << c.value.constData();
        EXPECT_TRUE(error.contains(path) && error.contains(QLatin1Char('\'') + QString::fromLatin1(c.key) + '\'') &&
                    error.contains(QString::fromLatin1(c.shown)))
            << error.toStdString();
        EXPECT_EQ(parameters, defaults) << c.key.constData() << "=" << c.value.constData();
    }

    // The edges of what can be used, and -1 for the image's own side; cut
    // edges that miss the picture's sides by the last digits of the
    // arithmetic, as earlier builds of the window saved them, are its sides.
    const QList<QPair<QByteArray, QByteArray>> usable = {
        {"SSru", "6"}, {"SSrw", "-1"}, {"SSrh", "4"}, {"SSpw", "0.5"}, {"SSha", "100"}, {"SSrr", "1"}, {"Sscr", "1"},
        {"Ssct", "-9.020562075079397e-17"}, {"Sscb", "1.0000000000000002"}};
    const QString path = dir.filePath("usable.f1s");
    ASSERT_TRUE(fixtures::writeBytes(path, fixtures::settingDocument(usable)));
    FilterParameters parameters = defaults;
    QString error;
    EXPECT_TRUE(readRenderSetting(path, parameters, error)) << error.toStdString();
    EXPECT_EQ(parameters.intValue(K::ResizeUnit), 6);
    EXPECT_EQ(parameters.doubleValue(K::CropTop), 0.0);
    EXPECT_EQ(parameters.doubleValue(K::CropBottom), 1.0);
}

// Every setting the program ships passes the checks of a render without a
// window.
TEST(RenderSetting, EveryShippedSettingIsUsable)
{
    const boost::shared_ptr<Filter> filter = Filter::create(0);
    FilterParameters defaults;
    filter->fillDefaults(defaults);
    QDirIterator files(QStringLiteral(AMPLIRO_SOURCE_DIR "/resources"), {QStringLiteral("*.f1s")}, QDir::Files,
                       QDirIterator::Subdirectories);
    int count = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        FilterParameters parameters = defaults;
        QString error;
        EXPECT_TRUE(readRenderSetting(path, parameters, error)) << error.toStdString();
        ++count;
    }
    EXPECT_GT(count, 0);
}
