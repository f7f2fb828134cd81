// Setting file names.
#include "filter/SettingFileNames.h"

#include "platform/FileNameCodec.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cctype>

namespace {

// The characters that file systems reject, spelt out; the order matters
// only in that no replacement holds a character replaced later.
const struct
{
    const char *from;
    const char *to;
} Replacements[] = {
    {"\\", "-1-"}, {":", "-2-"}, {"<", "-3-"}, {">", "-4-"},  {"/", "-5-"},  {"|", "-6-"},
    {"\"", "-7-"}, {"*", "-8-"}, {"?", "-9-"}, {"'", "-10-"}, {"  ", "_"},
};

void spellOut(QString &text)
{
    for (const auto &r : Replacements)
        text.replace(QLatin1String(r.from), QLatin1String(r.to));
}

const QLatin1String SettingSuffix(".f1s");

} // namespace

QString sizePresetsFolderName()
{
    return QStringLiteral("Size-Presets");
}

QString FactoryDefaultSettingName()
{
    return QCoreApplication::translate("Filter", "Factory Default");
}

QString FactoryDefaultSettingCategory()
{
    return QString();
}

QString settingFileName(const QString &category, const QString &name)
{
    const QString trimmed = name.trimmed();
    QString fileName = category.isEmpty() ? trimmed + SettingSuffix
                                          : category + QStringLiteral("__") + trimmed + SettingSuffix;
    spellOut(fileName);
    return fileName;
}

QString settingFilePath(const QString &category, const QString &name, const QString &root,
                        const QString &subfolder)
{
    if (root.isEmpty())
        return QString();
    return root + QLatin1Char('/') + subfolder + QLatin1Char('/') + settingFileName(category, name);
}

QStringList settingFilesIn(const QString &folder)
{
    // Not through the folder's name filter: its pattern matches no name
    // that holds a byte that is not UTF-8, and such a file is a setting
    // too.
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const QString &file) { return !file.endsWith(SettingSuffix, Qt::CaseInsensitive); }),
                files.end());
    return files;
}

namespace {

// Whether the character at i of name stays as it is in a preset's name: it
// survives a setting document, the reference's reading (which joins words
// with single blanks) and the file-name rules.
bool keptInPresetName(const QString &name, int i)
{
    const QChar c = name.at(i);
    if (c == QLatin1Char(' '))
        return i > 0 && i + 1 < name.size() && !name.at(i - 1).isSpace() && !name.at(i + 1).isSpace();
    if (c.isSurrogate()) {
        // A pair is a character; a lone one, a byte that is not UTF-8.
        if (c.isHighSurrogate())
            return i + 1 < name.size() && name.at(i + 1).isLowSurrogate();
        return i > 0 && name.at(i - 1).isHighSurrogate();
    }
    if (c.unicode() < 0x20 || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF || c.isSpace())
        return false;
    for (const auto &r : Replacements) {
        if (c == QLatin1Char(r.from[0]) && r.from[1] == '\0')
            return false;
    }
    return true;
}

// The byte of an escape \xHH at i of name; -1 when there is none there, or
// it would spell a slash or a zero byte.
int escapedByte(const QString &name, int i)
{
    if (i + 3 >= name.size() || name.at(i) != QLatin1Char('\\') || name.at(i + 1) != QLatin1Char('x'))
        return -1;
    bool ok = false;
    const int byte = name.mid(i + 2, 2).toInt(&ok, 16);
    if (!ok || !isxdigit(name.at(i + 2).toLatin1()) || !isxdigit(name.at(i + 3).toLatin1()) || byte == 0 ||
        byte == '/')
        return -1;
    return byte;
}

} // namespace

QString presetNameOfFile(const QString &fileName)
{
    const QString base = fileName.endsWith(SettingSuffix) ? fileName.chopped(SettingSuffix.size()) : fileName;
    static const char hex[] = "0123456789ABCDEF";
    QString name;
    for (int i = 0; i < base.size(); ++i) {
        if (keptInPresetName(base, i)) {
            name += base.at(i);
            continue;
        }
        for (const char byte : encodeFileName(QString(base.at(i)))) {
            name += QLatin1String("\\x");
            name += QLatin1Char(hex[quint8(byte) >> 4]);
            name += QLatin1Char(hex[quint8(byte) & 0xF]);
        }
    }
    return name;
}

QString presetFileName(const QString &name)
{
    const QString trimmed = name.trimmed();
    QString fileName;
    QString text;
    QByteArray bytes;
    for (int i = 0; i < trimmed.size();) {
        const int byte = escapedByte(trimmed, i);
        if (byte < 0) {
            if (!bytes.isEmpty()) {
                fileName += decodeFileName(bytes);
                bytes.clear();
            }
            text += trimmed.at(i++);
            continue;
        }
        if (!text.isEmpty()) {
            spellOut(text);
            fileName += text;
            text.clear();
        }
        bytes += char(byte);
        i += 4;
    }
    spellOut(text);
    return fileName + text + decodeFileName(bytes) + SettingSuffix;
}
