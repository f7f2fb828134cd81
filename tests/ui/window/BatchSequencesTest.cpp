// Seeded random sequences of a user's actions on a batch of three photos of
// different sizes and aspects, in the product window: after every action
// each photo's output size and crop (as the final render takes them from
// its stored parameters) equal those of a small model that knows which
// photos each action may change and what the setting in use asks of them,
// and the size view shows the current photo's stored size.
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
#include "ui/controls/IntSliderControl.h"
#include "ui/controls/SizeLineEdit.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "ui/preview/PreviewView.h"
#include "ui/preview/ThumbnailWidget.h"
#include "ui/settings/PresetGroupbox.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "ui/window/AmpliroDialog.h"
#include "ImageListHost.h"
#include "ManualClock.h"
#include "WindowTestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <iostream>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>

namespace K = ParameterKey;

namespace {

constexpr int kSequences = 200;
constexpr int kActions = 30;

// What the final render makes of a photo: its output size and, in crop and
// resize mode, the part of the photo it takes.
struct Effect
{
    QSize out;
    Rect crop;
    int mode = 0;
};

bool operator==(const Effect &a, const Effect &b)
{
    return a.out == b.out && a.crop == b.crop && a.mode == b.mode;
}

std::ostream &operator<<(std::ostream &os, const Effect &e)
{
    return os << e.out.width() << "x" << e.out.height() << " crop (" << e.crop.left << "," << e.crop.top << ")-("
              << e.crop.right << "," << e.crop.bottom << ") mode " << char(e.mode >> 24) << char(e.mode >> 16)
              << char(e.mode >> 8) << char(e.mode);
}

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
    QToolButton *nextButton() const { return m_nextButton; }
    QToolButton *previousButton() const { return m_previousButton; }
    QShortcut *undoShortcut() const { return m_undoShortcut; }
    QShortcut *redoShortcut() const { return m_redoShortcut; }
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

// The size a photo of the original size takes for a requested box, as the
// batch merge gives it: long and short sides to the photo's orientation
// when asked, and in proportional mode the largest size of the photo's own
// aspect inside the box.
QSizeF boxFor(const QSize &original, double width, double height, bool autoRotate, bool proportional)
{
    double w = width;
    double h = height;
    if (autoRotate) {
        const double larger = std::max(width, height), smaller = std::min(width, height);
        if (original.width() > original.height()) {
            w = larger;
            h = smaller;
        } else if (original.height() > original.width()) {
            h = larger;
            w = smaller;
        } else {
            h = height;
            w = width;
        }
    }
    if (proportional) {
        const double ratio = double(original.width()) / original.height();
        if (h >= w / ratio)
            h = w / ratio;
        else
            w = ratio * h;
    }
    return QSizeF(w, h);
}

// Whether the output is within a pixel of the size asked for.
bool near(const QSize &out, const QSizeF &wanted)
{
    return std::abs(out.width() - wanted.width()) <= 1.0 && std::abs(out.height() - wanted.height()) <= 1.0;
}

class BatchSequencesTest : public WindowWithSettingFilesTest<SequenceWindow, ImageListHost>
{
protected:
    void SetUp() override
    {
        WindowWithSettingFilesTest::SetUp();
        const QString settings = GeneralFilter::instance()->UserSettingsFolder();
        const QString filterFolder = settings + QStringLiteral("/Ampliro");
        const QString presetFolder = settings + QStringLiteral("/Size-Presets");
        ASSERT_TRUE(QDir().mkpath(filterFolder) && QDir().mkpath(presetFolder));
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
            ASSERT_TRUE(writeSettingFile(filterFolder + QLatin1Char('/') + name + QStringLiteral(".f1s"), set,
                                         QStringLiteral("Ampliro")));
        };
        userSetting(QStringLiteral("Web 1000"), {{K::Width, 1000.0}, {K::Height, 625.0}, {K::ResizeUnit, 0},
                                                 {K::AutoRotate, false}, {K::ResizedResolution, 300.0},
                                                 {K::RetargetMethod, int(ImageResizeModes::Proportional)},
                                                 {K::GrainAmount, 30}});
        userSetting(QStringLiteral("Square 800"), {{K::Width, 800.0}, {K::Height, 800.0}, {K::ResizeUnit, 0},
                                                   {K::AutoRotate, false}, {K::ResizedResolution, 300.0},
                                                   {K::RetargetMethod, int(ImageResizeModes::CropAndResize)},
                                                   {K::SharpenAmount, 70}});
        userSetting(QStringLiteral("Double"), {{K::Width, -1.0}, {K::Height, -1.0}, {K::ResizeUnit, 1},
                                               {K::WidthPercentage, 200.0}, {K::HeightPercentage, 200.0},
                                               {K::AutoRotate, false}, {K::ResizedResolution, 300.0},
                                               {K::RetargetMethod, int(ImageResizeModes::Stretch)}});
        FilterParameters preset;
        preset.setValue(K::Width, 1000.0);
        preset.setValue(K::Height, 625.0);
        preset.setValue(K::ResizeUnit, 0);
        preset.setValue(K::AutoRotate, false);
        preset.setValue(K::ResizedResolution, 300.0);
        preset.setValue(K::LocalizedNames, QVariantMap{{QStringLiteral("en_US"), QStringLiteral("Web 1000 px")}});
        preset.setValue(K::LocalizedCategories, QVariantMap{{QStringLiteral("en_US"), QString()}});
        preset.setValue(K::LocalizedDescriptions, QVariantMap{{QStringLiteral("en_US"), QString()}});
        ASSERT_TRUE(writeSettingFile(presetFolder + QStringLiteral("/Web 1000 px.f1s"), preset,
                                     QStringLiteral("Size-Presets")));
    }

