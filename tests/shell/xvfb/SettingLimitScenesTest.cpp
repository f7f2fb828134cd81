// The program's window on its X server, driven as a user drives it: a
// setting or preset chosen while no photo is shown describes no photo and
// draws nothing; one holding a value the size fields would not take is
// refused when chosen, with the words a run without a window uses for it.
#include "BatchScenesFixture.h"

#include "filter/SettingFileNames.h"
#include "platform/AppDataPaths.h"
#include "ui/controls/AmpliroResizeReportView.h"
#include "ui/controls/AmpliroSizeView.h"
#include "ui/settings/PresetComboBox.h"
#include "ui/preview/PreviewView.h"
#include "Patience.h"

#include <QAbstractSlider>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>

#ifdef AMPLIRO_TEST_HAVE_XTEST

namespace {

// A setting or preset file as a user writes one by hand: a name and the
// values as text.
QByteArray handWritten(const QString &name, const QString &filterName, const QList<QPair<int, QString>> &values)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<setting set=\"Ampliro 3\" filter=\"%1\" bfxml_version=\"1\">\n"
                                  "    <languages>\n"
                                  "        <lang locale=\"en_US\" name=\"%2\" category=\"\" desc=\"\"/>\n"
                                  "    </languages>\n"
                                  "    <parameters>\n")
                       .arg(filterName, name);
    for (const auto &value : values)
        text += QStringLiteral("        <param keyid=\"%1\">%2</param>\n").arg(value.first).arg(value.second);
    text += QStringLiteral("    </parameters>\n</setting>\n");
    return text.toUtf8();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The figures of the resize report (its two header cells and row names
// aside): empty without a photo.
QStringList reportFigures(FilterWindow *window)
{
    QStringList figures;
    auto *report = window->findChild<AmpliroResizeReportView *>();
    if (!report)
        return {QStringLiteral("no report")};
    const QStringList words = {QStringLiteral("Original"), QStringLiteral("Crop"), QStringLiteral("Resized"),
                               QStringLiteral("Width"), QStringLiteral("Height")};
    for (QLabel *label : report->findChildren<QLabel *>())
        if (!label->text().isEmpty() && !words.contains(label->text()))
            figures << label->text();
    return figures;
}

class SettingLimitScenesTest : public BatchScenesTest
{
protected:
    static QString userFolder(const QString &subfolder)
    {
        return userAppDataPath() + QLatin1Char('/') + GeneralFilter::settingsSubfolder() + QLatin1Char('/') +
               subfolder;
    }
};

} // namespace

