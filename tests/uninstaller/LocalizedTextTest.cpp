// The uninstaller's texts in the user's language, and ReplaceAll.
#include "uninstaller/LocalizedText.h"

#include "UninstallerTestSupport.h"

#include <gtest/gtest.h>

using uninstallertest::ScopedVariable;

namespace {

// One environment with the caption it should lead to. A null pointer in one of the first three
// fields leaves that variable unset, which is not the same as setting it to empty text.
struct LanguageCase
{
    const char *language; // LANGUAGE
    const char *lcAll;
    const char *lang;
    const char *distribution;
    const char *caption;
};

} // namespace

TEST(LocalizedText, CaptionFollowsTheUsersLanguageUnlessTheDistributionSaysChinese)
{
    // LANGUAGE is asked first, then LC_ALL, then LANG, and only the language part counts:
    // "fr_CA@euro" in LC_ALL wins over "de_DE" in LANG and gives French. Spanish, the "C" locale
    // and an environment without any of them end in English.
    const LanguageCase cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "", "Deinstallieren"},
        {"fr:en", nullptr, "de_DE.UTF-8", "", "Désinstaller"},
        {nullptr, nullptr, "es_ES.UTF-8", "", "Uninstall"},
        {nullptr, nullptr, "C", "", "Uninstall"},
        {nullptr, nullptr, nullptr, "", "Uninstall"},
        // An empty first entry of LANGUAGE passes on to the next variable.
        {":fr", "de_AT", "fr_FR", "", "Deinstallieren"},
        {nullptr, "fr_CA@euro", "de_DE", "", "Désinstaller"},
        {"de", nullptr, nullptr, "zh_CN", "卸载"},
        {nullptr, nullptr, "en_US", "zh_CN", "卸载"},
        // Only exactly "zh_CN" marks the regional distribution.
        {nullptr, nullptr, "en_US", "zh_TW", "Uninstall"},
    };
    for (const LanguageCase &c : cases) {
        // The variables are set again in every round, so no row depends on the one before it or on
        // the locale of the machine.
        ScopedVariable language("LANGUAGE", c.language ? std::optional<std::string>(c.language) : std::nullopt);
        ScopedVariable lcAll("LC_ALL", c.lcAll ? std::optional<std::string>(c.lcAll) : std::nullopt);
        // No row uses LC_MESSAGES, but the machine running the test may have it set, and it could
        // then decide the language.
        ScopedVariable lcMessages("LC_MESSAGES", std::nullopt);
        ScopedVariable lang("LANG", c.lang ? std::optional<std::string>(c.lang) : std::nullopt);
        // The message shows a null as "-", since a null character pointer must not be streamed.
        EXPECT_EQ(LoadLocalizedString(TextCaption, ChooseTextLanguage(c.distribution)), c.caption)
            << (c.language ? c.language : "-") << " " << (c.lcAll ? c.lcAll : "-") << " "
            << (c.lang ? c.lang : "-") << " " << c.distribution;
    }
}

TEST(LocalizedText, TablesKeepTheirTextsToTheLastBlank)
{
    const std::string french302 = LoadLocalizedString(TextNotAdministrator, TextLanguage::French);
    // The blank at the end belongs to the French text, while the English one below ends in a
    // letter. Trimming the tables would change what is shown.
    EXPECT_EQ(french302.back(), ' ');
    EXPECT_NE(french302.find("tant qu’aucun administrateur n’est connecté"), std::string::npos);
    // The leading blank is kept as well, and %PRODUCT% stays in the text for the caller to
    // replace.
    EXPECT_EQ(LoadLocalizedString(TextConfirmUninstall, TextLanguage::French),
              " Êtes vous sûr de vouloir désinstaller %PRODUCT%?");
    EXPECT_EQ(LoadLocalizedString(TextNotAdministrator, TextLanguage::English).back(), 'n');
    EXPECT_EQ(LoadLocalizedString(TextUninstallComplete, TextLanguage::Chinese), "卸载完成");
    EXPECT_EQ(LoadLocalizedString(TextConfirmUninstall, TextLanguage::German),
              "Sind Sie sicher, dass Sie %PRODUCT% deinstallieren möchten?");

    // The regional page is one address in every table.
    const std::string page = LoadLocalizedString(TextRegionalWebPage, TextLanguage::English);
    // With position 0, rfind() looks only at the start, so this asks whether the text begins with
    // the scheme.
    EXPECT_EQ(page.rfind("https://", 0), 0u);
    EXPECT_NE(page.find("/redirect/?product=Halcyra&version=4.0.2&referer=uninstall"), std::string::npos);
    for (TextLanguage language : {TextLanguage::German, TextLanguage::French, TextLanguage::Chinese})
        EXPECT_EQ(LoadLocalizedString(TextRegionalWebPage, language), page);
}

TEST(LocalizedText, IdsOutsideTheTableAreEmpty)
{
    // Unused, zero and negative numbers all give empty text and raise nothing.
    for (int id : {0, 288, 301, 307, 319, -1})
        EXPECT_EQ(LoadLocalizedString(id, TextLanguage::English), "") << id;
}

TEST(LocalizedText, NoNamedResourcesAreCarried)
{
    // The pointer starts as its own address and the size as 7, values that a lookup would not
    // produce, so any write to them by the failing call is noticed.
    const void *data = &data;
    std::size_t size = 7;
    EXPECT_EQ(FindLocalizedResource("ZIP_FILE_PHOTOSHOP", "TYPE_ZIP_FILE", &data, &size), 1813);
    EXPECT_EQ(data, &data);
    EXPECT_EQ(size, 7u);
}

TEST(LocalizedText, ReplaceAllInsertsEachReplacementOnce)
{
    struct Case
    {
        const char *source, *placeholder, *replacement, *expected;
    };
    // The search goes on behind each inserted text, so a replacement that contains the
    // placeholder, as in "[%PRODUCT%]", is not replaced again and the call ends. An empty
    // placeholder would match at every position, so it leaves the source alone.
    const Case cases[] = {
        {"Are you sure you want to uninstall %PRODUCT%?", "%PRODUCT%", "Ampliro 3",
         "Are you sure you want to uninstall Ampliro 3?"},
        {"%PRODUCT%%PRODUCT%", "%PRODUCT%", "[%PRODUCT%]", "[%PRODUCT%][%PRODUCT%]"},
        {"open \"%1\" %1", "%1", "x", "open \"x\" x"},
        {"no placeholder", "%1", "x", "no placeholder"},
        {"%1%1", "%1", "", ""},
        {"an empty placeholder returns the source", "", "x", "an empty placeholder returns the source"},
        {"", "%1", "x", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReplaceAll(c.source, c.placeholder, c.replacement), c.expected) << c.source;
}