    // What the size view's model remembers of the last loaded setting: the
    // size it asked for, while the user has not typed a size since.
    struct Cache
    {
        bool active = false;
        double width = -1;
        double height = -1;
    };

    // One recorded undo step of the model: each photo it changed, before
    // and after.
    struct Step
    {
        QMap<int, QPair<Effect, Effect>> photos;
    };

    struct Model
    {
        QMap<int, Effect> photos;
        Cache cache;
        // The photos as they were when the window last recorded a step.
        QMap<int, Effect> atLastStep;
        QList<Step> steps;
    };

    Effect effectOf(int id)
    {
        const FilterParameters parameters = host.parameters(id);
        const Rect bounds = host.images.value(id).bounds;
        Effect e;
        GeneralFilter::instance()->filter()->outputSize(RenderModeFinal, parameters,
                                                        QSize(bounds.width(), bounds.height()), e.out);
        e.crop = cropRectFromParameters(parameters, Rect(0, 0, bounds.width(), bounds.height()), RenderModeFinal,
                                        0.5, 0.5);
        e.mode = parameters.intValue(K::RetargetMethod);
        return e;
    }
    QMap<int, Effect> observed()
    {
        QMap<int, Effect> all;
        for (const int id : host.imageIDs())
            all.insert(id, effectOf(id));
        return all;
    }
    QSize originalOf(int id) const
    {
        const Rect b = host.images.value(id).bounds;
        return QSize(b.width(), b.height());
    }
    int mode() const { return current().intValue(K::RetargetMethod); }

    // The size the setting in use asks of photo id (not the current one),
    // as the batch merge works it out.
    QSizeF requestFor(int id, const Model &model, const Effect &c)
    {
        const FilterParameters &shown = current();
        const QSize original = originalOf(id);
        const bool proportional = mode() == ImageResizeModes::Proportional;
        const QSize currentOriginal = originalOf(host.currentImageID());
        QSizeF wanted;
        if (shown.intValue(K::ResizeUnit) == ImageSize::Percent) {
            wanted = QSizeF(original.width() * shown.doubleValue(K::WidthPercentage) / 100.0,
                            original.height() * shown.doubleValue(K::HeightPercentage) / 100.0);
            return boxFor(original, wanted.width(), wanted.height(), false, proportional);
        }
        if (model.cache.active)
            return boxFor(original, model.cache.width, model.cache.height, shown.boolValue(K::AutoRotate),
                          proportional);
        if (c.out == currentOriginal)
            return QSizeF(original);
        return boxFor(original, c.out.width(), c.out.height(), shown.boolValue(K::AutoRotate), proportional);
    }

