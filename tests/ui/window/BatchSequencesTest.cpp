// Seeded random sequences of a user's actions on a batch of photos of
// different sizes and aspects, in the product window. After every action
// each photo's output size, resize mode and crop, as the final render takes
// them from its stored parameters, are compared with a model written from
// the rule the user is given (README, "Which size each photo gets"): the
// model keeps, for each photo, the last size given to it (its own size, a
// percentage of its own size, a box in a unit with its resolution) and works
// its pixels and its crop out with its own small arithmetic. Nothing of the
// window's own size handling is asked what to expect.
//
// AMPLIRO_BATCH_SEED=n replays one sequence, AMPLIRO_BATCH_VERBOSE then
// prints every photo after every action; AMPLIRO_BATCH_ALL runs every
// sequence and names each one that fails instead of ending with the first;
// AMPLIRO_BATCH_COUNT=n with a seed runs n sequences from it, one after
// another, as a full run does.
#include "engine/pipeline/RenderStageContext.h"
#include "engine/pipeline/ResizeGeometry.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/SettingDocument.h"
#include "params/ParameterKeys.h"
#include "ui/controls/AmpliroModeSwitchView.h"
#include "ui/controls/AmpliroSizeModel.h"
#include "ui/controls/AmpliroSizeView.h"
#include "ui/controls/CustomSlider.h"
#include "ui/controls/ImageResizeModes.h"
#include "ui/controls/ImageSize.h"
#include "ui/controls/IntSliderControl.h"
#include "ui/controls/SizeLineEdit.h"
#include "ui/preview/InPreviewCropRectangle.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "ui/preview/ThumbnailWidget.h"
#include "ui/settings/EditSettingsDlg.h"
#include "ui/settings/PresetGroupbox.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "ui/window/AmpliroDialog.h"
#include "ImageListHost.h"
#include "ManualClock.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QGraphicsSceneMouseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>

namespace K = ParameterKey;

