// Product identity, its compiled-in resources and the shared preference names.
#include "platform/AppDataPaths.h"
#include "platform/Debugger.h"
#include "platform/ProductInfo.h"
#include "platform/ProductResources.h"
#include "platform/UserSettingsKeys.h"
#include "ScopedUserSettings.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

#include <gtest/gtest.h>

namespace K = UserSettingsKeys;

TEST(ProductInfo, NamesAndAddresses)
{
    EXPECT_EQ(ProductInfo::makerName(), QStringLiteral("Halcyra Software"));
    EXPECT_FALSE(ProductInfo::makerDomain().isEmpty());
    EXPECT_TRUE(ProductInfo::copyrightNotice().contains(ProductInfo::makerName()));
    EXPECT_EQ(ProductInfo::filterDisplayName(-1), QStringLiteral("Unknown"));
}

// The documentation that ships with the program, unless the user settings
// name another address.
TEST(ProductInfo, HelpIsTheReadmeBesideTheFactorySettings)
{
    ScopedUserSettings store;
    ASSERT_TRUE(store.isValid());
    const QUrl url(ProductInfo::helpUrl());
    ASSERT_TRUE(url.isLocalFile()) << ProductInfo::helpUrl().toStdString();
    EXPECT_EQ(url.toLocalFile(), commonAppDataPath() + QStringLiteral("/Brindle Fox/Ampliro 3/README.md"));
    QSettings().setValue(QStringLiteral("Help/Address"), QStringLiteral(" https://docs.example/a "));
    EXPECT_EQ(ProductInfo::helpUrl(), QStringLiteral("https://docs.example/a"));
}

TEST(ProductInfo, VersionComesFromTheBuild)
{
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"))
                    .match(ProductInfo::productVersion())
                    .hasMatch())
        << ProductInfo::productVersion().toStdString();
}

