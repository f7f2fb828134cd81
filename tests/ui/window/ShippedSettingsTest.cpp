// Every setting and size preset shipped with the program, and settings of
// the user's own that hold a box in pixels or in a print unit, loaded in the
// window on a batch of three photos (landscape, portrait, square) that are at
// their own size, give each photo the size that the file's own values ask
// for by the README's rule, whether the photo is the one shown or only
// selected; the program without a window (ampliro -no-ui -s:FILE) gives the
// same sizes from the same file.
//
// The expected sizes are worked out here from the values the test reads out
// of the file itself; nothing of the program's setting reader or of its size
// rule takes part in them.
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "engine/pipeline/RenderStageContext.h"
#include "params/ParameterKeys.h"
#include "ui/controls/AmpliroSizeModel.h"
#include "ui/controls/AmpliroSizeView.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "ui/preview/PreviewView.h"
#include "ui/preview/ThumbnailWidget.h"
#include "ui/settings/PresetGroupbox.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "ui/window/AmpliroDialog.h"
#include "programs/ProgramSandbox.h"
#include "ImageListHost.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace {

namespace K = ParameterKey;

class ShippedSettingsWindow : public AmpliroDialog
{
public:
    ShippedSettingsWindow()
    {
        m_firstStepDelay = std::numeric_limits<int>::max() / 2;
        m_secondStepDelay = std::numeric_limits<int>::max() / 2;
    }
    MultipleThumbnailsWidget *list() const { return m_batchList; }
    SettingsTreeWidget *factoryTree() const { return m_factoryTree; }
    SettingsTreeWidget *userTree() const { return m_userTree; }
    QPushButton *okButton() const { return m_okButton; }
};

// What a setting file holds, read with nothing but an XML reader: its
// English name and the text of each parameter by its key.
struct FileValues
{
    QString name;
    QMap<int, QString> values;

    bool has(int key) const { return values.contains(key); }
    double number(int key, double otherwise) const
    {
        bool ok = false;
        const double v = values.value(key).toDouble(&ok);
        return has(key) && ok ? v : otherwise;
    }
    bool flag(int key) const { return values.value(key).trimmed() == QStringLiteral("true"); }
};

bool readFile(const QString &path, FileValues &out, std::string &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot open " + path.toStdString();
        return false;
    }
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("lang")) {
            if (xml.attributes().value(QStringLiteral("locale")) == QLatin1String("en_US"))
                out.name = xml.attributes().value(QStringLiteral("name")).toString();
        } else if (xml.name() == QLatin1String("param")) {
            bool ok = false;
            const int key = xml.attributes().value(QStringLiteral("keyid")).toInt(&ok);
            const QString text = xml.readElementText();
            if (!ok) {
                error = "a parameter without a key in " + path.toStdString();
                return false;
            }
            out.values.insert(key, text);
        }
    }
    if (xml.hasError()) {
        error = path.toStdString() + ": " + xml.errorString().toStdString();
        return false;
    }
    return true;
}

// The modes as their files write them.
const int CropAndResize = fourCC("SSrm");
const int Resize = fourCC("SSrt");
const int Stretch = fourCC("SSrs");

// The units a file may show its sizes in: 0 pixels, 1 percent, and the
// print units 2 inches, 3 cm, 4 mm, 5 points, 6 picas.
bool isPrintUnit(int unit)
{
    return unit >= 2 && unit <= 6;
}

// A photo as the model keeps it: its own size, the size last given to it,
// and the mode, resolution and Auto Rotate it holds.
struct Photo
{
    QSize own;
    QSizeF size;
    int mode = 0;
    double resolution = 0;
    bool autoRotate = false;
};

