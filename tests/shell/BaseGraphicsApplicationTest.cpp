// The application object's names, search paths, style sheet, window flags
// and window hook.
#include "filter/GeneralFilter.h"
#include "platform/ProductResources.h"
#include "platform/UserSettingsKeys.h"
#include "shell/BaseGraphicsApplication.h"
#include "ui/window/AmpliroDialog.h"
#include "RecordingHostAdapter.h"
#include "ShellTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(BaseGraphicsApplication, NamesPathsAndStyle)
{
    ShellTestEnvironment env;
    ASSERT_TRUE(env.isValid());
    ASSERT_TRUE(QDir().mkpath(env.appDataFolder()));
    QFile style(env.appDataFolder() + QStringLiteral("/Styles.txt"));
    ASSERT_TRUE(style.open(QIODevice::WriteOnly));
    style.write(QByteArray("QLabel { color: #123456; }\0trailing", 35));
    style.close();

    Arguments args({});
    BaseGraphicsApplication app(args.argc, args.argv());
    EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("Halcyra Software"));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Ampliro 3"));
    EXPECT_FALSE(QCoreApplication::organizationDomain().isEmpty());
    EXPECT_EQ(QDir::searchPaths(QStringLiteral("AppData")), QStringList({env.appDataFolder()}));
    EXPECT_EQ(QDir::searchPaths(QStringLiteral("UserData")),
              QStringList({env.path() + QStringLiteral("/user/Brindle Fox/Ampliro 3")}));
    // Only the system's user folder is made at start.
    EXPECT_TRUE(QFileInfo(env.path() + QStringLiteral("/user")).isDir());
    EXPECT_FALSE(QFileInfo::exists(env.path() + QStringLiteral("/user/Brindle Fox")));
    EXPECT_EQ(app.styleSheet(), QStringLiteral("QLabel { color: #123456; }"));
    EXPECT_EQ(QCoreApplication::libraryPaths().value(0), QCoreApplication::applicationDirPath());

    EXPECT_EQ(int(app.mainWindowFlags()), 0x0A009000);
    EXPECT_EQ(app.property("mainWindowFlags").toInt(), 0x0A009000);
    EXPECT_FALSE(app.spaceKeyHeld);
    app.setProperty("spaceKeyHeld", true);
    EXPECT_TRUE(app.spaceKeyHeld);
    EXPECT_EQ(app.supportedFileExtensions(), QStringList({"jpg", "jpeg", "tif", "tiff"}));
    EXPECT_STREQ(app.metaObject()->className(), "BaseGraphicsApplication");
}

TEST(BaseGraphicsApplication, MissingStyleSheetIsNoError)
{
    ShellTestEnvironment env;
    ASSERT_TRUE(env.isValid());
    Arguments args({});
    BaseGraphicsApplication app(args.argc, args.argv());
    EXPECT_EQ(app.styleSheet(), QString());
    EXPECT_TRUE(env.messages.empty());
}

TEST(BaseGraphicsApplication, WindowHookMakesTheProductWindow)
{
    ShellTestEnvironment env;
    ASSERT_TRUE(env.isValid());
    Arguments args({});
    BaseGraphicsApplication app(args.argc, args.argv());
    RecordingHostAdapter host;
    IGeneralFilter *filter = GeneralFilter::create(&host, 0);
    ASSERT_TRUE(filter);
    UserSettingsKeys::write(UserSettingsKeys::UseProgressivePreview, true);

    boost::shared_ptr<FilterWindow> plain = app.createMainWindow(nullptr, true);
    ASSERT_TRUE(plain);
    EXPECT_STREQ(plain->metaObject()->className(), "FilterWindow");
    EXPECT_EQ(UserSettingsKeys::read(UserSettingsKeys::UseProgressivePreview), QVariant(true));

    boost::shared_ptr<FilterWindow> product = app.createMainWindow(nullptr, false);
    ASSERT_TRUE(product);
    EXPECT_TRUE(qobject_cast<AmpliroDialog *>(product.get()));
    EXPECT_EQ(UserSettingsKeys::read(UserSettingsKeys::UseProgressivePreview), QVariant(false));
    EXPECT_EQ(int(product->windowFlags() & ~Qt::WindowType_Mask) & 0x0A009000, 0x0A009000);
    EXPECT_FALSE(product->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));

    product.reset();
    plain.reset();
    GeneralFilter::destroy(filter);
}
