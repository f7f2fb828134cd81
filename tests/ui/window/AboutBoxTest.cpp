// The about box: its texts and how it closes.
#include "platform/ProductResources.h"
#include "ui/window/AboutBox.h"
#include "ui/window/AboutBoxLabel.h"
#include "ReadWatch.h"
#include "ScopedEnvironment.h"
#include "ShownText.h"
#include "WidgetTestApplication.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Builds about boxes on product resources and a temporary AppData folder, then checks label texts,
// the source of the credits and which clicks close the box. Each test gets its own empty folder,
// so credits written by one test never reach another. Tests that change the version or the credits
// do so before they construct a box, and find its labels through the two static helpers.
class AboutBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgetTestApplication();
        registerProductResources();
        QDir::setSearchPaths(QStringLiteral("AppData"), {appData.path()});
    }
    void TearDown() override
    {
        // Clears the search path, which belongs to the whole process, so later tests don't resolve
        // "AppData:" to a deleted folder.
        QDir::setSearchPaths(QStringLiteral("AppData"), {});
        unregisterProductResources();
    }

    static QStringList labelTexts(const AboutBox &box)
    {
        QStringList texts;
        for (const AboutBoxLabel *label : box.findChildren<AboutBoxLabel *>())
            texts << label->text();
        return texts;
    }
    // Gives the first label whose text has this prefix, or null when there is none, so callers
    // assert the result before using it.
    static AboutBoxLabel *labelStartingWith(const AboutBox &box, const QString &start)
    {
        for (AboutBoxLabel *label : box.findChildren<AboutBoxLabel *>())
            if (label->text().startsWith(start))
                return label;
        return nullptr;
    }

    QTemporaryDir appData;
};

QString noVersion()
{
    return QString();
}

} // namespace

TEST_F(AboutBoxTest, ShowsTheBuildsVersionAndTheRunningQt)
{
    AboutBox box(nullptr);
    const AboutBoxLabel *version = labelStartingWith(box, QStringLiteral("Product Version: "));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->text(),
              QStringLiteral("Product Version: <b>%1 x64 Release</b>").arg(AboutBox::productVersion()));
    // The comparison above takes its version from the same function, so it would hold for the
    // placeholder as well; this check rules that out.
    EXPECT_NE(AboutBox::productVersion(), QStringLiteral("?.?.?"));
    EXPECT_TRUE(labelTexts(box).contains(QStringLiteral("Qt Version: <b>%1</b>").arg(qVersion())));
    EXPECT_EQ(box.findChildren<AboutBoxLabel *>().size(), 6);
    EXPECT_EQ(box.objectName(), QStringLiteral("AboutBox"));
}

TEST_F(AboutBoxTest, MissingVersionShowsQuestionMarks)
{
    const AboutBox::VersionReader previous = AboutBox::setVersionReader(&noVersion);
    AboutBox box(nullptr);
    // The reader is shared by all boxes, so it is put back at once; the box built above keeps the
    // text it already has.
    AboutBox::setVersionReader(previous);
    EXPECT_TRUE(labelTexts(box).contains(QStringLiteral("Product Version: <b>?.?.? x64 Release</b>")));
}

