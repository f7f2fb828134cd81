// A setting file is replaced only by a complete new one: a write that runs
// out of room keeps the old file and reports the failure.
#include "filter/SettingDocument.h"
#include "params/FilterParameters.h"
#include "params/ParameterKeys.h"
#include "FileBytes.h"
#include "ScopedFileSizeLimit.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