namespace {

constexpr int kSequences = 200;
constexpr int kActions = 30;

const int Resize = ImageResizeModes::Proportional;
const int CropAndResize = ImageResizeModes::CropAndResize;
const int Stretch = ImageResizeModes::Stretch;

std::string modeName(int mode)
{
    if (mode == Resize)
        return "Resize";
    if (mode == CropAndResize)
        return "Crop&Resize";
    if (mode == Stretch)
        return "Stretch";
    return "mode " + std::to_string(mode);
}

// Units of the size fields, as their list names them, and how many of each
// make an inch (0 for pixels and percent).
const char *const unitNames[] = {"pixels", "percent", "inches", "cm", "mm", "points", "picas"};
double unitsPerInch(int unit)
{
    static const double perInch[] = {0, 0, 1.0, 2.54, 25.4, 72.0, 6.0};
    return unit >= 0 && unit < 7 ? perInch[unit] : 0.0;
}
bool isPrintUnit(int unit)
{
    return unitsPerInch(unit) > 0;
}

// What the final render makes of a photo: its output size, its resize mode
// and the part of the photo it takes.
struct Effect
{
    QSize out;
    Rect crop;
    int mode = 0;
};

std::string rectText(const Rect &r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

std::ostream &operator<<(std::ostream &os, const Effect &e)
{
    return os << e.out.width() << "x" << e.out.height() << " " << modeName(e.mode) << " crop " << rectText(e.crop);
}

// The rule's arithmetic.

// The largest size of the photo's own proportions inside the box.
QSizeF fittedInside(const QSize &own, const QSizeF &box)
{
    const double scale = std::min(box.width() / own.width(), box.height() / own.height());
    return QSizeF(own.width() * scale, own.height() * scale);
}

// Auto Rotate: the box's longer side along the photo's longer side.
QSizeF turnedTo(const QSize &own, const QSizeF &box)
{
    const double longer = std::max(box.width(), box.height());
    const double shorter = std::min(box.width(), box.height());
    if (own.width() > own.height())
        return QSizeF(longer, shorter);
    if (own.height() > own.width())
        return QSizeF(shorter, longer);
    return box;
}

// The largest part of the picture with the output's proportions, centred on
// the point (fractions of the picture) as far as the picture allows.
QRectF centredCrop(const QSize &own, const QSizeF &out, const QPointF &centre)
{
    const double aspect = out.width() / out.height();
    double w = own.width(), h = own.height();
    if (double(own.width()) / own.height() > aspect)
        w = h * aspect;
    else
        h = w / aspect;
    const double x = std::min(std::max(centre.x() * own.width() - w / 2, 0.0), own.width() - w);
    const double y = std::min(std::max(centre.y() * own.height() - h / 2, 0.0), own.height() - h);
    return QRectF(x, y, w, h);
}

bool sameSize(const QSizeF &a, const QSizeF &b)
{
    return std::abs(a.width() - b.width()) < 1e-3 && std::abs(a.height() - b.height()) < 1e-3;
}

// A size given to a photo.
struct Instruction
{
    enum Kind
    {
        Own,
        Percent,
        Box
    } kind = Own;
    // Percentages of the photo's own sides, or the box in pixels.
    double width = 100;
    double height = 100;
    // The box's longer side goes to the photo's longer side.
    bool autoRotate = false;
    // What gave it, for the messages.
    std::string what = "opened";
};

std::ostream &operator<<(std::ostream &os, const Instruction &i)
{
    os << "'" << i.what << "': ";
    if (i.kind == Instruction::Own)
        return os << "its own size";
    if (i.kind == Instruction::Percent)
        return os << i.width << " x " << i.height << " %";
    return os << "box " << i.width << " x " << i.height << " px" << (i.autoRotate ? " (auto rotate)" : "");
}

// The model's photo: its own size, the last size given to it and what it
// then is.
struct Photo
{
    QSize own;
    Instruction last;
    int mode = 0;
    double resolution = 300;
    bool autoRotate = false;
    QSizeF size;
    // The last action changed its size: its crop is centred anew.
    bool recentre = false;
    // A crop drawn in the preview for it, in pixels of the picture.
    bool drawn = false;
    QRectF drawnCrop;
    // The crop it had after the last action.
    Rect crop;
    // A cut (fractions of the picture) a setting gave it with its size.
    bool cutGiven = false;
    QRectF givenCut;

    // The size an instruction gives it in its mode.
    QSizeF sizeFor(const Instruction &i, bool turn) const
    {
        if (i.kind == Instruction::Own)
            return QSizeF(own);
        if (i.kind == Instruction::Percent) {
            const QSizeF s(own.width() * i.width / 100.0, own.height() * i.height / 100.0);
            return mode == Resize && i.width != i.height ? fittedInside(own, s) : s;
        }
        const QSizeF box = turn && i.autoRotate ? turnedTo(own, QSizeF(i.width, i.height)) : QSizeF(i.width, i.height);
        return mode == Resize ? fittedInside(own, box) : box;
    }
    void give(const Instruction &i, bool turn = true)
    {
        last = i;
        setSize(sizeFor(i, turn));
    }
    // The size an action leaves it, kept as the last size given: a
    // percentage stays one.
    void keep(const QSizeF &s, const std::string &what)
    {
        Instruction i;
        i.what = what;
        if (last.kind == Instruction::Own && sameSize(s, QSizeF(own))) {
            i.kind = Instruction::Own;
        } else if (last.kind != Instruction::Box) {
            i.kind = Instruction::Percent;
            i.width = 100.0 * s.width() / own.width();
            i.height = 100.0 * s.height() / own.height();
        } else {
            i.kind = Instruction::Box;
            i.width = s.width();
            i.height = s.height();
        }
        last = i;
        setSize(s);
    }
    void setSize(const QSizeF &s)
    {
        if (!sameSize(s, size))
            recentre = true;
        size = s;
    }
};

// A setting or preset the user can load, as its file holds it.
struct SettingFile
{
    const char *label;
    // The tree item's text, or the preset menu's entry.
    const char *name;
    enum Where
    {
        FactoryTree,
        UserTree,
        PresetBox
    } where;
    bool shipped;
    Instruction::Kind kind;
    // Percentages, or pixels at the file's resolution.
    double width;
    double height;
    int unit;
    // 0: the file holds none; likewise mode 0 and autoRotate -1.
    double resolution;
    int mode;
    int autoRotate;
    // It holds a cut: the whole picture (the user's settings are whole
    // sets, saved from photos that were not cut).
    bool wholeCut;
};

const Instruction::Kind Own = Instruction::Own, Percent = Instruction::Percent, Box = Instruction::Box;
const SettingFile::Where FactoryTree = SettingFile::FactoryTree, UserTree = SettingFile::UserTree,
                         PresetBox = SettingFile::PresetBox;

// clang-format off
const SettingFile factoryDefault{"Factory Default", "Factory Default", FactoryTree, true, Own, -1, -1, 0, 300, CropAndResize, 1, true};

const SettingFile loadable[] = {
    factoryDefault,
    {"Enlarge 150 % (factory)",   "150 %",             FactoryTree, true,  Percent, 150, 150, 1, 0,   0,             -1, false},
    {"Enlarge 200 % (factory)",   "200 %",             FactoryTree, true,  Percent, 200, 200, 1, 0,   0,             -1, false},
    {"Enlarge 400 % (factory)",   "400 %",             FactoryTree, true,  Percent, 400, 400, 1, 0,   0,             -1, false},
    {"Enlarge 150 % (user copy)", "150 %",             UserTree,    false, Percent, 150, 150, 1, 0,   0,             -1, false},
    {"Web 1000",                  "Web 1000",          UserTree,    false, Box,     1000, 625, 0, 300, Resize,        0, true},
    {"Square 800",                "Square 800",        UserTree,    false, Box,     800, 800, 0, 300, CropAndResize, 0, true},
    {"Double",                    "Double",            UserTree,    false, Percent, 200, 200, 1, 300, Stretch,       0, true},
    {"Print 5 x 4",               "Print 5 x 4",       UserTree,    false, Box,     1000, 800, 2, 200, CropAndResize, 1, true},
    {"A 200",                     "A 200",             UserTree,    false, Percent, 200, 200, 1, 300, Resize,        0, true},
    {"B 400",                     "B 400",             UserTree,    false, Percent, 400, 400, 1, 300, Resize,        0, true},
    {"preset Web 1000 px",        "User: Web 1000 px", PresetBox,   false, Box,     1000, 625, 0, 300, 0,             0, false},
    {"preset 4 x 6 in",           "Factory: 4 x 6 in", PresetBox,   true,  Box,     1200, 1800, 2, 300, 0,            1, false},
    {"preset A4",                 "Factory: A4",       PresetBox,   true,  Box,     2480.3149606299216, 3507.8740157480315, 4, 300, 0, 1, false},
    {"preset Default",            "Factory: Default",  PresetBox,   true,  Own,     -1, -1, 0, 300, 0,                1, false},
};
// clang-format on
constexpr int kLoadable = int(sizeof(loadable) / sizeof(loadable[0]));

// What a setting gives a photo it reaches: its mode and auto rotation when
// it holds them; a percentage of the photo's own size; a box, which a
// shipped setting in a print unit keeps at its print size in the photo's
// resolution and one of the user's own brings with its resolution.
void giveSetting(Photo &p, const SettingFile &s)
{
    if (s.mode)
        p.mode = s.mode;
    if (s.autoRotate >= 0)
        p.autoRotate = s.autoRotate != 0;
    Instruction i;
    i.kind = s.kind;
    i.what = s.label;
    i.autoRotate = p.autoRotate;
    if (s.kind == Instruction::Percent) {
        i.width = s.width;
        i.height = s.height;
    } else if (s.kind == Instruction::Box) {
        const double scale = s.shipped && isPrintUnit(s.unit) ? p.resolution / s.resolution : 1.0;
        i.width = s.width * scale;
        i.height = s.height * scale;
    }
    if (!s.shipped && s.resolution > 0)
        p.resolution = s.resolution;
    p.give(i);
    p.cutGiven = s.wholeCut;
    p.givenCut = QRectF(0, 0, 1, 1);
}

// The shown photo's set as Ctrl+C took it.
struct Copied
{
    bool valid = false;
    QSize own;
    QSizeF size;
    int mode = 0;
    double resolution = 300;
    bool autoRotate = false;
    int unit = 0;
    // Its cut, in fractions of its picture.
    QRectF cut;
};

class SequenceWindow : public AmpliroDialog
{
public:
    // The preview never starts a pass: what is checked here is the photos'
    // parameters, and thousands of passes would only make the test slow.
    SequenceWindow()
    {
        m_firstStepDelay = std::numeric_limits<int>::max() / 2;
        m_secondStepDelay = std::numeric_limits<int>::max() / 2;
    }
    MultipleThumbnailsWidget *list() const { return m_batchList; }
    SettingsTreeWidget *userTree() const { return m_userTree; }
    SettingsTreeWidget *factoryTree() const { return m_factoryTree; }
    QPushButton *saveButton() const { return m_saveButton; }
    QToolButton *nextButton() const { return m_nextButton; }
    QToolButton *previousButton() const { return m_previousButton; }
    QShortcut *undoShortcut() const { return m_undoShortcut; }
    QShortcut *redoShortcut() const { return m_redoShortcut; }
    Preview *scene() const { return m_previewScene; }
    int undoSteps() const { return m_undoList.size(); }
    int undoPosition() const { return m_undoPosition; }
    // What a drawn thumbnail leaves in its photo's parameters (its original
    // size), without the render, which takes a 33 ms poll or more.
    void thumbnailDrawn(int id, const Rect &bounds)
    {
        ThumbnailEntry entry = GetThumbnailEntry(id);
        entry.sourceRect = entry.secondRect = entry.thirdRect = bounds;
        SetThumbnailEntry(id, entry);
    }
};

// One recorded undo step of the model: each photo it changed, before and
// after.
struct Step
{
    QMap<int, QPair<Photo, Photo>> photos;
};

struct Model
{
    QMap<int, Photo> photos;
    QList<int> selected;
    // The photos as they were when the window last recorded a step.
    QMap<int, Photo> atLastStep;
    QList<Step> steps;
    Copied copied;
};

// What a step of the window gives back: the size, mode and crop, and the
// resolution and Auto Rotate that later sizes are worked out with.
bool observablyDifferent(const Photo &a, const Photo &b)
{
    return !sameSize(a.size, b.size) || a.mode != b.mode || a.crop != b.crop ||
           std::abs(a.resolution - b.resolution) > 1e-6 || a.autoRotate != b.autoRotate;
}

class BatchSequencesTest : public WindowWithSettingFilesTest<SequenceWindow, ImageListHost>
{
protected:
    QString filterFolder() const
    {
        return GeneralFilter::instance()->UserSettingsFolder() + QStringLiteral("/Ampliro");
    }
    QString presetFolder() const
    {
        return GeneralFilter::instance()->UserSettingsFolder() + QStringLiteral("/Size-Presets");
    }

    // The user's settings and presets as every sequence starts with them.
    void writeUserFiles()
    {
        for (const QString &folder : {filterFolder(), presetFolder()}) {
            QDir(folder).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        // User settings as a user saves them: the whole set.
        FilterParameters base;
        GeneralFilter::instance()->filter()->fillDefaults(base);
        const auto userSetting = [&](const QString &name, std::vector<std::pair<int, QVariant>> values) {
            FilterParameters set = base;
            for (const auto &v : values)
                set.setValue(v.first, v.second);
            set.setValue(K::LocalizedNames, QVariantMap{{QStringLiteral("en_US"), name}});
            set.setValue(K::LocalizedCategories, QVariantMap{{QStringLiteral("en_US"), QString()}});
            set.setValue(K::LocalizedDescriptions, QVariantMap{{QStringLiteral("en_US"), QString()}});
            ASSERT_TRUE(writeSettingFile(filterFolder() + QLatin1Char('/') + name + QStringLiteral(".f1s"), set,
                                         QStringLiteral("Ampliro")));
        };
        const auto percent = [](double p, int mode) {
            return std::vector<std::pair<int, QVariant>>{{K::Width, -1.0},
                                                         {K::Height, -1.0},
                                                         {K::ResizeUnit, 1},
                                                         {K::WidthPercentage, p},
                                                         {K::HeightPercentage, p},
                                                         {K::AutoRotate, false},
                                                         {K::ResizedResolution, 300.0},
                                                         {K::RetargetMethod, mode}};
        };
        userSetting(QStringLiteral("Web 1000"), {{K::Width, 1000.0},
                                                 {K::Height, 625.0},
                                                 {K::ResizeUnit, 0},
                                                 {K::AutoRotate, false},
                                                 {K::ResizedResolution, 300.0},
                                                 {K::RetargetMethod, Resize},
                                                 {K::GrainAmount, 30}});
        userSetting(QStringLiteral("Square 800"), {{K::Width, 800.0},
                                                   {K::Height, 800.0},
                                                   {K::ResizeUnit, 0},
                                                   {K::AutoRotate, false},
                                                   {K::ResizedResolution, 300.0},
                                                   {K::RetargetMethod, CropAndResize},
                                                   {K::SharpenAmount, 70}});
        userSetting(QStringLiteral("Print 5 x 4"), {{K::Width, 1000.0},
                                                    {K::Height, 800.0},
                                                    {K::ResizeUnit, 2},
                                                    {K::AutoRotate, true},
                                                    {K::ResizedResolution, 200.0},
                                                    {K::RetargetMethod, CropAndResize}});
        userSetting(QStringLiteral("Double"), percent(200.0, Stretch));
        userSetting(QStringLiteral("A 200"), percent(200.0, Resize));
        userSetting(QStringLiteral("B 400"), percent(400.0, Resize));
        // A shipped percent setting copied into the user's folder.
        ASSERT_TRUE(QFile::copy(
            QStringLiteral(AMPLIRO_SOURCE_DIR "/resources/appdata/Brindle Fox/Ampliro 3/Ampliro/Enlarge__150 %.f1s"),
            filterFolder() + QStringLiteral("/Enlarge__150 %.f1s")));

        FilterParameters preset;
        preset.setValue(K::Width, 1000.0);
        preset.setValue(K::Height, 625.0);
        preset.setValue(K::ResizeUnit, 0);
        preset.setValue(K::AutoRotate, false);
        preset.setValue(K::ResizedResolution, 300.0);
        preset.setValue(K::LocalizedNames, QVariantMap{{QStringLiteral("en_US"), QStringLiteral("Web 1000 px")}});
        preset.setValue(K::LocalizedCategories, QVariantMap{{QStringLiteral("en_US"), QString()}});
        preset.setValue(K::LocalizedDescriptions, QVariantMap{{QStringLiteral("en_US"), QString()}});
        ASSERT_TRUE(writeSettingFile(presetFolder() + QStringLiteral("/Web 1000 px.f1s"), preset,
                                     QStringLiteral("Size-Presets")));
    }

    Effect effectOf(int id)
    {
        const FilterParameters parameters = host.parameters(id);
        const Rect bounds = host.images.value(id).bounds;
        Effect e;
        GeneralFilter::instance()->filter()->outputSize(RenderModeFinal, parameters,
                                                        QSize(bounds.width(), bounds.height()), e.out);
        e.crop =
            cropRectFromParameters(parameters, Rect(0, 0, bounds.width(), bounds.height()), RenderModeFinal, 0.5, 0.5);
        e.mode = parameters.intValue(K::RetargetMethod);
        return e;
    }
    // The crop a photo holds, in pixels of its picture, in any mode: the
    // part Crop & Resize takes.
    Rect storedCropOf(int id)
    {
        FilterParameters parameters = host.parameters(id);
        parameters.setValue(K::RetargetMethod, int(CropAndResize));
        const Rect bounds = host.images.value(id).bounds;
        return cropRectFromParameters(parameters, Rect(0, 0, bounds.width(), bounds.height()), RenderModeFinal, 0.5,
                                      0.5);
    }
    QSize originalOf(int id) const
    {
        const Rect b = host.images.value(id).bounds;
        return QSize(b.width(), b.height());
    }
    // The photo's point of interest as its parameters keep it; the middle
    // while it has none.
    QPointF interestOf(int id)
    {
        const FilterParameters parameters = host.parameters(id);
        if (parameters.contains(K::SmartCropCenterX) && parameters.contains(K::SmartCropCenterY))
            return QPointF(std::min(std::max(parameters.doubleValue(K::SmartCropCenterX), 0.0), 1.0),
                           std::min(std::max(parameters.doubleValue(K::SmartCropCenterY), 0.0), 1.0));
        return QPointF(0.5, 0.5);
    }
    // A photo the model starts: its own size, in the set the window gave it.
    Photo newPhoto(int id, const std::string &what)
    {
        const FilterParameters parameters = host.parameters(id);
        Photo p;
        p.own = originalOf(id);
        p.size = QSizeF(p.own);
        p.last.what = what;
        p.mode = parameters.intValue(K::RetargetMethod);
        p.resolution = parameters.doubleValue(K::ResizedResolution);
        p.autoRotate = parameters.boolValue(K::AutoRotate);
        p.recentre = true;
        return p;
    }

    SequenceWindow *openWindow()
    {
        window.reset(new SequenceWindow);
        window->setClock(&clock);
        window->InitializeUI();
        window->resize(1200, 800);
        // Nothing is checked in the preview and the navigator, and painting
        // them after every action would only make the test slow.
        for (QWidget *picture : std::initializer_list<QWidget *>{window->findChild<PreviewView *>(),
                                                                 window->findChild<ThumbnailWidget *>()})
            if (picture)
                picture->hide();
        window->show();
        window->activateWindow();
        EXPECT_TRUE(waitForActiveWindow(window.get()));
        // The host's photos are listed once the event loop turns.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->list() && window->list()->count() == host.imageCount(); }));
        return window.get();
    }
    void activate()
    {
        if (QApplication::activeWindow() != window.get()) {
            window->activateWindow();
            waitForActiveWindow(window.get());
        }
    }

    void clickRow(int row, Qt::KeyboardModifiers modifiers)
    {
        MultipleThumbnailsWidget *list = window->list();
        list->scrollToItem(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualItemRect(list->item(row)).center());
    }
    static QTreeWidgetItem *findItem(SettingsTreeWidget *tree, const QString &name)
    {
        const QList<QTreeWidgetItem *> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        for (QTreeWidgetItem *item : found)
            if (item->childCount() == 0)
                return item;
        return nullptr;
    }
    static QPoint showItem(SettingsTreeWidget *tree, QTreeWidgetItem *item)
    {
        if (item->parent())
            item->parent()->setExpanded(true);
        tree->scrollToItem(item);
        return tree->visualItemRect(item).center();
    }
    bool clickTreeItem(SettingsTreeWidget *tree, const QString &name)
    {
        QTreeWidgetItem *item = findItem(tree, name);
        if (!item)
            return false;
        // A click on the item that is already selected loads nothing: the
        // user clicks another first, as the model expects only real loads.
        tree->setCurrentItem(nullptr);
        tree->clearSelection();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, showItem(tree, item));
        return true;
    }
    static QAction *findPreset(const QMenu &menu, const QString &data)
    {
        for (QAction *action : menu.actions()) {
            if (action->menu()) {
                if (QAction *inner = findPreset(*action->menu(), data))
                    return inner;
            } else if (action->data().toString() == data) {
                return action;
            }
        }
        return nullptr;
    }
    void choosePreset(const QString &data)
    {
        PresetGroupbox *box = window->sizePresetBox();
        QAction *action = findPreset(*box->presetsMenu(), data);
        ASSERT_TRUE(action) << data.toStdString();
        action->trigger();
    }
    SizeLineEdit *sizeField(bool width) const
    {
        return window->sizeView()->findChild<SizeLineEdit *>(width ? QStringLiteral("widthField")
                                                                   : QStringLiteral("heightField"));
    }
    SizeLineEdit *resolutionField() const
    {
        return window->sizeView()->findChild<SizeLineEdit *>(QStringLiteral("resolutionField"));
    }
    QComboBox *unitBox() const { return window->sizeView()->findChild<QComboBox *>(QStringLiteral("unitBox")); }
    QPushButton *sizeButton(const char *name) const
    {
        return window->sizeView()->findChild<QPushButton *>(QLatin1String(name));
    }
    // Types text into a field of the size view and leaves it with Tab.
    void typeInto(QLineEdit *field, const QString &text)
    {
        activate();
        field->setFocus();
        field->selectAll();
        for (const QChar c : text)
            QTest::keyClick(field, c.toLatin1());
        QTest::keyClick(field, Qt::Key_Tab);
    }

    // Runs open(), which brings up a modal dialog and returns once it has
    // closed; answer() acts in the dialog while it is up. A dialog that
    // is still up after ten seconds is rejected.
    template <typename Dialog>
    bool whileModal(const std::function<void()> &open, const std::function<void(Dialog *)> &answer)
    {
        bool answered = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
            if (!dialog || answered)
                return;
            answered = true;
            poll.stop();
            answer(dialog);
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        poll.start();
        watchdog.start(10000);
        open();
        poll.stop();
        return answered;
    }
    // The user tree's context menu on an item, and the entry clicked in it.
    // A menu or a dialog still up after ten seconds is closed.
    bool contextMenuEntry(QTreeWidgetItem *item, const QString &entry)
    {
        SettingsTreeWidget *tree = window->userTree();
        const QPoint at = showItem(tree, item);
        bool clicked = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || clicked)
                return;
            for (QAction *action : menu->actions()) {
                if (action->text() == entry) {
                    clicked = true;
                    poll.stop();
                    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
                    return;
                }
            }
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            if (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        poll.start();
        watchdog.start(10000);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &event);
        poll.stop();
        return clicked;
    }
    static void acceptWithName(EditSettingsDlg *dialog, const QString &name)
    {
        dialog->nameEdit->setFocus();
        dialog->nameEdit->selectAll();
        QTest::keyClicks(dialog->nameEdit, name);
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("OK")) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        dialog->accept();
    }

