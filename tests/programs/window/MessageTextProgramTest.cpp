// A message box's text as a user copies it to find, rename or remove the
// file it names: the program started with its window on a desktop of
// 1366 x 768 with a window manager, on a photo and on a file that is no
// photo with an ordinary camera's long name, in a short folder and six
// folders of 79 characters deep. The text of its "Unable to load" box,
// selected with the mouse (a drag over it) and copied with Ctrl+C, is the
// message as written on standard error, the file's path whole in it and no
// invisible character added; the box lies within the screen, and Return
// still answers it. Before, the box put a zero-width space between every
// character of a name wider than 400 pixels, and broke a folder's name that
// the box could show whole.
#include "ConditionWait.h"
#include "ProgramRunSupport.h"
#include "ScreenshotPath.h"
#include "VirtualXServer.h"
#include "WindowManagerSession.h"
#include "XDisplayDriver.h"
#include "Patience.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const char *const wallpaper = "/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg";

const QString cameraName = QStringLiteral("IMG_20240812_123456_holiday_by_the_sea_with_all_my_family_final_version_2.jpg");

// The folders the files lie in, below the test's folder: each of 79
// characters.
QString foldersDeep(int depth)
{
    QString path;
    for (int i = 1; i <= depth; ++i)
        path += QStringLiteral("/summer_holiday_by_the_sea_the_photos_from_each_camera_we_had_long_name_number_%1").arg(i);
    return path;
}

// Where the box's text lies: the lines of text right of its icon, as the
// screen shows them, in screen coordinates. Text is dark grey on the box's
// light background; the warning's icon is yellow round a dark mark.
struct TextPlace
{
    int left = -1;
    int top = -1;
    int bottom = -1;
    bool found() const { return left >= 0; }
};

TextPlace textIn(const QImage &screen, const QRect &box)
{
    const auto dark = [](QRgb pixel) {
        const int low = std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)});
        const int high = std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)});
        return high < 110 && high - low < 40;
    };
    const auto yellow = [](QRgb pixel) { return qRed(pixel) > 180 && qGreen(pixel) > 140 && qBlue(pixel) < 90; };
    const QRect area = box.intersected(screen.rect());
    int iconRight = area.left();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.left() + area.width() / 3; ++x)
            if (yellow(screen.pixel(x, y)))
                iconRight = std::max(iconRight, x);
    TextPlace text;
    // The text starts each of its lines at its left edge; the buttons' own
    // text lies far to the right below it.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = iconRight + 4; x <= area.right(); ++x)
            if (dark(screen.pixel(x, y)) && (text.left < 0 || x < text.left))
                text.left = x;
    if (!text.found())
        return text;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = text.left; x <= text.left + 10 && x <= area.right(); ++x)
            if (dark(screen.pixel(x, y))) {
                if (text.top < 0)
                    text.top = y;
                text.bottom = y;
            }
    return text;
}

// The characters drawn as nothing that a text carries (the zero-width
// space, joiners, the word joiner, the soft hyphen, marks of direction):
// how many, and the first of them; empty when there are none.
QString invisibleIn(const QString &text)
{
    int count = 0;
    QString first;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).category() != QChar::Other_Format)
            continue;
        if (count++ == 0)
            first = QStringLiteral("U+%1 at %2").arg(text.at(i).unicode(), 4, 16, QLatin1Char('0')).arg(i);
    }
    return count ? QStringLiteral("%1 of %2 characters, the first %3").arg(count).arg(text.size()).arg(first)
                 : QString();
}

} // namespace

