// The preset reference.
#include "ui/settings/PresetReference.h"

#include "filter/GeneralFilter.h"
#include "filter/SettingDocument.h"
#include "filter/SettingFileNames.h"
#include "params/FilterParameters.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

// Converts between a reference text and a kind with a name, and finds from these the preset's file
// and the name to show. SetFromText fills the fields, FilePath turns kind, category and name into
// a path, and LoadDisplayName reads that file. DisplayName caches what was read, and IsCustom and
// MenuLabel build on it, so either may read from disk. A file that cannot be used ends in
// customText, which makes its preset count as custom.
const char *const Prefixes[] = {"Factory: ", "User: ", "Custom_Factory: ", "Custom: "};

QString rootOf(int kind)
{
    GeneralFilter *live = GeneralFilter::instance();
    if (!live)
        return QString();
    switch (kind) {
    case PresetKind::Factory:
    case PresetKind::CustomFactory:
        return live->FactorySettingsFolder();
    case PresetKind::User:
    case PresetKind::Custom:
        return live->UserSettingsFolder();
    default:
        return QString();
    }
}

} // namespace

// The display name stays empty here, so the first DisplayName call still goes through
// LoadDisplayName.
PresetReference::PresetReference()
    : kind(PresetKind::Custom), priorKind(PresetKind::Custom), name(QStringLiteral("Custom"))
{
}

PresetReference::PresetReference(int kind, const QString &category, const QString &name)
    : kind(kind), priorKind(kind), name(name), category(category)
{
}

QString PresetReference::customText()
{
    return QCoreApplication::translate("PresetGroupbox", "Custom");
}

QString PresetReference::DisplayName()
{
    // The fallback "Custom" is cached like a real name, so a file that becomes readable later
    // shows only once displayName is cleared, as SetFromText does.
    if (displayName.isEmpty())
        displayName = LoadDisplayName();
    return displayName;
}

QString PresetReference::FilePath() const
{
    if (kind < PresetKind::Factory || kind > PresetKind::Custom)
        return QString();
    // The name passes through the file-name rules, so no reference names a
    // file outside its category folder; the bytes it spells are the file's
    // own (presetNameOfFile).
    const QString root = rootOf(kind);
    if (root.isEmpty())
        return QString();
    return root + QLatin1Char('/') + category + QLatin1Char('/') + presetFileName(name);
}

QString PresetReference::LoadDisplayName() const
{
    const QString path = FilePath();
    if (path.isEmpty())
        return customText();
    FilterParameters stored;
    // The values are discarded: they are read only to learn whether the file can be, since a
    // preset that cannot be loaded must not show its name.
    if (!readSettingParameters(path, stored))
        return customText();
    QString shown, shownCategory, description;
    // A file of another filter or program is no preset of this folder.
    if (!readSettingHeader(path, category, shown, shownCategory, description))
        return customText();
    return shown;
}

void PresetReference::SetFromText(const QString &newCategory, const QString &text)
{
    kind = PresetKind::Factory;
    displayName.clear();
    name.clear();
    category = newCategory;
    // Empty text leaves a Factory reference without a name, and priorKind as it was.
    if (text.isEmpty())
        return;

    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = text.split(blanks, Qt::SkipEmptyParts);
    const QString prefix = words.value(0);
    int parsed = -1;
    for (int i = 0; i < 4; ++i) {
        // Splitting took the blank off, so it is put back: "User:" matches "User: ", while "user:"
        // or "User:Soft" matches nothing and gives Custom.
        if (prefix + QLatin1Char(' ') == QLatin1String(Prefixes[i]))
            parsed = i;
    }
    if (parsed < 0) {
        priorKind = PresetKind::Factory;
        priorDisplayName.clear();
        kind = PresetKind::Custom;
        displayName = customText();
        name = QStringLiteral("Custom");
        return;
    }
    // Prefixes lists the kinds in the order Factory, User, CustomFactory, Custom.
    kind = parsed;
    const QStringList nameWords = words.mid(1);
    name = nameWords.join(QLatin1Char(' '));
    // The split also drops a blank at the end, which may belong to the file name: "User: Soft
    // light " must give "Soft light " for FilePath to find it.
    if (!nameWords.isEmpty() && text.at(text.size() - 1).isSpace())
        name += QLatin1Char(' ');
    displayName = LoadDisplayName();
}

QString PresetReference::ToText() const
{
    // kind is a public int and indexes Prefixes below, so a value outside 0 to 3 must not get
    // there.
    if (kind < PresetKind::Factory || kind > PresetKind::Custom)
        return name;
    return QLatin1String(Prefixes[kind]) + name;
}

bool PresetReference::IsCustom()
{
    return kind == PresetKind::Custom || kind == PresetKind::CustomFactory || DisplayName() == customText();
}

QString PresetReference::MenuLabel()
{
    // "Custom: Soft light" shows "Soft light*" when its file reads, but a plain Custom never
    // becomes "Custom*".
    const QString shown = DisplayName();
    if ((kind == PresetKind::Custom || kind == PresetKind::CustomFactory) && shown != customText())
        return shown + QLatin1Char('*');
    return shown;
}
