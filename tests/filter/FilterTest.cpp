// The product filter: identity, defaults, output size and folders.
#include "engine/pipeline/AmpliroRenderPipeline.h"
#include "filter/Filter.h"
#include "params/ParameterKeys.h"
#include "filter/ParameterRegistry.h"
#include "ScopedEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace K = ParameterKey;

namespace {

// The common behaviour, without the product's overrides.
class PlainFilter : public Filter
{
public:
    // Null pipelines and an empty legacy folder are enough here, because the test that uses this
    // class calls just fillDefaults, inputRegionForOutput and outputSize on it.
    const char *fullName() const override { return "Plain"; }
    // Forwards to the base class and registers nothing further, so whatever the plain filter shows
    // below is base behaviour.
    void registerParameters() override { Filter::registerParameters(); }
    QString name() const override { return QStringLiteral("Plain"); }
    RenderPipeline<unsigned char> *renderPipeline8() override { return nullptr; }
    RenderPipeline<unsigned short> *renderPipeline16() override { return nullptr; }
    QString legacySettingsFolder(const QString &) const override { return QString(); }
};

} // namespace

TEST(Filter, ProductFilterIdentity)
{
    const auto filter = Filter::create(0);
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->filterId(), 0);
    EXPECT_EQ(filter->name(), QStringLiteral("Ampliro"));
    EXPECT_STREQ(filter->fullName(), "Brindle Fox Ampliro 3");
    EXPECT_EQ(filter->hostOutputMode(), 4);
    EXPECT_FALSE(filter->hasOutputIntensity());
    EXPECT_EQ(filter->initialPreviewZoom(), 3);
    EXPECT_TRUE(filter->changesImageSize());
    EXPECT_TRUE(filter->hasInPreviewTool());
    EXPECT_EQ(filter->settingsFolderNames(), QStringList(QStringLiteral("Ampliro")));
    // Its own set starts with the three localisation maps only.
    EXPECT_EQ(filter->parameters(), FilterParameters());
}

TEST(Filter, ProductDefaultsHoldExactlyTheRegisteredKeys)
{
    const auto filter = Filter::create(0);
    FilterParameters set;
    // One key that has no registered default and one that has, the latter with a value other than
    // its default of 50. The product drops the first and resets the second.
    set.setValue(K::NameForTitle, QStringLiteral("from the host"));
    set.setValue(K::TextureAmount, 80);
    filter->fillDefaults(set);
    EXPECT_EQ(set.count(), 42);
    EXPECT_FALSE(set.contains(K::NameForTitle));
    EXPECT_EQ(set.value(K::TextureAmount), QVariant(50));
    EXPECT_EQ(set.value(K::LocalizedNames), QVariant(QVariantMap()));
}

TEST(Filter, BaseDefaultsKeepUnregisteredKeys)
{
    // The product filter made here is gone at the end of the statement, and PlainFilter adds no
    // registration of its own. The product's 42 defaults expected below therefore cannot depend on
    // a living product object.
    ASSERT_TRUE(Filter::create(0));
    PlainFilter plain;
    FilterParameters set;
    set.setValue(K::NameForTitle, QStringLiteral("from the host"));
    set.setValue(K::TextureAmount, 80);
    plain.fillDefaults(set);
    EXPECT_EQ(set.value(K::NameForTitle), QVariant(QStringLiteral("from the host")));
    EXPECT_EQ(set.value(K::TextureAmount), QVariant(50));
    // The 42 registered keys plus NameForTitle, which the base version leaves in place where the
    // product removes it.
    EXPECT_EQ(set.count(), 43);

    // Without the product's overrides the region and the size pass through unchanged.
    Rect input;
    plain.inputRegionForOutput(Rect(1, 2, 3, 4), set, input);
    EXPECT_EQ(input, Rect(1, 2, 3, 4));
    QSize output;
    plain.outputSize(0, set, QSize(10, 20), output);
    EXPECT_EQ(output, QSize(10, 20));
}

TEST(Filter, ProductInputRegionIsTheWholeImage)
{
    const auto filter = Filter::create(0);
    Rect input;
    filter->inputRegionForOutput(Rect(10, 20, 30, 40), FilterParameters(), input);
    // The four numbers are edges (left, top, right, bottom), so growing the region means
    // subtracting from the first two and adding to the last two: left goes from 10 to -999990,
    // right from 30 to 1000030.
    EXPECT_EQ(input, Rect(10 - 1000000, 20 - 1000000, 30 + 1000000, 40 + 1000000));
}

