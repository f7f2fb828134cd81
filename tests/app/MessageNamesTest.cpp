// Messages that name files, settings and displays: a name is put in as it
// stands, whatever placeholders ("%1", "%L2", "%99") it holds itself.
#include "app/CommandLine.h"
#include "app/ConsoleRenderDelegate.h"
#include "app/RenderAndSaveToDiskDelegate.h"
#include "app/RenderSetting.h"
#include "app/SingleInstanceSegment.h"
#include "params/FilterParameters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Names as users and other programs make them, some with what QString::arg
// reads as placeholders.
const QString HostileNames[] = {
    QStringLiteral("trip %1.jpg"),
    QStringLiteral("trip %2.jpg"),
    QStringLiteral("trip %3 %4.jpg"),
    QStringLiteral("trip %L1.jpg"),
    QStringLiteral("100%.jpg"),
    QStringLiteral("%99%1%0.jpg"),
    QStringLiteral("%%1.jpg"),
};

} // namespace

TEST(MessageNames, TheBatchsLinesNameTheFileAsItIsCalled)
{
    for (const QString &name : HostileNames) {
        SCOPED_TRACE(name.toStdString());
        const QString path = QStringLiteral("/photos/") + name;
        EXPECT_EQ(ConsoleRenderDelegate::renderingLabel(path, 1, 3),
                  QStringLiteral("Ampliro: rendering ") + name + QStringLiteral(" (2 of 3)"));
        EXPECT_EQ(ConsoleRenderDelegate::savedLine(path, 1000, 625),
                  QStringLiteral("saved '") + path + QStringLiteral("' (1000 x 625 pixels)"));

        // A render that failed, as the batch reports it.
        RenderAndSaveToDiskDelegate delegate(nullptr, QString(), QString());
        delegate.beginBatch({path});
        delegate.beginImage(0, path, FilterParameters());
        QString errors;
        delegate.saveImage(boost::shared_ptr<BFImageBuffer>(), -7, errors);
        EXPECT_EQ(errors, QStringLiteral("Unable to render '") + path +
                              QStringLiteral("': The render failed (code -7).\n"));
    }
}

TEST(MessageNames, TheCommandLinesReasonsNameThePathAsGiven)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const QString &name : HostileNames) {
        SCOPED_TRACE(name.toStdString());
        const QString gone = folder.path() + QLatin1Char('/') + name;
        EXPECT_EQ(CommandLine::missingPathReason(gone), QStringLiteral("No such file or folder: ") + gone);
        EXPECT_EQ(CommandLine::noImageFoundText({{name, QStringLiteral("a named pipe")}, {name + name, "a device"}}),
                  QStringLiteral("No image file was found in: ") + name + QStringLiteral(" (a named pipe), ") + name +
                      name + QStringLiteral(" (a device)"));
        CommandLine::Refusals refusals;
        refusals.missing << CommandLine::missingPathReason(gone);
        refusals.empty << CommandLine::EmptyPath{name, QStringLiteral("a socket")};
        refusals.rejection = name + QLatin1Char('\n');
        EXPECT_EQ(refusals.text(), QStringLiteral("No such file or folder: ") + gone +
                                       QStringLiteral("\n\nNo image file was found in: ") + name +
                                       QStringLiteral(" (a socket)\n\nCannot process these files, they are in the "
                                                      "wrong file format:\n\n") +
                                       name + QLatin1Char('\n'));

        FilterParameters parameters;
        QString error;
        EXPECT_FALSE(readRenderSetting(gone, parameters, error));
        EXPECT_EQ(error, QStringLiteral("cannot read setting '") + gone + QStringLiteral("': no such file"));
    }
}

// The display a start hands over on is named by the user's environment.
TEST(MessageNames, ADisplayIsNamedAsItIsSpelt)
{
    const struct
    {
        const char *display;
        const char *named;
    } cases[] = {
        {"%2:0", "%2:0.0"},
        {"%1:1.%3", ""},
        {"host%1:12.3", "host%1:12.3"},
        {"%L1%2:7", "%l1%2:7.0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.display);
        EXPECT_EQ(SingleInstanceSegment::normalisedXDisplay(QString::fromLatin1(c.display)),
                  QString::fromLatin1(c.named));
    }
}