// Started with no photo, or with only a file that turns out to be none: a
// click on a setting in percent, a preset of pixels, a width typed, swap
// and reset show no figure of a photo (the fields and the report stay
// empty, the title names nothing) and draw nothing in the preview.
TEST_F(SettingLimitScenesTest, WithNoPhotoShownNothingDescribesOrDrawsAPhoto)
{
    const QString text = env.path() + QStringLiteral("/photos/notaphoto.jpg");
    ASSERT_TRUE(writeFile(text, "Shopping list: bread, film.\n"));
    const QString title = QStringLiteral("Halcyra Software Ampliro 3 | Ampliro");
    // As the shipped "Enlarge 150 %", copied into the user's folder.
    ASSERT_TRUE(writeFile(userFolder(QStringLiteral("Ampliro")) + QStringLiteral("/Half again.f1s"),
                          handWritten(QStringLiteral("Half again"), QStringLiteral("Ampliro"),
                                      {{K::ResizeUnit, QStringLiteral("1")},
                                       {K::WidthPercentage, QStringLiteral("150")},
                                       {K::HeightPercentage, QStringLiteral("150")}})));
    for (const QStringList &files : {QStringList(), QStringList{text}}) {
        const std::string how = files.isEmpty() ? "none" : "unreadable";
        SCOPED_TRACE("started with " + how);
        env.messages.clear();
        const int code = runWindow(files, [&](FilterWindow *window, IHostAdapter *host) {
            // The file is named once it is read, and leaves.
            if (!files.isEmpty()) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return env.messages.size() == 1 && host->imageCount() == 0; },
                                            kWaitMs));
            }
            auto *view = window->findChild<PreviewView *>();
            auto *width = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
            auto *height = window->findChild<QLineEdit *>(QStringLiteral("heightField"));
            ASSERT_TRUE(view && width && height);
            const QImage empty = view->viewport()->grab().toImage();
            const auto describesNothing = [&](const char *after) {
                SCOPED_TRACE(after);
                EXPECT_EQ(width->text().toStdString(), "");
                EXPECT_EQ(height->text().toStdString(), "");
                EXPECT_EQ(reportFigures(window).join(' ').toStdString(), "");
                EXPECT_EQ(window->windowTitle().toStdString(), title.toStdString());
                EXPECT_TRUE(view->viewport()->grab().toImage() == empty) << "the preview draws something";
                // Nothing is enlarged: sharpening and grain stay greyed out.
                for (QGroupBox *group : window->findChildren<QGroupBox *>()) {
                    if (group->title() != QLatin1String("Enlargement Tuning"))
                        continue;
                    for (QAbstractSlider *slider : group->findChildren<QAbstractSlider *>()) {
                        EXPECT_FALSE(slider->isEnabled()) << "a slider of " << group->title().toStdString();
                    }
                }
            };
            describesNothing("at start");

            // A setting of 150 %: the set in use takes it, no photo shows it.
            clickSetting(window, true, QStringLiteral("Half again"));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return live().value(K::SettingName).toString() == QLatin1String("Half again"); }, kWaitMs));
            describesNothing("a setting in percent");
            shoot(window, QStringLiteral("no-photo-%1-setting.png").arg(QString::fromStdString(how)));

            pickPreset(window, QStringLiteral("Web 1000 px"));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return live().value(K::DocumentSize).toString().endsWith(QLatin1String("Web 1000 px")); },
                kWaitMs))
                << live().value(K::DocumentSize).toString().toStdString();
            describesNothing("a preset in pixels");

            // Nothing to size: width and height, swap and reset are greyed
            // out; what a user types or clicks there sizes nothing.
            for (const char *name : {"widthField", "heightField", "swapButton", "resetButton"}) {
                auto *widget = window->findChild<QWidget *>(QLatin1String(name));
                ASSERT_TRUE(widget) << name;
                EXPECT_FALSE(widget->isEnabled()) << name;
            }
            click(width);
            x.typeText(QStringLiteral("500"));
            x.typeKey(0xff09); // Tab
            click(window->findChild<QWidget *>(QStringLiteral("swapButton")));
            click(window->findChild<QWidget *>(QStringLiteral("resetButton")));
            // Even asked by the window itself, swap and reset size nothing.
            auto *sizes = window->findChild<AmpliroSizeView *>();
            ASSERT_TRUE(sizes);
            const FilterParameters before = live();
            sizes->Swap();
            sizes->Reset();
            EXPECT_EQ(live().doubleValue(K::Width), before.doubleValue(K::Width));
            EXPECT_EQ(live().doubleValue(K::Height), before.doubleValue(K::Height));
            describesNothing("a width typed, swap and reset");
            shoot(window, QStringLiteral("no-photo-%1-typed.png").arg(QString::fromStdString(how)));
            window->close();
        });
        EXPECT_EQ(code, 0);
        if (HasFatalFailure())
            return;
    }
}

