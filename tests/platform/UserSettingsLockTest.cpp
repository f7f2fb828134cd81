// The lock of a step on the user settings that one program of the user
// takes at a time.
#include "platform/UserSettingsLock.h"
#include "FileBytes.h"
#include "ScopedUserSettings.h"

#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// Taken when free, beside the settings file (whose folder a first start
// may not have made yet), and let go with the lock; one taken already is
// held elsewhere for every other taker until it is let go.
TEST(UserSettingsLock, OneTakerAtATime)
{
    ScopedUserSettings settings;
    ASSERT_TRUE(settings.isValid());
    const QString path = UserSettingsLock::path(UserSettingsLock::SettingsImport);
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(QSettings().fileName()).absolutePath());
    ASSERT_FALSE(QFileInfo::exists(QFileInfo(path).absolutePath()));
    {
        std::unique_ptr<UserSettingsLock> first(new UserSettingsLock(UserSettingsLock::SettingsImport, 0));
        EXPECT_TRUE(first->isTaken());
        EXPECT_FALSE(first->isHeldElsewhere());
        EXPECT_TRUE(QFileInfo::exists(path));
        for (const int waitMs : {0, 50}) {
            const UserSettingsLock second(UserSettingsLock::SettingsImport, waitMs);
            EXPECT_FALSE(second.isTaken()) << waitMs;
            EXPECT_TRUE(second.isHeldElsewhere()) << waitMs;
        }
        first.reset();
        EXPECT_FALSE(QFileInfo::exists(path));
        const UserSettingsLock again(UserSettingsLock::SettingsImport, 0);
        EXPECT_TRUE(again.isTaken());
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}

// Where no lock file can be made (the settings folder's place taken by a
// file), the lock is neither taken nor held elsewhere: the step goes ahead
// unlocked.
TEST(UserSettingsLock, NoneWhereNoLockFileCanBeMade)
{
    ScopedUserSettings settings;
    ASSERT_TRUE(settings.isValid());
    const QString folder = QFileInfo(UserSettingsLock::path(UserSettingsLock::SettingsImport)).absolutePath();
    ASSERT_TRUE(writeBytes(folder, "not a folder"));
    const UserSettingsLock lock(UserSettingsLock::SettingsImport, 0);
    EXPECT_FALSE(lock.isTaken());
    EXPECT_FALSE(lock.isHeldElsewhere());
}
