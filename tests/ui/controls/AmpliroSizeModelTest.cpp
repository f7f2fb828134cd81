// The size model over a live filter whose host shows a 4000 x 3000 image:
// the aspect link, the refit, resolution changes, swap and reset, and the
// load of parameter sets.
#include "LiveFilterFixture.h"
#include "SizeRecorder.h"

#include "ui/controls/AmpliroSizeModel.h"

#include <memory>

namespace {

namespace K = ParameterKey;
using ImageResizeModes::CropAndResize;
using ImageResizeModes::Proportional;
using ImageResizeModes::Stretch;

class AmpliroSizeModelTest : public LiveFilterFixture
{
protected:
    void SetUp() override
    {
        LiveFilterFixture::SetUp();
        makeModel();
    }
    void makeModel()
    {
        recorder.clear();
        model = std::make_unique<AmpliroSizeModel>();
        recorder.listen(model.get(), &AmpliroSizeModel::WidthChanged,
                        &AmpliroSizeModel::HeightChanged);
    }
    // A parameter set as a loaded setting holds it, over the filter's
    // defaults.
    bool load(const QMap<int, QVariant> &values, bool readMode = true,
              bool keepCurrentResolution = false, bool *failed = nullptr)
    {
        setParameters(values);
        recorder.clear();
        return model->loadFromParameters(readMode, keepCurrentResolution, failed);
    }

    std::unique_ptr<AmpliroSizeModel> model;
    SizeRecorder recorder;
};

} // namespace

TEST_F(AmpliroSizeModelTest, StartsAtTheImagesSizeInProportionalMode)
{
    EXPECT_EQ(model->widthPixels(), 4000);
    EXPECT_EQ(model->heightPixels(), 3000);
    EXPECT_EQ(model->originalWidth(), 4000);
    EXPECT_EQ(model->originalHeight(), 3000);
    EXPECT_EQ(model->mode(), Proportional);
    EXPECT_DOUBLE_EQ(model->resolutionPpi(), 300) << "the registered original resolution";
}

TEST_F(AmpliroSizeModelTest, AspectLinkMovesTheOtherSideInProportionalModeOnly)
{
    EXPECT_TRUE(model->setWidthValue(2000, false));
    EXPECT_EQ(model->heightPixels(), 1500);
    EXPECT_EQ(recorder.text(), "H1500@4");

    recorder.clear();
    EXPECT_FALSE(model->setHeightValue(1500, false));
    EXPECT_TRUE(recorder.text().isEmpty());

    EXPECT_TRUE(model->setHeightPixels(600, true));
    EXPECT_EQ(model->widthPixels(), 2000) << "noLink";
    EXPECT_TRUE(recorder.text().isEmpty());

    EXPECT_TRUE(model->setHeightPixels(900, false));
    EXPECT_EQ(model->widthPixels(), 1200);
    EXPECT_EQ(recorder.text(), "W1200@4");

    for (const int mode : {CropAndResize, Stretch}) {
        recorder.clear();
        model->setMode(mode, false);
        EXPECT_TRUE(model->setWidthValue(3333, false));
        EXPECT_EQ(model->heightPixels(), 900);
        EXPECT_TRUE(recorder.text().isEmpty());
        model->setWidthPixels(1200, true);
    }
}

TEST_F(AmpliroSizeModelTest, EnteringProportionalModeFitsTheOriginalsProportionsInsideTheSides)
{
    // On a 4:3 original: the side too long for the other follows it,
    // whichever side was set last.
    struct Case
    {
        bool widthLast;
        double width, height;
        const char *expected;
        double fittedWidth, fittedHeight;
    };
    for (const Case c : {Case{true, 3000, 1000, "W1333.33@4", 4000.0 / 3, 1000},
                         Case{false, 3000, 1000, "W1333.33@4", 4000.0 / 3, 1000},
                         Case{true, 3000, 2500, "H2250@4", 3000, 2250},
                         Case{false, 3000, 2500, "H2250@4", 3000, 2250}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.widthLast ? ", width" : ", height")
                                        << " set last");
        makeModel();
        model->setMode(Stretch, false);
        if (c.widthLast) {
            model->setHeightPixels(c.height, false);
            model->setWidthPixels(c.width, false);
        } else {
            model->setWidthPixels(c.width, false);
            model->setHeightPixels(c.height, false);
        }
        recorder.clear();
        EXPECT_TRUE(model->setMode(Proportional, false));
        EXPECT_EQ(recorder.text(), c.expected);
        EXPECT_NEAR(model->widthPixels(), c.fittedWidth, 1e-9);
        EXPECT_NEAR(model->heightPixels(), c.fittedHeight, 1e-9);
    }

    // Quietly, and a side of -1 is never refitted, nor the other side to it.
    makeModel();
    model->setMode(Stretch, false);
    model->setWidthPixels(3000, false);
    model->setHeightPixels(-1, false);
    EXPECT_FALSE(model->setMode(Proportional, true));
    EXPECT_EQ(model->heightPixels(), -1);
    EXPECT_EQ(model->widthPixels(), 3000);
    model->setMode(Stretch, false);
    model->setHeightPixels(3000, false);
    EXPECT_TRUE(model->setMode(Proportional, true));
    EXPECT_EQ(model->heightPixels(), 2250);
    EXPECT_TRUE(recorder.text().isEmpty());
}

