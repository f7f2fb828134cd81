// The product window's rules for parameters: which edits start a preview
// pass, where a run starts from, how a loaded setting and a switched image
// are named, and a batch merge into an image whose pixels cannot be read.
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/SettingDocument.h"
#include "ui/settings/PresetComboBox.h"
#include "ui/settings/PresetGroupbox.h"
#include "ui/settings/PresetReference.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "params/ParameterKeys.h"
#include "ui/window/AmpliroDialog.h"
#include "ImageListHost.h"
#include "WindowTestSupport.h"
#include "ManualClock.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <stdexcept>

namespace K = ParameterKey;

namespace {

class RulesWindow : public AmpliroDialog
{
public:
    RulesWindow()
    {
        connect(this, &FilterWindow::FilterStep1, [this] { ++passes; });
    }
    using AmpliroDialog::ShouldLoadLastSettings;
    using AmpliroDialog::UpdateForNewImageSelected;
    using AmpliroDialog::LoadNeutralSettings;
    SettingsTreeWidget *factoryTree() const { return m_factoryTree; }
    // The set applied as a whole, as a paste gives it.
    void merge(const FilterParameters &source, FilterParameters &target, int id)
    {
        m_batchChange = BatchChange();
        m_batchChange.kind = BatchChange::Paste;
        m_batchChange.setting = source;
        m_batchChange.settingKnown = true;
        TransferParametersToImage(source, target, id);
        m_batchChange = BatchChange();
    }
    int passes = 0;
};

// A batch host whose image reads fail in the ways a file can: nothing
// read, memory running out, any other error.
class FailingReadsHost : public ImageListHost
{
public:
    enum Failure
    {
        Nothing,
        OutOfMemory,
        Error
    };
    Failure failure = Nothing;

    int failingId = -1;

    boost::shared_ptr<BFImageBuffer> openImage(int id, PixelLayout &layout) override
    {
        if (id != failingId)
            return ImageListHost::openImage(id, layout);
        opened << id;
        switch (failure) {
        case OutOfMemory:
            throw std::bad_alloc();
        case Error:
            throw std::runtime_error("unreadable");
        case Nothing:
            break;
        }
        return {};
    }
};

// The photo's own size, uncropped, named "Original Size" and marked
// modified: in the set shown, in the photo's stored set and in the title.
void expectOwnSizeMarkedModified(const FilterParameters &p, const FilterParameters &stored, const QString &title,
                                 const QSizeF &own)
{
    EXPECT_DOUBLE_EQ(p.doubleValue(K::Width), own.width());
    EXPECT_DOUBLE_EQ(p.doubleValue(K::Height), own.height());
    EXPECT_EQ(QRectF(p.doubleValue(K::CropLeft), p.doubleValue(K::CropTop), p.doubleValue(K::CropRight),
                     p.doubleValue(K::CropBottom)),
              QRectF(0, 0, 1, 1));
    EXPECT_EQ(p.value(K::SettingName).toString(), QStringLiteral("Original Size"));
    EXPECT_TRUE(p.boolValue(K::SettingModified));
    EXPECT_TRUE(stored.boolValue(K::SettingModified));
    EXPECT_TRUE(title.endsWith(QStringLiteral(" | Original Size (modified)"))) << title.toStdString();
}

class ParameterRulesTest : public WindowTest<RulesWindow, FailingReadsHost>
{
protected:
    // The window shown, its images listed and the first one loaded.
    void openShown()
    {
        open();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(10);
    }
};

// With the shipped factory settings, whose neutral setting Reset All
// Controls loads.
using NeutralRulesTest = WindowWithSettingFilesTest<RulesWindow, FailingReadsHost>;

} // namespace

