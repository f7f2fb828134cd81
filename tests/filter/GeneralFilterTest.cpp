// The live filter object: creation, setting loads and references, saveable
// parameters, names and settings folders.
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "filter/SettingDocument.h"
#include "platform/AppDataPaths.h"
#include "ScopedEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace K = ParameterKey;

namespace {

// Makes the live filter without a host and moves the user and shared data folders into a temporary
// directory. googletest builds a new fixture object for each test, so files, parameters and the
// announcement count start afresh.
class GeneralFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion here leaves SetUp and skips the test body, but TearDown still runs,
        // possibly with object still null. That works because destroy accepts null.
        ASSERT_TRUE(temp.isValid());
        // Both variables are set before the filter is created, so that folder lookups, even during
        // creation, stay inside the temporary directory.
        userEnv.reset(new ScopedEnvironment("XDG_DATA_HOME", (temp.path() + QStringLiteral("/user")).toUtf8()));
        commonEnv.reset(
            new ScopedEnvironment(AppDataDirVariable, (temp.path() + QStringLiteral("/common")).toUtf8()));
        object = GeneralFilter::create(nullptr, 0);
        ASSERT_TRUE(object);
        live = GeneralFilter::instance();
        // The instance and the created object are one object seen through two types. The cast to
        // the interface comes first, so that pointers of the same type are compared.
        ASSERT_EQ(static_cast<IGeneralFilter *>(live), object);
        // The lambda has no receiver object, so the connection lasts as long as the sender. It
        // writes to a fixture member, which is why the filter has to be destroyed before the
        // fixture.
        QObject::connect(live, &GeneralFilter::newSettingLoaded, [this] { ++announced; });
    }
    void TearDown() override
    {
        // A test that destroys the filter itself must set object to null or to a new filter, or it
        // would be destroyed a second time here.
        GeneralFilter::destroy(object);
        EXPECT_EQ(GeneralFilter::instance(), nullptr);
    }

    QString userFilterFolder() const
    {
        // Just a path: the folder does not exist until a test writes a setting into it. The tests
        // for missing folders depend on that.
        return temp.path() + QStringLiteral("/user/Brindle Fox/Ampliro 3/Ampliro");
    }
    QString factoryFilterFolder() const
    {
        return temp.path() + QStringLiteral("/common/Brindle Fox/Ampliro 3/Ampliro");
    }

    // A setting file with an English name and the texture amount.
    static void writeSetting(const QString &path, int texture)
    {
        // A failed assertion in this helper ends the helper but not the calling test, which goes
        // on and then fails on the missing file.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        FilterParameters set;
        set.setValue(K::TextureAmount, texture);
        QVariantMap names;
        names.insert(QStringLiteral("en_US"), QStringLiteral("Soft"));
        set.setValue(K::LocalizedNames, names);
        ASSERT_TRUE(writeSettingFile(path, set, QStringLiteral("Ampliro")));
    }

    // Exactly the three reference keys and one more.
    static FilterParameters reference(const QString &category, const QString &name, bool user)
    {
        FilterParameters set;
        // A new set already holds three localisation maps. They have to go, because with them the
        // set would no longer count as a reference and would be merged without looking for a file.
        set.clear();
        set.setValue(K::SettingCategory, category);
        set.setValue(K::SettingName, name);
        set.setValue(K::IsUserSetting, user);
        // The one extra key. No setting file written here contains it, so finding 99 in the live
        // parameters shows that it came from the reference.
        set.setValue(K::SharpenAmount, 99);
        return set;
    }

    // Declared first and so destroyed last: the directory outlives both environment objects that
    // point into it.
    QTemporaryDir temp;
    std::unique_ptr<ScopedEnvironment> userEnv;
    std::unique_ptr<ScopedEnvironment> commonEnv;
    // The same filter twice: through the interface here, and as the concrete class in the next
    // member for what the interface lacks.
    IGeneralFilter *object = nullptr;
    GeneralFilter *live = nullptr;
    // Counts newSettingLoaded, so tests can tell an announced load from a silent or failed one.
    int announced = 0;
};

} // namespace

