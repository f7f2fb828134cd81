// Which preset the controls of a preset box show, and its text form, the
// preset reference ("Factory: ", "User: ", "Custom: " or "Custom_Factory: "
// and the preset's name) that travels in parameter sets.
#pragma once

#include <QString>

// Only the texts are stored anywhere; the numbers live in memory.
struct PresetKind
{
    enum Value {
        Factory = 0,       // a factory preset (factory settings folder)
        User = 1,          // a user preset (user settings folder)
        CustomFactory = 2, // custom values recorded against a factory preset; only parsed
        Custom = 3         // custom values
    };
};

// A value type. A preset's file is named after name (the file name without
// ".f1s", spelt as presetNameOfFile spells it, so that any bytes of a file
// name travel as text) inside the category folder below the factory or the
// user settings root, which are asked from the live filter whenever a file
// is needed.
class PresetReference
{
public:
    // Custom, named "Custom", no category, display names not loaded.
    PresetReference();
    // Both kinds set to kind.
    PresetReference(int kind, const QString &category, const QString &name);

    // The localised name, loaded from the file when not cached; a non-empty
    // result is cached.
    QString DisplayName();
    // The localised name in the preset's file; the translated "Custom" when
    // the file cannot be read or belongs to another filter or program.
    QString LoadDisplayName() const;
    // The file's path; empty for a kind outside 0 to 3 or without a root.
    QString FilePath() const;
    // Parses a reference text: the prefix is the first word, compared
    // case-sensitively; the name its following words joined by single
    // blanks, one blank added when white space ends the text. Another
    // prefix gives Custom, named "Custom".
    void SetFromText(const QString &category, const QString &text);
    QString ToText() const;
    // Custom or CustomFactory, or a display name that is the translated
    // "Custom" (a file that cannot be read).
    bool IsCustom();
    // What the combo box shows: the display name, with "*" when custom
    // values were recorded against a named preset.
    QString MenuLabel();

    // The translated "Custom".
    static QString customText();

    int kind;
    int priorKind;
    QString displayName;
    QString priorDisplayName;
    QString name;
    QString category;
};