// The README's rule, with this test's arithmetic: what a setting file's
// values give the photo. Its mode and Auto Rotate when it holds them; its
// resolution when it is one of the user's own (a shipped one keeps the
// photo's); and a size when it holds one: a percentage of the photo's own
// sides, or a box (a side it does not give is the photo's own), turned by
// Auto Rotate and fitted by the mode.
void give(const FileValues &file, bool shipped, Photo &photo, std::ostringstream &how)
{
    if (file.has(K::RetargetMethod))
        photo.mode = int(file.number(K::RetargetMethod, 0));
    if (file.has(K::AutoRotate))
        photo.autoRotate = file.flag(K::AutoRotate);
    const double resolution = file.number(K::ResizedResolution, 0);
    const double resolutionInUse = photo.resolution;
    if (!shipped && resolution > 0)
        photo.resolution = resolution;
    const int unit = int(file.number(K::ResizeUnit, 0));

    const QSizeF own(photo.own);
    // The largest size of the photo's own proportions inside a box.
    const auto fitted = [&](const QSizeF &box) {
        const double scale = std::min(box.width() / own.width(), box.height() / own.height());
        return QSizeF(own.width() * scale, own.height() * scale);
    };
    if (unit == 1 && (file.has(K::WidthPercentage) || file.has(K::HeightPercentage))) {
        const double w = file.number(K::WidthPercentage, 100), h = file.number(K::HeightPercentage, 100);
        how << w << " x " << h << " % of its own size";
        photo.size = QSizeF(own.width() * w / 100, own.height() * h / 100);
        if (photo.mode == Resize && w != h) {
            photo.size = fitted(photo.size);
            how << ", fitted inside";
        }
    } else if (unit != 1 && (file.has(K::Width) || file.has(K::Height))) {
        double w = file.number(K::Width, -1), h = file.number(K::Height, -1);
        if (w <= 0)
            w = own.width();
        if (h <= 0)
            h = own.height();
        QSizeF box(w, h);
        how << "box " << w << " x " << h << " px";
        // A shipped print size stays that print size at the resolution in
        // use; the user's own brings its resolution, so its pixels are as
        // the file holds them.
        if (shipped && isPrintUnit(unit) && resolution > 0 && resolutionInUse != resolution) {
            box *= resolutionInUse / resolution;
            how << " at " << resolution << " ppi, " << box.width() << " x " << box.height() << " px at "
                << resolutionInUse << " ppi";
        }
        if (photo.autoRotate) {
            const double longer = std::max(box.width(), box.height()), shorter = std::min(box.width(), box.height());
            if (own.width() > own.height())
                box = QSizeF(longer, shorter);
            else if (own.height() > own.width())
                box = QSizeF(shorter, longer);
            how << ", auto rotated";
        }
        photo.size = photo.mode == Resize ? fitted(box) : box;
        how << (photo.mode == Resize ? ", fitted inside"
                                     : photo.mode == CropAndResize ? ", crop and resize" : ", stretched");
    } else {
        how << "no size";
    }
}

// A setting of the user's own as the program saves one: the structure of a
// shipped file with the parameters given (a size in a print unit is held
// in pixels at the file's resolution).
struct Parameter
{
    const char *comment;
    int key;
    QString text;
};

QByteArray settingFile(const QString &name, const QList<Parameter> &parameters)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<setting set=\"Ampliro 3\" filter=\"Ampliro\" bfxml_version=\"1\">\n"
                                  "    <languages>\n"
                                  "        <lang locale=\"en_US\" name=\"%1\" category=\"\" desc=\"\"/>\n"
                                  "    </languages>\n"
                                  "    <parameters>\n")
                       .arg(name);
    for (const Parameter &p : parameters)
        text += QStringLiteral("        <!--%1-->\n        <param keyid=\"%2\">%3</param>\n")
                    .arg(QLatin1String(p.comment))
                    .arg(p.key)
                    .arg(p.text);
    text += QStringLiteral("    </parameters>\n</setting>\n");
    return text.toUtf8();
}

