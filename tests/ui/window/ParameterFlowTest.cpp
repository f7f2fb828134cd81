// How edits reach the parameters and the undo list, and undo and redo of
// whole parameter sets.
#include "filter/GeneralFilter.h"
#include "ui/settings/ModalPrompts.h"
#include "params/ParameterKeys.h"
#include "ui/controls/ParameterControl.h"
#include "ui/window/FilterWindow.h"
#include "RecordingHostAdapter.h"
#include "WindowTestSupport.h"

#include <QDialog>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace K = ParameterKey;

namespace {

class UndoWindow : public FilterWindow
{
public:
    QList<FilterParameters> undoList() const
    {
        QList<FilterParameters> shown;
        for (const UndoStep &step : m_undoList)
            shown << step.shown;
        return shown;
    }
    int undoPosition() const { return m_undoPosition; }
    ParameterControl *controlFor(int key) const { return m_controlsByKey.value(key); }
    using FilterWindow::ConnectParameterControl;
    using FilterWindow::CopyCurrentParametersToControls;
};

// A one-key control that shows what it is pushed and edits on request.
class TestControl : public ParameterControl
{
    Q_OBJECT

public:
    explicit TestControl(QVector<int> served) : m_keys(std::move(served)) {}
    QVector<int> keys() const override { return m_keys; }
    void SetValueWithKey(int key, QVariant val) override
    {
        if (m_keys.contains(key))
            shown[key] = val;
    }
    void userEdits(int key, QVariant val)
    {
        emit ValueChanged(key, val);
        emit AddUndoStep();
    }
    QMap<int, QVariant> shown;

signals:
    void AddUndoStep();

private:
    QVector<int> m_keys;
};

// Remembers what the window stores for the current image.
class StoringHost : public RecordingHostAdapter
{
public:
    int currentImageID() override { return 7; }
    void setParameters(int imageID, const FilterParameters &parameters) override
    {
        stored[imageID] = parameters;
    }
    FilterParameters parameters(int imageID) override { return stored.value(imageID); }
    QMap<int, FilterParameters> stored;
};

class ParameterFlowTest : public WindowTest<UndoWindow, StoringHost>
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        previousBeep = FilterWindow::setBeepHook([this] { ++beeps; });
        window.reset(new UndoWindow);
        window->InitializeUI();
        // A start from the defaults, recorded as the first step.
        live().parameters().setValue(K::SettingModified, false);
        window->AddStepToUndoStack();
        beeps = 0;
    }
    void TearDown() override
    {
        FilterWindow::setBeepHook(previousBeep);
        WindowTest::TearDown();
    }
    static GeneralFilter &live() { return *GeneralFilter::instance(); }
    // One finished edit of the grain slider.
    void edit(int grain)
    {
        window->OnUIParameterChanged(K::GrainAmount, grain);
        window->AddStepToUndoStack();
    }
    QList<int> grainSteps() const
    {
        QList<int> values;
        for (const FilterParameters &step : window->undoList())
            values << step.intValue(K::GrainAmount);
        return values;
    }
    int grain() const { return live().parameters().intValue(K::GrainAmount); }

    FilterWindow::BeepHook previousBeep;
    int beeps = 0;
};

} // namespace

TEST_F(ParameterFlowTest, UndoAndRedoAtTheEndsOnlyBeep)
{
    const FilterParameters start = live().parameters();
    window->Undo();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(live().parameters(), start);
    window->Redo();
    EXPECT_EQ(beeps, 2);

    edit(40);
    window->Redo();
    EXPECT_EQ(beeps, 3);
    EXPECT_EQ(grain(), 40);
    EXPECT_EQ(window->undoPosition(), 0);
}

TEST_F(ParameterFlowTest, ANewStepAfterUndoDropsTheStepsRedoCouldReach)
{
    const int a = grain();
    edit(20);
    edit(30);
    QSignalSpy undone(window.get(), &FilterWindow::UndoOccured);
    window->Undo();
    window->Undo();
    EXPECT_EQ(undone.size(), 2);
    EXPECT_EQ(grain(), a);
    EXPECT_EQ(window->undoPosition(), 2);

    QSignalSpy redone(window.get(), &FilterWindow::RedoOccured);
    window->Redo();
    EXPECT_EQ(grain(), 20);
    EXPECT_EQ(redone.size(), 1);
    window->Undo();

    edit(77);
    EXPECT_EQ(grainSteps(), (QList<int>{a, 77}));
    EXPECT_EQ(window->undoPosition(), 0);
    EXPECT_EQ(beeps, 0);
}

