// Which parameter set a run starts from: the last accepted one, the host's
// own, or the neutral factory setting; and Ctrl+L.
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/SettingDocument.h"
#include "params/ParameterKeys.h"
#include "platform/AppDataPaths.h"
#include "ui/window/FilterWindow.h"
#include "RecordingHostAdapter.h"
#include "ScopedEnvironment.h"
#include "WindowTestSupport.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace K = ParameterKey;

namespace {

class StartWindow : public FilterWindow
{
public:
    QList<FilterParameters> undoList() const
    {
        QList<FilterParameters> shown;
        for (const UndoStep &step : m_undoList)
            shown << step.shown;
        return shown;
    }
    int pushes = 0;

protected:
    void CopyCurrentParametersToControls() override
    {
        ++pushes;
        FilterWindow::CopyCurrentParametersToControls();
    }
};

// A host that keeps its own parameters for its one image.
class ParameterHost : public RecordingHostAdapter
{
public:
    bool keepOwn = false;
    FilterParameters own;
    int currentImageID() override { return 1; }
    FilterParameters parameters(int) override { return own; }
    void setParameters(int, const FilterParameters &p) override { own = p; }
    bool suppressLastSettings() override { return keepOwn; }
};

class LoadingSettingsTest : public WindowTest<StartWindow, ParameterHost>
{
protected:
    void open()
    {
        window.reset(new StartWindow);
        window->InitializeUI();
    }
    static FilterParameters &current() { return GeneralFilter::instance()->parameters(); }
    // "last used" as an accepted run stores it.
    static void storeLastUsed(const FilterParameters &set)
    {
        QString text;
        ASSERT_TRUE(writeSettingToString(text, set));
        QSettings().setValue(QStringLiteral("FilterDialog/Ampliro/last used"), text);
    }
};

} // namespace

TEST_F(LoadingSettingsTest, WithoutLastUsedOrFactorySettingsTheDefaultsStayAndReachTheControls)
{
    const FilterParameters before = current();
    open();
    EXPECT_GE(window->pushes, 1);
    EXPECT_EQ(current(), before);
}

TEST_F(LoadingSettingsTest, AModifiedLastUsedSettingComesBackMarkedAndRecordedOnce)
{
    FilterParameters set = current();
    set.setValue(K::GrainAmount, 42);
    set.setValue(K::SettingName, QStringLiteral("Soft"));
    set.setValue(K::LocalizedNames, QVariantMap{{QStringLiteral("en_US"), QStringLiteral("Soft")}});
    set.setValue(K::SettingModified, true);
    storeLastUsed(set);
    open();
    EXPECT_EQ(current().intValue(K::GrainAmount), 42);
    EXPECT_TRUE(current().boolValue(K::SettingModified));
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" | Soft (modified)")));
    ASSERT_EQ(window->undoList().size(), 1);
    EXPECT_EQ(window->undoList().first().intValue(K::GrainAmount), 42);
}

TEST_F(LoadingSettingsTest, LoadLastSettingsBringsBackTheAcceptedSetAndUndoTheEdits)
{
    FilterParameters set = current();
    set.setValue(K::GrainAmount, 42);
    set.setValue(K::SettingModified, true);
    storeLastUsed(set);
    open();
    window->OnUIParameterChanged(K::GrainAmount, 7);
    window->AddStepToUndoStack();
    QMetaObject::invokeMethod(window.get(), "LoadLastSettings");
    EXPECT_EQ(current().intValue(K::GrainAmount), 42);
    EXPECT_EQ(window->undoList().size(), 3);
    window->Undo();
    EXPECT_EQ(current().intValue(K::GrainAmount), 7);
}

TEST_F(LoadingSettingsTest, TheHostsOwnParametersKeepTheirModifiedMark)
{
    host.keepOwn = true;
    host.own.setValue(K::GrainAmount, 63);
    host.own.setValue(K::SettingName, QStringLiteral("Host"));
    host.own.setValue(K::SettingModified, true);
    FilterParameters stored = current();
    stored.setValue(K::GrainAmount, 42);
    storeLastUsed(stored);
    open();
    EXPECT_EQ(current().intValue(K::GrainAmount), 63);
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" | Host (modified)")));
    EXPECT_EQ(window->undoList().size(), 1);
}

TEST_F(LoadingSettingsTest, OnlyAnAcceptedRunStoresItsParametersAndFilter)
{
    open();
    window->OnCancel();
    QSettings stored;
    EXPECT_TRUE(stored.contains(QStringLiteral("FilterDialog/Ampliro/split mode")));
    EXPECT_FALSE(stored.contains(QStringLiteral("FilterDialog/Ampliro/last used")));
    EXPECT_FALSE(stored.contains(QStringLiteral("FilterDialog/Last Mode")));

    open();
    window->OnUIParameterChanged(K::GrainAmount, 33);
    window->OnOk();
    EXPECT_EQ(stored.value(QStringLiteral("FilterDialog/Last Mode")).toString(), QStringLiteral("Ampliro"));
    FilterParameters back;
    // Without a named setting the text has no language entry; its
    // parameters are read all the same.
    readSettingParametersFromString(stored.value(QStringLiteral("FilterDialog/Ampliro/last used")).toString(),
                                    back);
    EXPECT_EQ(back.intValue(K::GrainAmount), 33);
    EXPECT_TRUE(back.boolValue(K::SettingModified));
}

// The first change after the window opens is a step that Ctrl+Z takes back,
// whichever set the window starts from; without the factory settings (a
// program started away from its data) it could not be undone.
TEST_F(LoadingSettingsTest, TheFirstEditAfterTheWindowOpensIsUndone)
{
    enum class Start { Defaults, NeutralSetting, LastUsed, HostsOwn };
    const struct
    {
        const char *what;
        Start start;
    } rows[] = {
        {"no last used set, no factory settings", Start::Defaults},
        {"no last used set, the neutral factory setting", Start::NeutralSetting},
        {"the last used set", Start::LastUsed},
        {"the host's own parameters", Start::HostsOwn},
    };
    const FilterParameters defaults = current();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        current() = defaults;
        QSettings().remove(QStringLiteral("FilterDialog"));
        host.keepOwn = row.start == Start::HostsOwn;
        host.own = defaults;
        host.own.setValue(K::GrainAmount, 63);
        if (row.start == Start::LastUsed) {
            FilterParameters set = defaults;
            set.setValue(K::GrainAmount, 42);
            storeLastUsed(set);
        }
        QTemporaryDir empty;
        ASSERT_TRUE(empty.isValid());
        QTemporaryDir userData;
        ASSERT_TRUE(userData.isValid());
        const ScopedEnvironment factory(AppDataDirVariable, row.start == Start::NeutralSetting
                                                                ? QByteArray(AMPLIRO_SOURCE_DIR "/resources/appdata")
                                                                : empty.path().toUtf8());
        const ScopedEnvironment user("XDG_DATA_HOME", userData.path().toUtf8());
        open();
        const int start = current().intValue(K::GrainAmount);
        const int edited = start == 7 ? 8 : 7;
        window->OnUIParameterChanged(K::GrainAmount, edited);
        window->AddStepToUndoStack();
        ASSERT_EQ(current().intValue(K::GrainAmount), edited);
        window->Undo();
        EXPECT_EQ(current().intValue(K::GrainAmount), start);
        EXPECT_EQ(window->undoList().size(), 2);
        window->Redo();
        EXPECT_EQ(current().intValue(K::GrainAmount), edited);
        window.reset();
    }
}