QByteArray boxSettingFile(const QString &name, double width, double height, int unit, double resolution, int mode,
                          bool autoRotate)
{
    const auto number = [](double v) { return QString::number(v, 'g', 16); };
    const QString rotate = autoRotate ? QStringLiteral("true") : QStringLiteral("false");
    return settingFile(name, {{"Auto Rotate", K::AutoRotate, rotate},
                              {"Resized Height Percentage", K::HeightPercentage, QStringLiteral("100")},
                              {"Resized Width Percentage", K::WidthPercentage, QStringLiteral("100")},
                              {"Height", K::Height, number(height)},
                              {"Retarget Method", K::RetargetMethod, QString::number(mode)},
                              {"Resized Resolution", K::ResizedResolution, number(resolution)},
                              {"Resize Unit", K::ResizeUnit, QString::number(unit)},
                              {"Width", K::Width, number(width)},
                              {"Width Last touched", K::WidthLastTouched, QStringLiteral("true")}});
}

// How a setting reaches the window: the factory tree lists the factory
// folder (the product window keeps that tree hidden and loads its settings
// by selecting them, as for Reset All Controls); a file in the user
// settings folder is clicked in the User Settings tree; a size preset is
// chosen in the Document Size box.
enum class Way
{
    FactoryTree,
    UserTree,
    PresetBox
};

struct Loadable
{
    std::string label;
    // The file as shipped or as the test wrote it.
    QString path;
    Way way;
    bool shipped;
    // A setting of the user's own clicked in the User Settings tree first,
    // or none.
    QString before;
};

const QString factoryFolder = QStringLiteral(AMPLIRO_SOURCE_DIR "/resources/appdata/Brindle Fox/Ampliro 3/Ampliro");
const QString presetFolder =
    QStringLiteral(AMPLIRO_SOURCE_DIR "/resources/appdata/Brindle Fox/Ampliro 3/Size-Presets");

const QList<QSize> photoSizes{{96, 64}, {64, 96}, {80, 80}};
const char *const photoNames[] = {"landscape", "portrait", "square"};

std::string sizeText(const QSizeF &size)
{
    std::ostringstream s;
    s << size.width() << " x " << size.height();
    return s.str();
}

// A size in pixels that the program holds or gives (in whole pixels) is
// the rule's size, or the rule's size rounded.
bool closeTo(const QSizeF &got, const QSizeF &rule)
{
    return std::abs(got.width() - rule.width()) < 1.0 && std::abs(got.height() - rule.height()) < 1.0;
}

class ShippedSettingsTest : public WindowWithSettingFilesTest<ShippedSettingsWindow, ImageListHost>
{
protected:
    QString userFolder() const { return GeneralFilter::instance()->UserSettingsFolder() + QStringLiteral("/Ampliro"); }
    QString writtenFolder() const { return dataHome.path() + QStringLiteral("/written"); }

    QString write(const QString &name, const QByteArray &content)
    {
        const QString path = writtenFolder() + QLatin1Char('/') + name + QStringLiteral(".f1s");
        QFile file(path);
        if (!QDir().mkpath(writtenFolder()) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(content) != content.size() || !file.flush()) {
            ADD_FAILURE() << "cannot write " << path.toStdString();
            return QString();
        }
        return path;
    }

