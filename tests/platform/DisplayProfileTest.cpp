// The display's profile as an X server publishes it, read from a virtual
// X server of the test's own.
#include "platform/DisplayProfile.h"

#include "ScopedEnvironment.h"
#include "VirtualXServer.h"

#include <QCoreApplication>
#include <QVariant>

#include <gtest/gtest.h>

TEST(DisplayProfile, NoneWithoutAnX11Application)
{
    // No application object at all, so no X11 platform to ask.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_TRUE(displayIccProfile().isEmpty());
}

#ifdef AMPLIRO_TEST_HAVE_XCB
TEST(DisplayProfile, TheRootWindowsProfileOnX11)
{
    VirtualXServer x;
    if (x.display().isEmpty())
        GTEST_SKIP() << "no Xvfb to run an X server";
    ScopedEnvironment environment("DISPLAY", x.display());

    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // Other platforms have no X server to ask, whatever DISPLAY says.
    EXPECT_TRUE(displayIccProfile().isEmpty());
    // What the program's application object reports on X11.
    app.setProperty("platformName", QStringLiteral("xcb"));
    EXPECT_TRUE(displayIccProfile().isEmpty()) << "nothing published yet";

    QByteArray profile(70000, '\0');
    for (int i = 0; i < profile.size(); ++i)
        profile[i] = char(i * 13 + 1);
    ASSERT_TRUE(x.publishProfile(profile));
    EXPECT_EQ(displayIccProfile(), profile);
    // Asked anew on every call.
    ASSERT_TRUE(x.publishProfile(QByteArray("short")));
    EXPECT_EQ(displayIccProfile(), QByteArray("short"));
    ASSERT_TRUE(x.publishProfile(QByteArray()));
    EXPECT_TRUE(displayIccProfile().isEmpty());

    x.stop();
    // The server has gone: no profile, and no failure.
    EXPECT_TRUE(displayIccProfile().isEmpty());
}
#endif
