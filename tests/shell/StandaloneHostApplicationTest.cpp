// One run of the program: the choice of mode, the window's life and the end
// of the run.
#include "app/AssertionHandler.h"
#include "app/ImageFileFixtures.h"
#include "app/ImageIO.h"
#include "app/StandAloneProgressAbort.h"
#include "app/QtAssertionHandler.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "params/ParameterKeys.h"
#include "filter/SettingDocument.h"
#include "platform/UserSettingsKeys.h"
#include "shell/StandaloneHostApplication.h"
#include "ui/settings/PresetComboBox.h"
#include "ui/settings/PresetGroupbox.h"
#include "ui/window/AmpliroDialog.h"
#include "ShellTestSupport.h"
#include "StandardErrorCapture.h"
#include "Patience.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileOpenEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// An event filter that hands every event to a function and lets it pass.
class EventFilterProbe : public QObject
{
public:
    explicit EventFilterProbe(std::function<void(QObject *, QEvent *)> seen) : m_seen(std::move(seen)) {}
    bool eventFilter(QObject *object, QEvent *event) override
    {
        m_seen(object, event);
        return false;
    }

private:
    std::function<void(QObject *, QEvent *)> m_seen;
};

class StandaloneHostApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(env.isValid()); }

    QString touch(const QString &relative) { return env.touch(relative); }

    // Paths that give no photograph, made in the test's folder: a named
    // pipe, a device and a folder without photographs.
    struct NoPhotoPaths
    {
        QString pipe;
        QString device;
        QString empty;
    };
    NoPhotoPaths noPhotoPaths()
    {
        NoPhotoPaths paths{env.path() + QStringLiteral("/pipe.jpg"), QStringLiteral("/dev/null"),
                           env.path() + QStringLiteral("/no photographs")};
        EXPECT_EQ(::mkfifo(QFile::encodeName(paths.pipe).constData(), 0600), 0);
        EXPECT_TRUE(QDir().mkpath(paths.empty));
        return paths;
    }

    // A 64 x 48 photograph.
    QString photo(const QString &relative, int width = 64, int height = 48)
    {
        return env.photo(relative, width, height);
    }

    static Rect loadedBounds(const QString &path)
    {
        ImageIO io;
        io.load(path);
        return io.image->bounds;
    }

    // A setting that resizes to percent of each image.
    QString setting(const QString &name, double percent)
    {
        const boost::shared_ptr<Filter> filter = Filter::create(0);
        FilterParameters set;
        set.setValue(ParameterKey::ResizeUnit, 1);
        set.setValue(ParameterKey::WidthPercentage, percent);
        set.setValue(ParameterKey::HeightPercentage, percent);
        const QString path = env.path() + QLatin1Char('/') + name;
        EXPECT_TRUE(writeSettingFile(path, set, filter->name()));
        return path;
    }

    const QString enlargeSetting =
        QStringLiteral(AMPLIRO_SOURCE_DIR "/resources/settings/Enlarge-400-percent.f1s");

    // Runs the program with arguments; onWindow acts on its window. An
    // event filter given sees every event of the application from its
    // start.
    LoopResult run(const QStringList &arguments, const std::function<void(FilterWindow *)> &onWindow = {},
                   QObject *eventFilter = nullptr)
    {
        Arguments args(arguments);
        StandaloneHostApplication app(args.argc, args.argv());
        if (eventFilter)
            app.installEventFilter(eventFilter);
        return runLoop(app, onWindow);
    }

    static void click(FilterWindow *window, const char *button)
    {
        QPushButton *target = window->findChild<QPushButton *>(QLatin1String(button));
        ASSERT_TRUE(target);
        QTest::mouseClick(target, Qt::LeftButton);
    }

    // Whether a button of a window given a photo comes on: the window may
    // first show a moment before its photo does, and until then OK and Save
    // are off.
    static bool comesOn(FilterWindow *window, const char *button)
    {
        QPushButton *target = window->findChild<QPushButton *>(QLatin1String(button));
        QElapsedTimer clock;
        clock.start();
        while (target && !target->isEnabled() && clock.elapsed() < patient(30000))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return target && target->isEnabled();
    }

    // Clicks it once it is on.
    static void clickOnceOn(FilterWindow *window, const char *button)
    {
        ASSERT_TRUE(comesOn(window, button)) << button << " stayed off with a photo given";
        click(window, button);
    }

    ShellTestEnvironment env;
};

