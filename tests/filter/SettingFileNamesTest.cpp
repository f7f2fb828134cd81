// Setting file names and paths.
#include "filter/SettingFileNames.h"

#include <gtest/gtest.h>

TEST(SettingFileNames, NamesFromCategoryAndName)
{
    struct Case
    {
        const char *category;
        const char *name;
        const char *expected;
    };
    const Case cases[] = {
        {"Portraits", "  Soft light ", "Portraits__Soft light.f1s"},
        {"", "A/B: C?", "A-5-B-2- C-9-.f1s"},
        {"", "Wide   view", "Wide_ view.f1s"},
        {"Prints ", "X", "Prints __X.f1s"},
        {"", "Factory Default", "Factory Default.f1s"},
        {"a\\b", "<c>|\"d\"*'e'", "a-1-b__-3-c-4--6--7-d-7--8--10-e-10-.f1s"},
        {"Two  blanks", "x", "Two_blanks__x.f1s"},
        {"../up", "name", "..-5-up__name.f1s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(settingFileName(QString::fromUtf8(c.category), QString::fromUtf8(c.name)),
                  QString::fromUtf8(c.expected));
    }
}

TEST(SettingFileNames, PathBelowRootAndSubfolder)
{
    EXPECT_EQ(settingFilePath(QString(), QStringLiteral("Factory Default"), QStringLiteral("C:/Data"),
                              QStringLiteral("Ampliro")),
              QStringLiteral("C:/Data/Ampliro/Factory Default.f1s"));
    EXPECT_EQ(settingFilePath(QStringLiteral("Web"), QStringLiteral("Small"), QStringLiteral("/home/u/s"),
                              sizePresetsFolderName()),
              QStringLiteral("/home/u/s/Size-Presets/Web__Small.f1s"));
    // No root, no folder: never a path at the top of the file system.
    EXPECT_TRUE(settingFilePath(QString(), QStringLiteral("X"), QString(), QStringLiteral("Ampliro")).isEmpty());
}