TEST_F(GeneralFilterTest, StartsWithTheProductDefaults)
{
    FilterParameters defaults;
    live->filter()->fillDefaults(defaults);
    EXPECT_EQ(live->parameters(), defaults);
    // The set above comes from the live filter itself and would follow any change of the defaults;
    // the fixed number pins down how many there are.
    EXPECT_EQ(live->parameters().count(), 42);
    EXPECT_EQ(live->host(), nullptr);
    EXPECT_EQ(object->DisplayName(), QStringLiteral("Ampliro"));
    EXPECT_EQ(object->FullName(), QStringLiteral("Brindle Fox Ampliro 3"));
    EXPECT_EQ(object->HostOutputMode(), 4);
    EXPECT_EQ(GeneralFilter::settingsSubfolder(), QStringLiteral("Brindle Fox/Ampliro 3"));
}

TEST_F(GeneralFilterTest, WindowTitleNamesHostTextAndSetting)
{
    // No host text is set yet. The separator stays even then, so the title begins with " - ".
    live->parameters().setValue(K::SettingName, QStringLiteral("Soft"));
    EXPECT_EQ(object->WindowTitle(), QStringLiteral(" - Soft"));
    // A number on purpose: the title has to turn a value that is not a string into text.
    live->parameters().setValue(K::NameForTitle, 42);
    EXPECT_EQ(object->WindowTitle(), QStringLiteral("42 - Soft"));
}

TEST_F(GeneralFilterTest, UnknownFilterIdCreatesNothing)
{
    // The fixture's filter goes first; otherwise a non-null instance after the failed creation
    // could simply be the old one.
    GeneralFilter::destroy(object);
    EXPECT_EQ(GeneralFilter::instance(), nullptr);
    EXPECT_EQ(GeneralFilter::create(nullptr, 3), nullptr);
    EXPECT_EQ(GeneralFilter::instance(), nullptr);
    GeneralFilter::destroy(nullptr); // harmless
    // TearDown destroys object again, so the stale pointer must not stay.
    object = nullptr;
    live = nullptr;
}

TEST_F(GeneralFilterTest, SettingsFolders)
{
    const QString user = temp.path() + QStringLiteral("/user/Brindle Fox/Ampliro 3");
    // Has to be checked before the next call, since asking for the user folder creates it.
    EXPECT_FALSE(QFileInfo::exists(user));
    EXPECT_EQ(object->UserSettingsFolder(), user);
    EXPECT_TRUE(QFileInfo(user).isDir());

    // The shared folder is only read, never made.
    EXPECT_TRUE(object->FactorySettingsFolder().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(temp.path() + QStringLiteral("/common")));
    ASSERT_TRUE(QDir().mkpath(temp.path() + QStringLiteral("/common/Brindle Fox/Ampliro 3")));
    // The same call gave an empty string a moment ago, so the absence of the folder must not be
    // remembered.
    EXPECT_EQ(object->FactorySettingsFolder(), temp.path() + QStringLiteral("/common/Brindle Fox/Ampliro 3"));
}

TEST_F(GeneralFilterTest, ReferenceLoadsTheFileOfItsFolder)
{
    // The file name is the category, two underscores and the setting name; an empty category
    // leaves "__Soft.f1s". The texture amounts differ so that the loaded value tells which of the
    // three files was read.
    writeSetting(userFilterFolder() + QStringLiteral("/Portraits__Soft.f1s"), 71);
    writeSetting(factoryFilterFolder() + QStringLiteral("/Portraits__Soft.f1s"), 72);
    writeSetting(userFilterFolder() + QStringLiteral("/__Soft.f1s"), 73);

    EXPECT_EQ(object->LoadSetting(reference(QStringLiteral("Portraits"), QStringLiteral("Soft"), true)), 0);
    EXPECT_EQ(live->parameters().intValue(K::TextureAmount), 71);
    // The extra key of the reference is applied along with the file's content: 71 comes from the
    // file, 99 from the reference.
    EXPECT_EQ(live->parameters().intValue(K::SharpenAmount), 99);
    EXPECT_TRUE(live->parameters().boolValue(K::IsUserSetting));
    EXPECT_EQ(live->parameters().value(K::SettingName), QVariant(QStringLiteral("Soft")));
    EXPECT_EQ(announced, 1);

    // Same category and name, but the user flag is off, so the shared folder's file with 72 is
    // read.
    EXPECT_EQ(object->LoadSetting(reference(QStringLiteral("Portraits"), QStringLiteral("Soft"), false)), 0);
    EXPECT_EQ(live->parameters().intValue(K::TextureAmount), 72);
    EXPECT_FALSE(live->parameters().boolValue(K::IsUserSetting));

    EXPECT_EQ(object->LoadSetting(reference(QString(), QStringLiteral("Soft"), true)), 0);
    EXPECT_EQ(live->parameters().intValue(K::TextureAmount), 73);
    // One announcement for each of the three successful loads.
    EXPECT_EQ(announced, 3);
}