// The window hook fails, as a window that cannot be built would.
class FailingWindowApplication : public StandaloneHostApplication
{
public:
    using StandaloneHostApplication::StandaloneHostApplication;
    boost::shared_ptr<FilterWindow> createMainWindow(QWidget *, bool) override
    {
        throw std::runtime_error("no window");
    }
};

} // namespace

TEST_F(StandaloneHostApplicationTest, NoArgumentsOpensTheProductWindowAndClosingItEndsWithZero)
{
    UserSettingsKeys::write(UserSettingsKeys::UseProgressivePreview, true);
    Arguments args({});
    StandaloneHostApplication app(args.argc, args.argv());
    QSignalSpy cancelled(&app, &StandaloneHostApplication::filterDialogCanceled);
    QSignalSpy accepted(&app, &StandaloneHostApplication::filterDialogAccepted);
    bool product = false;
    const LoopResult result = runLoop(app, [&](FilterWindow *window) {
        product = qobject_cast<AmpliroDialog *>(window) != nullptr;
        EXPECT_FALSE(app.serverMode());
        ASSERT_TRUE(app.hostAdapter());
        EXPECT_EQ(app.hostAdapter()->imageCount(), 0);
        EXPECT_EQ(GeneralFilter::instance()->host(), app.hostAdapter());
        window->close(); // the title bar's close button
    });
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.windowsSeen, 1);
    EXPECT_TRUE(product);
    EXPECT_EQ(cancelled.size(), 1);
    EXPECT_EQ(accepted.size(), 0);
    EXPECT_EQ(UserSettingsKeys::read(UserSettingsKeys::UseProgressivePreview), QVariant(false));
    EXPECT_TRUE(env.messages.empty());
}

TEST_F(StandaloneHostApplicationTest, FailedStartsEndWithoutAWindow)
{
    const QString photo = touch("a.jpg");
    struct Case
    {
        QStringList arguments;
        int code;
    };
    const Case cases[] = {
        {{"/no/such.jpg"}, 1},
        {{"-clientpid:abc"}, 1},
        {{"-server:"}, 1},
        {{photo, "-s:1", "-s:2"}, 1},
        // No plug-in made its queues: the link cannot be made, and the
        // exception ends the loop.
        {{"-server:pipe-7"}, -1},
        {{"-clientpid:4711"}, -1},
        {{photo, "-no-ui"}, 1}, // an empty file cannot be rendered
        {{"-no-ui"}, 0},        // nothing to render
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const LoopResult result = run(c.arguments, [](FilterWindow *window) { window->close(); });
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.windowsSeen, 0);
    }
    EXPECT_TRUE(env.messages.empty());
}

TEST_F(StandaloneHostApplicationTest, RejectedFilesAreNamedOnce)
{
    const QString photo = this->photo("a.jpg");
    const QString notes = touch("notes.txt");
    int images = -1;
    LoopResult result = run({photo, notes}, [&](FilterWindow *window) {
        images = GeneralFilter::instance()->host()->imageCount();
        window->close();
    });
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.windowsSeen, 1);
    EXPECT_EQ(images, 1);
    ASSERT_EQ(env.messages.size(), 1u);
    EXPECT_EQ(env.messages[0].text,
              QStringLiteral("Cannot process these files, they are in the wrong file format:\n\nnotes.txt\n"));
    EXPECT_EQ(env.messages[0].title, QStringLiteral("Ampliro"));
    EXPECT_EQ(env.messages[0].icon, QMessageBox::Critical);

    env.messages.clear();
    result = run({notes});
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.windowsSeen, 0);
    EXPECT_EQ(env.messages.size(), 1u);
}

