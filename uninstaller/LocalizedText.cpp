// The uninstaller's string tables and the choice among them.
#include "uninstaller/LocalizedText.h"

#include <cstdlib>
#include <cstring>

// Picks the uninstaller's language and looks its messages up in one table per language.
// ChooseTextLanguage decides by the distribution's locale first and the user's environment second,
// and falls back to English. LoadLocalizedString then turns a message id into a position in the
// chosen table. ReplaceAll fills placeholders such as %PRODUCT%, which the tables leave in their
// texts.
const char *const DistributionLocale = "";

namespace {

// Every table holds the same address: the regional page is one page.
#define AMPLIRO_REGIONAL_PAGE \
    "https://www.halcyra.com.cn/redirect/?product=Halcyra&version=4.0.2&referer=uninstall"

struct StringTable
{
    // The position is the id minus 302, so the tables must keep the same order; 304 is texts[2],
    // the completion message.
    const char *texts[5]; // ids 302 to 306
};

const StringTable englishTable = {{
    "Uninstall cannot proceed unless an Administrator is logged on. Please log on as an "
    "Administrator and try again",
    "Are you sure you want to uninstall %PRODUCT%?",
    "Uninstall Complete",
    "Uninstall",
    AMPLIRO_REGIONAL_PAGE,
}};

const StringTable germanTable = {{
    "Die Deinstallation kann nur fortgesetzt werden, wenn ein Administrator angemeldet ist. "
    "Melden Sie sich als Administrator an und versuchen Sie es erneut",
    "Sind Sie sicher, dass Sie %PRODUCT% deinstallieren möchten?",
    "Deinstallation abgeschlossen",
    "Deinstallieren",
    AMPLIRO_REGIONAL_PAGE,
}};

const StringTable frenchTable = {{
    "La désinstallation ne peut être effectuée tant qu’aucun administrateur n’est connecté. "
    "Veuillez vous connecter en tant qu’administrateur et réessayer ",
    " Êtes vous sûr de vouloir désinstaller %PRODUCT%?",
    "Désinstallation terminée",
    "Désinstaller",
    AMPLIRO_REGIONAL_PAGE,
}};

const StringTable chineseTable = {{
    "除非管理员登录，否则无法卸载。请以管理员身份登录，然后重试",
    "您确定要卸载吗 %PRODUCT%?",
    "卸载完成",
    "卸载",
    AMPLIRO_REGIONAL_PAGE,
}};

#undef AMPLIRO_REGIONAL_PAGE

const StringTable &tableFor(TextLanguage language)
{
    switch (language) {
    case TextLanguage::German:
        return germanTable;
    case TextLanguage::French:
        return frenchTable;
    case TextLanguage::Chinese:
        return chineseTable;
    case TextLanguage::English:
        break;
    }
    // Reached for English and for a value that matches no case, so there is a table to return in
    // either event.
    return englishTable;
}

// The user's locale name as gettext would take it, or an empty text.
std::string userLocaleName()
{
    // LANGUAGE may list several languages, of which only the first counts: "de_AT:en" gives
    // "de_AT". An empty first item, as in ":de", moves on to the variables below.
    if (const char *language = std::getenv("LANGUAGE")) {
        const char *end = std::strchr(language, ':');
        std::string first = end ? std::string(language, end) : std::string(language);
        if (!first.empty())
            return first;
    }
    // The order is that of precedence: LC_ALL overrides LC_MESSAGES, and LANG is the default. A
    // variable set to nothing counts as unset.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return std::string();
}

} // namespace

TextLanguage ChooseTextLanguage(const std::string &distributionLocale)
{
    // Tested before the environment, so this distribution gets Chinese whatever the user's locale
    // is; a user locale of zh_CN alone gives English.
    if (distributionLocale == "zh_CN")
        return TextLanguage::Chinese;
    const std::string locale = userLocaleName();
    // The language is what comes before the territory, codeset or modifier.
    const std::string language = locale.substr(0, locale.find_first_of("_.@"));
    // Compared whole and in lower case: "de_DE.UTF-8" was cut to "de" and matches, while "C" or an
    // empty locale ends at English.
    if (language == "de")
        return TextLanguage::German;
    if (language == "fr")
        return TextLanguage::French;
    return TextLanguage::English;
}

std::string LoadLocalizedString(int id, TextLanguage language)
{
    // Keeps the index below within the five texts; an unknown id gives an empty text.
    if (id < TextNotAdministrator || id > TextRegionalWebPage)
        return std::string();
    return tableFor(language).texts[id - TextNotAdministrator];
}

// Chooses the language anew on each call, so a change of the environment shows in the next text.
std::string LoadLocalizedString(int id)
{
    return LoadLocalizedString(id, ChooseTextLanguage());
}

int FindLocalizedResource(const std::string &, const std::string &, const void **, std::size_t *)
{
    // ERROR_RESOURCE_TYPE_NOT_FOUND: the program carries no named resources.
    return 1813;
}

std::string ReplaceAll(const std::string &source, const std::string &placeholder,
                       const std::string &replacement)
{
    std::string result = source;
    // An empty placeholder is found at every position, so the loop below would never end.
    if (placeholder.empty())
        return result;
    std::string::size_type at = result.find(placeholder);
    while (at != std::string::npos) {
        result.replace(at, placeholder.size(), replacement);
        // Goes on behind the inserted text, so a replacement that contains the placeholder is not
        // replaced again: "a" to "aa" turns "aba" into "aabaa" and stops.
        at = result.find(placeholder, at + replacement.size());
    }
    return result;
}