    // Every setting and preset of the table.
    QList<Loadable> loadables()
    {
        QList<Loadable> all;
        const auto files = [](const QString &folder) {
            return QDir(folder).entryInfoList({QStringLiteral("*.f1s")}, QDir::Files, QDir::Name);
        };
        for (const QFileInfo &file : files(factoryFolder)) {
            const std::string name = file.fileName().toStdString();
            all.append({name + " (factory tree)", file.absoluteFilePath(), Way::FactoryTree, true, QString()});
            all.append({name + " (user's copy)", file.absoluteFilePath(), Way::UserTree, true, QString()});
        }
        for (const QFileInfo &file : files(QStringLiteral(AMPLIRO_SOURCE_DIR "/resources/settings")))
            all.append({file.fileName().toStdString() + " (user's copy)", file.absoluteFilePath(), Way::UserTree,
                        true, QString()});

        // The user's own, as the program saves them.
        struct Own
        {
            const char *name;
            double width, height;
            int unit;
            double resolution;
            int mode;
            bool autoRotate;
        };
        const Own own[] = {
            {"Web 1000 x 625", 1000, 625, 0, 300, Resize, false},
            {"Web 1000 x 625 turned", 1000, 625, 0, 300, Resize, true},
            {"Square 800", 800, 800, 0, 300, CropAndResize, false},
            // 6 x 4 inches at 200 pixels per inch.
            {"Print 6 x 4 in stretched", 1200, 800, 2, 200, Stretch, true},
            {"Print 6 x 4 in fitted", 1200, 800, 2, 200, Resize, true},
            // 10 x 15 cm at 150 pixels per inch, upright, not turned.
            {"Print 10 x 15 cm", 10 * 150 / 2.54, 15 * 150 / 2.54, 3, 150, CropAndResize, false},
        };
        for (const Own &o : own) {
            const QString path = write(QLatin1String(o.name), boxSettingFile(QLatin1String(o.name), o.width, o.height,
                                                                             o.unit, o.resolution, o.mode,
                                                                             o.autoRotate));
            if (!path.isEmpty())
                all.append({std::string(o.name) + " (user's own)", path, Way::UserTree, false, QString()});
        }

        // The shipped presets at the resolution the photos start with, and
        // two of them after a setting of the user's own that holds no size,
        // only a resolution of 150 pixels per inch.
        const QString resolution150 = write(
            QStringLiteral("Resolution 150"),
            settingFile(QStringLiteral("Resolution 150"),
                        {{"Resized Resolution", K::ResizedResolution, QStringLiteral("150")}}));
        for (const QFileInfo &file : files(presetFolder)) {
            const std::string name = file.fileName().toStdString();
            all.append({name + " (size preset)", file.absoluteFilePath(), Way::PresetBox, true, QString()});
            if (file.baseName() == QLatin1String("4 x 6 in") || file.baseName() == QLatin1String("A4"))
                all.append({name + " (size preset, at 150 ppi)", file.absoluteFilePath(), Way::PresetBox, true,
                            resolution150});
        }
        return all;
    }

    // The sizes of the photos after the program without a window enlarged
    // them with the file: empty sizes when it failed.
    QList<QSize> programSizes(const QString &setting)
    {
        programs::ProgramSandbox sandbox;
        if (!sandbox.isValid())
            return {};
        QStringList arguments{QStringLiteral("-no-ui"), QStringLiteral("-s:") + setting};
        QStringList names;
        for (int i = 0; i < photoSizes.size(); ++i) {
            QImage photo(photoSizes.at(i), QImage::Format_RGB32);
            photo.fill(QColor(40 * i + 60, 120, 200 - 40 * i));
            const QString name = QStringLiteral("photo%1.jpg").arg(i);
            if (!photo.save(sandbox.path(name), "JPG"))
                return {};
            names << name;
        }
        const programs::ProgramRun run = sandbox.run(arguments + names);
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        QList<QSize> sizes;
        for (const QString &name : names)
            sizes << QImageReader(sandbox.path(name)).size();
        return sizes;
    }