// A first start names what it was given and cannot open, as a later start
// handing the same paths to the open window does: the command line's
// reasons in one message of the window, once it is open; the photograph
// beside them is opened.
TEST_F(StandaloneHostApplicationTest, AFirstStartNamesThePathsThatGiveNoPhotograph)
{
    const QString photo = this->photo("a.jpg");
    const NoPhotoPaths odd = noPhotoPaths();
    const QString &pipe = odd.pipe;
    const QString &device = odd.device;
    const QString &empty = odd.empty;
    QStringList held;
    QWidget *shownIn = nullptr;
    const LoopResult result = run({photo, pipe, device, empty}, [&](FilterWindow *window) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !env.messages.empty(); }, 10000));
        IHostAdapter *host = GeneralFilter::instance()->host();
        for (const int id : host->imageIDs())
            held << host->imageName(id);
        shownIn = window;
        window->close();
    });
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(held, QStringList{photo});
    ASSERT_EQ(env.messages.size(), 1u);
    EXPECT_EQ(env.messages[0].text,
              QStringLiteral("No image file was found in: %1 (a named pipe), %2 (a device), %3 (a folder without JPEG "
                             "files)")
                  .arg(pipe, device, empty));
    EXPECT_EQ(env.messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(env.messages[0].parent, shownIn);
}

// A run without a window names what it was given and renders nothing of in
// the window's words, in one message on standard error, renders the
// photograph beside them and ends as failed: it did not do all it was given.
TEST_F(StandaloneHostApplicationTest, ARunWithoutAWindowNamesThePathsThatGiveNoPhotographAndFails)
{
    const QString photo = this->photo("a.jpg");
    const NoPhotoPaths odd = noPhotoPaths();
    const QString &pipe = odd.pipe;
    const QString &device = odd.device;
    const QString &empty = odd.empty;
    const QString notes = touch("notes.txt");
    const QByteArray before = fixtures::fileBytes(photo);
    const LoopResult result = run({"-no-ui", photo, pipe, device, empty, notes});
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.windowsSeen, 0);
    ASSERT_EQ(env.messages.size(), 1u);
    EXPECT_EQ(env.messages[0].text,
              QStringLiteral("No image file was found in: %1 (a named pipe), %2 (a device), %3 (a folder without JPEG "
                             "files)\n\nCannot process these files, they are in the wrong file format:\n\nnotes.txt\n")
                  .arg(pipe, device, empty));
    EXPECT_EQ(env.messages[0].icon, QMessageBox::Critical);
    // The photograph was rendered all the same, at the filter's default
    // size (its own), and saved as the program writes photographs.
    const QByteArray after = fixtures::fileBytes(photo);
    EXPECT_FALSE(after.isEmpty());
    EXPECT_NE(after, before);
}

// What the first start was given and cannot open waits while another
// message is open, however long the user takes to answer it, and is named
// in a message of its own once it is closed, with nothing else to make the
// window look again: here the message of a photograph that cannot be read,
// which the window shows first.
TEST_F(StandaloneHostApplicationTest, AFirstStartNamesWhatItCannotOpenOnceTheMessageHoldingItBackCloses)
{
    const QString text = touch("notaphoto.jpg");
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("Shopping list: bread, film.\n") > 0);
    }
    const QString empty = env.path() + QStringLiteral("/no photographs");
    ASSERT_TRUE(QDir().mkpath(empty));
    bool closed = false;
    std::size_t toldWhileOpen = 0;
    env.onShownMessage = [&](QMessageBox &box) {
        if (!box.text().startsWith(QStringLiteral("Unable to load")))
            return;
        const std::size_t before = env.messages.size();
        // The start's own look at what it could not open was queued before
        // this message opened; a turn of the loop queued after it comes once
        // that look has come and found the message open.
        bool looked = false;
        QTimer::singleShot(0, &box, [&] { looked = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return looked; }, 10000));
        toldWhileOpen = env.messages.size() - before;
        box.done(QMessageBox::Ok);
        closed = true;
    };
    // The window closes once both were named, or after ten seconds; its
    // check waits for nothing, as it may come while the message is open.
    QTimer closing;
    QElapsedTimer started;
    const LoopResult result = run({text, empty}, [&](FilterWindow *window) {
        started.start();
        QObject::connect(&closing, &QTimer::timeout, window, [&, window] {
            if ((closed && env.messages.size() >= 2) || started.elapsed() > 10000) {
                closing.stop();
                window->close();
            }
        });
        closing.start(20);
    });
    EXPECT_TRUE(closed) << "no message of the photograph";
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(toldWhileOpen, 0u);
    ASSERT_EQ(env.messages.size(), 2u);
    EXPECT_TRUE(env.messages[0].text.startsWith(QStringLiteral("Unable to load '%1': ").arg(text)))
        << env.messages[0].text.toStdString();
    EXPECT_EQ(env.messages[1].text, QStringLiteral("No image file was found in: ") + empty +
                                              QStringLiteral(" (a folder without JPEG files)"));
}

