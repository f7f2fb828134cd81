// Application-data folders and product identity strings.
#include "platform/AppDataPaths.h"
#include "platform/ProductInfo.h"
#include "ScopedEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Checks which folder the application-data lookups return, whether a lookup creates it, and which
// fixed identity strings the product reports. The folder tests set an environment variable through
// a ScopedEnvironment first, then call the lookup, then compare the path or look at the disk.
// Where the disk matters, the folders lie under a fresh QTemporaryDir, so nothing left from
// another run can decide the result.
TEST(AppDataPaths, CommonFolderFollowsTheEnvironmentElseTheInstallation)
{
    {
        ScopedEnvironment env(AppDataDirVariable, "/srv/ampliro-data");
        EXPECT_EQ(commonAppDataPath(), QStringLiteral("/srv/ampliro-data"));
    }
    {
        // An empty value counts as no value: the lookup falls back to an absolute path ending in
        // /share instead of returning an empty one.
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
    // Neither "data" nor "home" exists yet, so the lookup has to create the parent folder as well.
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
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString root = temp.path();
    // Share folders with the product's data, one with only the maker's
    // folder, and one with nothing of the product.
    for (const char *folder : {"installed/Brindle Fox/Ampliro 3", "shipped/Brindle Fox/Ampliro 3",
                               "other-installed/Brindle Fox", "not-shipped/Other"})
        ASSERT_TRUE(QDir(root).mkpath(QString::fromLatin1(folder)));
    // An empty name stays an empty string; joined to root it would name the temporary folder
    // itself, which exists.
    const auto at = [&](const char *folder) {
        return *folder ? root + QLatin1Char('/') + QString::fromLatin1(folder) : QString();
    };
    struct Case
    {
        const char *installed, *beside, *expected;
    };
    // A folder counts only if it holds the product's own subfolder: "other-installed" stops one
    // level short, so "shipped" wins. When neither side has it, the installed path comes back even
    // if it does not exist, as with "missing".
    const Case cases[] = {
        {"other-installed", "shipped", "shipped"},
        {"missing", "shipped", "shipped"},
        {"other-installed", "not-shipped", "other-installed"},
        {"missing", "not-there", "missing"},
        // An installation with the data wins over the build tree's.
        {"installed", "shipped", "installed"},
        // A program that never asked for the data beside it.
        {"other-installed", "", "other-installed"},
    };
    // Emptied so that the folders decide; a value set outside the test would override every case.
    ScopedEnvironment env(AppDataDirVariable, "");
    for (const Case &c : cases)
        EXPECT_EQ(commonAppDataPath(at(c.installed), at(c.beside)).toStdString(), at(c.expected).toStdString())
            << c.installed << " / " << c.beside;

    // The environment still names the folder, shipped data or not.
    useDataBesideProgram();
    ScopedEnvironment overridden(AppDataDirVariable, "/srv/ampliro-data");
    EXPECT_EQ(commonAppDataPath(at("other-installed"), at("shipped")), QStringLiteral("/srv/ampliro-data"));
    // The form without arguments is checked after useDataBesideProgram(), so the variable must win
    // there too.
    EXPECT_EQ(commonAppDataPath(), QStringLiteral("/srv/ampliro-data"));
}
