// One run of the program: the choice of mode, the window's life and the end
// of the run.
#include "app/AssertionHandler.h"
#include "app/QtAssertionHandler.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "platform/UserSettingsKeys.h"
#include "shell/StandaloneHostApplication.h"
#include "ui/window/AmpliroDialog.h"
#include "ShellTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileOpenEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class StandaloneHostApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(env.isValid()); }

    QString touch(const QString &relative)
    {
        const QString path = env.path() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    // Runs the program with arguments; onWindow acts on its window.
    LoopResult run(const QStringList &arguments, const std::function<void(FilterWindow *)> &onWindow = {})
    {
        Arguments args(arguments);
        StandaloneHostApplication app(args.argc, args.argv());
        return runLoop(app, onWindow);
    }

    static void click(FilterWindow *window, const char *button)
    {
        QPushButton *target = window->findChild<QPushButton *>(QLatin1String(button));
        ASSERT_TRUE(target);
        QTest::mouseClick(target, Qt::LeftButton);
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
        {{"-server:pipe-7"}, 1}, // no host link in this program yet
        {{"-clientpid:4711"}, 1},
        {{photo, "-no-ui"}, 0}, // nothing to do without a window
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
    const QString photo = touch("a.jpg");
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

TEST_F(StandaloneHostApplicationTest, OkWithoutImagesEndsWithZero)
{
    const LoopResult result = run({}, [](FilterWindow *window) { click(window, "okButton"); });
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.windowsSeen, 1);
}

// Accepted images that cannot be rendered yet are not reported as saved.
TEST_F(StandaloneHostApplicationTest, OkWithImagesDoesNotEndAsSaved)
{
    const LoopResult result = run({touch("a.jpg")}, [](FilterWindow *window) { click(window, "okButton"); });
    EXPECT_EQ(result.code, 1);
}

TEST_F(StandaloneHostApplicationTest, FileOpenEventsAddFiles)
{
    touch("dropped/one.jpg");
    touch("dropped/two.JPEG");
    touch("dropped/three.tif");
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
