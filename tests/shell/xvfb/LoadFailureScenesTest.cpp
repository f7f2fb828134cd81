// Real photographs in the window, driven through the X server as a user
// drives it, and a file the window cannot read added to them: opened with
// Ctrl+O, or handed over by a second start. Its message is answered with OK;
// the photograph shown before stays shown with its own values, and the
// batch saves each photograph at the size the README's rule gives it.
#include "BatchScenesFixture.h"
#include "app/ImageFileFixtures.h"

#include <QMessageBox>

#include <cmath>

#ifdef AMPLIRO_TEST_HAVE_XTEST

namespace {

// The size "Web 1000" (1000 x 625 pixels in "Resize") gives a photograph:
// the largest of its own proportions inside the box, in whole pixels.
std::string webSizeOf(const QSize &own)
{
    const double scale = std::min(1000.0 / own.width(), 625.0 / own.height());
    return std::to_string(int(std::floor(own.width() * scale + 0.5))) + "x" +
           std::to_string(int(std::floor(own.height() * scale + 0.5)));
}

} // namespace

// A landscape and a portrait photograph take "Web 1000"; the portrait is
// shown alone (a click on its thumbnail); a text file named .jpg comes by
// Ctrl+O, or by a second start, and is shown at once (no photograph was
// shown in the last three seconds). OK on its message: the portrait is
// still shown with its own values, alone selected, and Finish Batch saves
// the landscape at its own size, not at the portrait's.
TEST_F(BatchScenesTest, AFileThatCannotBeReadChangesNoOtherPhotograph)
{
    const QSize landscapeSize(1280, 800);
    const QSize portraitSize(600, 900);
    for (const bool byStart : {false, true}) {
        const QString how = byStart ? QStringLiteral("second-start") : QStringLiteral("ctrl-o");
        SCOPED_TRACE(how.toStdString());
        const QString landscape = photoFrom(autumn, how + QStringLiteral("-landscape.jpg"), landscapeSize);
        const QString portrait = photoFrom(water, how + QStringLiteral("-portrait.jpg"), portraitSize);
        const QString text = env.path() + QStringLiteral("/photos/") + how + QStringLiteral("-notaphoto.jpg");
        {
            QFile file(text);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("Shopping list: bread, film.\n") > 0);
        }
        QString message;
        bool answered = false;
        env.messages.clear();
        env.onShownMessage = [&](QMessageBox &box) {
            message = box.text();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
            x.grabScreen().save(screenshotPath(QStringLiteral("load-failure-%1-message.png").arg(how)));
            click(box.button(QMessageBox::Ok));
            answered = QTest::qWaitFor([&] { return !box.isVisible(); }, kWaitMs);
        };
        const int code = run({landscape, portrait}, [&](FilterWindow *window, IHostAdapter *host) {
            clickUserSetting(window, QStringLiteral("Web 1000"));
            clickThumbnail(window, 1);
            ASSERT_EQ(QFileInfo(host->imageName(host->currentImageID())).fileName(),
                      QFileInfo(portrait).fileName());
            ASSERT_EQ(selectedRows(window), QList<int>{1});
            auto *width = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
            auto *height = window->findChild<QLineEdit *>(QStringLiteral("heightField"));
            ASSERT_TRUE(width && height);
            const QString title = window->windowTitle();
            const QStringList fields{width->text(), height->text()};
            shoot(window, QStringLiteral("load-failure-%1-before.png").arg(how));

            // The file dialog of Ctrl+O runs a loop of its own: it is
            // answered from a timer.
            QTimer answer;
            if (byStart) {
                ASSERT_NO_FATAL_FAILURE(handOver(text));
            } else {
                QElapsedTimer looked;
                looked.start();
                ASSERT_TRUE(QTest::qWaitFor([&] { return looked.elapsed() > 3200; }, kWaitMs));
                ASSERT_NO_FATAL_FAILURE(openWithCtrlO(window, answer, text));
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return answered && host->imageCount() == 2; }, kWaitMs));
            ASSERT_TRUE(waitForPass(window));
            EXPECT_TRUE(message.startsWith(QStringLiteral("Unable to load '") + text + QStringLiteral("': ")))
                << message.toStdString();
            EXPECT_EQ(QFileInfo(host->imageName(host->currentImageID())).fileName().toStdString(),
                      QFileInfo(portrait).fileName().toStdString());
            EXPECT_EQ(selectedRows(window), QList<int>{1});
            EXPECT_EQ(window->windowTitle().toStdString(), title.toStdString());
            EXPECT_EQ((QStringList{width->text(), height->text()}), fields);
            finish(window, QStringLiteral("load-failure-%1-after.png").arg(how));
        });
        env.onShownMessage = nullptr;
        EXPECT_EQ(code, 0);
        EXPECT_EQ(env.messages.size(), 1u);
        EXPECT_EQ(sizeOf(landscape), webSizeOf(landscapeSize));
        EXPECT_EQ(sizeOf(portrait), webSizeOf(portraitSize));
        if (HasFatalFailure())
            return;
    }
}

// Beside a photograph, TIFFs whose XMP packet nests 50,000 and 20,000
// levels deep (the XMP library's reading ran off the stack on the first,
// killing the window, and took 2 GB for the second) are named with the
// reason as the window first reads them, and leave the strip; they stay as
// they were, and the photograph is shown and saved.
TEST_F(BatchScenesTest, PhotosWhoseMetadataNestsTooDeepAreNamedWithTheReason)
{
    const QString photo = photoFrom(autumn, QStringLiteral("harbour.jpg"), QSize(640, 400));
    QStringList deep;
    QList<QByteArray> before;
    for (const int levels : {50000, 20000}) {
        const QString path = env.path() + QStringLiteral("/photos/deep-%1.tif").arg(levels);
        fixtures::TiffRecipe recipe;
        recipe.xmp = fixtures::nestedXmpPacket(levels);
        ASSERT_TRUE(fixtures::writeTiff(path, recipe));
        deep << path;
        before << bytesOf(path);
    }
    QStringList said;
    env.messages.clear();
    env.onShownMessage = [&](QMessageBox &box) {
        said << box.text();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        x.grabScreen().save(screenshotPath(QStringLiteral("xmp-too-deep-message-%1.png").arg(said.size())));
        click(box.button(QMessageBox::Ok));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !box.isVisible(); }, kWaitMs));
    };
    const int code = run({photo, deep[0], deep[1]}, [&](FilterWindow *window, IHostAdapter *host) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return said.size() == 2 && host->imageCount() == 1; }, kWaitMs))
            << said.join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(waitForPass(window));
        EXPECT_EQ(QFileInfo(host->imageName(host->currentImageID())).fileName(), QStringLiteral("harbour.jpg"));
        finish(window, QStringLiteral("xmp-too-deep-after.png"));
    });
    env.onShownMessage = nullptr;
    EXPECT_EQ(code, 0);
    for (int i = 0; i < 2; ++i) {
        const QString reason = QStringLiteral("Unable to load '%1': The XMP metadata is nested more than 100 levels "
                                              "deep.")
                                   .arg(deep[i]);
        EXPECT_EQ(said.filter(reason).size(), 1) << said.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(bytesOf(deep[i]), before[i]);
    }
}

#endif