    // A drag of the crop rectangle in the preview, as the user's mouse
    // reaches it: pressed inside (a move) or on its bottom right corner (a
    // resize), moved by the offset in output pixels, released.
    bool dragCrop(bool corner, const QPointF &offset)
    {
        InPreviewCropRectangle *item = window->cropRectangle();
        Preview *scene = window->scene();
        if (!item || !scene)
            return false;
        const QRectF c = item->crop();
        const QRectF r = scene->sceneRect();
        const QPointF press = corner ? QPointF((c.right()) * r.width() + 8, c.bottom() * r.height() + 8)
                                     : QPointF(c.center().x() * r.width() + 8, c.center().y() * r.height() + 8);
        const auto send = [&](QEvent::Type type, const QPointF &at, Qt::MouseButtons buttons) {
            QGraphicsSceneMouseEvent event(type);
            event.setPos(at);
            event.setScenePos(at);
            event.setButton(Qt::LeftButton);
            event.setButtons(buttons);
            event.setButtonDownPos(Qt::LeftButton, press);
            event.setButtonDownScenePos(Qt::LeftButton, press);
            event.setAccepted(true);
            scene->sendEvent(item, &event);
        };
        send(QEvent::GraphicsSceneMousePress, press, Qt::LeftButton);
        if (!item->isDragging())
            return false;
        send(QEvent::GraphicsSceneMouseMove, press + offset / 2, Qt::LeftButton);
        send(QEvent::GraphicsSceneMouseMove, press + offset, Qt::LeftButton);
        send(QEvent::GraphicsSceneMouseRelease, press + offset, Qt::NoButton);
        return true;
    }