TEST_F(GeneralFilterTest, ReferenceToAMissingOrOutsideFileFails)
{
    // A setting that does exist, so the near misses below fail because of their name or folder and
    // not because there is nothing to find.
    writeSetting(userFilterFolder() + QStringLiteral("/Portraits__Soft.f1s"), 71);
    // A file beside the settings folder that a crafted reference could name.
    writeSetting(temp.path() + QStringLiteral("/user/Brindle Fox/Ampliro 3/Escape__x.f1s"), 74);
    // On Linux a backslash is an ordinary character in a file name, so this file lies inside the
    // settings folder. The reference "..\Escape" would reach it by plain joining, and must be
    // refused all the same.
    writeSetting(temp.path() + QStringLiteral("/user/Brindle Fox/Ampliro 3/Ampliro/..\\Escape__x.f1s"), 75);
    // A copy, not a reference to the live set, so that a failed load which changed even one
    // parameter shows up in the comparison.
    const FilterParameters before = live->parameters();
    struct Case
    {
        const char *category;
        const char *name;
        bool user;
    };
    // The first three rows name files that do not exist; the last three carry path separators.
    // "../Escape" with "x" would lead to the file with 74 that was written one folder up.
    const Case cases[] = {
        {"Portraits", "Hard", true},
        {"Portraits", " Soft", true}, // names are used as they stand
        {"Portraits", "Soft", false}, // no factory folder at all
        {"../Escape", "x", true},
        {"..", "Escape__x.f1s/../../Escape", true},
        {"..\\Escape", "x", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.category) + " / " + c.name);
        EXPECT_EQ(object->LoadSetting(reference(QString::fromUtf8(c.category), QString::fromUtf8(c.name), c.user)),
                  -1);
        EXPECT_EQ(live->parameters(), before);
    }
    FilterParameters withNul = reference(QStringLiteral("Portraits"), QStringLiteral("Soft"), true);
    // QString keeps a NUL as part of its length, so this name is not equal to "Soft" and the load
    // has to fail.
    withNul.setValue(K::SettingName, QStringLiteral("Soft") + QChar(0));
    EXPECT_EQ(object->LoadSetting(withNul), -1);
    EXPECT_EQ(announced, 0);
    // The row that asked for a factory setting must not have created the shared folder on the way.
    EXPECT_FALSE(QFileInfo::exists(temp.path() + QStringLiteral("/common")));
}

TEST_F(GeneralFilterTest, SetsThatAreNoReferenceAreMerged)
{
    // A default set already holds the three localisation maps: six entries.
    FilterParameters set;
    // Three reference keys and the three maps make six entries. No file for Portraits and Soft
    // exists in this test, so the result 0 below also shows that none was looked for.
    set.setValue(K::SettingCategory, QStringLiteral("Portraits"));
    set.setValue(K::SettingName, QStringLiteral("Soft"));
    set.setValue(K::IsUserSetting, true);
    // Differs from the default of 50, so a merge that reset absent keys would be noticed.
    live->parameters().setValue(K::TextureAmount, 66);
    EXPECT_EQ(object->LoadSetting(set), 0);
    EXPECT_EQ(live->parameters().value(K::SettingCategory), QVariant(QStringLiteral("Portraits")));
    EXPECT_TRUE(live->parameters().boolValue(K::IsUserSetting));
    EXPECT_EQ(live->parameters().intValue(K::TextureAmount), 66); // not in the set: kept
    EXPECT_EQ(announced, 1);
}

