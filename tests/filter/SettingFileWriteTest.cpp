// A setting file is replaced only by a complete new one: a write that runs
// out of room keeps the old file and reports the failure.
#include "filter/SettingDocument.h"
#include "params/FilterParameters.h"
#include "params/ParameterKeys.h"
#include "DescriptorsTaken.h"
#include "FileBytes.h"
#include "ScopedFileSizeLimit.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

TEST(SettingFileWrite, ShortWriteKeepsTheOldFileAndFails)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString path = temp.filePath(QStringLiteral("Kept.f1s"));
    FilterParameters small;
    small.setValue(ParameterKey::LocalizedNames, QVariantMap{{QStringLiteral("en_US"), QStringLiteral("Kept")}});
    ASSERT_TRUE(writeSettingFile(path, small, QStringLiteral("Ampliro")));
    const QByteArray before = fileBytes(path);

    FilterParameters large = small;
    large.setValue(ParameterKey::SettingDescription, QString(4000, QLatin1Char('d')));
    {
        ScopedFileSizeLimit full(before.size() + 100);
        EXPECT_FALSE(writeSettingFile(path, large, QStringLiteral("Ampliro")));
    }
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temporary left
    EXPECT_TRUE(writeSettingFile(path, large, QStringLiteral("Ampliro")));
}

// A setting saved while the process meets its limit of open files (lowered
// while the window was open), at whichever step of the save that happens:
// the reason the window shows is that limit ("Too many open files") and
// no other, such as a folder moved by another program; the file keeps what
// it held. With descriptors enough left the save goes through.
TEST(SettingFileWrite, MeetingTheOpenFileLimitAtAnyStepNamesTheLimit)
{
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "over a setting" : "a new setting");
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid() && QDir(temp.path()).mkpath(QStringLiteral("Ampliro/Mine")));
        const QString path = temp.filePath(QStringLiteral("Ampliro/Mine/Kept.f1s"));
        FilterParameters set;
        set.setValue(ParameterKey::LocalizedNames, QVariantMap{{QStringLiteral("en_US"), QStringLiteral("Kept")}});
        if (exists) {
            ASSERT_TRUE(writeSettingFile(path, set, QStringLiteral("Ampliro")));
        }
        const QByteArray before = fileBytes(path);
        set.setValue(ParameterKey::SettingDescription, QStringLiteral("changed"));
        int failures = 0;
        bool saved = false;
        for (int left = 0; left <= 16 && !saved; ++left) {
            SCOPED_TRACE(left);
            QString why;
            {
                const DescriptorsTaken taken(left);
                ASSERT_TRUE(taken.isFull());
                saved = writeSettingFile(path, set, QStringLiteral("Ampliro"), &why);
            }
            if (saved)
                break;
            ++failures;
            EXPECT_EQ(why.toStdString(), qt_error_string(EMFILE).toStdString());
            EXPECT_EQ(fileBytes(path), before);
            EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), exists ? 1 : 0);
        }
        EXPECT_GT(failures, 0);
        EXPECT_TRUE(saved) << "no save went through with up to 16 descriptors left";
    }
}
