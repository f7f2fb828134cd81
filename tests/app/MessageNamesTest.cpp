// Messages that name files, settings and displays: a name is put in as it
// stands, whatever placeholders ("%1", "%L2", "%99") it holds itself, and
// a byte of it that is not UTF-8 is spelt out (\xFF), never put as a '?'
// that would name another file, as is a character that would act on a
// terminal or hide (\x1B, \u202E).
#include "app/CommandLine.h"
#include "app/ConsoleRenderDelegate.h"
#include "app/ImageIOException.h"
#include "app/RenderAndSaveToDiskDelegate.h"
#include "app/RenderSetting.h"
#include "app/SingleInstanceSegment.h"
#include "params/FilterParameters.h"
#include "platform/FileNameCodec.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Names as users and other programs make them, some with what QString::arg
// reads as placeholders, some with bytes that are not UTF-8 (as the
// program holds them once its arguments or a folder's listing were read)
// or a backslash; and how a message spells each.
struct Name
{
    QString name;
    QString shown;
};

const Name HostileNames[] = {
    {QStringLiteral("trip %1.jpg"), QStringLiteral("trip %1.jpg")},
    {QStringLiteral("trip %2.jpg"), QStringLiteral("trip %2.jpg")},
    {QStringLiteral("trip %3 %4.jpg"), QStringLiteral("trip %3 %4.jpg")},
    {QStringLiteral("trip %L1.jpg"), QStringLiteral("trip %L1.jpg")},
    {QStringLiteral("100%.jpg"), QStringLiteral("100%.jpg")},
    {QStringLiteral("%99%1%0.jpg"), QStringLiteral("%99%1%0.jpg")},
    {QStringLiteral("%%1.jpg"), QStringLiteral("%%1.jpg")},
    {decodeFileName("bad\xff\xfename.jpg"), QStringLiteral("bad\\xFF\\xFEname.jpg")},
    {decodeFileName("caf\xe9 %1.jpg"), QStringLiteral("caf\\xE9 %1.jpg")},
    // Spelt so by its owner: shown so that it cannot be read as the byte.
    {QStringLiteral("bad\\xFF.jpg"), QStringLiteral("bad\\\\xFF.jpg")},
    {QStringLiteral("caf\u00e9.jpg"), QStringLiteral("caf\u00e9.jpg")},
    // Characters that would act on a terminal, break the line or turn the
    // text around: each spelt as an escape, on one line.
    {QStringLiteral("esc\x1b]0;TITLE\x07x.jpg"), QStringLiteral("esc\\x1B]0;TITLE\\x07x.jpg")},
    {QStringLiteral("new\nline\r.jpg"), QStringLiteral("new\\x0Aline\\x0D.jpg")},
    {QStringLiteral("photo\u202egnp.jpg"), QStringLiteral("photo\\u202Egnp.jpg")},
    {QStringLiteral("\u200b\u2028%1.jpg"), QStringLiteral("\\u200B\\u2028%1.jpg")},
    // Characters that fonts draw as nothing: a joiner, variation selectors,
    // a filler, and places Unicode keeps for more such characters.
    {QStringLiteral("a\u034fb\ufe0f%1\U000e0100.jpg"), QStringLiteral("a\\u034Fb\\uFE0F%1\\U000E0100.jpg")},
    {QStringLiteral("\u3164\u2065\ufff0.jpg"), QStringLiteral("\\u3164\\u2065\\uFFF0.jpg")},
    // Characters that draw as a blank, or as whatever a font puts there
    // (private use).
    {QStringLiteral("p\ue000q\u2800%1\U0010fffd.jpg"), QStringLiteral("p\\uE000q\\u2800%1\\U0010FFFD.jpg")},
};

} // namespace

