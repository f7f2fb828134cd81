// The messages about setting and preset files name a file by its path as
// it is spelt: in a settings folder whose path holds a byte that is not
// UTF-8 (a home folder named in another encoding), the byte shows as \xE7,
// never as a '?' that would name another folder.
#include "SettingsTestSupport.h"
#include "ui/settings/SettingFileActions.h"
#include "platform/FileNameCodec.h"

#include <functional>

TEST(SettingFileMessages, APathThatIsNotUtf8IsNamedAsItIsSpelt)
{
    widgetTestApplication();
    installFileNameCodec();
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    // The escape ends at the 'o', which is no hex digit, so the name is "Fran", the single byte
    // 0xE7 and "ois".
    const QString folder = temporary.path() + QLatin1Char('/') + decodeFileName("Fran\xe7ois");
    // The doubled backslash puts the four characters \xE7 into the expected text, where the folder
    // itself has one byte.
    const QString shownFolder = temporary.path() + QStringLiteral("/Fran\\xE7ois");
    // A folder stands where a setting file would be, so the deletion below fails with "Is a
    // directory". Making it also makes the parent folder that Notes.f1s is written into.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Taken.f1s")));
    const QString notASetting = folder + QStringLiteral("/Notes.f1s");
    ASSERT_TRUE(writeBytes(notASetting, "Shopping list: bread, film.\n"));

    struct Case
    {
        const char *what;
        std::function<void()> act;
        QString said;
    };
    // The first three actions are handed their reason as an argument, so Soft.f1s need not exist.
    // The last two get theirs from what is on disk.
    const Case cases[] = {
        {"a setting that cannot be read",
         [&] { reportUnreadableSetting(nullptr, folder + "/Soft.f1s", "No such file or directory"); },
         "The setting file '" + shownFolder + "/Soft.f1s' cannot be read: No such file or directory. Nothing was "
                                              "changed."},
        {"a setting that cannot be used",
         [&] { reportUnusableSetting(nullptr, folder + "/Soft.f1s", "'SSpw' is '0'"); },
         "The setting file '" + shownFolder + "/Soft.f1s' cannot be used: 'SSpw' is '0'. Nothing was changed."},
        {"a setting that cannot be written",
         [&] { reportWriteFailure(nullptr, folder + "/Soft.f1s", "No space left on device"); },
         "The file '" + shownFolder + "/Soft.f1s' could not be written: No space left on device."},
        {"a file that cannot be deleted",
         [&] { EXPECT_FALSE(removeSettingFile(nullptr, folder + "/Taken.f1s")); },
         "The file '" + shownFolder + "/Taken.f1s' could not be deleted: Is a directory.\nPlease make sure it is "
                                      "writable and that it is not opened by another process."},
        {"a file that holds no setting, about to be replaced",
         [&] { EXPECT_TRUE(confirmOverwrite(nullptr, notASetting, QStringLiteral("Ampliro"))); },
         " '" + shownFolder + "/Notes.f1s' already exists. Would you like to replace it? This operation cannot be "
                              "undone"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // New prompts for each case keep the count at one message. No answer is queued, so the
        // question about replacing takes its default, and that case expects the default to mean
        // yes.
        ScriptedPrompts prompts;
        c.act();
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text.toStdString(), c.said.toStdString());
    }
}