TEST_F(GeneralFilterTest, MapsGivenAsText)
{
    struct Case
    {
        // Triples of key, type and value, with " -=- " between all parts.
        const char *text;
        QVariantMap expected;
    };
    QVariantMap two;
    two.insert(QStringLiteral("en_US"), QStringLiteral("Soft"));
    two.insert(QStringLiteral("de_DE"), QStringLiteral("Weich"));
    QVariantMap typed;
    typed.insert(QStringLiteral("n"), 12);
    typed.insert(QStringLiteral("e"), QString());
    // An incomplete triple at the end is dropped, whether it stops after the key or after the
    // type, and text without a separator gives an empty map. In the last row the text ends with a
    // separator, so the value of "e" is there but empty, and the entry stays.
    const Case cases[] = {
        {"en_US -=- QString -=- Soft -=- de_DE -=- QString -=- Weich", two},
        {"en_US -=- QString -=- Soft -=- de_DE -=- QString -=- Weich -=- fr_FR", two},
        {"en_US -=- QString -=- Soft -=- de_DE -=- QString -=- Weich -=- fr_FR -=- QString", two},
        {"no separator", QVariantMap()},
        {"n -=- int -=- 12 -=- e -=- QString -=- ", typed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        FilterParameters set;
        // Cleared so that the set holds the text under test and nothing else; it is then merged,
        // not taken as a reference.
        set.clear();
        set.setValue(K::LocalizedNames, QString::fromUtf8(c.text));
        ASSERT_EQ(object->LoadSetting(set), 0);
        EXPECT_EQ(live->parameters().value(K::LocalizedNames), QVariant(c.expected));
    }
    // Text under a key that is not a map stays text.
    FilterParameters set;
    set.clear();
    // Shaped like a valid triple, so it would become a map if the content of the text decided and
    // not the key.
    set.setValue(K::DocumentSize, QStringLiteral("a -=- QString -=- b"));
    object->LoadSetting(set);
    EXPECT_EQ(live->parameters().value(K::DocumentSize), QVariant(QStringLiteral("a -=- QString -=- b")));
}

TEST_F(GeneralFilterTest, BlockedSignalsMergeSilently)
{
    FilterParameters set;
    set.setValue(K::TextureAmount, 12);
    // Blocking stops the signals that the filter object emits, but the parameters must still be
    // merged.
    live->blockSignals(true);
    EXPECT_EQ(object->LoadSetting(set), 0);
    live->blockSignals(false);
    EXPECT_EQ(live->parameters().intValue(K::TextureAmount), 12);
    EXPECT_EQ(announced, 0);
    // Signals are enabled again here, yet the count stays at 0: the concrete loadSetting merges
    // without announcing, unlike LoadSetting of the interface.
    EXPECT_EQ(live->loadSetting(set), 0);
    EXPECT_EQ(announced, 0);
}

TEST_F(GeneralFilterTest, SaveableParameters)
{
    FilterParameters out;
    EXPECT_EQ(object->GetSaveableParameters(out), 0);
    // The 42 defaults less the twelve keys listed below, which are never saved.
    EXPECT_EQ(out.count(), 30);
    for (const int key : {K::RenderRun, K::Scripted, K::ValidHostParameters, K::DuplicateImage, K::Shhhhhhh,
                          K::OriginalWidth, K::OriginalHeight, K::OriginalResolution, K::SmartCropCenterX,
                          K::SmartCropCenterY, K::CreateNewLayer, K::SuppressFinalRendering})
        EXPECT_FALSE(out.contains(key)) << key;

    // A mode flag removes its own keys besides the never-saved ones.
    live->parameters().setValue(K::ModeFlag, fourCC("None"));
    live->parameters().setValue(K::NameForTitle, QStringLiteral("host"));
    EXPECT_EQ(object->GetSaveableParameters(out), 0);
    // The 30 from before plus the two keys just added, ModeFlag and NameForTitle. With this flag
    // value nothing beyond the twelve is left out.
    EXPECT_EQ(out.count(), 32);
    EXPECT_TRUE(out.contains(K::NameForTitle));
    EXPECT_FALSE(out.contains(K::OriginalWidth));
}

TEST_F(GeneralFilterTest, ParseSettingMergesDocumentText)
{
    // Starts from a full live set with one changed value, which is then followed through writing
    // and parsing.
    FilterParameters set = live->parameters();
    set.setValue(K::TextureAmount, 31);
    QString text;
    writeSettingToString(text, set);
    FilterParameters out;
    EXPECT_EQ(object->ParseSetting(out, text), 0);
    EXPECT_EQ(out.intValue(K::TextureAmount), 31);

    const FilterParameters before = out;
    // Text that breaks off still returns 0, so the result does not reveal the failure; what counts
    // is that the set given in stays as it was.
    EXPECT_EQ(object->ParseSetting(out, QStringLiteral("<setting")), 0);
    EXPECT_EQ(out, before);
}
