// A program started from its build tree, before any installation, finds the
// factory settings and size presets that the build puts beside it.
#include "filter/GeneralFilter.h"
#include "WindowActivation.h"
#include "ui/settings/PresetComboBox.h"
#include "ui/settings/PresetGroupbox.h"
#include "params/ParameterKeys.h"
#include "platform/AppDataPaths.h"
#include "shell/StandaloneHostApplication.h"
#include "ui/controls/AmpliroModeSwitchView.h"
#include "ui/controls/AmpliroOutputSharpenView.h"
#include "ui/controls/ComboBox.h"
#include "ui/settings/screen/ScreenTestSupport.h"
#include "shell/ShellTestSupport.h"
#include "ScopedEnvironment.h"
#include "WindowDriving.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace K = ParameterKey;

TEST(BuildTreeStartTest, ResetAllControlsLoadsTheFactorySettingAndTheSizePresetsAreListed)
{
    ShellTestEnvironment env;
    ASSERT_TRUE(env.isValid());
    // As the program starts: no folder named from outside, the data beside
    // the program when no installation holds any.
    ScopedEnvironment unnamed(AppDataDirVariable, "");
    useDataBesideProgram();
    const QString data = commonAppDataPath() + QStringLiteral("/Brindle Fox/Ampliro 3");
    ASSERT_TRUE(QFileInfo::exists(data + QStringLiteral("/Ampliro/Factory Default.f1s"))) << data.toStdString();

    const QString photo = env.photo(QStringLiteral("photo.jpg"), 640, 400);
    Arguments args({photo});
    StandaloneHostApplication app(args.argc, args.argv());
    QStringList presets;
    QString shot;
    const LoopResult result = runLoop(app, closingOnFailure([&](FilterWindow *window) {
        window->activateWindow();
        ASSERT_TRUE(waitForActiveWindow(window));
        auto *modes = window->findChild<AmpliroModeSwitchView *>();
        auto *paper = window->findChild<AmpliroOutputSharpenView *>();
        auto *reset = window->findChild<QPushButton *>(QStringLiteral("resetAllControlsButton"));
        auto *sizes = window->findChild<PresetGroupbox *>();
        ASSERT_TRUE(modes && paper && reset && sizes);

        // Changed from the factory setting, then back to it.
        QTest::mouseClick(modes->button(RetargetMethod::Proportional), Qt::LeftButton);
        ASSERT_TRUE(chooseWithKeys(paper->deviceBox(), QStringLiteral("Inkjet Luster Paper")));
        const FilterParameters &current = GeneralFilter::instance()->parameters();
        EXPECT_EQ(current.intValue(K::RetargetMethod), int(RetargetMethod::Proportional));
        // Below the fold of a window at its first-start size: scrolled to,
        // as the user does.
        auto *page = qobject_cast<QScrollArea *>(reset->parentWidget()->parentWidget()->parentWidget());
        ASSERT_TRUE(page);
        page->ensureWidgetVisible(reset);
        QTest::mouseClick(reset, Qt::LeftButton);
        EXPECT_EQ(current.intValue(K::RetargetMethod), int(RetargetMethod::CropAndResize));
        EXPECT_TRUE(modes->button(RetargetMethod::CropAndResize)->isChecked());
        EXPECT_EQ(current.intValue(K::OutputSharpeningMethod), 1);
        EXPECT_EQ(paper->deviceBox()->currentText(), QStringLiteral("Screen (web)"));

        // The size presets' menu, open over the window.
        page->ensureWidgetVisible(sizes);
        auto *box = sizes->findChild<PresetComboBox *>();
        ASSERT_TRUE(box);
        QTimer answer;
        answerPopupMenu(answer, [&](QMenu *menu) {
            // The presets of each category are in its submenu.
            QList<QAction *> actions = menu->actions();
            while (!actions.isEmpty()) {
                QAction *action = actions.takeFirst();
                if (action->menu())
                    actions += action->menu()->actions();
                else if (!action->isSeparator())
                    presets << action->text();
            }
            shot = saveScreenshot(window->frameGeometry().united(menu->geometry()),
                                  QStringLiteral("size-presets.png"));
            menu->close();
        });
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shot.isEmpty(); }, 15000));
        window->close();
    }));
    EXPECT_EQ(result.code, 0);
    for (const char *preset : {"4 x 6 in", "5 x 7 in", "8 x 10 in", "A3", "A4", "A5"})
        EXPECT_TRUE(presets.contains(QLatin1String(preset))) << preset << " in " << presets.join(", ").toStdString();
}