// A setting or preset written by hand with a value no field takes (as in
// the table of the filter's limits: percent, pixels, resolution, units,
// text) is refused when chosen: a message names the value and its limit,
// and the photo keeps its size, name and mark. A run without a window given
// the same file refuses it with the same words and leaves the photo.
TEST_F(SettingLimitScenesTest, ASettingNoFieldTakesIsRefusedAsARunWithoutAWindowRefusesIt)
{
    const QString photo = photoFrom(autumn, QStringLiteral("landscape.jpg"), QSize(800, 500));
    const QByteArray original = bytesOf(photo);
    struct Row
    {
        const char *name;
        bool preset;
        QList<QPair<int, QString>> values;
        const char *limit; // part of the words both give
    };
    const QList<Row> rows = {
        {"Huge percent", false, {{K::ResizeUnit, "1"}, {K::WidthPercentage, "90000"}, {K::HeightPercentage, "90000"}},
         "'SSpw' (Resized Width Percentage) is '90000', not a percentage from 0.5 to 37500, which give this "
         "photo's width of 800 pixels a side of 4 to 300000 pixels"},
        {"Tiny width", false, {{K::ResizeUnit, "0"}, {K::Width, "2"}, {K::Height, "625"}},
         "'SSrw' (Width) is '2', not a size from 4 to 300000 pixels"},
        {"Huge height", false, {{K::ResizeUnit, "0"}, {K::Width, "1000"}, {K::Height, "300001"}},
         "'SSrh' (Height) is '300001', not a size from 4 to 300000 pixels"},
        {"Fine print", false, {{K::ResizedResolution, "20000"}},
         "'SSrr' (Resized Resolution) is '20000', not a resolution from 1 pixel/inch to 4800 pixels/cm"},
        {"Unknown unit", false, {{K::ResizeUnit, "9"}}, "'SSru' (Resize Unit) is '9', not a whole number from 0 to 6"},
        {"Width with unit", false, {{K::ResizeUnit, "0"}, {K::Width, "1000px"}}, "'SSrw' (Width) is '1000px', not a number"},
        {"Sliver", true, {{K::ResizeUnit, "1"}, {K::WidthPercentage, "100"}, {K::HeightPercentage, "0.4"}},
         "'SSph' (Resized Height Percentage) is '0.4', not a percentage from 0.8 to 60000"},
        // Quoted whole and as written.
        {"Sliver written small", true, {{K::ResizeUnit, "1"}, {K::WidthPercentage, "100"}, {K::HeightPercentage, "4E-1"}},
         "'SSph' (Resized Height Percentage) is '4E-1', not a percentage from 0.8 to 60000"},
        {"Broken line", true, {{K::ResizeUnit, "1"}, {K::WidthPercentage, "10&#10;0"}, {K::HeightPercentage, "100"}},
         "'SSpw' (Resized Width Percentage) is '10\\x0A0', not a number"},
    };
    QStringList files;
    for (const Row &row : rows) {
        const QString name = QString::fromLatin1(row.name);
        const QString folder = row.preset ? QStringLiteral("Size-Presets") : QStringLiteral("Ampliro");
        const QString path = userFolder(folder) + QLatin1Char('/') + settingFileName(QString(), name);
        ASSERT_TRUE(writeFile(path, handWritten(name, folder, row.values))) << path.toStdString();
        files << path;
    }
    QStringList said;
    env.onShownMessage = [&](QMessageBox &box) {
        said << box.text();
        if (said.size() == 1 && QTest::qWaitForWindowExposed(&box))
            x.grabScreen().save(screenshotPath(QStringLiteral("setting-refused-message.png")));
        click(box.button(QMessageBox::Ok));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !box.isVisible(); }, kWaitMs));
    };
    const int code = run({photo}, [&](FilterWindow *window, IHostAdapter *) {
        clickUserSetting(window, QStringLiteral("Web 1000"));
        auto *width = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
        auto *height = window->findChild<QLineEdit *>(QStringLiteral("heightField"));
        ASSERT_TRUE(width && height);
        const QString title = window->windowTitle();
        const QStringList fields{width->text(), height->text()};
        const FilterParameters before = live();
        for (int i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i].name);
            const int heard = said.size();
            if (rows[i].preset)
                pickPreset(window, QString::fromLatin1(rows[i].name));
            else
                clickSetting(window, true, QString::fromLatin1(rows[i].name));
            ASSERT_TRUE(QTest::qWaitFor([&] { return said.size() > heard; }, kWaitMs)) << "no message";
            EXPECT_TRUE(said.last().startsWith(QStringLiteral("The setting file '%1' cannot be used: ").arg(files[i])))
                << said.last().toStdString();
            EXPECT_TRUE(said.last().contains(QString::fromLatin1(rows[i].limit))) << said.last().toStdString();
            EXPECT_TRUE(said.last().endsWith(QStringLiteral(". Nothing was changed."))) << said.last().toStdString();
            EXPECT_EQ(window->windowTitle().toStdString(), title.toStdString());
            EXPECT_EQ((QStringList{width->text(), height->text()}), fields);
            EXPECT_EQ(live(), before);
            if (i == 0)
                shoot(window, QStringLiteral("setting-refused.png"));
        }
        window->close();
    });
    env.onShownMessage = nullptr;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(said.size(), rows.size());
    EXPECT_EQ(bytesOf(photo), original);

    // The same files without a window: the same words, the photo as it was.
    for (int i = 0; i < rows.size() && i < said.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const QString words = said[i].mid(said[i].indexOf(QStringLiteral(" cannot be used: ")) + 17)
                                  .chopped(QStringLiteral(". Nothing was changed.").size());
        QProcess run;
        run.start(QStringLiteral(AMPLIRO_PROGRAM_PATH), {QStringLiteral("-no-ui"), QStringLiteral("-s:") + files[i], photo});
        ASSERT_TRUE(run.waitForFinished(patient(120000)));
        const QString errors = QString::fromLocal8Bit(run.readAllStandardError());
        EXPECT_EQ(run.exitCode(), 1) << errors.toStdString();
        EXPECT_TRUE(errors.contains(words)) << "without a window: " << errors.toStdString() << "\nin the window: "
                                            << words.toStdString();
        EXPECT_EQ(bytesOf(photo), original);
    }
}

