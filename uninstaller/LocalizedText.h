// The uninstaller's user-facing texts in the user's language, and the text
// replacement its messages are built with. Texts are UTF-8.
#pragma once

#include <cstddef>
#include <string>

// Marks a regional distribution of the product. Empty for this product;
// "zh_CN" selects the Chinese texts whatever the user's language and makes
// the uninstaller open the regional web page (text 306) when it is done.
extern const char *const DistributionLocale;

// The ids of the string table.
enum LocalizedTextId : int {
    TextNotAdministrator = 302, // this user may not remove the installation
    TextConfirmUninstall = 303, // the question; "%PRODUCT%" names the product
    TextUninstallComplete = 304,
    TextCaption = 305,          // the title of every message box
    TextRegionalWebPage = 306,  // opened after the uninstall (zh_CN only)
};

enum class TextLanguage { English, German, French, Chinese };

// The language of the texts: Chinese when distributionLocale is "zh_CN";
// otherwise the user's language from the environment (the first non-empty
// of LANGUAGE's first entry, LC_ALL, LC_MESSAGES and LANG): German for "de",
// French for "fr", English for anything else.
TextLanguage ChooseTextLanguage(const std::string &distributionLocale = DistributionLocale);

// Text `id` in `language`; an empty text for an id the table does not hold.
std::string LoadLocalizedString(int id, TextLanguage language);
// Text `id` in the language ChooseTextLanguage() gives.
std::string LoadLocalizedString(int id);

// Named binary resources in the user's language. The uninstaller carries
// none: the result is always 1813 (no such resource type) and *data and
// *size are left alone.
int FindLocalizedResource(const std::string &name, const std::string &type, const void **data,
                          std::size_t *size);

// A copy of source with every occurrence of placeholder replaced. Text that
// a replacement inserts is not searched again, so a replacement that holds
// the placeholder is inserted once. An empty placeholder returns the source.
std::string ReplaceAll(const std::string &source, const std::string &placeholder,
                       const std::string &replacement);