    ManualClock clock{1000000};
};

QList<int> sorted(QList<int> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::string idsText(const QList<int> &ids)
{
    std::string s;
    for (const int id : sorted(ids))
        s += " " + std::to_string(id);
    return s.empty() ? " none" : s;
}

} // namespace

TEST_F(BatchSequencesTest, EveryPhotoGetsTheSizeTheRuleGivesIt)
{
    // A panorama, one side more than twice the other, among photos of
    // other aspects; two more come later, one of them square.
    const QList<QSize> firstPhotos{{320, 200}, {250, 200}, {200, 300}, {700, 250}};
    const QList<QSize> laterPhotos{{400, 300}, {150, 150}};
    const unsigned firstSeed = unsigned(qEnvironmentVariableIntValue("AMPLIRO_BATCH_SEED"));
    // AMPLIRO_BATCH_COUNT=n replays n sequences from the seed, in one run.
    const int sequences =
        firstSeed ? std::max(1, qEnvironmentVariableIntValue("AMPLIRO_BATCH_COUNT")) : kSequences;
    // A replayed sequence can print every photo after every action.
    const bool verbose = firstSeed && qEnvironmentVariableIsSet("AMPLIRO_BATCH_VERBOSE");
    // Every sequence runs, and each failing one is named, instead of the
    // run ending with the first.
    const bool all = qEnvironmentVariableIsSet("AMPLIRO_BATCH_ALL");
    int failedSequences = 0;
    const auto failures = [] {
        return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    };

    for (int sequence = 0; sequence < sequences; ++sequence) {
        const unsigned seed = (firstSeed ? firstSeed : 1000u) + unsigned(sequence);
        std::mt19937 random(seed);
        const auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
        std::ostringstream log;
        const int failuresBefore = failures();
        const auto failed = [&] { return failures() > failuresBefore; };

        writeUserFiles();
        host.images.clear();
        host.current = -1;
        host.nextId = 0;
        for (const QSize &size : firstPhotos)
            host.add(size.width(), size.height());
        SequenceWindow *w = openWindow();
        ASSERT_TRUE(w);
        clock.now += 10000;

        Model model;
        for (const int id : host.imageIDs())
            model.photos.insert(id, newPhoto(id, "opened"));
        // At start every photo given is selected.
        model.selected = host.imageIDs();
        EXPECT_EQ(sorted(w->list()->selectedFileIndices()), sorted(model.selected))
            << "seed " << seed << ": the selection at start";
        for (const int id : host.imageIDs()) {
            const Effect e = effectOf(id);
            EXPECT_EQ(e.out, originalOf(id)) << "seed " << seed << ": photo " << id << " at start";
            model.photos[id].crop = e.crop;
            model.photos[id].recentre = false;
        }
        model.atLastStep = model.photos;
        for (int i = 0; i < w->undoSteps(); ++i)
            model.steps.append(Step());
        int added = 0;
        int saved = 0;
        int moved = 0;
        int stepsSeen = w->undoSteps();
        int positionSeen = w->undoPosition();
        // The window records steps as the user works; the model keeps what
        // each photo was before and after each, as the window counts them.
        const auto syncSteps = [&] {
            const int steps = w->undoSteps();
            const int position = w->undoPosition();
            if (position == 0 && (steps != stepsSeen || positionSeen != 0)) {
                Step recorded;
                for (auto it = model.photos.cbegin(); it != model.photos.cend(); ++it)
                    if (model.atLastStep.contains(it.key()) &&
                        observablyDifferent(model.atLastStep.value(it.key()), it.value()))
                        recorded.photos.insert(it.key(), qMakePair(model.atLastStep.value(it.key()), it.value()));
                while (model.steps.size() > steps - 1 && !model.steps.isEmpty())
                    model.steps.removeLast();
                while (model.steps.size() < steps - 1)
                    model.steps.append(Step());
                model.steps.append(recorded);
                model.atLastStep = model.photos;
            }
            stepsSeen = steps;
            positionSeen = position;
        };

        for (int step = 0; step < kActions && !failed(); ++step) {
            const int shown = host.currentImageID();
            const int stepsBefore = w->undoSteps();
            const int positionBefore = w->undoPosition();
            const FilterParameters shownBefore = current();
            const std::size_t logStart = log.str().size();
            // The photos a size given reaches: the one shown and every one
            // selected.
            QList<int> reached = model.selected;
            if (!reached.contains(shown))
                reached << shown;
            Photo &s = model.photos[shown];
            // The strip's selection after the action is the window's own
            // (a click, Next, Previous, a photo removed); otherwise the
            // model's.
            bool selectionFromWindow = false;
            bool undoOrRedo = false;
            QList<int> newPhotos;
            // Photos added while a dialog was open.
            const auto secondStart = [&] {
                if (added >= laterPhotos.size())
                    return;
                clock.now += 5000;
                log << "[second start: " << laterPhotos.at(added).width() << "x" << laterPhotos.at(added).height()
                    << "] ";
                newPhotos << host.addAndAnnounce({laterPhotos.at(added++)});
            };

            enum Action
            {
                CtrlClick,
                Click,
                Next,
                Previous,
                SelectAll,
                LoadSetting,
                Unit,
                Type,
                Slider,
                Mode,
                Resolution,
                Swap,
                SizeReset,
                ResetAll,
                Undo,
                Redo,
                Save,
                SavePreset,
                Delete,
                Move,
                Copy,
                Paste,
                DrawCrop,
                Remove,
                Add,
                Thumbnail
            };
            static const std::pair<Action, int> weights[] = {
                {CtrlClick, 3}, {Click, 2},    {Next, 1},   {Previous, 1}, {SelectAll, 1},  {LoadSetting, 5},
                {Unit, 2},      {Type, 5},     {Slider, 2}, {Mode, 2},     {Resolution, 2}, {Swap, 1},
                {SizeReset, 1}, {ResetAll, 1}, {Undo, 2},   {Redo, 1},     {Save, 1},       {SavePreset, 1},
                {Delete, 1},    {Move, 1},     {Copy, 1},   {Paste, 1},    {DrawCrop, 1},   {Remove, 1},
                {Add, 1},       {Thumbnail, 1}};
            int total = 0;
            for (const auto &weight : weights)
                total += weight.second;
            int chosen = pick(total);
            Action action = Thumbnail;
            for (const auto &weight : weights) {
                if (chosen < weight.second) {
                    action = weight.first;
                    break;
                }
                chosen -= weight.second;
            }

            switch (action) {
            case CtrlClick: { // a thumbnail clicked with Ctrl: selected or deselected
                const int row = pick(w->list()->count());
                const int rowId = w->list()->imageIdAt(row);
                log << "ctrl-click " << row << "; ";
                clickRow(row, Qt::ControlModifier);
                // The shown photo stays selected.
                if (rowId != shown) {
                    if (model.selected.contains(rowId))
                        model.selected.removeAll(rowId);
                    else
                        model.selected << rowId;
                }
                break;
            }
            case Click: {
                const int row = pick(w->list()->count());
                log << "click " << row << "; ";
                clickRow(row, Qt::NoModifier);
                selectionFromWindow = true;
                break;
            }
            case Next:
                log << "next; ";
                QTest::mouseClick(w->nextButton(), Qt::LeftButton);
                selectionFromWindow = true;
                break;
            case Previous:
                log << "previous; ";
                QTest::mouseClick(w->previousButton(), Qt::LeftButton);
                selectionFromWindow = true;
                break;
            case SelectAll:
                log << "select all (Ctrl+A); ";
                activate();
                w->list()->setFocus();
                QTest::keyClick(w->list(), Qt::Key_A, Qt::ControlModifier);
                model.selected = host.imageIDs();
                break;
            case LoadSetting: {
                const SettingFile &file = loadable[pick(kLoadable)];
                log << "load " << file.label << "; ";
                bool loaded = true;
                if (file.where == SettingFile::PresetBox)
                    choosePreset(QString::fromLatin1(file.name));
                else
                    loaded = clickTreeItem(file.where == SettingFile::FactoryTree ? w->factoryTree() : w->userTree(),
                                           QString::fromLatin1(file.name));
                if (!loaded) {
                    log << "(gone) ";
                    break;
                }
                for (const int id : reached)
                    giveSetting(model.photos[id], file);
                break;
            }
            case Unit: { // the unit only changes how the fields show the sizes
                const int unit = pick(4);
                log << "unit " << unitNames[unit] << "; ";
                unitBox()->setCurrentIndex(unit);
                break;
            }
            case Type: { // a width or a height typed for the shown photo
                const bool width = pick(2) == 0;
                const int unit = unitBox()->currentIndex();
                const QSize &own = s.own;
                const double ownSide = width ? own.width() : own.height();
                const int choice = pick(4);
                QString text;
                double value = 0;
                if (unit == 1) {
                    value = choice == 0 ? 100.0 : 20 + 10 * pick(30);
                    text = QString::number(value);
                } else {
                    // Pixels: some photo's own side now and then, a number
                    // like any other.
                    double pixels = 100 + 50 * pick(30);
                    if (choice == 0) {
                        pixels = ownSide;
                    } else if (choice == 1) {
                        const QList<int> ids = host.imageIDs();
                        const QSize other = originalOf(ids.at(pick(ids.size())));
                        pixels = pick(2) == 0 ? other.width() : other.height();
                    }
                    if (unit == 0) {
                        value = pixels;
                        text = QString::number(int(value));
                    } else {
                        const int decimals = (unit == 4 || unit == 5) ? 1 : 2;
                        text = QString::number(pixels / s.resolution * unitsPerInch(unit), 'f', decimals);
                        value = text.toDouble();
                    }
                }
                log << "type " << (width ? "width " : "height ") << text.toStdString() << " " << unitNames[unit]
                    << "; ";
                typeInto(sizeField(width), text);
                EXPECT_EQ(w->sizeView()->refusalShown().toStdString(), "") << "typed " << text.toStdString();
                // The box the fields then show: the side typed, and the
                // other as it follows in Resize or as it was.
                Instruction given;
                given.what =
                    "typed " + std::string(width ? "width " : "height ") + text.toStdString() + " " + unitNames[unit];
                // Auto Rotate belongs to the settings and presets that
                // hold it: a box typed is the box the fields show.
                given.autoRotate = false;
                if (unit == 1) {
                    given.kind = Instruction::Percent;
                    const double otherPercent = s.mode == Resize ? value
                                                                 : 100.0 * (width ? s.size.height() / own.height()
                                                                                  : s.size.width() / own.width());
                    given.width = width ? value : otherPercent;
                    given.height = width ? otherPercent : value;
                } else {
                    given.kind = Instruction::Box;
                    const double pixels = unit == 0 ? value : value / unitsPerInch(unit) * s.resolution;
                    if (width) {
                        given.width = pixels;
                        given.height = s.mode == Resize ? pixels * own.height() / own.width() : s.size.height();
                    } else {
                        given.height = pixels;
                        given.width = s.mode == Resize ? pixels * own.width() / own.height() : s.size.width();
                    }
                }
                const double resolution = s.resolution;
                // A size typed turns Auto Rotate off for every photo it
                // reaches.
                for (const int id : reached) {
                    Photo &p = model.photos[id];
                    if (isPrintUnit(unit))
                        p.resolution = resolution;
                    p.autoRotate = false;
                    p.give(given);
                }
                break;
            }
            case Slider: { // an edit of anything but the size
                const int key = pick(2) == 0 ? int(K::SharpenAmount) : int(K::GrainAmount);
                IntSliderControl *control = nullptr;
                for (IntSliderControl *c : w->findChildren<IntSliderControl *>())
                    if (c->keys().contains(key))
                        control = c;
                ASSERT_TRUE(control);
                CustomSlider *slider = control->slider();
                const int x = pick(std::max(1, slider->width()));
                log << "slider " << (key == int(K::SharpenAmount) ? "sharpen" : "grain") << " at " << x << "; ";
                QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, slider->height() / 2));
                break;
            }
            case Mode: { // a new resize mode keeps each reached photo's size
                static const int modes[] = {CropAndResize, Resize, Stretch};
                const int m = modes[pick(3)];
                log << "mode " << modeName(m) << "; ";
                QTest::mouseClick(w->modeSwitch()->button(m), Qt::LeftButton);
                if (shownBefore.intValue(K::RetargetMethod) == m)
                    break; // the mode already chosen: no edit
                for (const int id : reached) {
                    Photo &p = model.photos[id];
                    p.mode = m;
                    p.keep(m == Resize ? fittedInside(p.own, p.size) : p.size, "mode " + modeName(m));
                }
                break;
            }
            case Resolution: { // a print size stays a print size
                static const int resolutions[] = {72, 150, 200, 240, 300, 360};
                const int r = resolutions[pick(6)];
                const int unit = unitBox()->currentIndex();
                log << "resolution " << r << " (" << unitNames[unit] << "); ";
                typeInto(resolutionField(), QString::number(r));
                if (std::abs(s.resolution - r) < 0.01)
                    break;
                for (const int id : reached) {
                    Photo &p = model.photos[id];
                    // Its proportions stay, and so does its cut.
                    if (isPrintUnit(unit)) {
                        const bool recentre = p.recentre;
                        p.keep(p.size * (r / p.resolution), "resolution " + std::to_string(r));
                        p.recentre = recentre;
                    }
                    p.resolution = r;
                }
                break;
            }
            case Swap: {
                QPushButton *swap = sizeButton("swapButton");
                log << "swap" << (swap->isEnabled() ? "" : " (off)") << "; ";
                if (!swap->isEnabled())
                    break;
                QTest::mouseClick(swap, Qt::LeftButton);
                for (const int id : reached) {
                    Photo &p = model.photos[id];
                    const QSizeF swapped(p.size.height(), p.size.width());
                    p.autoRotate = false;
                    p.keep(p.mode == Resize ? fittedInside(p.own, swapped) : swapped, "swap");
                }
                break;
            }
            case SizeReset: {
                log << "size reset; ";
                QTest::mouseClick(sizeButton("resetButton"), Qt::LeftButton);
                Instruction own;
                own.what = "size reset";
                for (const int id : reached)
                    model.photos[id].give(own);
                break;
            }
            case ResetAll:
                log << "reset all; ";
                QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("resetAllControlsButton")),
                                  Qt::LeftButton);
                for (const int id : reached)
                    giveSetting(model.photos[id], factoryDefault);
                break;
            case Undo:
                log << "undo; ";
                emit w->undoShortcut()->activated();
                undoOrRedo = true;
                break;
            case Redo:
                log << "redo; ";
                emit w->redoShortcut()->activated();
                undoOrRedo = true;
                break;
            case Save: { // the Settings Properties dialog, accepted
                const QString name = QStringLiteral("Saved %1").arg(++saved);
                const bool second = pick(2) == 0;
                log << "save as '" << name.toStdString() << "'; ";
                const bool autoRotate = s.autoRotate;
                EXPECT_TRUE(whileModal<EditSettingsDlg>([&] { QTest::mouseClick(w->saveButton(), Qt::LeftButton); },
                                                        [&](EditSettingsDlg *dialog) {
                                                            if (second)
                                                                secondStart();
                                                            if (dialog->autoRotateCheck)
                                                                dialog->autoRotateCheck->setChecked(autoRotate);
                                                            acceptWithName(dialog, name);
                                                        }))
                    << "no dialog";
                break;
            }
            case SavePreset: { // preset box menu, Save As Preset, accepted
                const QString name = QStringLiteral("Preset %1").arg(++saved);
                const bool second = pick(2) == 0;
                log << "save as preset '" << name.toStdString() << "'; ";
                QAction *save = nullptr;
                for (QAction *a : w->sizePresetBox()->managementMenu()->actions())
                    if (a->text() == QStringLiteral("Save As Preset"))
                        save = a;
                ASSERT_TRUE(save);
                EXPECT_TRUE(whileModal<EditSettingsDlg>([&] { save->trigger(); },
                                                        [&](EditSettingsDlg *dialog) {
                                                            if (second)
                                                                secondStart();
                                                            acceptWithName(dialog, name);
                                                        }))
                    << "no dialog";
                break;
            }
            case Delete: { // context menu, Delete, Yes
                QStringList names{QStringLiteral("A 200"), QStringLiteral("B 400")};
                for (int i = 1; i <= saved; ++i)
                    names << QStringLiteral("Saved %1").arg(i);
                // The setting shown in the tree, now and then.
                QTreeWidgetItem *item = w->userTree()->currentItem();
                if (!item || item->childCount() > 0 || pick(2) == 0)
                    item = findItem(w->userTree(), names.at(pick(names.size())));
                if (!item) {
                    log << "delete (none); ";
                    break;
                }
                log << "delete '" << item->text(0).toStdString() << "'; ";
                EXPECT_TRUE(contextMenuEntry(item, QStringLiteral("Delete"))) << "no menu";
                break;
            }
            case Move: {
                // To another category, in the setting's editor from the
                // tree's menu: the same move as a drag onto another
                // category, which the window system of these tests cannot
                // make.
                QStringList names{QStringLiteral("A 200"), QStringLiteral("B 400"), QStringLiteral("Web 1000")};
                QTreeWidgetItem *item = findItem(w->userTree(), names.at(pick(names.size())));
                if (!item) {
                    log << "move (none); ";
                    break;
                }
                const bool toNone = item->parent() != nullptr;
                const QString category = QStringLiteral("Moved %1").arg(++moved);
                log << "move '" << item->text(0).toStdString() << "' to "
                    << (toNone ? std::string("no category") : category.toStdString()) << "; ";
                bool answered = false;
                QTimer poll;
                poll.setInterval(5);
                QObject::connect(&poll, &QTimer::timeout, [&] {
                    auto *dialog = qobject_cast<EditSettingsDlg *>(QApplication::activeModalWidget());
                    if (!dialog || answered)
                        return;
                    answered = true;
                    if (toNone) {
                        QTest::mouseClick(dialog->noneCategoryButton, Qt::LeftButton);
                    } else {
                        QTest::mouseClick(dialog->newCategoryButton, Qt::LeftButton);
                        dialog->newCategoryEdit->setFocus();
                        QTest::keyClicks(dialog->newCategoryEdit, category);
                    }
                    acceptWithName(dialog, item->text(0));
                });
                poll.start();
                EXPECT_TRUE(contextMenuEntry(item, QStringLiteral("Edit Name, Category, or Comment"))) << "no menu";
                poll.stop();
                EXPECT_TRUE(answered) << "no dialog";
                break;
            }
            case Copy: {
                log << "copy (Ctrl+C); ";
                activate();
                w->list()->setFocus();
                QTest::keyClick(w->list(), Qt::Key_C, Qt::ControlModifier);
                model.copied = {true,         s.own,        s.size,
                                s.mode,       s.resolution, s.autoRotate,
                                unitBox()->currentIndex(),
                                QRectF(double(s.crop.left) / s.own.width(), double(s.crop.top) / s.own.height(),
                                       double(s.crop.width()) / s.own.width(),
                                       double(s.crop.height()) / s.own.height())};
                break;
            }
            case Paste: { // to the selected photos, as a setting of the user's own
                log << "paste (Ctrl+V)" << (model.copied.valid ? "" : " (nothing copied)") << "; ";
                activate();
                w->list()->setFocus();
                QTest::keyClick(w->list(), Qt::Key_V, Qt::ControlModifier);
                if (!model.copied.valid)
                    break;
                const Copied &c = model.copied;
                Instruction given;
                given.what = "pasted";
                given.autoRotate = c.autoRotate;
                if (c.unit == 1) {
                    given.kind = Instruction::Percent;
                    given.width = 100.0 * c.size.width() / c.own.width();
                    given.height = 100.0 * c.size.height() / c.own.height();
                } else {
                    given.kind = Instruction::Box;
                    given.width = c.size.width();
                    given.height = c.size.height();
                }
                for (const int id : model.selected) {
                    Photo &p = model.photos[id];
                    p.mode = c.mode;
                    p.autoRotate = c.autoRotate;
                    p.resolution = c.resolution;
                    p.give(given);
                    p.cutGiven = true;
                    p.givenCut = c.cut;
                }
                break;
            }
            case DrawCrop: { // in the preview, shown photo only
                if (effectOf(shown).mode != CropAndResize) {
                    log << "draw crop (not in Crop & Resize); ";
                    break;
                }
                const bool corner = pick(2) == 0;
                const QPointF offset =
                    corner ? QPointF(-(10 + pick(60)), -(10 + pick(60))) : QPointF(pick(81) - 40, pick(81) - 40);
                log << "draw crop " << (corner ? "corner " : "move ") << offset.x() << "," << offset.y() << "; ";
                if (!dragCrop(corner, offset)) {
                    log << "(missed) ";
                    break;
                }
                const QRectF c = w->cropRectangle()->crop();
                s.drawn = true;
                s.drawnCrop = QRectF(c.left() * s.own.width(), c.top() * s.own.height(), c.width() * s.own.width(),
                                     c.height() * s.own.height());
                break;
            }
            case Remove: { // the host drops a photo
                if (host.imageCount() <= 2) {
                    log << "remove (too few); ";
                    break;
                }
                const QList<int> ids = host.imageIDs();
                const int id = ids.at(pick(ids.size()));
                log << "remove photo " << id << "; ";
                host.removeImages({id});
                model.photos.remove(id);
                model.selected.removeAll(id);
                selectionFromWindow = true;
                break;
            }
            case Add: { // Ctrl+O or a second start, shown when the last switch is long enough ago
                if (added >= laterPhotos.size()) {
                    log << "add (none left); ";
                    break;
                }
                clock.now += pick(2) == 0 ? 1000 : 5000;
                log << "add " << laterPhotos.at(added).width() << "x" << laterPhotos.at(added).height() << "; ";
                newPhotos << host.addAndAnnounce({laterPhotos.at(added++)});
                break;
            }
            case Thumbnail: {
                const int id = w->list()->selectedFileIndices().value(0, shown);
                log << "thumbnail " << id << " drawn; ";
                w->thumbnailDrawn(id, host.images.value(id).bounds);
                break;
            }
            }
            // Photos added join the selection at their own size; the others
            // stay as they were.
            for (const int id : newPhotos) {
                model.photos.insert(id, newPhoto(id, "added"));
                if (!model.selected.contains(id))
                    model.selected << id;
            }

            const int c = host.currentImageID();
            QMap<int, Effect> now;
            for (const int id : host.imageIDs())
                now.insert(id, effectOf(id));
            const std::string actionText = log.str().substr(logStart);
            SCOPED_TRACE("seed " + std::to_string(seed) + " (AMPLIRO_BATCH_SEED=" + std::to_string(seed) +
                         " replays it), step " + std::to_string(step) + " [" + actionText + "]: " + log.str());

            if (undoOrRedo) {
                // A change the window had not yet recorded as a step (the
                // size view's swap and reset make none) becomes one before
                // the undo or redo, dropping the steps a redo could reach:
                // the undo then takes that change back.
                int position = positionBefore;
                const bool moved =
                    w->undoSteps() == stepsBefore && (w->undoPosition() == positionBefore ||
                                                      w->undoPosition() == positionBefore + (action == Undo ? 1 : -1));
                if (!moved) {
                    Step pending;
                    for (auto it = model.photos.cbegin(); it != model.photos.cend(); ++it)
                        if (model.atLastStep.contains(it.key()) &&
                            observablyDifferent(model.atLastStep.value(it.key()), it.value()))
                            pending.photos.insert(it.key(), qMakePair(model.atLastStep.value(it.key()), it.value()));
                    for (int i = 0; i < positionBefore && model.steps.size() > 1; ++i)
                        model.steps.removeLast();
                    model.steps.append(pending);
                    position = 0;
                    EXPECT_EQ(w->undoSteps(), model.steps.size()) << "the steps the window recorded";
                }
                if (action == Undo && position + 1 < model.steps.size()) {
                    const Step &undone = model.steps.at(model.steps.size() - 1 - position);
                    for (auto it = undone.photos.cbegin(); it != undone.photos.cend(); ++it)
                        if (model.photos.contains(it.key()))
                            model.photos[it.key()] = it.value().first;
                } else if (action == Redo && position >= 1) {
                    const Step &redone = model.steps.at(model.steps.size() - position);
                    for (auto it = redone.photos.cbegin(); it != redone.photos.cend(); ++it)
                        if (model.photos.contains(it.key()))
                            model.photos[it.key()] = it.value().second;
                }
            }

            if (verbose) {
                std::cerr << "step " << step << " " << actionText << " undo " << w->undoPosition() << "/"
                          << w->undoSteps() << " shown " << c << " selected"
                          << idsText(w->list()->selectedFileIndices()) << " (model" << idsText(model.selected) << ")\n";
                for (auto it = now.cbegin(); it != now.cend(); ++it) {
                    const Photo p = model.photos.value(it.key());
                    std::cerr << "   photo " << it.key() << " (" << p.own.width() << "x" << p.own.height()
                              << "): " << it.value() << "; expected " << p.size.width() << "x" << p.size.height() << " "
                              << modeName(p.mode) << " from " << p.last << ", " << p.resolution << " ppi"
                              << (p.autoRotate ? ", auto rotate" : "") << "\n";
                }
            }

            // The strip's selection.
            if (!selectionFromWindow) {
                EXPECT_EQ(sorted(w->list()->selectedFileIndices()), sorted(model.selected))
                    << "the strip's selection is" << idsText(w->list()->selectedFileIndices()) << ", expected"
                    << idsText(model.selected);
            }
            model.selected = w->list()->selectedFileIndices();

            // Every photo against the model.
            EXPECT_EQ(sorted(now.keys()), sorted(model.photos.keys())) << "the photos listed";
            for (auto it = now.cbegin(); it != now.cend(); ++it) {
                const int id = it.key();
                if (!model.photos.contains(id))
                    continue;
                Photo &p = model.photos[id];
                const Effect &e = it.value();
                const std::string which = "photo " + std::to_string(id) + " (" + std::to_string(p.own.width()) + "x" +
                                          std::to_string(p.own.height()) + (id == c ? ", shown" : "") + ")";
                std::ostringstream expected;
                expected << p.size.width() << "x" << p.size.height() << " " << modeName(p.mode) << " from " << p.last;
                EXPECT_TRUE(std::abs(e.out.width() - p.size.width()) <= 1.0 &&
                            std::abs(e.out.height() - p.size.height()) <= 1.0)
                    << which << " is " << e << ", expected " << expected.str();
                EXPECT_EQ(modeName(e.mode), modeName(p.mode))
                    << which << " is " << e << ", expected " << expected.str();
                // The crop, taken in Crop & Resize and kept in the other
                // modes by the same rule.
                const Rect crop = storedCropOf(id);
                if (e.out.width() > 0 && e.out.height() > 0) {
                    // The crop has the output's proportions.
                    const Rect whole(0, 0, p.own.width(), p.own.height());
                    EXPECT_TRUE(crop.left >= 0 && crop.top >= 0 && crop.right <= whole.right &&
                                crop.bottom <= whole.bottom)
                        << which << ": " << e;
                    const double cropAspect = double(crop.width()) / crop.height();
                    // The proportions of the size the rule gives, before
                    // the output rounds it to whole pixels.
                    const double outAspect = p.size.width() / p.size.height();
                    const double slack = cropAspect * (1.5 / std::min(crop.width(), crop.height()));
                    const bool aspectKept = std::abs(cropAspect - outAspect) <= slack;
                    EXPECT_TRUE(aspectKept)
                        << which << ": " << e << " (crop aspect " << cropAspect << ", output " << outAspect << ")";
                    // Drawn; given by a setting when it has the output's
                    // proportions; centred anew when the output has other
                    // proportions than the crop; else kept.
                    QRectF wanted;
                    std::string why;
                    const double keptAspect = double(p.crop.width()) / std::max(1, p.crop.height());
                    const QRectF given(p.givenCut.left() * p.own.width(), p.givenCut.top() * p.own.height(),
                                       p.givenCut.width() * p.own.width(), p.givenCut.height() * p.own.height());
                    const bool givenFits =
                        p.cutGiven && given.width() >= 1 && given.height() >= 1 &&
                        std::abs(given.width() / given.height() - outAspect) <=
                            (given.width() / given.height()) * (1.5 / std::min(given.width(), given.height()));
                    if (p.drawn) {
                        wanted = p.drawnCrop;
                        why = "as drawn";
                    } else if (givenFits) {
                        wanted = given;
                        why = "as the setting holds it";
                    } else if (p.crop.width() <= 0 || p.crop.height() <= 0 ||
                               std::abs(keptAspect - outAspect) >
                                   keptAspect * (1.5 / std::min(p.crop.width(), p.crop.height()))) {
                        wanted = centredCrop(p.own, QSizeF(e.out), interestOf(id));
                        why = "centred on its point of interest";
                    } else {
                        wanted = QRectF(p.crop.left, p.crop.top, p.crop.width(), p.crop.height());
                        why = "kept, its proportions unchanged";
                    }
                    EXPECT_TRUE(std::abs(crop.left - wanted.left()) <= 1.0 &&
                                std::abs(crop.top - wanted.top()) <= 1.0 &&
                                std::abs(crop.right - wanted.right()) <= 1.0 &&
                                std::abs(crop.bottom - wanted.bottom()) <= 1.0)
                        << which << " has crop " << rectText(crop) << ", expected (" << wanted.left() << ","
                        << wanted.top() << ")-(" << wanted.right() << "," << wanted.bottom() << ") " << why
                        << "; it is " << e << ", expected " << expected.str();
                }
                p.crop = crop;
                p.recentre = false;
                p.drawn = false;
                p.cutGiven = false;
            }
            // The size view shows the shown photo's stored size.
            AmpliroSizeModel &sizes = w->sizeView()->sizeModel();
            const QSize fields(int(std::floor(sizes.widthPixels() + 0.5)), int(std::floor(sizes.heightPixels() + 0.5)));
            EXPECT_EQ(fields, now.value(c).out) << "the size view shows another size than photo " << c << " holds";

            if (undoOrRedo) {
                model.atLastStep = model.photos;
                stepsSeen = w->undoSteps();
                positionSeen = w->undoPosition();
            } else {
                syncSteps();
                for (auto it = model.photos.cbegin(); it != model.photos.cend(); ++it)
                    if (!model.atLastStep.contains(it.key()))
                        model.atLastStep.insert(it.key(), it.value());
            }
        }
        window.reset();
        if (failed()) {
            ++failedSequences;
            ADD_FAILURE() << "sequence with seed " << seed << " failed: " << log.str();
            if (!all)
                return;
        }
    }
    if (all)
        std::cerr << failedSequences << " of " << sequences << " sequences failed\n";
}