// A window whose every photograph failed to load (its message names each)
// is a window with no photograph: it names none in the title and the
// Document Size box, and greys out what has nothing to act on, exactly as
// a window started without files. That window is so from the moment it is
// shown, before it has listed what it was given (nothing): what a user sees
// first is never a window with more on than it has photos for.
TEST_F(StandaloneHostApplicationTest, AWindowWhosePhotographsFailedIsAWindowWithoutPhotographs)
{
    const QString text = touch("notaphoto.jpg");
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("Shopping list: bread, film.\n") > 0);
    }
    fixtures::TiffRecipe rgba;
    rgba.samples = 4;
    const QString tiff = env.path() + QStringLiteral("/rgba.tif");
    ASSERT_TRUE(fixtures::writeTiff(tiff, rgba));
    // What the user sees of a window: its title, and each button, field,
    // list and slider with its text and whether it is greyed out.
    const auto look = [](FilterWindow *window) {
        QStringList seen{window->windowTitle()};
        for (QWidget *widget : window->findChildren<QWidget *>()) {
            QString text;
            if (auto *button = qobject_cast<QAbstractButton *>(widget))
                text = button->text();
            else if (auto *field = qobject_cast<QLineEdit *>(widget))
                text = field->text();
            else if (auto *box = qobject_cast<QComboBox *>(widget))
                text = box->currentText();
            else if (!qobject_cast<QAbstractSlider *>(widget))
                continue;
            seen << QStringLiteral("%1 %2 '%3'%4")
                        .arg(QLatin1String(widget->metaObject()->className()), widget->objectName(), text,
                             widget->isEnabled() ? QString() : QStringLiteral(" greyed out"));
        }
        return seen;
    };
    // The look at the window as it is shown, before any event of the
    // program's could change it.
    QStringList atShow;
    EventFilterProbe shown([&](QObject *object, QEvent *event) {
        auto *window = qobject_cast<FilterWindow *>(object);
        if (window && event->type() == QEvent::Show && atShow.isEmpty())
            atShow = look(window);
    });
    const auto expectSame = [](const QStringList &seen, const QStringList &expected) {
        for (int i = 0; i < std::max(seen.size(), expected.size()); ++i)
            EXPECT_EQ(seen.value(i), expected.value(i));
    };
    QStringList withoutFiles;
    QString box = QStringLiteral("no box");
    run({}, [&](FilterWindow *window) {
        // Once the window has listed what it was given (nothing): the
        // window queued that before it was shown, and a turn of the loop
        // queued now comes after it.
        bool turned = false;
        QTimer::singleShot(0, window, [&] { turned = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return turned; }, patient(10000)));
        withoutFiles = look(window);
        if (auto *presets = window->findChild<PresetGroupbox *>())
            box = presets->comboBox()->currentText();
        window->close();
    }, &shown);
    ASSERT_GT(withoutFiles.size(), 20);
    // No photo, no name: none holds one.
    EXPECT_EQ(withoutFiles.first(), QStringLiteral("Halcyra Software Ampliro 3 | Ampliro"));
    EXPECT_EQ(box, QString());
    {
        SCOPED_TRACE("as it is shown");
        expectSame(atShow, withoutFiles);
    }
    for (const QStringList &files : {QStringList{text}, QStringList{text, tiff}}) {
        SCOPED_TRACE(files.join(' ').toStdString());
        env.messages.clear();
        QStringList failed;
        run(files, [&](FilterWindow *window) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return env.messages.size() == std::size_t(files.size()) &&
                           GeneralFilter::instance()->host()->imageCount() == 0;
                },
                patient(10000)));
            failed = look(window);
            window->close();
        });
        expectSame(failed, withoutFiles);
    }
}