// A setting's value is its param's whole text as XML has it, comments and
// processing instructions aside. Chosen in the window, each of these
// settings in percent gives the photo the size its value asks, or is
// refused with the key, the value and its limit, the photo keeping its
// size; a run without a window given the same file does the same.
TEST_F(SettingLimitScenesTest, ASettingsValueIsTheWholeTextOfItsParamInTheWindowAndWithout)
{
    const QSize own(800, 500);
    const QString photo = photoFrom(autumn, QStringLiteral("whole.jpg"), own);
    const QByteArray original = bytesOf(photo);
    struct Row
    {
        const char *name;
        const char *unit;
        const char *percent; // the param's content, for width and height alike
        double asked;        // the percentage it asks; 0: refused
        const char *refused; // the words both give
    };
    const QList<Row> rows = {
        {"Plain", "1", "200", 200, nullptr},
        {"Split by a comment", "1", "2<!-- -->00", 200, nullptr},
        {"Split by an instruction", "1", "2<?x y?>00", 200, nullptr},
        {"Led by a comment", "1", "<!-- half again -->150", 150, nullptr},
        {"In CDATA", "1", "<![CDATA[250]]>", 250, nullptr},
        {"As written before", " 1.0 ", " 300.0\n", 300, nullptr},
        {"Huge split", "1", "9<!-- -->0000", 0,
         "'SSpw' (Resized Width Percentage) is '90000', not a percentage from 0.5 to 37500, which give this "
         "photo's width of 800 pixels a side of 4 to 300000 pixels"},
        {"An element", "1", "<percent>200</percent>", 0,
         "'SSpw' (Resized Width Percentage) is '<percent>200</percent>', not a number"},
        {"Empty", "1", "", 0, "'SSpw' (Resized Width Percentage) is '', not a number"},
        {"Half a unit", "1.5", "200", 0, "'SSru' (Resize Unit) is '1.5', not a whole number from 0 to 6"},
        {"Percent sign", "1", "200%", 0, "'SSpw' (Resized Width Percentage) is '200%', not a number"},
        // Quoted whole and as written, not as the number read.
        {"Line break", "1", "200&#10;abc", 0, "'SSpw' (Resized Width Percentage) is '200\\x0Aabc', not a number"},
        {"Not a number", "1", "NaN", 0, "'SSph' (Resized Height Percentage) is 'NaN', not a number"},
        {"Blank zero", "1", " 0\n", 0, "'SSph' (Resized Height Percentage) is ' 0\\x0A', not a size above 0 percent"},
        {"Huge exponent", "1", "9e4", 0,
         "'SSpw' (Resized Width Percentage) is '9e4', not a percentage from 0.5 to 37500, which give this "
         "photo's width of 800 pixels a side of 4 to 300000 pixels"},
    };
    QStringList files;
    for (const Row &row : rows) {
        const QString name = QString::fromLatin1(row.name);
        const QString path = userFolder(QStringLiteral("Ampliro")) + QLatin1Char('/') + settingFileName(QString(), name);
        ASSERT_TRUE(writeFile(path, handWritten(name, QStringLiteral("Ampliro"),
                                                {{K::ResizeUnit, QString::fromLatin1(row.unit)},
                                                 {K::WidthPercentage, QString::fromLatin1(row.percent)},
                                                 {K::HeightPercentage, QString::fromLatin1(row.percent)}})))
            << path.toStdString();
        files << path;
    }
    QStringList said;
    env.onShownMessage = [&](QMessageBox &box) {
        said << box.text();
        // The line break spelt, the box's text on one line.
        if (box.text().contains(QStringLiteral("/Line break.f1s")) && QTest::qWaitForWindowExposed(&box))
            x.grabScreen().save(screenshotPath(QStringLiteral("setting-value-line-break-message.png")));
        click(box.button(QMessageBox::Ok));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !box.isVisible(); }, kWaitMs));
    };
    const int code = run({photo}, [&](FilterWindow *window, IHostAdapter *) {
        for (int i = 0; i < rows.size(); ++i) {
            const Row &row = rows[i];
            SCOPED_TRACE(row.name);
            // From a setting in pixels, so that every row changes the size.
            clickUserSetting(window, QStringLiteral("Web 1000"));
            const FilterParameters before = live();
            const int heard = said.size();
            clickSetting(window, true, QString::fromLatin1(row.name));
            if (row.refused) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return said.size() > heard; }, kWaitMs)) << "no message";
                EXPECT_EQ(said.last().toStdString(),
                          QStringLiteral("The setting file '%1' cannot be used: %2. Nothing was changed.")
                              .arg(files[i], QString::fromLatin1(row.refused))
                              .toStdString());
                EXPECT_EQ(live(), before);
                continue;
            }
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return live().value(K::SettingName).toString() == QLatin1String(row.name); }, kWaitMs));
            ASSERT_TRUE(waitForPass(window));
            EXPECT_EQ(said.size(), heard) << said.last().toStdString();
            EXPECT_EQ(live().doubleValue(K::WidthPercentage), row.asked);
            EXPECT_EQ(live().doubleValue(K::HeightPercentage), row.asked);
            const QString width = QString::number(qRound(own.width() * row.asked / 100));
            const QString height = QString::number(qRound(own.height() * row.asked / 100));
            EXPECT_TRUE(reportFigures(window).contains(width) && reportFigures(window).contains(height))
                << reportFigures(window).join(' ').toStdString();
            if (i == 1)
                shoot(window, QStringLiteral("setting-value-split-by-a-comment.png"));
        }
        window->close();
    });
    env.onShownMessage = nullptr;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(bytesOf(photo), original);

    // Without a window: a small photo gets the size asked; the refused
    // settings leave the photo as it was, in the window's words.
    const QSize small(80, 50);
    for (int i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        SCOPED_TRACE(row.name);
        const QString target = row.refused ? photo : photoFrom(autumn, QStringLiteral("small.jpg"), small);
        QProcess run;
        run.start(QStringLiteral(AMPLIRO_PROGRAM_PATH),
                  {QStringLiteral("-no-ui"), QStringLiteral("-s:") + files[i], target});
        ASSERT_TRUE(run.waitForFinished(patient(120000)));
        const QString errors = QString::fromLocal8Bit(run.readAllStandardError());
        if (row.refused) {
            EXPECT_EQ(run.exitCode(), 1) << errors.toStdString();
            EXPECT_TRUE(errors.contains(QString::fromLatin1(row.refused))) << errors.toStdString();
            EXPECT_EQ(bytesOf(photo), original);
            continue;
        }
        EXPECT_EQ(run.exitCode(), 0) << errors.toStdString();
        EXPECT_EQ(sizeOf(target), std::to_string(qRound(small.width() * row.asked / 100)) + "x" +
                                      std::to_string(qRound(small.height() * row.asked / 100)));
    }
}

#endif
