// The options of Qt's windows on the command line of a run without a
// window (CommandLine::withoutWindowToolkitOptions).
#include "app/CommandLine.h"

#include "platform/FileNameCodec.h"

#include <QCoreApplication>

#include <cstddef>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("CommandLine", text);
}

// How one of Qt's options takes its value.
enum class TakesValue {
    // None: -reverse.
    Nothing,
    // The next argument where there is one, else none: -platform.
    NextIfAny,
    // The next argument; without one the word is no option of Qt's: -style.
    Next,
    // What follows the name in the same argument: -style=NAME (the name
    // ends with "=").
    Attached,
};

struct ToolkitOption
{
    // With one dash.
    const char *name;
    TakesValue value;
    // Taken only where the platform is X11's at that point.
    bool x11Only;
};

// Qt's turns over its command line, in the order it takes them: its
// windowing platform's start, the X11 platform's own, QtCore's, QtGui's,
// QtWidgets'.
const ToolkitOption platformOptions[] = {
    {"-platformpluginpath", TakesValue::NextIfAny, false}, {"-platform", TakesValue::NextIfAny, false},
    {"-platformtheme", TakesValue::NextIfAny, false},      {"-qwindowgeometry", TakesValue::NextIfAny, false},
    {"-geometry", TakesValue::NextIfAny, true},            {"-qwindowtitle", TakesValue::NextIfAny, false},
    {"-title", TakesValue::NextIfAny, true},               {"-qwindowicon", TakesValue::NextIfAny, false},
    {"-icon", TakesValue::NextIfAny, true},
};
const ToolkitOption x11Options[] = {
    {"-display", TakesValue::Next, false}, {"-name", TakesValue::Next, false}, {"-visual", TakesValue::Next, false},
    {"-nograb", TakesValue::Nothing, false}, {"-dograb", TakesValue::Nothing, false},
};
const ToolkitOption coreOptions[] = {
    {"-qmljsdebugger=", TakesValue::Attached, false},
    {"-qmljsdebugger", TakesValue::Next, false},
};
const ToolkitOption guiOptions[] = {
    {"-plugin", TakesValue::NextIfAny, false}, {"-reverse", TakesValue::Nothing, false},
    {"-testability", TakesValue::Nothing, false}, {"-style=", TakesValue::Attached, false},
    {"-style", TakesValue::Next, false},           {"-session", TakesValue::Next, false},
};
const ToolkitOption widgetOptions[] = {
    {"-qdevel", TakesValue::Nothing, false},   {"-qdebug", TakesValue::Nothing, false},
    {"-stylesheet", TakesValue::Next, false},  {"-stylesheet=", TakesValue::Attached, false},
    {"-widgetcount", TakesValue::Nothing, false},
};

bool isX11(const QString &platform)
{
    return platform.startsWith(QLatin1String("xcb"));
}

// An argument of the program's own, which no value of Qt's can be meant to
// be.
bool isProgramArgument(const QString &argument)
{
    return argument == QLatin1String("--") || argument.startsWith(QLatin1String("-s:")) ||
           argument.startsWith(QLatin1String("-f:")) || CommandLine::isNoWindowOption(argument) ||
           argument.startsWith(QLatin1String("-server:")) || argument.startsWith(QLatin1String("-clientpid:"));
}

// One of Qt's turns: the arguments it leaves. A -platform taken names the
// platform from there on.
template <std::size_t count>
QStringList takeToolkitOptions(const QStringList &arguments, const ToolkitOption (&options)[count],
                               QString &platform, QString &failure)
{
    QStringList left;
    int i = 0;
    if (!arguments.isEmpty())
        left << arguments.at(i++);
    for (; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        // Qt reads "--name" as "-name".
        const QString word = argument.startsWith(QLatin1String("--")) ? argument.mid(1) : argument;
        const ToolkitOption *taken = nullptr;
        for (const ToolkitOption &option : options) {
            if (option.x11Only && !isX11(platform))
                continue;
            const QLatin1String name(option.name);
            if (option.value == TakesValue::Attached ? word.startsWith(name) : word == name) {
                taken = &option;
                break;
            }
        }
        const bool hasNext = i + 1 < arguments.size();
        if (!taken || (taken->value == TakesValue::Next && !hasNext)) {
            left << argument;
            continue;
        }
        if ((taken->value == TakesValue::Next || taken->value == TakesValue::NextIfAny) && hasNext) {
            const QString &value = arguments.at(++i);
            if (isProgramArgument(value) && failure.isEmpty()) {
                failure = tr("%1 (an option of Qt's windows, which a run without a window leaves unused) is "
                             "missing its value: it would take %2.")
                              .arg(shownFileName(argument), shownFileName(value));
            }
            if (word == QLatin1String("-platform"))
                platform = value;
        }
    }
    for (; i < arguments.size(); ++i)
        left << arguments.at(i);
    return left;
}

} // namespace

QStringList CommandLine::withoutWindowToolkitOptions(const QStringList &arguments, const QString &platform,
                                                     QString &failure)
{
    failure.clear();
    QString current = platform.isEmpty() ? QStringLiteral("xcb") : platform;
    QStringList left = takeToolkitOptions(arguments, platformOptions, current, failure);
    // The X11 platform's own options, where it is the one Qt would load
    // ("xcb:OPTION=VALUE" names it with options of its own).
    if (current.section(QLatin1Char(':'), 0, 0) == QLatin1String("xcb"))
        left = takeToolkitOptions(left, x11Options, current, failure);
    left = takeToolkitOptions(left, coreOptions, current, failure);
    left = takeToolkitOptions(left, guiOptions, current, failure);
    return takeToolkitOptions(left, widgetOptions, current, failure);
}