    // Checks a photo the action changed against what the setting asks of it:
    // its size, and its crop, which keeps its place while the size stays and
    // otherwise takes the new size's aspect.
    void expectRequested(int id, const Model &model, const Effect &current, const Effect &before, const Effect &now)
    {
        const QSizeF wanted = requestFor(id, model, current);
        EXPECT_TRUE(near(now.out, wanted)) << "photo " << id << " (" << originalOf(id).width() << "x"
                                           << originalOf(id).height() << ") is " << now << ", asked "
                                           << wanted.width() << "x" << wanted.height();
        if (now.out == before.out && now.mode == before.mode) {
            EXPECT_TRUE(now.crop == before.crop) << "photo " << id << " lost its crop: " << before << " became " << now;
        }
    }

    // In crop and resize mode a crop has the aspect of the output.
    void expectCropFits(int id, const Effect &e)
    {
        if (host.parameters(id).intValue(K::RetargetMethod) != ImageResizeModes::CropAndResize)
            return;
        const Rect whole(0, 0, originalOf(id).width(), originalOf(id).height());
        EXPECT_TRUE(e.crop.left >= 0 && e.crop.top >= 0 && e.crop.right <= whole.right &&
                    e.crop.bottom <= whole.bottom)
            << "photo " << id << ": " << e;
        // A pixel on the crop's shorter side moves its aspect by that much.
        const double cropAspect = double(e.crop.width()) / e.crop.height();
        const double outAspect = double(e.out.width()) / e.out.height();
        const double slack = cropAspect * (1.5 / std::min(e.crop.width(), e.crop.height()));
        EXPECT_NEAR(cropAspect, outAspect, slack) << "photo " << id << ": " << e;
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
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The host's photos are listed once the event loop turns.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->list() && window->list()->count() == host.imageCount(); }));
        return window.get();
    }

    void clickRow(int row, Qt::KeyboardModifiers modifiers)
    {
        MultipleThumbnailsWidget *list = window->list();
        list->scrollToItem(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualItemRect(list->item(row)).center());
    }
    void clickTreeItem(const QString &name)
    {
        SettingsTreeWidget *tree = window->userTree();
        const QList<QTreeWidgetItem *> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_FALSE(found.isEmpty()) << name.toStdString();
        tree->scrollToItem(found.first());
        // A click on the item that is already selected loads nothing: the
        // user clicks another first, as the model expects only real loads.
        tree->setCurrentItem(nullptr);
        tree->clearSelection();
        const QRect r = tree->visualItemRect(found.first());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    }
    void choosePreset(const QString &data)
    {
        PresetGroupbox *box = window->sizePresetBox();
        QAction *action = findPreset(*box->presetsMenu(), data);
        ASSERT_TRUE(action) << data.toStdString();
        action->trigger();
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
    SizeLineEdit *sizeField(bool width) const
    {
        return window->sizeView()->findChild<SizeLineEdit *>(width ? QStringLiteral("widthField")
                                                                   : QStringLiteral("heightField"));
    }
    QComboBox *unitBox() const { return window->sizeView()->findChild<QComboBox *>(QStringLiteral("unitBox")); }

    ManualClock clock{1000000};
};

} // namespace