TEST(MessageNames, TheBatchsLinesNameTheFileAsItIsCalled)
{
    for (const Name &name : HostileNames) {
        SCOPED_TRACE(name.shown.toStdString());
        const QString path = QStringLiteral("/photos/") + name.name;
        const QString shown = QStringLiteral("/photos/") + name.shown;
        EXPECT_EQ(ConsoleRenderDelegate::renderingLabel(path, 1, 3),
                  QStringLiteral("Ampliro: rendering ") + name.shown + QStringLiteral(" (2 of 3)"));
        EXPECT_EQ(ConsoleRenderDelegate::savedLine(path, 1000, 625),
                  QStringLiteral("saved '") + shown + QStringLiteral("' (1000 x 625 pixels)"));

        // A render that failed, as the batch reports it.
        RenderAndSaveToDiskDelegate delegate(nullptr, QString(), QString());
        delegate.beginBatch({path});
        delegate.beginImage(0, path, FilterParameters());
        QString errors;
        delegate.saveImage(boost::shared_ptr<BFImageBuffer>(), -7, errors);
        EXPECT_EQ(errors, QStringLiteral("Unable to render '") + shown +
                              QStringLiteral("': The render failed (code -7).\n"));

        // The file's own messages, which the window, the batch and
        // ampliro-render show.
        EXPECT_EQ(ImageIOException::changedMeanwhile(name.name).message(),
                  name.shown + QStringLiteral(" was changed by another program while it was being enlarged; it was "
                                              "left as it is."));
        EXPECT_EQ(ImageIOException::folderDeletedMeanwhile(name.name).message(),
                  QStringLiteral("The folder of ") + name.shown +
                      QStringLiteral(" was deleted by another program while it was being enlarged; nothing was "
                                     "saved."));
        EXPECT_EQ(ImageIOException::replacedUnconfirmed(name.name, QStringLiteral("I/O error")).message(),
                  name.shown + QStringLiteral(" was written, but the disk did not confirm it: I/O error."));
    }
}

// A file named with any bytes that is not a photo: the batch's line names
// it as it is spelt, and it was read under its own bytes (its failure is
// its content's, not "No such file").
TEST(MessageNames, AFileThatIsNoPhotoIsNamedAsItIsSpelt)
{
    installFileNameCodec();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Name &name : HostileNames) {
        SCOPED_TRACE(name.shown.toStdString());
        const QString path = folder.path() + QLatin1Char('/') + name.name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("Shopping list: bread, film.\n") > 0);
        file.close();
        RenderAndSaveToDiskDelegate delegate(nullptr, QString(), QString());
        delegate.beginBatch({path});
        delegate.beginImage(0, path, FilterParameters());
        QString errors;
        PixelLayout layout;
        Rect bounds;
        EXPECT_FALSE(delegate.loadImage(errors, layout, bounds, bounds, bounds));
        EXPECT_EQ(errors, QStringLiteral("Unable to load '") + folder.path() + QLatin1Char('/') + name.shown +
                              QStringLiteral("': The image may be corrupt.\n"));
        ASSERT_TRUE(QFile::remove(path));
    }
}

TEST(MessageNames, TheCommandLinesReasonsNameThePathAsGiven)
{
    installFileNameCodec();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Name &name : HostileNames) {
        SCOPED_TRACE(name.shown.toStdString());
        const QString gone = folder.path() + QLatin1Char('/') + name.name;
        const QString goneShown = folder.path() + QLatin1Char('/') + name.shown;
        EXPECT_EQ(CommandLine::missingPathReason(gone), QStringLiteral("No such file or folder: ") + goneShown);
        EXPECT_EQ(CommandLine::noImageFoundText(
                      {{name.name, QStringLiteral("a named pipe")}, {name.name + name.name, "a device"}}),
                  QStringLiteral("No image file was found in: ") + name.shown + QStringLiteral(" (a named pipe), ") +
                      name.shown + name.shown + QStringLiteral(" (a device)"));
        CommandLine::Refusals refusals;
        refusals.missing << CommandLine::missingPathReason(gone);
        refusals.empty << CommandLine::EmptyPath{name.name, QStringLiteral("a socket")};
        QStringList files;
        QFile wrongKind(folder.path() + QLatin1Char('/') + name.name + QStringLiteral(".png"));
        ASSERT_TRUE(wrongKind.open(QIODevice::WriteOnly));
        wrongKind.close();
        EXPECT_EQ(CommandLine::addPath(wrongKind.fileName(), {QStringLiteral("jpg")}, files, refusals.rejection),
                  CommandLine::PathResult::Rejected);
        EXPECT_EQ(refusals.text(), QStringLiteral("No such file or folder: ") + goneShown +
                                       QStringLiteral("\n\nNo image file was found in: ") + name.shown +
                                       QStringLiteral(" (a socket)\n\nCannot process these files, they are in the "
                                                      "wrong file format:\n\n") +
                                       name.shown + QStringLiteral(".png\n"));
        ASSERT_TRUE(wrongKind.remove());

        FilterParameters parameters;
        QString error;
        EXPECT_FALSE(readRenderSetting(gone, parameters, error));
        EXPECT_EQ(error, QStringLiteral("cannot read setting '") + goneShown + QStringLiteral("': no such file"));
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
