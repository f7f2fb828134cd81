// The batch strip on an X server of its own: six photographs from the
// wallpapers, the second current. Writes strip-six.png.
#include "ScreenTestSupport.h"
#include "ScopedUserSettings.h"

#include "filter/GeneralFilter.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "RecordingHostAdapter.h"

#include <QFileInfo>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

const char *const photographs[] = {"Autumn", "BytheWater", "ColorfulCups", "EveningGlow", "FallenLeaf", "Grey"};

QString photographPath(const char *name)
{
    return QStringLiteral("/usr/share/wallpapers/%1/contents/images/2560x1600.jpg").arg(QLatin1String(name));
}

// The thumbnail the filter window would render: the photograph fitted into
// 90 % of the item square.
boost::shared_ptr<Image<unsigned char>> thumbnailOf(const QString &path, int itemSize)
{
    const QImage photo(path);
    Rect fitted;
    double scale = 0.0;
    fitRectIntoSize(Rect(0, 0, photo.width(), photo.height()), 0.9, 0.9, QSize(itemSize, itemSize), fitted, scale);
    const QImage small = photo.scaled(fitted.width(), fitted.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB888);
    boost::shared_ptr<Image<unsigned char>> image(new Image<unsigned char>(PixelLayout::rgb(), fitted));
    for (int y = 0; y < fitted.height(); ++y)
        std::copy(small.constScanLine(y), small.constScanLine(y) + 3 * fitted.width(), image->row(y));
    return image;
}

} // namespace

TEST(StripScreenTest, SixPhotographsTheSecondCurrent)
{
    if (!ScreenEnvironment::application())
        GTEST_SKIP() << "no X server for the screenshots";
    for (const char *name : photographs)
        if (!QFileInfo::exists(photographPath(name)))
            GTEST_SKIP() << "no photograph " << name;
    ScopedUserSettings settings;
    RecordingHostAdapter host;
    IGeneralFilter *filter = GeneralFilter::create(&host, 0); // registers the base pictures
    ASSERT_TRUE(filter);
    {
        QWidget window;
        window.resize(820, 134);
        auto *strip = new MultipleThumbnailsWidget(&window, 50, 0.0f, 1, false, 0.0f, false);
        strip->setItemStyleSheet(QStringLiteral("QListView {background-color: #f0f0f0;}"));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->addWidget(strip);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The window's routine: add every image, then render the pending ones
        // nearest the current image first.
        for (int i = 0; i < 6; ++i)
            strip->addThumbnail(10 + i, Image<unsigned char>(PixelLayout::rgb(), Rect()),
                                QLatin1String(photographs[i]), QString());
        strip->setCurrentThumbnail(1, QItemSelectionModel::ClearAndSelect, false, false, true);
        for (int id = strip->takeNextPendingThumbnail(); id >= 0; id = strip->takeNextPendingThumbnail())
            strip->updateThumbnail(id, *thumbnailOf(photographPath(photographs[id - 10]), strip->itemSize()), true);
        QTest::qWait(700);
        const QImage shot = grabOnScreen(window);
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(screenshotPath(QStringLiteral("strip-six.png"))));
        EXPECT_EQ(strip->currentRow(), 1);
        EXPECT_EQ(strip->selectedFileIndices(), QList<int>{11});
        EXPECT_EQ(strip->count(), 6);
        for (int row = 0; row < 6; ++row)
            EXPECT_FALSE(strip->item(row)->icon().isNull()) << row;
    }
    GeneralFilter::destroy(filter);
}