TEST_F(BatchSequencesTest, EveryPhotoKeepsWhatItsActionsGaveIt)
{
    const QList<QSize> firstPhotos{{320, 200}, {250, 200}, {200, 300}};
    const QList<QSize> laterPhotos{{400, 300}, {150, 150}};
    const unsigned firstSeed = unsigned(qEnvironmentVariableIntValue("AMPLIRO_BATCH_SEED"));
    const int sequences = firstSeed ? 1 : kSequences;
    // A replayed sequence can print every photo after every action.
    const bool verbose = firstSeed && qEnvironmentVariableIsSet("AMPLIRO_BATCH_VERBOSE");
    for (int sequence = 0; sequence < sequences; ++sequence) {
        const unsigned seed = firstSeed ? firstSeed : 1000u + unsigned(sequence);
        std::mt19937 random(seed);
        const auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
        std::ostringstream log;
        const auto failed = [&] { return ::testing::Test::HasFailure(); };

        host.images.clear();
        host.current = -1;
        host.nextId = 0;
        for (const QSize &size : firstPhotos)
            host.add(size.width(), size.height());
        SequenceWindow *w = openWindow();
        ASSERT_TRUE(w);
        clock.now += 10000;

        Model model;
        model.photos = observed();
        model.atLastStep = model.photos;
        for (int i = 0; i < w->undoSteps(); ++i)
            model.steps.append(Step());
        int added = 0;
        // The window records steps as the user works (one per key typed in
        // a size field); the model keeps what the photos were before and
        // after each, as the window counts them.
        int stepsSeen = w->undoSteps();
        int positionSeen = w->undoPosition();
        const auto syncSteps = [&] {
            const int steps = w->undoSteps();
            const int position = w->undoPosition();
            if (position == 0 && (steps != stepsSeen || positionSeen != 0)) {
                const QMap<int, Effect> now = observed();
                Step recorded;
                for (auto it = now.cbegin(); it != now.cend(); ++it)
                    if (model.atLastStep.contains(it.key()) && !(model.atLastStep.value(it.key()) == it.value()))
                        recorded.photos.insert(it.key(), qMakePair(model.atLastStep.value(it.key()), it.value()));
                while (model.steps.size() > steps - 1 && !model.steps.isEmpty())
                    model.steps.removeLast();
                while (model.steps.size() < steps - 1)
                    model.steps.append(Step());
                model.steps.append(recorded);
                model.atLastStep = now;
            }
            stepsSeen = steps;
            positionSeen = position;
        };

        for (int step = 0; step < kActions && !failed(); ++step) {
            const int before = host.currentImageID();
            const QList<int> selectedBefore = w->list()->selectedFileIndices();
            const int stepsBefore = w->undoSteps();
            const int positionBefore = w->undoPosition();
            const QMap<int, Effect> was = model.photos;
            // The setting a load or preset asks for, as its file says.
            Cache loaded;
            // An edit that leaves the shown set as it was (a slider that is
            // off, the mode already chosen, a size already there) is none.
            const FilterParameters shownBefore = current();
            bool editOfControls = false;
            // The photos the action may change, and how.
            enum Change
            {
                None,
                Selection,
                NewPhoto,
                Undo,
                Redo
            } change = None;
            bool loadsSetting = false;
            bool typed = false;
            QSizeF typedOut;
            bool currentKeepsSize = false;

            const int action = pick(14);
            switch (action) {
            case 0: { // a thumbnail clicked with Ctrl: selected or deselected
                const int row = pick(w->list()->count());
                log << "ctrl-click " << row << "; ";
                clickRow(row, Qt::ControlModifier);
                break;
            }
            case 1: { // a thumbnail clicked
                const int row = pick(w->list()->count());
                log << "click " << row << "; ";
                const bool reclick = w->list()->currentRow() == row;
                const bool single = w->list()->selectedItems().size() == 1;
                clickRow(row, Qt::NoModifier);
                if (reclick && !single)
                    model.cache.active = false;
                break;
            }
            case 2:
                log << "next; ";
                QTest::mouseClick(w->nextButton(), Qt::LeftButton);
                break;
            case 3:
                log << "previous; ";
                QTest::mouseClick(w->previousButton(), Qt::LeftButton);
                break;
            case 4: { // a user setting clicked in the tree
                static const char *const names[] = {"Web 1000", "Square 800", "Double"};
                const int which = pick(3);
                const QString name = QString::fromLatin1(names[which]);
                log << "load " << name.toStdString() << "; ";
                static const Cache asked[] = {{true, 1000, 625}, {true, 800, 800}, {false, -1, -1}};
                loaded = asked[which];
                clickTreeItem(name);
                change = Selection;
                loadsSetting = true;
                break;
            }
            case 5: { // a size preset
                static const char *const presets[] = {"User: Web 1000 px", "Factory: 4 x 6 in", "Factory: Default"};
                const int which = pick(3);
                const QString data = QString::fromLatin1(presets[which]);
                log << "preset " << data.toStdString() << "; ";
                static const Cache asked[] = {{true, 1000, 625}, {true, 1200, 1800}, {false, -1, -1}};
                loaded = asked[which];
                choosePreset(data);
                change = Selection;
                loadsSetting = true;
                break;
            }
            case 6:
            case 7: { // a width or a height typed, in pixels or percent
                const bool width = pick(2) == 0;
                const bool percent = pick(3) == 0;
                QComboBox *units = unitBox();
                if (units->currentIndex() != (percent ? 1 : 0)) {
                    // The unit is an edit of its own.
                    log << "unit " << (percent ? "percent" : "pixels") << "; ";
                    units->setCurrentIndex(percent ? 1 : 0);
                    change = Selection;
                    currentKeepsSize = true;
                    break;
                }
                const int value = percent ? 20 + 10 * pick(30) : 100 + 50 * pick(30);
                log << "type " << (width ? "width " : "height ") << value << (percent ? "%" : "") << "; ";
                SizeLineEdit *field = sizeField(width);
                field->setFocus();
                field->selectAll();
                for (const QChar digit : QString::number(value)) {
                    QTest::keyClick(field, digit.toLatin1());
                    syncSteps();
                }
                QTest::keyClick(field, Qt::Key_Tab);
                const QSize original = originalOf(before);
                const Effect old = was.value(before);
                const double pixels = percent ? (width ? original.width() : original.height()) * value / 100.0 : value;
                const bool proportional = mode() == ImageResizeModes::Proportional;
                const double ratio = double(original.width()) / original.height();
                if (width)
                    typedOut = QSizeF(pixels, proportional ? pixels / ratio : old.out.height());
                else
                    typedOut = QSizeF(proportional ? pixels * ratio : old.out.width(), pixels);
                typed = true;
                change = Selection;
                editOfControls = true;
                break;
            }
            case 8: { // a slider clicked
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
                change = Selection;
                currentKeepsSize = true;
                editOfControls = true;
                break;
            }
            case 9: { // a resize mode
                static const int modes[] = {ImageResizeModes::CropAndResize, ImageResizeModes::Proportional,
                                            ImageResizeModes::Stretch};
                const int m = modes[pick(3)];
                log << "mode " << m << "; ";
                QTest::mouseClick(w->modeSwitch()->button(m), Qt::LeftButton);
                change = Selection;
                editOfControls = true;
                break;
            }
            case 10:
                log << "undo; ";
                emit w->undoShortcut()->activated();
                change = Undo;
                break;
            case 11:
                log << "redo; ";
                emit w->redoShortcut()->activated();
                change = Redo;
                break;
            case 12:
                log << "reset all; ";
                QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("resetAllControlsButton")),
                                  Qt::LeftButton);
                change = Selection;
                loadsSetting = true;
                break;
            case 13:
                if (added < laterPhotos.size() && pick(2) == 0) {
                    // Shown when the last switch is long enough ago.
                    clock.now += pick(2) == 0 ? 1000 : 5000;
                    log << "add " << laterPhotos.at(added).width() << "x" << laterPhotos.at(added).height() << "; ";
                    host.addAndAnnounce({laterPhotos.at(added++)});
                    change = NewPhoto;
                } else {
                    const int id = w->list()->selectedFileIndices().value(0, before);
                    log << "thumbnail " << id << " drawn; ";
                    w->thumbnailDrawn(id, host.images.value(id).bounds);
                }
                break;
            }
            // A switch, an undo and a redo leave the current photo's own
            // size the one the selection follows; an undo or redo with
            // nothing to do (a beep) leaves everything.
            if (host.currentImageID() != before || w->undoPosition() != positionBefore)
                model.cache.active = false;
            if (editOfControls && current() == shownBefore) {
                change = None;
                typed = false;
            }
            // A typed size is the user's own: the loaded setting's no longer
            // counts.
            if (typed)
                model.cache.active = false;
            if (loadsSetting)
                model.cache = loaded;
            const int c = host.currentImageID();
            const QMap<int, Effect> now = observed();
            if (verbose) {
                std::cerr << "step " << step << " " << log.str().substr(log.str().rfind(';', log.str().size() - 3) + 1)
                          << " undo " << w->undoPosition() << "/" << w->undoSteps() << " current " << c
                          << " selected";
                for (const int id : w->list()->selectedFileIndices())
                    std::cerr << " " << id;
                std::cerr << "\n";
                for (auto it = now.cbegin(); it != now.cend(); ++it)
                    std::cerr << "   photo " << it.key() << ": " << it.value() << "\n";
            }
            SCOPED_TRACE("seed " + std::to_string(seed) + " (AMPLIRO_BATCH_SEED=" + std::to_string(seed) +
                         " replays it), step " + std::to_string(step) + ": " + log.str());

            // Which photos may have changed, and to what.
            QList<int> changed;
            if (change == Selection) {
                changed = selectedBefore;
                if (!changed.contains(before))
                    changed << before;
            } else if (change == NewPhoto) {
                for (const int id : now.keys())
                    if (!was.contains(id))
                        changed << id;
            }
            if (change == Undo || change == Redo) {
                // Undo and redo record nothing: every action before has
                // ended as a recorded step or as no change at all.
                EXPECT_EQ(w->undoSteps(), stepsBefore) << "an undo or redo recorded a step";
                QMap<int, Effect> expected = was;
                if (change == Undo && positionBefore + 1 < model.steps.size()) {
                    const Step &undone = model.steps.at(model.steps.size() - 1 - positionBefore);
                    for (auto it = undone.photos.cbegin(); it != undone.photos.cend(); ++it)
                        if (was.contains(it.key()))
                            expected[it.key()] = it.value().first;
                } else if (change == Redo && positionBefore >= 1) {
                    const Step &redone = model.steps.at(model.steps.size() - positionBefore);
                    for (auto it = redone.photos.cbegin(); it != redone.photos.cend(); ++it)
                        if (was.contains(it.key()))
                            expected[it.key()] = it.value().second;
                }
                for (const int id : was.keys())
                    EXPECT_EQ(now.value(id), expected.value(id)) << "photo " << id;
                model.atLastStep = now;
                stepsSeen = w->undoSteps();
                positionSeen = w->undoPosition();
            } else {
                for (const int id : was.keys()) {
                    if (changed.contains(id))
                        continue;
                    EXPECT_EQ(now.value(id), was.value(id)) << "photo " << id << " changed though the action may not change it";
                }
                for (const int id : changed) {
                    if (change == NewPhoto) {
                        // A new photo keeps its own size and picture.
                        const QSize original = originalOf(id);
                        EXPECT_EQ(now.value(id).out, original) << "new photo " << id;
                        if (host.parameters(id).intValue(K::RetargetMethod) == ImageResizeModes::CropAndResize) {
                            EXPECT_EQ(now.value(id).crop, Rect(0, 0, original.width(), original.height()));
                        }
                    } else if (id != c) {
                        expectRequested(id, model, now.value(c), was.value(id), now.value(id));
                    }
                }
                if (typed && c == before) {
                    const Effect &shown = now.value(c);
                    EXPECT_TRUE(near(shown.out, typedOut)) << "typed " << typedOut.width() << "x" << typedOut.height()
                                                          << ", photo " << c << " is " << shown;
                }
                if (currentKeepsSize && c == before) {
                    EXPECT_EQ(now.value(c).out, was.value(c).out) << "the current photo's size moved";
                }
                syncSteps();
                for (const int id : now.keys())
                    if (!model.atLastStep.contains(id))
                        model.atLastStep.insert(id, now.value(id));
            }
            model.photos = now;
            for (auto it = now.cbegin(); it != now.cend(); ++it)
                expectCropFits(it.key(), it.value());
            // The size view shows the current photo's stored size.
            AmpliroSizeModel &sizes = w->sizeView()->sizeModel();
            const QSize shown(int(std::floor(sizes.widthPixels() + 0.5)), int(std::floor(sizes.heightPixels() + 0.5)));
            EXPECT_EQ(shown, now.value(c).out) << "the size view shows another size than photo " << c << " holds";
        }
        if (failed()) {
            ADD_FAILURE() << "sequence with seed " << seed << " failed: " << log.str();
            return;
        }
        window.reset();
    }
}