// The crop, the unit and the bookkeeping keys change nothing the preview
// shows; the requested sizes do.
TEST_F(ParameterRulesTest, OnlyTheRequestedSizesStartAPreviewPass)
{
    host.add(400, 300);
    open();
    ManualClock clock{100000};
    window->setClock(&clock);
    struct Case
    {
        int key;
        QVariant value;
        bool pass;
    };
    const Case cases[] = {
        {K::CropLeft, 0.1, false},      {K::CropTop, 0.1, false},        {K::CropRight, 0.9, false},
        {K::CropBottom, 0.9, false},    {K::ResizeUnit, 1, false},       {K::AutoRotate, true, false},
        {K::RenderRun, true, false},    {K::Scripted, true, false},      {K::DuplicateImage, true, false},
        {K::OriginalWidth, 400, false}, {K::OriginalHeight, 300, false}, {K::WidthLastTouched, true, false},
        {K::Width, 800.0, true},        {K::Height, 600.0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((std::string{char(c.key >> 24), char(c.key >> 16), char(c.key >> 8), char(c.key)}));
        // A finished pair of passes, then the edit and a tick well after it.
        clock.now += 1000;
        window->TriggerRedraw(RedrawGeometryChanged);
        clock.now += 600;
        window->TriggerRedraw(RedrawTimerTick);
        window->passes = 0;
        window->OnUIParameterChanged(c.key, c.value);
        clock.now += 600;
        window->TriggerRedraw(RedrawTimerTick);
        EXPECT_EQ(window->passes, c.pass ? 1 : 0);
    }
}

TEST_F(ParameterRulesTest, TheLastUsedSettingIsLoadedAloneAndForBatchesRendersOrInvalidHostParameters)
{
    host.add(400, 300);
    open();
    struct Case
    {
        const char *name;
        bool batch;
        QVariant renderRun;
        QVariant validHostParameters;
        bool loads;
    };
    const Case cases[] = {
        {"stand-alone", true, false, true, true},
        {"server, one image, render run", false, true, true, true},
        {"server, one image, valid parameters", false, false, true, false},
        {"server, one image, invalid parameters", false, false, false, true},
        {"server, one image, no word on them", false, false, QVariant(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.batch = c.batch;
        current().setValue(K::RenderRun, c.renderRun.toBool());
        if (c.validHostParameters.isValid())
            current().setValue(K::ValidHostParameters, c.validHostParameters.toBool());
        else
            current().remove(K::ValidHostParameters);
        EXPECT_EQ(window->ShouldLoadLastSettings(), c.loads);
    }
}

// The last accepted run's setting keeps its look but not its sizes or crop,
// which belonged to the photograph of that run: the window starts from the
// image's own size, uncropped.
TEST_F(ParameterRulesTest, AfterTheLastUsedSettingTheSizesAndCropStartFromTheImage)
{
    host.add(400, 300);
    FilterParameters last;
    Filter::create(0)->fillDefaults(last);
    last.setValue(K::ResizedResolution, 240.0);
    last.setValue(K::OriginalResolution, 72.0);
    last.setValue(K::Width, 3000.0);
    last.setValue(K::Height, 2000.0);
    last.setValue(K::OriginalWidth, 1500);
    last.setValue(K::OriginalHeight, 1000);
    last.setValue(K::CropLeft, 0.1);
    last.setValue(K::CropTop, 0.2);
    last.setValue(K::CropRight, 0.7);
    last.setValue(K::CropBottom, 0.8);
    last.setValue(K::SharpenAmount, 61);
    last.setValue(K::SettingName, QStringLiteral("Poster"));
    last.setValue(K::SettingModified, false);
    QString text;
    ASSERT_TRUE(writeSettingToString(text, last));
    QSettings().setValue(QStringLiteral("FilterDialog/Ampliro/last used"), text);

    open();
    const FilterParameters &p = current();
    EXPECT_EQ(p.intValue(K::SharpenAmount), 61);
    EXPECT_DOUBLE_EQ(p.doubleValue(K::OriginalResolution), 240.0);
    // The sizes were forgotten and are the image's own again.
    EXPECT_EQ(p.intValue(K::OriginalWidth), 400);
    EXPECT_EQ(p.intValue(K::OriginalHeight), 300);
    // The set is no longer the stored setting: it is marked modified.
    expectOwnSizeMarkedModified(p, host.parameters(host.current), window->windowTitle(), QSizeF(400, 300));
}

// Reset All Controls (the neutral setting, also the first start's) starts
// from the image's own size, uncropped, named "Original Size" and marked
// modified; the mark stays, whatever is edited, until a setting is loaded.
TEST_F(NeutralRulesTest, TheNeutralSettingStartsFromTheImageMarkedModified)
{
    host.add(400, 300);
    open();
    const auto title = [&] { return window->windowTitle().toStdString(); };
    const auto marked = [&] { return window->windowTitle().endsWith(QStringLiteral(" | Original Size (modified)")); };
    EXPECT_TRUE(marked()) << title();
    EXPECT_TRUE(current().boolValue(K::SettingModified));

    window->factoryTree()->SetCurrentSetting(QStringLiteral("Enlarge"), QStringLiteral("200 %"), true, false, false);
    ASSERT_EQ(current().value(K::SettingName).toString(), QStringLiteral("200 %"));
    EXPECT_FALSE(window->windowTitle().contains(QStringLiteral("(modified)"))) << title();
    window->OnUIParameterChanged(K::Width, 1234.0);
    window->OnUIParameterChanged(K::CropLeft, 0.25);
    window->OnUIParameterChanged(K::CropBottom, 0.5);

    window->LoadNeutralSettings();
    const FilterParameters &p = current();
    expectOwnSizeMarkedModified(p, host.parameters(host.current), window->windowTitle(), QSizeF(400, 300));

    // No setting was loaded since: an edit and its way back keep the mark.
    const int grain = p.intValue(K::GrainAmount);
    window->OnUIParameterChanged(K::GrainAmount, grain + 5);
    window->OnUIParameterChanged(K::GrainAmount, grain);
    EXPECT_TRUE(marked()) << title();
    window->factoryTree()->SetCurrentSetting(QStringLiteral("Enlarge"), QStringLiteral("200 %"), true, false, false);
    EXPECT_FALSE(window->windowTitle().contains(QStringLiteral("(modified)"))) << title();
}

TEST_F(ParameterRulesTest, SwitchedToBatchImagesAreNamedAndTheCurrentOneReselectedStartsAfresh)
{
    auto named = [](const QVariant &name, bool modified) {
        FilterParameters set;
        if (name.isValid())
            set.setValue(K::SettingName, name.toString());
        set.setValue(K::SettingModified, modified);
        return set;
    };
    const int first = host.add(400, 300);
    struct Case
    {
        const char *name;
        FilterParameters parameters;
        QString expectedName;
        bool expectedModified;
    };
    const Case cases[] = {
        {"unnamed", named(QVariant(), true), "Original Size", false},
        {"empty name", named(QString(), true), "Original Size", false},
        // A setting of the user's that happens to be called so is a setting
        // like any other: showing it renames nothing.
        {"a setting named as the neutral one", named(QStringLiteral("Factory Default"), true), "Factory Default",
         true},
        {"a changed preset", named(QStringLiteral("Poster"), true), "Poster", true},
        {"a preset", named(QStringLiteral("Poster"), false), "Poster", false},
    };
    QList<int> ids;
    for (const Case &c : cases) {
        ids << host.add(400, 300);
        host.images[ids.last()].parameters = c.parameters;
    }
    openShown();
    for (int i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const int previous = host.current;
        ASSERT_TRUE(window->UpdateForNewImageSelected(previous, ids.at(i)));
        const FilterParameters p = host.parameters(ids.at(i));
        EXPECT_EQ(p.value(K::SettingName).toString(), cases[i].expectedName);
        EXPECT_EQ(p.boolValue(K::SettingModified), cases[i].expectedModified);
    }

    // The photo shown again (a click on its own thumbnail) changes nothing:
    // it keeps its name and mark, and the title and the box say so.
    host.setParameters(first, named(QStringLiteral("Poster"), true));
    ASSERT_TRUE(window->UpdateForNewImageSelected(host.current, first));
    QSignalSpy initial(window.get(), &AmpliroDialog::initialImageLoad);
    ASSERT_TRUE(window->UpdateForNewImageSelected(first, first));
    EXPECT_EQ(initial.size(), 0);
    EXPECT_EQ(host.parameters(first).value(K::SettingName).toString(), QStringLiteral("Poster"));
    EXPECT_TRUE(host.parameters(first).boolValue(K::SettingModified));
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" | Poster (modified)")))
        << window->windowTitle().toStdString();
    EXPECT_EQ(window->sizePresetBox()->comboBox()->currentText(), QStringLiteral("Poster*"));
}

