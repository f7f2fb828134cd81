// The two settings trees as the user sees them on a real X server.
#include "ui/settings/SettingsTreeWidget.h"
#include "../SettingsTestSupport.h"
#include "ScreenTestSupport.h"

#include <QSplitter>
#include <QTest>

namespace {

// Shows a factory and a user settings tree in one splitter, fed by the shipped settings and three
// files the test writes to the user folder. A real mouse click on a factory setting must select
// its item and reach the live filter's parameters, and a screenshot is then saved. The splitter
// owns both trees, so resetting it destroys them.
class SettingsTreesScreenTest : public LiveFilterTest
{
protected:
    void destroyWidgets() override { window.reset(); }

    std::unique_ptr<QSplitter> window;
};

} // namespace

TEST_F(SettingsTreesScreenTest, BothTreesOnTheShippedSettings)
{
    // Set before the trees are built, so that the factory tree finds the shipped "Enlarge"
    // settings asserted below.
    ScopedEnvironment shipped(AppDataDirVariable, QByteArrayLiteral(AMPLIRO_SOURCE_DIR "/resources/appdata"));
    writeSetting(userFolder(), QStringLiteral("Night City"), QString(),
                 QStringLiteral("Street lights and wet asphalt, with a little grain against banding"));
    writeSetting(userFolder(), QStringLiteral("Soft Skin"), QStringLiteral("People"));
    writeSetting(userFolder(), QStringLiteral("Family Groups"), QStringLiteral("People"));

    window.reset(new QSplitter(Qt::Vertical));
    auto *factory = new SettingsTreeWidget(0, false);
    auto *user = new SettingsTreeWidget(1, true);
    factory->setToolTip(QStringLiteral("Built-in settings for the current filter"));
    user->setToolTip(QStringLiteral("Custom settings you have saved"));
    window->addWidget(factory);
    window->addWidget(user);
    EXPECT_TRUE(factory->SetFilterName(QStringLiteral("Ampliro")));
    EXPECT_TRUE(user->SetFilterName(QStringLiteral("Ampliro")));
    ASSERT_TRUE(factory->HasSetting(QString(), FactoryDefaultSettingName()));
    // Stops the test here if the setting is absent; otherwise first() below would run on an empty
    // list.
    ASSERT_TRUE(factory->HasSetting(QStringLiteral("Enlarge"), QStringLiteral("200 %")));

    window->resize(260, 420);
    window->move(40, 40);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    // The category must be open before the click: an item under a collapsed parent has an empty
    // visual rectangle.
    factory->findItems(QStringLiteral("Enlarge"), Qt::MatchExactly).first()->setExpanded(true);
    user->findItems(QStringLiteral("People"), Qt::MatchExactly).first()->setExpanded(true);
    QTreeWidgetItem *chosen = factory->findSettingItem(QStringLiteral("200 %"), QStringLiteral("Enlarge"));
    QTest::mouseClick(factory->viewport(), Qt::LeftButton, Qt::NoModifier, factory->visualItemRect(chosen).center());
    EXPECT_EQ(factory->selectedItems().value(0), chosen);
    EXPECT_EQ(live->parameters().doubleValue(ParameterKey::WidthPercentage), 200.0);
    // Runs the event loop for 50 ms so the new selection is painted before the screen is captured.
    QTest::qWait(50);

    const QString path = saveScreenshot(window->frameGeometry(), QStringLiteral("settings-trees.png"));
    EXPECT_FALSE(path.isEmpty());
}