    // Loads the setting of the file as a user does: selected in the factory
    // tree, clicked in the User Settings tree.
    bool loadFromTree(SettingsTreeWidget *tree, const QString &path, bool factory)
    {
        QTreeWidgetItem *item = nullptr;
        for (QTreeWidgetItem *candidate : tree->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive))
            if (candidate->childCount() == 0 &&
                QFileInfo(candidate->data(0, Qt::UserRole).toString()).canonicalFilePath() ==
                    QFileInfo(path).canonicalFilePath())
                item = candidate;
        if (!item) {
            ADD_FAILURE() << "the tree does not list " << path.toStdString();
            return false;
        }
        if (factory) {
            tree->SetCurrentSetting(item->parent() ? item->parent()->text(0) : QString(), item->text(0), true, false,
                                    false);
        } else {
            clickTreeItem(tree, item);
        }
        return true;
    }

    // The window of a user's first start with the three photos, all
    // selected and the one of the index shown (the others only selected),
    // after the setting was loaded: the size the size view shows, and after
    // OK the sizes the photos are rendered at.
    struct WindowRun
    {
        bool ok = false;
        QSizeF fields;
        QList<QSize> sizes;
    };
    WindowRun windowSizes(const Loadable &setting, const QString &name, int shown)
    {
        WindowRun result;
        host.images.clear();
        host.current = -1;
        host.nextId = 0;
        // The window shows the first photo: the one to be shown is added
        // first, the others after it.
        QList<int> ids;
        for (int i = 0; i < photoSizes.size(); ++i)
            ids << -1;
        for (int k = 0; k < photoSizes.size(); ++k) {
            const int i = (shown + k) % photoSizes.size();
            ids[i] = host.add(photoSizes.at(i).width(), photoSizes.at(i).height());
        }
        // Nothing of an earlier window is brought back: no set last used.
        {
            QSettings state;
            state.clear();
            state.sync();
        }

        QDir(userFolder()).removeRecursively();
        if (!QDir().mkpath(userFolder()))
            return result;
        const auto intoUserFolder = [&](const QString &file) {
            const QString copy = userFolder() + QLatin1Char('/') + QFileInfo(file).fileName();
            return QFile::copy(file, copy) ? copy : QString();
        };
        const QString path = setting.way == Way::UserTree ? intoUserFolder(setting.path) : setting.path;
        const QString before = setting.before.isEmpty() ? QString() : intoUserFolder(setting.before);
        if (path.isEmpty() || (!setting.before.isEmpty() && before.isEmpty()))
            return result;

        window.reset(new ShippedSettingsWindow);
        window->InitializeUI();
        window->resize(1200, 800);
        // Nothing is checked in the preview and the navigator.
        for (QWidget *picture : std::initializer_list<QWidget *>{window->findChild<PreviewView *>(),
                                                                 window->findChild<ThumbnailWidget *>()})
            if (picture)
                picture->hide();
        window->show();
        window->activateWindow();
        EXPECT_TRUE(waitForActiveWindow(window.get()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->list() && window->list()->count() == ids.size(); }));
        // Every photo is selected at start, and the first one is shown.
        EXPECT_EQ(window->list()->selectedFileIndices().size(), ids.size());
        EXPECT_EQ(host.current, ids.at(shown));

        bool loaded = before.isEmpty() || loadFromTree(window->userTree(), before, false);
        if (loaded && setting.way == Way::PresetBox) {
            QAction *action = findPreset(*window->sizePresetBox()->presetsMenu(), QStringLiteral("Factory: ") + name);
            if (action)
                action->trigger();
            else
                ADD_FAILURE() << "the Document Size box does not offer " << name.toStdString();
            loaded = action;
        } else if (loaded) {
            const bool factory = setting.way == Way::FactoryTree;
            loaded = loadFromTree(factory ? window->factoryTree() : window->userTree(), path, factory);
        }
        if (!loaded) {
            window.reset();
            return result;
        }
        EXPECT_EQ(host.current, ids.at(shown)) << "loading the setting showed another photo";
        AmpliroSizeModel &fields = window->sizeView()->sizeModel();
        result.fields = QSizeF(fields.widthPixels(), fields.heightPixels());
        QTest::mouseClick(window->okButton(), Qt::LeftButton);

        for (int i = 0; i < ids.size(); ++i) {
            QSize out;
            GeneralFilter::instance()->filter()->outputSize(RenderModeFinal, host.parameters(ids.at(i)),
                                                            photoSizes.at(i), out);
            result.sizes << out;
        }
        window.reset();
        result.ok = true;
        return result;
    }
};

} // namespace