// Without a photograph OK is off: a click does nothing; Cancel ends with 0.
TEST_F(StandaloneHostApplicationTest, OkWithoutImagesIsOffAndCancelEndsWithZero)
{
    bool okWasOn = true;
    bool openAfterOk = false;
    const LoopResult result = run({}, [&](FilterWindow *window) {
        auto *ok = window->findChild<QPushButton *>(QStringLiteral("okButton"));
        okWasOn = !ok || ok->isEnabled();
        click(window, "okButton");
        openAfterOk = window->isVisible();
        click(window, "cancelButton");
    });
    EXPECT_FALSE(okWasOn);
    EXPECT_TRUE(openAfterOk);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.windowsSeen, 1);
}

// Accepted images that cannot be rendered are not reported as saved.
TEST_F(StandaloneHostApplicationTest, OkWithAnImageThatCannotBeLoadedEndsWithOne)
{
    // Shown in the window, then emptied behind its back before OK.
    const QString a = photo("a.jpg");
    const LoopResult result = run({a}, [&](FilterWindow *window) {
        ASSERT_TRUE(comesOn(window, "okButton"));
        QFile(a).resize(0);
        click(window, "okButton");
    });
    EXPECT_EQ(result.code, 1);
}

// OK renders the image with the window's parameters and saves it over its
// file.
TEST_F(StandaloneHostApplicationTest, OkRendersTheImageOverItsFile)
{
    const QString a = photo("a.jpg");
    const QByteArray before = fixtures::fileBytes(a);
    const LoopResult result = run({a}, [](FilterWindow *window) { clickOnceOn(window, "okButton"); });
    EXPECT_EQ(result.code, 0);
    EXPECT_NE(fixtures::fileBytes(a), before);
    EXPECT_EQ(loadedBounds(a), Rect(0, 0, 64, 48));
    EXPECT_EQ(QDir(QFileInfo(a).absolutePath()).entryList(QDir::Files).size(), 1);
}

// Ended while its window is still open (as the plug-in's exit request ends
// server mode), the application lets the window go before the filter: the
// passes its preview may still run read the filter's render stages, and the
// window stops and waits for them when it goes.
TEST_F(StandaloneHostApplicationTest, AnEndWithTheWindowOpenLetsTheWindowGoBeforeTheFilter)
{
    const QString a = photo("a.jpg");
    std::vector<std::string> gone;
    {
        Arguments args({a});
        StandaloneHostApplication app(args.argc, args.argv());
        const LoopResult result = runLoop(app, [&](FilterWindow *window) {
            QObject::connect(window, &QObject::destroyed, [&] { gone.push_back("window"); });
            QObject::connect(GeneralFilter::instance(), &QObject::destroyed, [&] { gone.push_back("filter"); });
            QCoreApplication::exit(0);
        });
        EXPECT_EQ(result.code, 0);
        EXPECT_TRUE(gone.empty());
    }
    EXPECT_EQ(gone, (std::vector<std::string>{"window", "filter"}));
}

// The progress window is up while the batch renders, with the batch bar
// when the run holds several images, and goes with the run's end.
TEST_F(StandaloneHostApplicationTest, OkShowsTheProgressWindowWhileTheBatchRenders)
{
    for (const int count : {1, 2}) {
        SCOPED_TRACE(count);
        QStringList files;
        for (int i = 0; i < count; ++i)
            files << photo(QStringLiteral("%1/%2.jpg").arg(count).arg(i), 1200, 900);
        std::set<int> barsSeen;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<StandAloneProgressAbort *>(widget))
                    if (dialog->isVisible())
                        barsSeen.insert(dialog->findChildren<QProgressBar *>().size());
        });
        const LoopResult result = run(files, [&](FilterWindow *window) {
            watch.start(0);
            clickOnceOn(window, "okButton");
        });
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(barsSeen, std::set<int>({count}));
        for (QWidget *widget : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<StandAloneProgressAbort *>(widget));
    }
}