TEST_F(ParameterFlowTest, AnEditThatRestoresTheShownStepAddsNone)
{
    edit(20);
    window->OnUIParameterChanged(K::GrainAmount, 50);
    window->OnUIParameterChanged(K::GrainAmount, 20);
    window->AddStepToUndoStack();
    EXPECT_EQ(window->undoList().size(), 2);
}

TEST_F(ParameterFlowTest, AnEditReachesTheFilterAndTheCurrentImageAndMarksTheSetting)
{
    QSignalSpy titles(window.get(), &QWidget::windowTitleChanged);
    window->OnUIParameterChanged(K::SharpenAmount, 61);
    EXPECT_EQ(live().parameters().intValue(K::SharpenAmount), 61);
    EXPECT_TRUE(live().parameters().boolValue(K::SettingModified));
    EXPECT_EQ(host.stored.value(7).intValue(K::SharpenAmount), 61);
    EXPECT_EQ(titles.size(), 1);
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" (modified)")));
    // Only the first edit after a load touches the title.
    window->OnUIParameterChanged(K::SharpenAmount, 62);
    EXPECT_EQ(titles.size(), 1);
}

TEST_F(ParameterFlowTest, EchoesOfPushedValuesChangeNothing)
{
    // A control that reports every pushed value back as an edit, as the
    // output sharpening view's combo boxes do, and finishes the gesture.
    QObject echo;
    QObject::connect(window.get(), &FilterWindow::CurrentParametersChanged, &echo,
                     [this](int key, QVariant value) {
                         if (key == K::GrainAmount) {
                             window->OnUIParameterChanged(key, value.toInt() + 1);
                             window->AddStepToUndoStack();
                         }
                     });
    const int before = grain();
    window->CopyCurrentParametersToControls();
    EXPECT_EQ(grain(), before);
    EXPECT_FALSE(live().parameters().boolValue(K::SettingModified));
    EXPECT_EQ(window->undoList().size(), 1);
}

TEST_F(ParameterFlowTest, ALoadedSettingReachesTheControlsUnmarked)
{
    QMap<int, QVariant> pushed;
    QObject control;
    QObject::connect(window.get(), &FilterWindow::CurrentParametersChanged, &control,
                     [&](int key, QVariant value) { pushed[key] = value; });
    window->OnUIParameterChanged(K::GrainAmount, 5);
    FilterParameters setting;
    setting.setValue(K::GrainAmount, 66);
    live().LoadSetting(setting);
    EXPECT_EQ(pushed.value(K::GrainAmount).toInt(), 66);
    EXPECT_EQ(pushed.size(), live().parameters().count());
    EXPECT_FALSE(live().parameters().boolValue(K::SettingModified));
    EXPECT_FALSE(window->windowTitle().endsWith(QStringLiteral(" (modified)")));
}

// Only a setting really written counts as saved.
TEST_F(ParameterFlowTest, ACancelledSaveLeavesTheModifiedMark)
{
    // The user tree asks for the setting's name; the user cancels.
    int asked = 0;
    const ModalDialogRunner previous = setModalDialogRunner([&](QDialog &) {
        ++asked;
        return int(QDialog::Rejected);
    });
    QSignalSpy saves(window.get(), &FilterWindow::SaveCurrentSettings);
    window->OnUIParameterChanged(K::GrainAmount, 5);
    window->onSaveCurrentSettings();
    EXPECT_EQ(saves.size(), 1);
    EXPECT_TRUE(live().parameters().boolValue(K::SettingModified));
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" (modified)")));
    EXPECT_EQ(asked, 1);
    setModalDialogRunner(previous);
}

TEST_F(ParameterFlowTest, ConnectedControlsEditShowAndServeTheirKeys)
{
    TestControl grainSlider({K::GrainAmount});
    TestControl sizes({K::Width, K::Height, K::GrainAmount});
    window->ConnectParameterControl(&grainSlider);
    window->ConnectParameterControl(&sizes);
    // The later control serves the shared key.
    EXPECT_EQ(window->controlFor(K::GrainAmount), &sizes);
    EXPECT_EQ(window->controlFor(K::Width), &sizes);

    grainSlider.userEdits(K::GrainAmount, 44);
    EXPECT_EQ(grain(), 44);
    EXPECT_EQ(grainSteps(), (QList<int>{15, 44}));

    window->Undo();
    EXPECT_EQ(grainSlider.shown.value(K::GrainAmount).toInt(), 15);
    EXPECT_EQ(sizes.shown.value(K::GrainAmount).toInt(), 15);
    EXPECT_TRUE(sizes.shown.contains(K::Width));
    EXPECT_FALSE(grainSlider.shown.contains(K::Width));
}

#include "ParameterFlowTest.moc"