// A host that renders no batches shows its one image again as a fresh
// start under the image's own name.
TEST_F(ParameterRulesTest, AHostWithoutBatchesStartsAfreshOnTheImageShownAgain)
{
    host.batch = false;
    const int only = host.add(400, 300);
    openShown();
    FilterParameters set = host.parameters(only);
    set.setValue(K::SettingName, QStringLiteral("Poster"));
    set.setValue(K::SettingCategory, QStringLiteral("Prints"));
    set.setValue(K::SettingModified, true);
    host.setParameters(only, set);
    QSignalSpy initial(window.get(), &AmpliroDialog::initialImageLoad);
    ASSERT_TRUE(window->UpdateForNewImageSelected(only, only));
    EXPECT_EQ(initial.size(), 1);
    EXPECT_EQ(host.parameters(only).value(K::SettingName).toString(), QStringLiteral("Original Size"));
    EXPECT_EQ(host.parameters(only).value(K::SettingCategory).toString(), QString());
}

// Parameters taken over from the host name the image's own size, shown as
// an unchanged preset, whatever the box showed before.
TEST_F(ParameterRulesTest, ParametersFromTheHostAreTheOriginalSize)
{
    const int id = host.add(400, 300);
    openShown();
    PresetGroupbox *presets = window->sizePresetBox();
    ASSERT_NE(presets, nullptr);
    presets->MakeModeCustomWithName(QStringLiteral("Poster"));
    FilterParameters stored = host.parameters(id);
    stored.setValue(K::SettingName, QStringLiteral("Poster"));
    stored.setValue(K::SharpenAmount, 61);
    host.setParameters(id, stored);
    // As at a start on the host's parameters: the window shows them.
    GeneralFilter::instance()->loadSetting(stored);

    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "ParametersFromHostLoaded"));
    // The box names it as the title does, with the mark the set carries.
    QString shown = presets->comboBox()->currentText();
    if (shown.endsWith(QLatin1Char('*')))
        shown.chop(1);
    EXPECT_EQ(shown, QStringLiteral("Original Size"));
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral(" | Original Size"))) << window->windowTitle().toStdString();
    const FilterParameters after = host.parameters(id);
    EXPECT_EQ(after.value(K::SettingName).toString(), QStringLiteral("Original Size"));
    EXPECT_EQ(after.intValue(K::SharpenAmount), 61);
}