// Without a window: every file with its setting (one for all, or one per
// file), saved over itself at the size the setting asks of it.
TEST_F(StandaloneHostApplicationTest, TheRunWithoutAWindowRendersEveryFileWithItsSetting)
{
    const QString a = photo("one/a.jpg");
    const QString b = photo("one/b.jpg");
    LoopResult result = run({"-no-ui", "-s:" + enlargeSetting, a, b});
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.windowsSeen, 0);
    EXPECT_EQ(loadedBounds(a), Rect(0, 0, 256, 192));
    EXPECT_EQ(loadedBounds(b), Rect(0, 0, 256, 192));

    const QString c = photo("two/c.jpg");
    const QString d = photo("two/d.jpg", 48, 64);
    const QString half = setting("half.f1s", 50.0);
    result = run({"-no-ui", c, "-s:" + half, "-s:" + enlargeSetting, d});
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(loadedBounds(c), Rect(0, 0, 32, 24));
    EXPECT_EQ(loadedBounds(d), Rect(0, 0, 192, 256));
    EXPECT_TRUE(env.messages.empty());
}

TEST_F(StandaloneHostApplicationTest, TheRunWithoutAWindowTouchesNoFileWhenASettingCannotBeRead)
{
    const QString a = photo("a.jpg");
    const QString b = photo("b.jpg");
    const QByteArray aBytes = fixtures::fileBytes(a);
    const QByteArray bBytes = fixtures::fileBytes(b);
    const QString missing = env.path() + QStringLiteral("/missing.f1s");
    const LoopResult result = run({"-no-ui", "-s:" + enlargeSetting, "-s:" + missing, a, b});
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(fixtures::fileBytes(a), aBytes);
    EXPECT_EQ(fixtures::fileBytes(b), bBytes);
}

// The window started with d/up/.., where d/up is a link to other/sub: for
// the system that folder is other, and the window takes other's photos,
// named where they lie; OK renders them there and leaves d/x.jpg, which
// the text of the path would name without the link, as it was.
TEST_F(StandaloneHostApplicationTest, AWindowStartedWithDotDotAfterALinkTakesThePhotosTheSystemNames)
{
    const QString mine = photo("d/x.jpg");
    photo("other/x.jpg", 32, 24);
    photo("other/only-other.jpg", 32, 24);
    ASSERT_TRUE(QDir().mkpath(env.path() + QStringLiteral("/other/sub")));
    ASSERT_EQ(::symlink("../other/sub", QFile::encodeName(env.path() + QStringLiteral("/d/up")).constData()), 0);
    const QStringList theirs = {env.path() + QStringLiteral("/other/only-other.jpg"),
                                env.path() + QStringLiteral("/other/x.jpg")};
    const QByteArray mineBefore = fixtures::fileBytes(mine);
    QList<QByteArray> theirsBefore;
    for (const QString &path : theirs)
        theirsBefore << fixtures::fileBytes(path);
    QStringList held;
    const LoopResult result = run({env.path() + QStringLiteral("/d/up/..")}, [&](FilterWindow *window) {
        IHostAdapter *host = GeneralFilter::instance()->host();
        for (const int id : host->imageIDs())
            held << host->imageName(id);
        clickOnceOn(window, "okButton");
    });
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(held, theirs);
    EXPECT_TRUE(env.messages.empty()) << env.messages.front().text.toStdString();
    // Saved over their files at their own size, the window's default.
    for (int i = 0; i < theirs.size(); ++i) {
        EXPECT_NE(fixtures::fileBytes(theirs.at(i)), theirsBefore.at(i)) << theirs.at(i).toStdString();
        EXPECT_EQ(loadedBounds(theirs.at(i)), Rect(0, 0, 32, 24));
    }
    EXPECT_EQ(fixtures::fileBytes(mine), mineBefore);
}