TEST_F(AmpliroSizeModelTest, ResolutionChangeReportsSidesShownInPhysicalUnits)
{
    struct Case
    {
        int unit;
        const char *expected;
        double width;
    };
    for (const Case c : {Case{ImageSize::Inches, "W3200@3 H2400@3", 3200},
                         Case{ImageSize::Pixels, "", 4000}, Case{ImageSize::Percent, "", 4000}}) {
        SCOPED_TRACE(c.unit);
        makeModel();
        model->setUnits(c.unit);
        EXPECT_TRUE(model->setResolution(240, true));
        EXPECT_EQ(recorder.text(), c.expected);
        EXPECT_NEAR(model->widthPixels(), c.width, 1e-9);
        EXPECT_DOUBLE_EQ(model->resolution(), 240);
    }

    makeModel();
    model->setResolutionUnits(ImageSize::PixelsPerCentimetre);
    EXPECT_FALSE(model->setResolutionPpi(254, false));
    EXPECT_EQ(model->resolutionUnits(), ImageSize::PixelsPerCentimetre);
    EXPECT_DOUBLE_EQ(model->resolution(), 100);
    EXPECT_DOUBLE_EQ(model->resolutionPpi(), 254);
}

TEST_F(AmpliroSizeModelTest, LongAndShortSidesFollowTheOriginalsOrientation)
{
    EXPECT_FALSE(model->fitLongAndShortSides(2400, 3000));
    EXPECT_EQ(model->widthPixels(), 3000);
    EXPECT_EQ(model->heightPixels(), 2400);

    host.bounds = Rect(0, 0, 3000, 4000);
    makeModel();
    EXPECT_TRUE(model->fitLongAndShortSides(2400, 3000));
    EXPECT_EQ(model->heightPixels(), 3000);
    EXPECT_EQ(model->widthPixels(), 2400);
    EXPECT_TRUE(recorder.text().isEmpty());
}

TEST_F(AmpliroSizeModelTest, SwapAndResetAlwaysReportBothSides)
{
    host.bounds = Rect(0, 0, 3000, 3000);
    makeModel();
    model->swap();
    EXPECT_EQ(recorder.text(), "H3000@0 W3000@0");

    makeModel();
    model->setMode(Stretch, false);
    model->setWidthPixels(5000, false);
    model->setHeightPixels(1000, false);
    model->swap();
    EXPECT_EQ(recorder.text(), "H5000@0 W1000@0");
    EXPECT_EQ(model->originalWidth(), 3000);
    recorder.clear();
    model->reset();
    EXPECT_EQ(recorder.text(), "H3000@0 W3000@0");
}

TEST_F(AmpliroSizeModelTest, ACopyHoldsTheSizesWithoutTheConnections)
{
    load({{K::Height, 1500.0}, {K::Width, 2000.0}, {K::ResizedResolution, 240.0}}, true, false);
    const AmpliroSizeModel copy(*model);
    EXPECT_EQ(copy.widthPixels(), 2000);
    EXPECT_EQ(copy.heightPixels(), 1500);
    EXPECT_DOUBLE_EQ(copy.resolutionPpi(), 240);
    EXPECT_EQ(copy.parent(), nullptr);
}

TEST_F(AmpliroSizeModelTest, LoadRefusesASideBelowFourPixels)
{
    model->setMode(Stretch, false);
    model->setWidthPixels(1234, false);
    bool failed = false;
    EXPECT_FALSE(load({{K::Height, 2.0}, {K::Width, 100.0}}, true, false, &failed));
    EXPECT_TRUE(failed);
    EXPECT_EQ(model->widthPixels(), 1234);
    EXPECT_EQ(model->heightPixels(), 3000);
    EXPECT_EQ(model->mode(), Stretch);

    EXPECT_FALSE(load({{K::Height, qQNaN()}, {K::Width, 100.0}}, true, false, &failed));
    EXPECT_TRUE(failed);
    EXPECT_EQ(model->widthPixels(), 1234);
}

