// Screenshots of the product window on real photographs, on Xvfb.
#include "app/StandaloneHostAdapter.h"
#include "WindowActivation.h"
#include "filter/GeneralFilter.h"
#include "platform/AppDataPaths.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "ui/preview/Preview.h"
#include "ui/window/AmpliroDialog.h"
#include "ui/settings/screen/ScreenTestSupport.h"
#include "PreviewPassWaiting.h"
#include "ProgramRunSupport.h"
#include "ScopedEnvironment.h"
#include "ScopedUserSettings.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

const char *const photographs[] = {
    "/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg",
    "/usr/share/wallpapers/ColorfulCups/contents/images/2560x1600.jpg",
};

class ScreenWindow : public AmpliroDialog
{
public:
    Preview *scene() const { return m_previewScene; }
    MultipleThumbnailsWidget *batchList() const { return m_batchList; }
};

class WindowScreenTest : public ::testing::Test
{
protected:
    WindowScreenTest()
        : factory(AppDataDirVariable, AMPLIRO_SOURCE_DIR "/resources/appdata"),
          userData("XDG_DATA_HOME", dataHome.path().toUtf8())
    {
    }
    void SetUp() override
    {
        for (const char *photo : photographs)
            if (!QFileInfo::exists(QString::fromLatin1(photo)))
                GTEST_SKIP() << photo << " is not installed";
        ASSERT_TRUE(settings.isValid() && dataHome.isValid() && photos.isValid());
        filter = GeneralFilter::create(&host, 0);
        ASSERT_TRUE(filter);
    }
    void TearDown() override
    {
        window.reset();
        if (filter)
            GeneralFilter::destroy(filter);
    }

    // Opens the product window on centre crops of the first count
    // photographs, at a place and size of its own, and waits until the
    // preview has finished and the thumbnails had time to render.
    void open(int count)
    {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            const QString path = photos.filePath(QStringLiteral("photo%1.jpg").arg(i + 1));
            ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(photographs[i]), path, 1280, 800));
            paths << path;
        }
        host.addFiles(paths);
        window.reset(new ScreenWindow);
        window->InitializeUI();
        window->setGeometry(20, 20, 1240, 900);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(waitForActiveWindow(window.get()));
        ASSERT_TRUE(waitForFinishedPass(window->scene()));
        QTest::qWait(1500);
    }
    QRect windowArea() const { return window->frameGeometry(); }

    ScopedUserSettings settings;
    QTemporaryDir dataHome;
    QTemporaryDir photos;
    ScopedEnvironment factory;
    ScopedEnvironment userData;
    StandaloneHostAdapter host;
    IGeneralFilter *filter = nullptr;
    std::unique_ptr<ScreenWindow> window;
};

} // namespace

// Two photographs: the whole window with the batch strip, the first
// photograph current and both selected.
TEST_F(WindowScreenTest, TwoPhotographsShowTheWholeWindowWithTheFirstCurrentAndBothSelected)
{
    open(2);
    MultipleThumbnailsWidget *list = window->batchList();
    EXPECT_EQ(list->count(), 2);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(host.currentImageID(), list->imageIdAt(0));
    EXPECT_EQ(list->selectedFileIndices().size(), 2);
    EXPECT_FALSE(saveScreenshot(windowArea(), QStringLiteral("window-layout.png")).isEmpty());
}

TEST_F(WindowScreenTest, OnePhotographInTheProductWindow)
{
    open(1);
    EXPECT_FALSE(window->batchList()->isVisible());
    EXPECT_FALSE(saveScreenshot(windowArea(), QStringLiteral("product-window.png")).isEmpty());
}

TEST_F(WindowScreenTest, TheHelpMenuOverTheWindow)
{
    open(1);
    auto *help = window->findChild<QToolButton *>(QStringLiteral("toolbarHelpButton"));
    ASSERT_TRUE(help);
    // The menu runs its own event loop while it is open: the shot is taken
    // from inside it, then the menu is closed.
    QString saved;
    QTimer answer;
    answerPopupMenu(answer, [&](QMenu *menu) {
        // The menu may open below the window: the shot holds both.
        saved = saveScreenshot(windowArea().united(menu->frameGeometry()), QStringLiteral("help-menu.png"));
        menu->close();
    });
    QTest::mouseClick(help, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !saved.isEmpty(); }, 15000));
}

namespace {

// The half of the split-mode icon that is shaded darkest, against the other
// halves of its panel; none when no half stands out.
QString shadedHalf(const QIcon &icon)
{
    const QImage image = icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
    // The panel inside the icon's frame.
    const QRect panel(5, 7, 14, 10);
    const auto mean = [&](const QRect &part) {
        double sum = 0;
        for (int y = part.top(); y <= part.bottom(); ++y)
            for (int x = part.left(); x <= part.right(); ++x)
                sum += qGray(image.pixel(x, y));
        return sum / (part.width() * part.height());
    };
    const int w = panel.width() / 2, h = panel.height() / 2;
    const QList<QPair<QString, double>> halves = {
        {QStringLiteral("top"), mean(QRect(panel.left(), panel.top(), panel.width(), h - 1))},
        {QStringLiteral("bottom"), mean(QRect(panel.left(), panel.top() + h + 1, panel.width(), h - 1))},
        {QStringLiteral("left"), mean(QRect(panel.left(), panel.top(), w - 1, panel.height()))},
        {QStringLiteral("right"), mean(QRect(panel.left() + w + 1, panel.top(), w - 1, panel.height()))},
    };
    QString darkest;
    double lowest = 1e9, highest = 0;
    for (const auto &half : halves) {
        if (half.second < lowest) {
            lowest = half.second;
            darkest = half.first;
        }
        highest = std::max(highest, half.second);
    }
    return highest - lowest > 40 ? darkest : QString();
}

} // namespace

// Each entry of the split-mode box chosen from its opened list: the preview takes
// that split, and the entry's icon shades the half in which the preview
// then shows the photograph as it was before processing.
TEST_F(WindowScreenTest, EachSplitModeEntryMakesTheSplitItsIconShows)
{
    open(1);
    auto *box = window->findChild<QComboBox *>(QStringLiteral("splitModeBox"));
    ASSERT_TRUE(box);
    // Where the preview draws the unprocessed photograph in each split.
    const struct
    {
        SPLITMODE mode;
        const char *before;
    } splits[] = {{SplitOff, ""}, {SplitTop, "top"}, {SplitLeft, "left"}, {SplitBottom, "bottom"},
                  {SplitRight, "right"}};
    // From the last entry back to the first, so every click changes the mode.
    for (int index = box->count() - 1; index >= 0; --index) {
        SCOPED_TRACE(index);
        QTest::mouseClick(box, Qt::LeftButton);
        QAbstractItemView *list = box->view();
        ASSERT_TRUE(QTest::qWaitFor([list] { return list->isVisible(); }, 10000));
        // The entry is taken in the open list as a user's keyboard does:
        // QTest's mouse events do not reach the pop-up's own release
        // handling on this platform.
        list->setCurrentIndex(box->model()->index(index, 0));
        QTest::keyClick(list, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([list] { return !list->isVisible(); }, 10000));
        EXPECT_EQ(box->currentIndex(), index);
        EXPECT_EQ(window->scene()->splitMode(), splits[index].mode);
        EXPECT_EQ(shadedHalf(box->itemIcon(index)), QString::fromLatin1(splits[index].before));
    }
    EXPECT_TRUE(waitForFinishedPass(window->scene()));
}