TEST(ProductInfo, UploadCredentialsAreUserSettingsWithEmptyDefaults)
{
    ScopedUserSettings store;
    ASSERT_TRUE(store.isValid());
    EXPECT_EQ(ProductInfo::flickrApiKey(), QString());
    EXPECT_EQ(ProductInfo::flickrSharedSecret(), QString());
    EXPECT_EQ(ProductInfo::flickrGroupId(), QString());
    EXPECT_EQ(ProductInfo::flickrRestAddress(), QString());

    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("Flickr"));
        settings.setValue(QStringLiteral("API Key"), QStringLiteral("0123456789abcdef0123456789abcdef"));
        settings.setValue(QStringLiteral("Shared Secret"), QStringLiteral("0123456789abcdef"));
        settings.setValue(QStringLiteral("Group Id"), QStringLiteral("1234567@N01"));
        settings.setValue(QStringLiteral("Auth Address"), QStringLiteral("https://a.example"));
        settings.setValue(QStringLiteral("REST Address"), QStringLiteral("https://r.example"));
        settings.setValue(QStringLiteral("Upload Address"), QStringLiteral("https://u.example"));
        settings.setValue(QStringLiteral("Web Address"), QStringLiteral("https://w.example"));
    }
    EXPECT_EQ(ProductInfo::flickrApiKey(), QStringLiteral("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(ProductInfo::flickrSharedSecret(), QStringLiteral("0123456789abcdef"));
    EXPECT_EQ(ProductInfo::flickrGroupId(), QStringLiteral("1234567@N01"));
    EXPECT_EQ(ProductInfo::flickrAuthAddress(), QStringLiteral("https://a.example"));
    EXPECT_EQ(ProductInfo::flickrRestAddress(), QStringLiteral("https://r.example"));
    EXPECT_EQ(ProductInfo::flickrUploadAddress(), QStringLiteral("https://u.example"));
    EXPECT_EQ(ProductInfo::flickrWebAddress(), QStringLiteral("https://w.example"));
}

TEST(ProductResources, PresentOnlyWhileRegistered)
{
    const QStringList names = {":/credits.txt",     ":/product_logo.png", ":/company_logo.png",
                               ":/About.png",       ":/icons/app_16.png", ":/icons/app_24.png",
                               ":/icons/app_48.png", ":/icons/app_128.png"};
    for (const QString &name : names)
        EXPECT_FALSE(QFile::exists(name)) << name.toStdString();

    ASSERT_TRUE(registerProductResources());
    for (const QString &name : names)
        EXPECT_TRUE(QFile::exists(name)) << name.toStdString();
    QFile credits(QStringLiteral(":/credits.txt"));
    ASSERT_TRUE(credits.open(QIODevice::ReadOnly));
    EXPECT_FALSE(credits.readAll().isEmpty());
    credits.close();

    // Registrations pair up with unregistrations.
    ASSERT_TRUE(registerProductResources());
    unregisterProductResources();
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/credits.txt")));
    unregisterProductResources();
    for (const QString &name : names)
        EXPECT_FALSE(QFile::exists(name)) << name.toStdString();
}

// A fresh profile reads every shared preference as the table's default.
TEST(UserSettingsKeys, FreshProfileReadsTheDefaults)
{
    ScopedUserSettings store;
    ASSERT_TRUE(store.isValid());

    struct Expected
    {
        const char *group; // "/"-separated path; empty at the top level
        const char *key;
        QVariant value;
    };
    const Expected expected[] = {
        {"", "Favor Speed Factor", 50},
        {"", "Force sRGB Default Color Space", false},
        {"RSSFeed", "Allow Network Connection", true},
        {"FilterDialog", "Custom Matte Color", QStringLiteral("RGB: 0 255 255 ")},
        {"FilterDialog", "Preview Checkerboard Color 1", QStringLiteral("RGB: 204 204 204 ")},
        {"FilterDialog", "Preview Checkerboard Color 2", QStringLiteral("RGB: 255 255 255 ")},
        {"FilterDialog", "Preview Matte", 0},
        {"FilterDialog", "Preview Checkerboard Size", 8},
        {"FilterDialog", "Output On New Layer", true},
        {"FilterDialog", "User Settings Imported", false},
        {"FilterDialog", "Duplicate", false},
        {"FilterDialog", "Crop Mode", 0},
        {"FilterDialog/Ampliro", "Use Progressive Preview", true},
        {"FilterDialog/Ampliro", "Export Folder", QString()},
        {"FilterDialog/Ampliro", "Show Grid Mode", 1},
    };
    ASSERT_EQ(K::table().size(), std::size(expected));
    for (const Expected &e : expected) {
        const QString key = QLatin1String(e.key);
        SCOPED_TRACE(e.key);
        ASSERT_NE(K::find(key), nullptr);
        EXPECT_EQ(K::read(key), e.value);
        EXPECT_EQ(K::read(key).userType(), e.value.userType());
    }
    EXPECT_EQ(K::FilterDialog, QStringLiteral("FilterDialog"));
    EXPECT_EQ(K::RSSFeed, QStringLiteral("RSSFeed"));
    EXPECT_EQ(K::find(QStringLiteral("No Such Key")), nullptr);
    EXPECT_FALSE(K::read(QStringLiteral("No Such Key")).isValid());

    // Nothing was written ahead of time.
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
}

// Each key is written into its own group, where any other reader finds it.
TEST(UserSettingsKeys, WritesLandInTheirGroups)
{
    ScopedUserSettings store;
    ASSERT_TRUE(store.isValid());
    K::write(K::FavorSpeedFactor, 80);
    K::write(K::AllowNetworkConnection, false);
    K::write(K::CropMode, 1);
    K::write(K::UseProgressivePreview, false);
    K::write(K::ExportFolder, QStringLiteral("/photos"), QStringLiteral("Other"));

    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("Favor Speed Factor")).toInt(), 80);
    EXPECT_EQ(settings.value(QStringLiteral("RSSFeed/Allow Network Connection")).toBool(), false);
    EXPECT_EQ(settings.value(QStringLiteral("FilterDialog/Crop Mode")).toInt(), 1);
    EXPECT_EQ(settings.value(QStringLiteral("FilterDialog/Ampliro/Use Progressive Preview")).toBool(),
              false);
    EXPECT_EQ(settings.value(QStringLiteral("FilterDialog/Other/Export Folder")).toString(),
              QStringLiteral("/photos"));
    EXPECT_EQ(K::read(K::ExportFolder), QString());
    EXPECT_EQ(K::read(K::ExportFolder, QStringLiteral("Other")), QStringLiteral("/photos"));
}

TEST(Debugger, NoDebuggerUnderTheTestRunner)
{
    // The test runner does not trace its tests; a break without a debugger
    // must not end the process.
    if (isDebuggerAttached())
        GTEST_SKIP() << "running under a debugger";
    breakIntoDebugger();
    debugOutput("debug output reaches standard error");
    SUCCEED();
}

// Every line of the debug output begins with the program's name, so that a
// script that keeps a program's lines keeps all of them; the gaps between
// a message's paragraphs are left out.
TEST(Debugger, EveryLineOfTheDebugOutputNamesTheProgram)
{
    EXPECT_EQ(debugOutputName(), "Ampliro");
    struct Case
    {
        const char *text;
        const char *lines;
    };
    const Case cases[] = {
        {"one line", "Ampliro: one line\n"},
        {"ended\n", "Ampliro: ended\n"},
        {"Unable to load 'a.jpg': x.\nUnable to load 'b.jpg': y.\n",
         "Ampliro: Unable to load 'a.jpg': x.\nAmpliro: Unable to load 'b.jpg': y.\n"},
        {"Cannot process these files:\n\nnotes.txt\n", "Ampliro: Cannot process these files:\nAmpliro: notes.txt\n"},
        {"", ""},
        {"\n\n", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(debugOutputLines(c.text), c.lines) << c.text;
    setDebugOutputName("ampliro-render");
    EXPECT_EQ(debugOutputLines("a\nb"), "ampliro-render: a\nampliro-render: b\n");
    setDebugOutputName("Ampliro");
}
