// The product window's title and Document Size box name the setting or the
// preset the photo holds as the messages spell names: a name that holds a
// character drawn as nothing, or one that turns the text around, reads
// apart from the name it would look like. The photo holds the name as
// written.
#include "filter/GeneralFilter.h"
#include "filter/SettingDocument.h"
#include "filter/SettingFileNames.h"
#include "params/ParameterKeys.h"
#include "ui/settings/PresetComboBox.h"
#include "ui/settings/PresetGroupbox.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "ui/window/AmpliroDialog.h"
#include "WindowTestSupport.h"

#include <QDir>
#include <QSet>

#include <gtest/gtest.h>

namespace K = ParameterKey;

namespace {

class NamesWindow : public AmpliroDialog
{
public:
    SettingsTreeWidget *userTree() const { return m_userTree; }
};

class NamesInTheTitleTest : public WindowWithSettingFilesTest<NamesWindow>
{
protected:
    // A file in the user's folder of that kind (the filter's name or the
    // presets' category) holding the values of the shipped file given.
    void writeUserFile(const QString &kind, const QString &shipped, const QString &name, const QString &category)
    {
        FilterParameters set;
        ASSERT_TRUE(readSettingParameters(QStringLiteral(AMPLIRO_SOURCE_DIR "/resources/appdata/Brindle Fox/Ampliro 3/") +
                                              shipped,
                                          set));
        set.setValue(K::LocalizedNames, QVariantMap{{QStringLiteral("en_US"), name}});
        set.setValue(K::LocalizedCategories, QVariantMap{{QStringLiteral("en_US"), category}});
        set.setValue(K::LocalizedDescriptions, QVariantMap{{QStringLiteral("en_US"), QString()}});
        const QString folder = GeneralFilter::instance()->UserSettingsFolder() + QLatin1Char('/') + kind;
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(writeSettingFile(folder + QLatin1Char('/') + settingFileName(category, name), set, kind));
    }

    QString title() const { return window->windowTitle(); }
    QString box() const { return window->sizePresetBox()->comboBox()->currentText(); }
};

const QString titleStart = QStringLiteral("Halcyra Software Ampliro 3 | Ampliro");

} // namespace

TEST_F(NamesInTheTitleTest, TheTitleAndTheDocumentSizeBoxSpellNamesAsTheMessagesDo)
{
    const struct
    {
        QString name;
        QString category;
        QString title; // after the start
        QString box;
    } settings[] = {
        {"Same", "", " | Same", "Same"},
        {"Same\u200b", "", " | Same\\u200B", "Same\\u200B"},
        {"Same\U000e0041", "", " | Same\\U000E0041", "Same\\U000E0041"},
        {"Same\ue000", "", " | Same\\uE000", "Same\\uE000"},
        {"Same\u2800", "", " | Same\\u2800", "Same\\u2800"},
        {"Same\\u200B", "", " | Same\\\\u200B", "Same\\\\u200B"},
        {"x\u202egpj.exe", "", " | x\\u202Egpj.exe", "x\\u202Egpj.exe"},
        {"xexe.jpg", "", " | xexe.jpg", "xexe.jpg"},
        {"Same", "Cat", " | Cat | Same", "Same"},
        {"Same", "Cat\u200b", " | Cat\\u200B | Same", "Same"},
        {"Same", "Cat\u2066", " | Cat\\u2066 | Same", "Same"},
    };
    for (const auto &s : settings)
        writeUserFile(QStringLiteral("Ampliro"), QStringLiteral("Ampliro/Enlarge__200 %.f1s"), s.name, s.category);
    const struct
    {
        QString name;
        QString shown;
    } presets[] = {
        {"A4", "A4"},
        {"A4\u200b", "A4\\u200B"},
        {"A4\U000e0041", "A4\\U000E0041"},
        {"A4\U000f0000", "A4\\U000F0000"},
        {"p\u202egpj.exe", "p\\u202Egpj.exe"},
    };
    for (const auto &p : presets)
        writeUserFile(QStringLiteral("Size-Presets"), QStringLiteral("Size-Presets/A4.f1s"), p.name, QString());
    host.bounds = Rect{0, 0, 4000, 3000};
    openActive();

    QSet<QString> titles;
    for (const auto &s : settings) {
        SCOPED_TRACE(s.title.toStdString());
        QTreeWidgetItem *item = window->userTree()->findSettingItem(s.name, s.category);
        ASSERT_TRUE(item);
        clickTreeItem(window->userTree(), item);
        EXPECT_EQ(current().value(K::SettingName).toString().toStdString(), s.name.toStdString());
        EXPECT_EQ(current().value(K::SettingCategory).toString().toStdString(), s.category.toStdString());
        EXPECT_EQ(title().toStdString(), (titleStart + s.title).toStdString());
        EXPECT_EQ(box().toStdString(), s.box.toStdString());
        EXPECT_FALSE(titles.contains(title()));
        titles.insert(title());
    }
    for (const auto &p : presets) {
        SCOPED_TRACE(p.shown.toStdString());
        QAction *entry = findPreset(*window->sizePresetBox()->presetsMenu(),
                                    QStringLiteral("User: ") + settingFileName(QString(), p.name).chopped(4));
        ASSERT_TRUE(entry);
        entry->trigger();
        EXPECT_EQ(current().value(K::SettingName).toString().toStdString(), p.name.toStdString());
        EXPECT_EQ(title().toStdString(), (titleStart + QStringLiteral(" | ") + p.shown).toStdString());
        EXPECT_EQ(box().toStdString(), p.shown.toStdString());
        EXPECT_FALSE(titles.contains(title()));
        titles.insert(title());
    }
}