TEST_F(AmpliroSizeModelTest, LoadTakesMissingSizesAndOriginalsFromTheImage)
{
    model->setMode(Stretch, false);
    model->setWidthPixels(1000, false);
    model->setHeightPixels(1000, false);
    bool failed = true;
    EXPECT_TRUE(load({{K::Height, 0.0}, {K::Width, 0.0}, {K::RetargetMethod, Stretch}}, true,
                     false, &failed));
    EXPECT_FALSE(failed);
    EXPECT_EQ(model->widthPixels(), 4000);
    EXPECT_EQ(model->heightPixels(), 3000);

    // An original height without its width takes both from the image: no
    // negative original.
    EXPECT_TRUE(load({{K::Height, 1500.0}, {K::Width, 2000.0}, {K::OriginalHeight, 2000},
                      {K::OriginalWidth, -1}}));
    EXPECT_EQ(model->originalHeight(), 3000);
    EXPECT_EQ(model->originalWidth(), 4000);

    // A set that matches the image reports no change.
    EXPECT_FALSE(load({{K::Height, 1500.0}, {K::Width, 2000.0}, {K::OriginalHeight, 3000},
                       {K::OriginalWidth, 4000}}));
}

TEST_F(AmpliroSizeModelTest, LoadRotatesToTheOriginalsOrientation)
{
    struct Case
    {
        bool autoRotate;
        double width, height;
        bool changed;
    };
    for (const Case c : {Case{true, 3000, 2000, true}, Case{false, 2000, 3000, false}}) {
        SCOPED_TRACE(c.autoRotate);
        makeModel();
        EXPECT_EQ(load({{K::Height, 3000.0}, {K::Width, 2000.0}, {K::OriginalHeight, 3000},
                        {K::OriginalWidth, 4000}, {K::AutoRotate, c.autoRotate},
                        {K::RetargetMethod, Stretch}}),
                  c.changed);
        EXPECT_EQ(model->widthPixels(), c.width);
        EXPECT_EQ(model->heightPixels(), c.height);
    }
}

TEST_F(AmpliroSizeModelTest, LoadInPercentTakesThePercentagesOfThisImage)
{
    EXPECT_TRUE(load({{K::Height, 500.0}, {K::Width, 700.0}, {K::ResizeUnit, ImageSize::Percent},
                      {K::HeightPercentage, 200.0}, {K::WidthPercentage, 200.0},
                      {K::RetargetMethod, Stretch}}));
    EXPECT_EQ(model->widthPixels(), 8000);
    EXPECT_EQ(model->heightPixels(), 6000);
    EXPECT_EQ(model->units(), ImageSize::Percent);

    // No side is special: a side that equals its original is no request
    // for 100 % (a setting of 200 % doubles a photo shown at its own size).
    load({{K::Height, 3000.0}, {K::Width, 4000.0}, {K::OriginalHeight, 3000}, {K::OriginalWidth, 4000},
          {K::ResizeUnit, ImageSize::Percent}, {K::HeightPercentage, 200.0}, {K::WidthPercentage, 200.0}});
    EXPECT_EQ(model->heightPixels(), 6000);
    EXPECT_EQ(model->widthPixels(), 8000);
}

TEST_F(AmpliroSizeModelTest, LoadKeepsASettingsPhysicalSizeAtTheCurrentResolution)
{
    const QMap<int, QVariant> tenByEight = {
        {K::Height, 3000.0},         {K::Width, 2400.0},
        {K::OriginalHeight, 3000},   {K::OriginalWidth, 4000},
        {K::ResizedResolution, 300.0}, {K::ResizeUnit, ImageSize::Inches},
        {K::AutoRotate, false},      {K::RetargetMethod, Stretch}};
    struct Case
    {
        bool keep;
        double height, width, resolution;
    };
    for (const Case c : {Case{true, 2400, 1920, 240}, Case{false, 3000, 2400, 300}}) {
        SCOPED_TRACE(c.keep);
        makeModel();
        model->setResolutionPpi(240, false);
        load(tenByEight, true, c.keep);
        EXPECT_NEAR(model->heightPixels(), c.height, 1e-9);
        EXPECT_NEAR(model->widthPixels(), c.width, 1e-9);
        EXPECT_DOUBLE_EQ(model->resolutionPpi(), c.resolution);
        EXPECT_NEAR(model->heightValue(), 10, 1e-9);
        EXPECT_NEAR(model->widthValue(), 8, 1e-9);
    }
}

TEST_F(AmpliroSizeModelTest, LoadInProportionalModeRefitsAndReports)
{
    EXPECT_TRUE(load({{K::Height, 1000.0}, {K::Width, 2000.0}, {K::OriginalHeight, 3000},
                      {K::OriginalWidth, 4000}, {K::AutoRotate, false},
                      {K::RetargetMethod, Proportional}}));
    EXPECT_EQ(recorder.text(), "W1333.33@4");
    EXPECT_EQ(model->mode(), Proportional);

    // Without readMode the model keeps its mode.
    model->setMode(Stretch, false);
    load({{K::RetargetMethod, Proportional}}, false);
    EXPECT_EQ(model->mode(), Stretch);
}

TEST_F(AmpliroSizeModelTest, MaximumWidthIsThreeHundredThousandPixelsInTheUnit)
{
    EXPECT_EQ(model->maximumWidthValue(), 300000);
    model->setUnits(ImageSize::Inches);
    EXPECT_DOUBLE_EQ(model->maximumWidthValue(), 1000);
}