// An image whose pixels cannot be read, whatever the reason, has no size of
// its own yet: the applied set's size and crop go to it unchanged, it is
// named after its original size, and the edit goes on.
TEST_F(ParameterRulesTest, AMergeIntoAnImageThatCannotBeReadCopiesTheSetAndThrowsNothing)
{
    host.add(4000, 3000);
    const int broken = host.add(2000, 1000);
    const int fine = host.add(2000, 1000);
    host.failingId = broken;
    openShown();
    FilterParameters source;
    source.setValue(K::Width, 8000.0);
    source.setValue(K::Height, 6000.0);
    source.setValue(K::ResizeUnit, 0);
    source.setValue(K::RetargetMethod, int(RetargetMethod::Proportional));
    source.setValue(K::CropLeft, 0.1);
    source.setValue(K::CropTop, 0.1);
    source.setValue(K::CropRight, 0.9);
    source.setValue(K::CropBottom, 0.9);
    source.setValue(K::SettingName, QStringLiteral("Poster"));
    for (const auto failure : {FailingReadsHost::Nothing, FailingReadsHost::OutOfMemory, FailingReadsHost::Error}) {
        SCOPED_TRACE(int(failure));
        host.failure = failure;
        FilterParameters target;
        EXPECT_NO_THROW(window->merge(source, target, broken));
        EXPECT_DOUBLE_EQ(target.doubleValue(K::Width), 8000.0);
        EXPECT_DOUBLE_EQ(target.doubleValue(K::Height), 6000.0);
        EXPECT_DOUBLE_EQ(target.doubleValue(K::CropLeft), 0.1);
        EXPECT_DOUBLE_EQ(target.doubleValue(K::CropBottom), 0.9);
        EXPECT_EQ(target.value(K::SettingName).toString(), QStringLiteral("Original Size"));
        EXPECT_FALSE(target.contains(K::OriginalWidth));
    }

    // An edit while both other images are selected reaches them both, and
    // nothing leaves it.
    host.failure = FailingReadsHost::OutOfMemory;
    host.setParameters(broken, FilterParameters());
    ASSERT_TRUE(host.images.contains(broken));
    EXPECT_NO_THROW(window->OnUIParameterChanged(K::SharpenAmount, 33));
    EXPECT_EQ(host.parameters(broken).intValue(K::SharpenAmount), 33);
    EXPECT_EQ(host.parameters(fine).intValue(K::SharpenAmount), 33);
}
