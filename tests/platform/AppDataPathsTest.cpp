// Application-data folders and product identity strings.
#include "platform/AppDataPaths.h"
#include "platform/ProductInfo.h"
#include "ScopedEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(AppDataPaths, CommonFolderFollowsTheEnvironmentElseTheInstallation)
{
    {
        ScopedEnvironment env(AppDataDirVariable, "/srv/ampliro-data");
        EXPECT_EQ(commonAppDataPath(), QStringLiteral("/srv/ampliro-data"));
    }
    {
        ScopedEnvironment env(AppDataDirVariable, "");
        const QString path = commonAppDataPath();
        EXPECT_TRUE(QDir::isAbsolutePath(path)) << path.toStdString();
        EXPECT_TRUE(path.endsWith(QStringLiteral("/share"))) << path.toStdString();
    }
}

TEST(AppDataPaths, CommonFolderIsNeverCreated)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString missing = temp.path() + QStringLiteral("/not-there");
    ScopedEnvironment env(AppDataDirVariable, missing.toUtf8());
    EXPECT_EQ(commonAppDataPath(), missing);
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST(AppDataPaths, UserFolderIsCreatedWhenMissing)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString home = temp.path() + QStringLiteral("/data/home");
    ScopedEnvironment env("XDG_DATA_HOME", home.toUtf8());
    EXPECT_EQ(userAppDataPath(), home);
    EXPECT_TRUE(QFileInfo(home).isDir());
}

TEST(ProductInfo, IdentityStrings)
{
    EXPECT_EQ(ProductInfo::formerMakerName(), QStringLiteral("Brindle Fox"));
    EXPECT_EQ(ProductInfo::applicationName(), QStringLiteral("Ampliro 3"));
    EXPECT_EQ(ProductInfo::productName(), QStringLiteral("Ampliro"));
    EXPECT_EQ(ProductInfo::filterDisplayName(0), QStringLiteral("Ampliro"));
    EXPECT_EQ(ProductInfo::filterDisplayName(1), QStringLiteral("Unknown"));
}

TEST(AppDataPaths, AProgramWithoutAnInstallationUsesTheDataBesideIt)
{
    // This test's own folder is build/bin, beside build/share.
    ScopedEnvironment env(AppDataDirVariable, "");
    const QString before = commonAppDataPath();
    useDataBesideProgram();
    const QString beside =
        QDir::cleanPath(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/../share"));
    const bool shipped = QFileInfo(beside + QStringLiteral("/Brindle Fox/Ampliro 3")).isDir();
    const bool installed = QFileInfo(before + QStringLiteral("/Brindle Fox/Ampliro 3")).isDir();
    EXPECT_EQ(commonAppDataPath(), shipped && !installed ? beside : before);
    ScopedEnvironment overridden(AppDataDirVariable, "/srv/ampliro-data");
    EXPECT_EQ(commonAppDataPath(), QStringLiteral("/srv/ampliro-data"));
}