TEST_F(StandaloneHostApplicationTest, FileOpenEventsAddFiles)
{
    photo("dropped/one.jpg");
    photo("dropped/two.JPEG");
    ASSERT_TRUE(fixtures::writeTiff(env.path() + QStringLiteral("/dropped/three.tif"), fixtures::TiffRecipe()));
    const QString notes = touch("notes.txt");
    Arguments args({});
    StandaloneHostApplication app(args.argc, args.argv());

    // Before a mode started there is nobody to take them.
    QFileOpenEvent early(touch("early.jpg"));
    EXPECT_TRUE(QCoreApplication::sendEvent(&app, &early));
    EXPECT_EQ(app.hostAdapter(), nullptr);

    QList<int> added;
    const LoopResult result = runLoop(app, [&](FilterWindow *window) {
        IHostAdapter *host = app.hostAdapter();
        QObject::connect(host, &IHostAdapter::FilesAdded, [&](QList<int> ids) { added += ids; });
        QFileOpenEvent folder(env.path() + QStringLiteral("/dropped"));
        QCoreApplication::sendEvent(&app, &folder);
        QFileOpenEvent tiff(env.path() + QStringLiteral("/dropped/three.tif"));
        QCoreApplication::sendEvent(&app, &tiff);
        QFileOpenEvent text(notes);
        QCoreApplication::sendEvent(&app, &text);
        window->close();
    });
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(added, QList<int>({0, 1, 2}));
    ASSERT_EQ(env.messages.size(), 1u);
    EXPECT_EQ(env.messages[0].text, QStringLiteral("Cannot process this file, wrong file format:\n\nnotes.txt"));
}

TEST_F(StandaloneHostApplicationTest, AWindowThatCannotBeBuiltEndsTheRun)
{
    Arguments args({});
    FailingWindowApplication app(args.argc, args.argv());
    QSignalSpy failed(&app, &StandaloneHostApplication::filterDialogFailed);
    const LoopResult result = runLoop(app);
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.windowsSeen, 0);
    EXPECT_EQ(failed.size(), 1);
    ASSERT_EQ(env.messages.size(), 1u);
    EXPECT_EQ(env.messages[0].text, QStringLiteral("The operation failed."));
    EXPECT_EQ(env.messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(app.pendingError(), nullptr);
}

// In a run without a window nobody could answer a box: a render thread's
// failed check, reported while the application's thread waits for that
// thread without running its events (as it waits for a render), is a line
// on standard error, and the thread goes on at once. The program's own
// application object, whose slot would show the box, is the one there.
TEST_F(StandaloneHostApplicationTest, AWorkersFailedCheckInARunWithoutAWindowWaitsForNobody)
{
    AssertionHandler::instance()->setCallback(&qtAssertionHandler);
    setShowFailedAssertions(true);
    const bool before = setRunWithoutWindow(true);
    Arguments args({"-no-ui"});
    StandaloneHostApplication app(args.argc, args.argv());
    StandardErrorCapture capture;
    auto worker = std::async(std::launch::async, [] {
        AssertionHandler::instance()->report("render.cpp", 22, "renderTile", nullptr);
    });
    const bool wentOn = worker.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // A worker still waiting for the application's thread is let go.
    while (worker.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents();
    const QString said = capture.text();
    setRunWithoutWindow(before);
    EXPECT_TRUE(wentOn) << "the worker waited for the application's thread";
    EXPECT_TRUE(env.messages.empty());
    EXPECT_TRUE(said.contains(QStringLiteral("Ampliro: Assertion failed on line 22 in file render.cpp (function "
                                             "renderTile).")))
        << said.toStdString();
    EXPECT_TRUE(showFailedAssertions());
}

// A worker's failed check is shown by the running application and its
// answer goes back to the worker.
TEST_F(StandaloneHostApplicationTest, WorkerAssertionsAreShownByTheApplication)
{
    AssertionHandler::instance()->setCallback(&qtAssertionHandler);
    setShowFailedAssertions(true);
    Arguments args({});
    StandaloneHostApplication app(args.argc, args.argv());
    QThread *worker = nullptr;
    const LoopResult result = runLoop(app, [&](FilterWindow *window) {
        worker = QThread::create([] { qtAssertionHandler("tile.cpp", 88, "render", nullptr); });
        QObject::connect(worker, &QThread::finished, window, &QWidget::close);
        worker->start();
    });
    worker->wait();
    delete worker;
    EXPECT_EQ(result.code, 0);
    ASSERT_EQ(env.messages.size(), 1u);
    EXPECT_EQ(env.messages[0].text,
              QStringLiteral("Assertion failed on line 88 in file tile.cpp (function render)."));
    EXPECT_EQ(env.messages[0].title, QStringLiteral("Ampliro 3"));
    EXPECT_TRUE(showFailedAssertions());
}
