// A fontconfig of the test's own: the fonts of the folders given and no
// others, the system's rules (among them the aliases that choose the
// default sans from what there is), and a cache folder that nothing else
// reads or writes. A family given as the sans comes first for the default
// sans, as a desktop's own rule would have it where its fonts hold several
// families and the system's rules prefer none of them. A test gives it to
// a program it starts (environment()) or to its own process before
// anything of fontconfig starts (use()); the cache folder then tells
// whether fontconfig read the folders at all.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class OwnFontconfig
{
public:
    explicit OwnFontconfig(const QStringList &fontFolders,
                           const QString &rules = QStringLiteral("/etc/fonts/conf.d"),
                           const QString &sans = QString())
    {
        if (!m_folder.isValid() || !QDir().mkpath(cacheFolder()))
            return;
        QString text = QStringLiteral("<?xml version=\"1.0\"?>\n"
                                      "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                                      "<fontconfig>\n");
        for (const QString &folder : fontFolders)
            text += QStringLiteral("  <dir>%1</dir>\n").arg(folder.toHtmlEscaped());
        text += QStringLiteral("  <cachedir>%1</cachedir>\n").arg(cacheFolder().toHtmlEscaped());
        if (!rules.isEmpty())
            text += QStringLiteral("  <include ignore_missing=\"yes\">%1</include>\n").arg(rules.toHtmlEscaped());
        if (!sans.isEmpty())
            text += QStringLiteral("  <alias><family>sans-serif</family><prefer><family>%1</family></prefer></alias>\n")
                        .arg(sans.toHtmlEscaped());
        text += QStringLiteral("</fontconfig>\n");
        QFile out(file());
        m_valid = out.open(QIODevice::WriteOnly) && out.write(text.toUtf8()) == text.toUtf8().size() &&
                  out.flush();
    }

    bool isValid() const { return m_valid; }
    // The configuration, as FONTCONFIG_FILE names it.
    QString file() const { return m_folder.filePath(QStringLiteral("fonts.conf")); }
    QString cacheFolder() const { return m_folder.filePath(QStringLiteral("cache")); }
    // What fontconfig wrote into the cache folder: a cache per font folder
    // it read (and its tag), nothing while it never started.
    QStringList cacheFiles() const
    {
        return QDir(cacheFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // environment with this fontconfig in place of any other.
    QProcessEnvironment environment(QProcessEnvironment environment) const
    {
        environment.insert(QStringLiteral("FONTCONFIG_FILE"), file());
        environment.remove(QStringLiteral("FONTCONFIG_PATH"));
        environment.remove(QStringLiteral("FONTCONFIG_SYSROOT"));
        return environment;
    }
    // This process (and what it starts) uses it from now on: before any
    // use of fontconfig, which reads its configuration once.
    void use() const
    {
        qputenv("FONTCONFIG_FILE", QFile::encodeName(file()));
        qunsetenv("FONTCONFIG_PATH");
        qunsetenv("FONTCONFIG_SYSROOT");
    }

private:
    QTemporaryDir m_folder;
    bool m_valid = false;
};