TEST_F(ShippedSettingsTest, EachGivesEveryPhotoTheSizeItsFileAsksForShownOrSelectedAndWithoutAWindow)
{
    // A user's first start: the photos start as the factory default setting
    // leaves them.
    FileValues factory;
    std::string error;
    ASSERT_TRUE(readFile(factoryFolder + QStringLiteral("/Factory Default.f1s"), factory, error)) << error;
    Photo start;
    start.mode = int(factory.number(K::RetargetMethod, 0));
    start.resolution = factory.number(K::ResizedResolution, 0);
    start.autoRotate = factory.flag(K::AutoRotate);
    ASSERT_TRUE(start.mode == CropAndResize || start.mode == Resize || start.mode == Stretch) << start.mode;
    ASSERT_GT(start.resolution, 0);

    const QList<Loadable> settings = loadables();
    ASSERT_GE(settings.size(), 20);
    int boxes = 0, printBoxes = 0;
    for (const Loadable &setting : settings) {
        SCOPED_TRACE(setting.label);
        FileValues file, before;
        ASSERT_TRUE(readFile(setting.path, file, error)) << error;
        ASSERT_TRUE(setting.before.isEmpty() || readFile(setting.before, before, error)) << error;
        ASSERT_FALSE(file.name.isEmpty());
        const int unit = int(file.number(K::ResizeUnit, 0));
        if (unit != 1 && file.number(K::Width, -1) > 0) {
            ++boxes;
            if (isPrintUnit(unit))
                ++printBoxes;
        }

        QList<QSizeF> expected;
        std::vector<std::string> how;
        for (const QSize &own : photoSizes) {
            Photo photo = start;
            photo.own = own;
            photo.size = QSizeF(own);
            std::ostringstream h;
            if (!setting.before.isEmpty()) {
                give(before, false, photo, h);
                h << "; then ";
            }
            give(file, setting.shipped, photo, h);
            expected << photo.size;
            how.push_back(h.str());
        }

        // In the window, with each photo shown in turn and the others only
        // selected.
        for (int shown = 0; shown < photoSizes.size(); ++shown) {
            const WindowRun run = windowSizes(setting, file.name, shown);
            ASSERT_TRUE(run.ok) << "with the " << photoNames[shown] << " photo shown";
            EXPECT_TRUE(closeTo(run.fields, expected.at(shown)))
                << "the size view shows " << sizeText(run.fields) << " for the " << photoNames[shown] << " "
                << sizeText(photoSizes.at(shown)) << " photo shown; the file gives " << sizeText(expected.at(shown))
                << " (" << how.at(shown) << ")";
            for (int i = 0; i < photoSizes.size(); ++i)
                EXPECT_TRUE(closeTo(run.sizes.at(i), expected.at(i)))
                    << "the " << photoNames[i] << " " << sizeText(photoSizes.at(i)) << " photo, "
                    << (i == shown ? "shown" : "only selected") << ": the window gives " << sizeText(run.sizes.at(i))
                    << ", the file gives " << sizeText(expected.at(i)) << " (" << how.at(i) << ")";
        }

        // Without a window, from the same file (a size preset is no setting
        // there).
        if (setting.way == Way::PresetBox)
            continue;
        const QList<QSize> program = programSizes(setting.path);
        ASSERT_EQ(program.size(), photoSizes.size());
        for (int i = 0; i < photoSizes.size(); ++i)
            EXPECT_TRUE(closeTo(program.at(i), expected.at(i)))
                << "the " << photoNames[i] << " " << sizeText(photoSizes.at(i))
                << " photo: the program without a window gives " << sizeText(program.at(i)) << ", the file gives "
                << sizeText(expected.at(i)) << " (" << how.at(i) << ")";
    }
    // The table holds boxes in pixels and in print units, not only
    // percentages.
    EXPECT_GE(boxes, 6);
    EXPECT_GE(printBoxes, 3);
}
