// The fonts of a desktop of the test's own, as the arguments after its size
// give them: the folders of the fonts ("/usr/share/fonts/truetype/dejavu",
// several separated by ':'), then, each where the desktop has it,
//   sans=FAMILY              the family chosen as the default sans, where the
//                            folders hold several that the system's rules
//                            prefer none of
//   window-manager=FOLDERS   the fonts the window manager draws its title
//                            bars with, where they are others than the
//                            program's (a cache that lost some of them)
// Each through a fontconfig of the test's own (OwnFontconfig.h); no
// arguments leave the machine's fonts to both.
#pragma once

#include "OwnFontconfig.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <memory>

class DesktopFonts
{
public:
    explicit DesktopFonts(const QStringList &arguments)
    {
        if (arguments.isEmpty())
            return;
        QString sans;
        QStringList windowManagerFolders;
        for (const QString &argument : arguments.mid(1)) {
            if (argument.startsWith(QLatin1String("sans=")))
                sans = argument.mid(5);
            else if (argument.startsWith(QLatin1String("window-manager=")))
                windowManagerFolders = folders(argument.mid(15));
            else
                m_error = QStringLiteral("the fonts of a desktop take no argument %1").arg(argument);
        }
        const QStringList programFolders = folders(arguments.first());
        for (const QString &folder : programFolders + windowManagerFolders)
            if (!QFileInfo(folder).isDir())
                m_error = QStringLiteral("the fonts of %1 are not installed (scripts/install-deps installs them)")
                              .arg(folder);
        if (!m_error.isEmpty())
            return;
        m_program = std::make_unique<OwnFontconfig>(programFolders, QStringLiteral("/etc/fonts/conf.d"), sans);
        if (!windowManagerFolders.isEmpty()) {
            m_windowManager = std::make_unique<OwnFontconfig>(windowManagerFolders);
            m_windowManagerName = QFileInfo(windowManagerFolders.first()).fileName();
        }
        if (!m_program->isValid() || (m_windowManager && !m_windowManager->isValid()))
            m_error = QStringLiteral("no fontconfig of the test's own could be written");
    }

    // Empty when the fonts can be had.
    QString error() const { return m_error; }

    // This process, and what it starts, uses the program's fonts from now
    // on: before anything of fontconfig starts.
    void use() const
    {
        if (m_program)
            m_program->use();
        if (!m_windowManagerName.isEmpty())
            qputenv(TitleFontsVariable, m_windowManagerName.toUtf8());
    }
    // The environment the window manager starts with: the program's fonts,
    // or its own.
    QProcessEnvironment windowManagerEnvironment() const
    {
        const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        return m_windowManager ? m_windowManager->environment(environment) : environment;
    }

    // The fonts of the desktop in use, as a screenshot's name has them: the
    // family of the application's default font, "DejaVu-Sans",
    // "Nimbus-Sans-urw" (a family two foundries make), and the folder of
    // the window manager's own fonts, "Nimbus-Sans-urw-title-noto".
    static QString shotName()
    {
        static const QRegularExpression apart(QStringLiteral("[^A-Za-z0-9]+"));
        QString name =
            QFontInfo(QApplication::font()).family().split(apart, Qt::SkipEmptyParts).join(QLatin1Char('-'));
        const QString title = qEnvironmentVariable(TitleFontsVariable);
        if (!title.isEmpty())
            name += QStringLiteral("-title-") + title;
        return name;
    }

    // The arguments of a test program after the one at index first.
    static QStringList arguments(int argc, char **argv, int first)
    {
        QStringList list;
        for (int index = first; index < argc; ++index)
            list << QFile::decodeName(argv[index]);
        return list;
    }

private:
    static constexpr const char *TitleFontsVariable = "AMPLIRO_TEST_TITLE_FONTS";

    static QStringList folders(const QString &list) { return list.split(QLatin1Char(':'), Qt::SkipEmptyParts); }

    std::unique_ptr<OwnFontconfig> m_program;
    std::unique_ptr<OwnFontconfig> m_windowManager;
    QString m_windowManagerName;
    QString m_error;
};