TEST(MessageTextProgramTest, ACopiedMessageNamesTheFileAsWritten)
{
    if (!QFileInfo::exists(QString::fromLatin1(wallpaper)))
        GTEST_SKIP() << wallpaper << " is not installed";
    const struct
    {
        const char *name;
        int depth;
    } rows[] = {
        {"in a short folder", 0},
        {"six folders of 79 characters deep", 6},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A user's desktop: the screen, and a window manager that frames,
        // places and activates the windows.
        VirtualXServer server("1366x768x24");
        ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not start";
        WindowManagerSession windowManager(server.display());
        ASSERT_TRUE(windowManager.isRunning()) << windowManager.failure().toStdString();
        XDisplayDriver x(server.display());
        ASSERT_TRUE(x.isValid());
        ProgramFolder folder;
        ASSERT_TRUE(folder.isValid());
        const QString photos = folder.filePath(QStringLiteral("photos")) + foldersDeep(row.depth);
        ASSERT_TRUE(QDir().mkpath(photos));
        const QString photo = photos + QStringLiteral("/photo.jpg");
        ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpaper), photo, 640, 400));
        const QString notAPhoto = photos + QLatin1Char('/') + cameraName;
        {
            QFile file(notAPhoto);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("Shopping list: bread, film.\n") > 0);
        }

        QProcess program;
        program.setProcessEnvironment(folder.environment(server.display()));
        program.setWorkingDirectory(folder.path());
        program.start(QStringLiteral(AMPLIRO_PROGRAM_PATH), {photo, notAPhoto});
        ASSERT_TRUE(program.waitForStarted(patient(10000)));
        xcb_window_t box = 0;
        ASSERT_TRUE(waitFor([&] {
            const auto modal = x.managedModalWindowsOf(program.processId());
            box = modal.empty() ? 0 : modal.back();
            return box != 0;
        }, 60000)) << "no message box";
        const QRect screen(0, 0, 1366, 768);
        // Drawn once its text shows.
        QRect place;
        TextPlace text;
        ASSERT_TRUE(waitFor([&] {
            place = x.placeOf(box);
            text = textIn(x.grabScreen(), place);
            return text.found() && text.bottom > text.top;
        }, 30000)) << "the box shows no text";
        // The box has settled where the window manager put it.
        QRect framed;
        ASSERT_TRUE(waitFor([&] {
            const QRect now = x.framedPlaceOf(box);
            const bool same = now == framed && now != x.placeOf(box);
            framed = now;
            return same;
        }, 10000));
        place = x.placeOf(box);
        text = textIn(x.grabScreen(), place);
        ASSERT_TRUE(text.found());
        EXPECT_TRUE(screen.contains(framed)) << "the box (" << framed.x() << ", " << framed.y() << ", "
                                             << framed.width() << " x " << framed.height()
                                             << ") is not within the screen";

        // Selected from the text's first character to the end of its last
        // line, and copied.
        x.press(text.left, text.top + 3);
        for (int step = 1; step <= 4; ++step)
            x.moveTo(text.left + (place.right() - 12 - text.left) * step / 4,
                     text.top + 3 + (text.bottom - 2 - text.top - 3) * step / 4);
        x.release();
        x.typeKey(KeySym::Letter('c'), true);
        QString copied;
        waitFor([&] {
            copied = x.clipboardText(patient(500));
            return !copied.isEmpty();
        }, 10000);
        x.grabScreen().save(screenshotPath(QStringLiteral("message-text-copied-%1.png").arg(row.depth)));

        // Return answers the box, whatever has the keyboard in it.
        x.typeKey(KeySym::Return);
        EXPECT_TRUE(waitFor([&] { return x.managedModalWindowsOf(program.processId()).empty(); }, 10000))
            << "Return left the box open";
        // The window manager gives the window the keyboard again: Escape
        // ends the run.
        x.typeKey(KeySym::Escape);
        if (!program.waitForFinished(patient(30000))) {
            program.kill();
            program.waitForFinished();
        }
        const QString said = QString::fromLocal8Bit(program.readAllStandardError());

        ASSERT_FALSE(copied.isEmpty()) << "nothing was copied";
        EXPECT_EQ(invisibleIn(copied).toStdString(), "") << copied.toStdString();
        EXPECT_TRUE(copied.contains(notAPhoto)) << copied.toStdString();
        EXPECT_TRUE(copied.startsWith(QStringLiteral("Unable to load '"))) << copied.toStdString();
        // What a user copies is what the program wrote.
        EXPECT_TRUE(said.contains(copied)) << "copied: " << copied.toStdString() << "\nwritten: " << said.toStdString();
    }
}