TEST_F(AboutBoxTest, CreditsOfTheInstallationReplaceTheBuiltInOnes)
{
    QFile builtIn(QStringLiteral(":/credits.txt"));
    ASSERT_TRUE(builtIn.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString builtInText = QString::fromLatin1(builtIn.readAll());
    {
        AboutBox box(nullptr);
        EXPECT_TRUE(labelTexts(box).contains(builtInText));
    }

    ASSERT_TRUE(QDir(appData.path()).mkpath(QStringLiteral("AboutBox")));
    QFile credits(appData.path() + QStringLiteral("/AboutBox/Credits.txt"));
    ASSERT_TRUE(credits.open(QIODevice::WriteOnly));
    // The length is explicit because the data holds a zero byte: 9 bytes of text, the zero and 7
    // more make 17. The byte E9 is "é" in Latin-1, and the text shown must end before the zero.
    credits.write(QByteArray("Caf\xe9 team\0ignored", 17));
    credits.close();
    {
        AboutBox box(nullptr);
        EXPECT_TRUE(labelTexts(box).contains(QString::fromUtf8("Café team")));
        EXPECT_FALSE(labelTexts(box).contains(builtInText));
    }

    // Leaves the file in place with no content: an empty credits file still replaces the built-in
    // text.
    ASSERT_TRUE(credits.open(QIODevice::WriteOnly | QIODevice::Truncate));
    credits.close();
    {
        AboutBox box(nullptr);
        EXPECT_FALSE(labelTexts(box).contains(builtInText));
        // A null QString equals an empty one, so this finds a label with empty text.
        EXPECT_TRUE(labelTexts(box).contains(QString()));
    }
}

// Credits an installation brings are text: markup in them is shown as
// written, and nothing it names is read.
TEST_F(AboutBoxTest, CreditsOfTheInstallationAreShownAsWritten)
{
    // Lives across all rows, so the two checks after the loop cover every box shown.
    const MarkupTargets targets;
    ASSERT_TRUE(targets.ready());
    const QString &fifo = targets.fifo;
    const QString &picture = targets.picture;
    ASSERT_TRUE(QDir(appData.path()).mkpath(QStringLiteral("AboutBox")));

    const QString rows[] = {
        QStringLiteral("<b>bold</b> team"),
        QStringLiteral("<img src=\"%1\">").arg(fifo),
        QStringLiteral("<img src=\"/dev/zero\">"),
        QStringLiteral("<img src=\"%1\"> &amp; friends").arg(picture),
    };
    for (const QString &text : rows) {
        SCOPED_TRACE(text.toStdString());
        QFile credits(appData.path() + QStringLiteral("/AboutBox/Credits.txt"));
        ASSERT_TRUE(credits.open(QIODevice::WriteOnly | QIODevice::Truncate));
        credits.write(text.toLatin1());
        credits.close();
        // Measured for each row, since /dev/zero never ends: a box that read it as an image would
        // go past the 64 MiB allowed below.
        const qint64 readBefore = bytesReadByProcess();
        AboutBox box(nullptr);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        // Forces a full paint, so that anything loaded only when drawn is loaded before the
        // checks.
        box.grab();
        const AboutBoxLabel *label = labelStartingWith(box, text);
        ASSERT_TRUE(label);
        // The label was found by its stored text, which keeps its tags even if they are rendered;
        // this compares what is displayed.
        EXPECT_EQ(shownText(*label).toStdString(), text.toStdString());
        EXPECT_LT(bytesReadByProcess() - readBefore, 64 * 1024 * 1024);
    }
    EXPECT_FALSE(targets.fifoOpened());
    EXPECT_FALSE(targets.pictureOpened());
}

TEST_F(AboutBoxTest, LeftClickClosesRightClickDoesNot)
{
    AboutBox box(nullptr);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));

    QTest::mouseClick(&box, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    AboutBoxLabel *notice = labelStartingWith(box, QStringLiteral("Copyright"));
    ASSERT_TRUE(notice);
    // The same button on a label, which gets its own mouse events, must leave the box open too.
    QTest::mouseClick(notice, Qt::RightButton);
    EXPECT_TRUE(box.isVisible());

    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

TEST_F(AboutBoxTest, LeftClickOnALabelCloses)
{
    AboutBox box(nullptr);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    AboutBoxLabel *version = labelStartingWith(box, QStringLiteral("Product Version: "));
    ASSERT_TRUE(version);
    // A release without a press first closes nothing.
    QTest::mouseRelease(version, Qt::LeftButton);
    EXPECT_TRUE(box.isVisible());
    // Press and release on the same label make the click that closes the box.
    QTest::mousePress(version, Qt::LeftButton);
    QTest::mouseRelease(version, Qt::LeftButton);
    EXPECT_FALSE(box.isVisible());
}