TEST(Filter, ProductOutputSize)
{
    const auto filter = Filter::create(0);
    const QVariant absent;
    const QVariant cropAndResize(RetargetMethod::CropAndResize);
    const QVariant proportional(RetargetMethod::Proportional);
    struct Case
    {
        const char *what;
        // Mode 0 takes the requested size as it stands, apart from rounding. The CropAndResize
        // rows with another mode keep the shape of the input instead.
        int mode;
        QSize input;
        // The requested size; -1 leaves it unset and gives the input size back. Fractions round to
        // the nearest integer: 1000.4 becomes 1000 and 500.5 becomes 501.
        double width, height;
        QVariant method;
        // False leaves the four crop keys out of the set altogether, which is not the same as
        // storing zeros.
        bool crop;
        double l, t, r, b;
        // In the CropAndResize rows with a nonzero mode the larger requested side sets the scale,
        // and width decides a tie. For 400 x 300, a request of 800 x 800 scales by 800 / 400 = 2
        // to 800 x 600, and 100 x 600 scales by 600 / 300 = 2 to the same size. An input width of
        // 0 must not break the division: the width stays 800 and the height becomes 0.
        QSize expected;
    };
    const Case cases[] = {
        {"unset size, final", 0, {640, 480}, -1, -1, cropAndResize, false, 0, 0, 0, 0, {640, 480}},
        {"unset size, preview", 2, {640, 480}, -1, -1, cropAndResize, false, 0, 0, 0, 0, {640, 480}},
        {"unset size, thumbnail", 4, {640, 480}, -1, -1, proportional, false, 0, 0, 0, 0, {640, 480}},
        {"rounded request", 0, {640, 480}, 1000.4, 500.5, cropAndResize, false, 0, 0, 0, 0, {1000, 501}},
        {"preview at crop scale", 2, {400, 300}, 800, 800, cropAndResize, true, 0, 0, 0.5, 0.5, {1600, 1200}},
        {"preview without crop keys", 2, {400, 300}, 800, 800, cropAndResize, false, 0, 0, 0, 0, {800, 600}},
        {"preview, proportional", 2, {400, 300}, 800, 800, proportional, true, 0, 0, 0.5, 0.5, {800, 800}},
        {"preview, no method", 1, {400, 300}, 800, 800, absent, true, 0, 0, 0.5, 0.5, {800, 800}},
        {"quick pass, zero input width", 1, {0, 300}, 800, 400, cropAndResize, false, 0, 0, 0, 0, {800, 0}},
        {"height wins", 2, {400, 300}, 100, 600, cropAndResize, false, 0, 0, 0, 0, {800, 600}},
        {"final ignores crop", 0, {400, 300}, 800, 800, cropAndResize, true, 0, 0, 0.5, 0.5, {800, 800}},
        {"absurd request saturates", 0, {400, 300}, 1e300, 1e300, cropAndResize, false, 0, 0, 0, 0,
         {2147483647, 2147483647}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh set for each row, so that crop or method keys of an earlier row cannot leak into
        // the next.
        FilterParameters set;
        set.setValue(K::Width, c.width);
        set.setValue(K::Height, c.height);
        if (c.method.isValid())
            set.setValue(K::RetargetMethod, c.method);
        if (c.crop) {
            // The edges are fractions of the image. A right edge of 0.5 leaves 200 of 400 pixels,
            // so a width of 800 means a scale of 4 and the whole image comes out as 1600 x 1200.
            set.setValue(K::CropLeft, c.l);
            set.setValue(K::CropTop, c.t);
            set.setValue(K::CropRight, c.r);
            set.setValue(K::CropBottom, c.b);
        }
        QSize output;
        filter->outputSize(c.mode, set, c.input, output);
        EXPECT_EQ(output, c.expected);
    }
}

TEST(Filter, LegacySettingsFolderIsBelowTheUserFolder)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // Set before the filter is made, so the folder is looked up below the temporary directory and
    // not in the real user's data.
    ScopedEnvironment env("XDG_DATA_HOME", temp.path().toUtf8());
    const auto filter = Filter::create(0);
    EXPECT_EQ(filter->legacySettingsFolder(QStringLiteral("ignored")),
              temp.path() + QStringLiteral("/Brindle Fox/Ampliro 2/Vastrel/"));
}

TEST(Filter, ProductFilterOwnsOnePipelinePerDepth)
{
    const auto filter = Filter::create(0);
    // The cast gives null for a pipeline of another type, so the two assertions below check the
    // type as well as the presence, and guard the dereferences that follow.
    auto *p8 = dynamic_cast<AmpliroRenderPipeline<unsigned char> *>(filter->renderPipeline8());
    auto *p16 = dynamic_cast<AmpliroRenderPipeline<unsigned short> *>(filter->renderPipeline16());
    ASSERT_NE(p8, nullptr);
    ASSERT_NE(p16, nullptr);
    // The same pipelines every time, each pointing back at its filter.
    EXPECT_EQ(filter->renderPipeline8(), p8);
    EXPECT_EQ(p8->filter, filter.get());
    EXPECT_EQ(p16->filter, filter.get());
    EXPECT_EQ(p8->stages().size(), 2u);
    EXPECT_EQ(p16->stages().size(), 2u);
    // Each depth analyses for itself.
    p8->analysis.analysisDone = true;
    // The flag was set on the 8-bit pipeline just above; seeing it here would mean that the two
    // depths share one analysis.
    EXPECT_FALSE(p16->analysis.analysisDone);

    // The pipelines ask the filter for the output size of the whole job.
    FilterParameters set;
    // Filling comes first, since it puts registered keys back to their defaults and could undo a
    // size requested earlier.
    filter->fillDefaults(set);
    set.setValue(K::Width, 900.0);
    set.setValue(K::Height, 600.0);
    QSize output;
    // Called through the pipeline's own back pointer, so this also shows that the pointer leads to
    // the product's rule for mode 0: the request of 900 x 600 is taken as it is, whatever the
    // input.
    p16->filter->outputSize(0, set, QSize(300, 200), output);
    EXPECT_EQ(output, QSize(900, 600));

    // Another filter has pipelines of its own.
    const auto other = Filter::create(0);
    // Both filters are alive at this point, so different addresses really mean different pipelines
    // and not reused memory.
    EXPECT_NE(other->renderPipeline8(), filter->renderPipeline8());
}
