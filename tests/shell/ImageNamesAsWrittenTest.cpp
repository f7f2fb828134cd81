// Images whose names hold markup, in the program's window: photographs
// whose paths hold it, and the host's images that the plug-in names so. The
// thumbnail strip's tool tips and the messages name them as written, and
// nothing the markup names is read (a FIFO, which would hang the window for
// good; a device without end; a file of the user's).
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "platform/FileNameCodec.h"
#include "platform/SharedMemory.h"
#include "shell/StandaloneHostApplication.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "plugin-double/PluginHost.h"
#include "plugin-double/PluginSide.h"
#include "plugin-double/ProgramRun.h"
#include "ActingCharacters.h"
#include "ReadWatch.h"
#include "ShellTestSupport.h"
#include "ShownText.h"
#include "Patience.h"

#include <QImage>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names as a hostile photograph's path or host holds them, whose markup
// names the targets.
QStringList hostileNames(const MarkupTargets &targets, const QString &before, const QString &after)
{
    return {before + QStringLiteral("<b>bold</b>") + after,
            before + QStringLiteral("<img src=\"%1\">").arg(targets.fifo) + after,
            before + QStringLiteral("<img src=\"/dev/zero\">") + after,
            before + QStringLiteral("<img src=\"%1\"> &amp; <i>more</i>").arg(targets.picture) + after};
}

// The tool tips of the strip's items, in order, as the mouse shows them.
QStringList stripToolTips(MultipleThumbnailsWidget *strip)
{
    QStringList tips;
    for (int row = 0; row < strip->count(); ++row) {
        strip->scrollToItem(strip->item(row));
        tips << shownToolTip(strip->viewport(), strip->visualItemRect(strip->item(row)).center());
    }
    return tips;
}

class ImageNamesAsWrittenTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(env.isValid()); }

    ShellTestEnvironment env;
};

} // namespace

TEST_F(ImageNamesAsWrittenTest, StripToolTipsAndMessagesNameThePhotographsAsWritten)
{
    // A file's name holds no "/": a path that names a file runs through
    // folders whose names begin and end the tag.
    const MarkupTargets targets;
    ASSERT_TRUE(targets.ready());
    QStringList photos;
    for (const QString &relative : hostileNames(targets, QString(), QStringLiteral(".jpg")))
        photos << env.photo(relative);
    // One that cannot be read, one of the wrong kind: both are named.
    const QString unreadable = env.touch(QStringLiteral("<img src=\"%1\">broken.jpg").arg(targets.fifo));
    const QString wrongKind = env.touch(QStringLiteral("<b>notes</b>.txt"));

    const qint64 readBefore = bytesReadByProcess();
    QStringList held;
    QStringList toolTips;
    Arguments args(QStringList(photos) << unreadable << wrongKind);
    StandaloneHostApplication app(args.argc, args.argv());
    const LoopResult result = runLoop(app, [&](FilterWindow *window) {
        auto *strip = window->findChild<MultipleThumbnailsWidget *>();
        ASSERT_TRUE(strip);
        // The photograph that cannot be read leaves the strip once it is
        // tried.
        EXPECT_TRUE(QTest::qWaitFor([&] { return strip->count() == photos.size(); }, 20000));
        IHostAdapter *host = GeneralFilter::instance()->host();
        for (int row = 0; row < strip->count(); ++row)
            held << host->imageName(strip->imageIdAt(row));
        toolTips = stripToolTips(strip);
        window->close();
    });
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(held.join(QLatin1Char('|')).toStdString(), photos.join(QLatin1Char('|')).toStdString());
    EXPECT_EQ(toolTips.join(QLatin1Char('|')).toStdString(), photos.join(QLatin1Char('|')).toStdString());

    QStringList named;
    for (const UserMessage &message : env.messages) {
        EXPECT_EQ(message.textFormat, Qt::PlainText) << message.text.toStdString();
        named << message.text;
    }
    const QString messages = named.join(QLatin1Char('\n'));
    EXPECT_TRUE(messages.contains(unreadable)) << messages.toStdString();
    EXPECT_TRUE(messages.contains(QFileInfo(wrongKind).fileName())) << messages.toStdString();

    EXPECT_LT(bytesReadByProcess() - readBefore, 64 * 1024 * 1024);
    EXPECT_FALSE(targets.fifoOpened() || targets.pictureOpened());
}

// Photographs and paths whose names hold bytes that are not UTF-8: the
// strip's tool tips and every message name them as they are spelt (a byte
// as \xFF), never with a '?' that would spell another file's name, and
// the photograph is opened under its own bytes.
TEST_F(ImageNamesAsWrittenTest, NamesThatAreNotUtf8AreSpeltInTheStripAndTheMessages)
{
    installFileNameCodec();
    const QString photo = env.photo(decodeFileName("bad\xff\xfename.jpg"));
    const QString notAPhoto = env.touch(decodeFileName("bro\xff\xfeken.jpg"));
    const QString wrongKind = env.touch(decodeFileName("no\xfftes.png"));
    const QString pipe = env.path() + QLatin1Char('/') + decodeFileName("pi\xffpe.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder = env.path();

    QStringList toolTips;
    QString caption;
    Arguments args({photo, notAPhoto, wrongKind, pipe});
    StandaloneHostApplication app(args.argc, args.argv());
    const LoopResult result = runLoop(app, [&](FilterWindow *window) {
        auto *strip = window->findChild<MultipleThumbnailsWidget *>();
        ASSERT_TRUE(strip);
        // The file that is no photograph leaves the strip once it is tried;
        // the pipe is named once no other message is open.
        const auto told = [&](const QString &text) {
            for (const UserMessage &message : env.messages)
                if (message.text.contains(text))
                    return true;
            return false;
        };
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return strip->count() == 1 && told(QStringLiteral("No image file was found in")); }, 20000));
        toolTips = stripToolTips(strip);
        auto *view = window->findChild<PreviewView *>();
        ASSERT_TRUE(view && view->preview());
        caption = view->preview()->caption();
        window->close();
    });
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(toolTips, QStringList{folder + QStringLiteral("/bad\\xFF\\xFEname.jpg")});
    // The name under the preview.
    EXPECT_EQ(caption, QStringLiteral("bad\\xFF\\xFEname.jpg"));

    QStringList named;
    for (const UserMessage &message : env.messages)
        named << message.text + message.informativeText;
    const QString messages = named.join(QLatin1Char('\n'));
    for (const QString &said :
         {QStringLiteral("Unable to load '") + folder + QStringLiteral("/bro\\xFF\\xFEken.jpg': "),
          QStringLiteral("Cannot process these files, they are in the wrong file format:\n\nno\\xFFtes.png"),
          QStringLiteral("No image file was found in: ") + folder + QStringLiteral("/pi\\xFFpe.jpg (a named pipe)")})
        EXPECT_TRUE(messages.contains(said)) << said.toStdString() << " not in: " << messages.toStdString();
    // No byte of a name reaches a message as it is (a terminal or the
    // box's font would show it as '?' or not at all).
    for (const QChar c : messages)
        EXPECT_FALSE(c.isSurrogate()) << messages.toStdString();
    EXPECT_FALSE(messages.contains(QLatin1Char('?'))) << messages.toStdString();
}

// Photographs whose names hold characters that would act on a terminal,
// break the line, hide or turn the text around: the name under the
// preview, the strip's tool tips and the messages spell each on one line
// with none of those characters in it, and a name that differs from
// another only by one of them reads apart from it.
TEST_F(ImageNamesAsWrittenTest, NamesHoldingControlsAreSpeltInTheCaptionToolTipsAndMessages)
{
    installFileNameCodec();
    const QString folder = env.path();
    // The name without any first.
    QStringList photos{env.photo(QStringLiteral("ab.jpg"))};
    QStringList shownNames{QStringLiteral("ab.jpg")};
    for (const ActingCharacter &c : actingCharacters()) {
        photos << env.photo(QStringLiteral("a") + c.character + QStringLiteral("b.jpg"));
        shownNames << QStringLiteral("a") + c.shown + QStringLiteral("b.jpg");
    }
    // One that is no photograph and one of another type, for the messages.
    const QString notAPhoto = env.touch(QStringLiteral("bro\x1b[31mken\nfake.jpg"));
    const QString wrongKind = env.touch(QStringLiteral("no\u202etes\r\ue000.txt"));

    QStringList toolTips;
    QStringList captions;
    QList<QImage> captionsDrawn;
    Arguments args(QStringList(photos) << notAPhoto << wrongKind);
    StandaloneHostApplication app(args.argc, args.argv());
    const LoopResult result = runLoop(app, [&](FilterWindow *window) {
        auto *strip = window->findChild<MultipleThumbnailsWidget *>();
        auto *view = window->findChild<PreviewView *>();
        ASSERT_TRUE(strip && view && view->preview());
        EXPECT_TRUE(QTest::qWaitFor([&] { return strip->count() == photos.size(); }, 20000));
        toolTips = stripToolTips(strip);
        // A photograph's name is drawn under it; each name, however it is
        // spelt, is another text than the one before it.
        const auto drawn = [&] {
            const QString caption = view->preview()->caption();
            return !caption.isEmpty() && view->preview()->drawnCaption() == caption;
        };
        EXPECT_TRUE(QTest::qWaitFor(drawn, patient(5000)));
        // Each photograph made current with a click on its thumbnail, the
        // first (current at the start) last.
        for (int row = strip->count() - 1; row >= 0; --row) {
            const QString before = view->preview()->caption();
            strip->scrollToItem(strip->item(row));
            QTest::mouseClick(strip->viewport(), Qt::LeftButton, Qt::NoModifier,
                              strip->visualItemRect(strip->item(row)).center());
            EXPECT_TRUE(QTest::qWaitFor([&] { return drawn() && view->preview()->caption() != before; }, 20000))
                << "still " << before.toStdString() << " after a click on " << shownNames.value(row).toStdString();
            captions.prepend(view->preview()->caption());
            // The band under the picture that the name is drawn in: the
            // photographs are alike, so only the name may set it apart.
            QWidget *area = view->viewport();
            const int band = view->preview()->captionHeight() + 1;
            captionsDrawn.prepend(area->grab(QRect(0, area->height() - band, area->width(), band)).toImage());
        }
        window->close();
    });
    EXPECT_EQ(result.code, 0);
    QStringList shownPaths;
    for (const QString &name : shownNames)
        shownPaths << folder + QLatin1Char('/') + name;
    EXPECT_EQ(toolTips.join(QLatin1Char('|')).toStdString(), shownPaths.join(QLatin1Char('|')).toStdString());
    EXPECT_EQ(captions.join(QLatin1Char('|')).toStdString(), shownNames.join(QLatin1Char('|')).toStdString());
    // No two names look the same under the picture: not even in pixels,
    // where a character the font draws as nothing would hide.
    ASSERT_EQ(captionsDrawn.size(), shownNames.size());
    for (int i = 0; i < captionsDrawn.size(); ++i)
        for (int j = i + 1; j < captionsDrawn.size(); ++j)
            EXPECT_NE(captionsDrawn.at(i), captionsDrawn.at(j))
                << shownNames.at(i).toStdString() << " is drawn as " << shownNames.at(j).toStdString();

    QStringList named;
    for (const UserMessage &message : env.messages)
        named << message.text + message.informativeText;
    const QString messages = named.join(QLatin1Char('\n'));
    for (const QString &said :
         {QStringLiteral("Unable to load '") + folder + QStringLiteral("/bro\\x1B[31mken\\x0Afake.jpg': "),
          QStringLiteral("Cannot process these files, they are in the wrong file format:\n\nno\\u202Etes\\x0D\\uE000.txt\n")})
        EXPECT_TRUE(messages.contains(said)) << said.toStdString() << " not in: " << messages.toStdString();
    // Nothing that would act, hide or turn the text: the only control is
    // the line break between a message's lines, and none in a tool tip or
    // the caption.
    for (const QString &text : named)
        EXPECT_FALSE(holdsActingCharacter(text.toUtf8())) << text.toStdString();
    for (const QString &text : toolTips + captions)
        EXPECT_FALSE(holdsActingCharacter(text.toUtf8()) || text.contains(QLatin1Char('\n'))) << text.toStdString();
}

// A name longer than the preview is wide: under the preview it keeps its
// start and its suffix, its escapes whole, with "…" for its middle; the
// strip's tool tip names the whole path. Before, it was cut at both ends.
TEST_F(ImageNamesAsWrittenTest, ALongNameUnderThePreviewKeepsItsEndsAndTheToolTipTheWhole)
{
    installFileNameCodec();
    const QString name = QStringLiteral("start\x1b") + QString(100, QLatin1Char('x')) + QStringLiteral("\u202e") +
                         QString(100, QLatin1Char('y')) + QStringLiteral("\x07" "end.jpg");
    const QString photo = env.photo(name);
    const QString shown = QStringLiteral("start\\x1B") + QString(100, QLatin1Char('x')) + QStringLiteral("\\u202E") +
                          QString(100, QLatin1Char('y')) + QStringLiteral("\\x07end.jpg");
    QString caption;
    QString drawn;
    QStringList toolTips;
    Arguments args({photo});
    StandaloneHostApplication app(args.argc, args.argv());
    const LoopResult result = runLoop(app, [&](FilterWindow *window) {
        auto *strip = window->findChild<MultipleThumbnailsWidget *>();
        auto *view = window->findChild<PreviewView *>();
        ASSERT_TRUE(strip && view && view->preview());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return strip->count() == 1 && !view->preview()->drawnCaption().isEmpty(); }, 20000));
        caption = view->preview()->caption();
        drawn = view->preview()->drawnCaption();
        toolTips = stripToolTips(strip);
        window->close();
    });
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(caption.toStdString(), shown.toStdString());
    EXPECT_TRUE(drawn.startsWith(QStringLiteral("start\\x1B"))) << drawn.toStdString();
    EXPECT_TRUE(drawn.endsWith(QStringLiteral("\\x07end.jpg"))) << drawn.toStdString();
    EXPECT_EQ(drawn.count(QChar(0x2026)), 1) << drawn.toStdString();
    EXPECT_LT(drawn.size(), shown.size());
    EXPECT_EQ(toolTips, QStringList{env.path() + QLatin1Char('/') + shown});
}

// In server mode the plug-in names the host's images: a host that takes
// batches has them listed in the strip, under those names as written.
TEST_F(ImageNamesAsWrittenTest, StripToolTipsNameTheHostsImagesAsWritten)
{
    const MarkupTargets targets;
    ASSERT_TRUE(targets.ready());
    const QStringList names = hostileNames(targets, QStringLiteral("Layer "), QString());
    StandIn pluginProcess;
    const std::string connection = "N" + std::to_string(::getpid()) + "w";
    {
        PluginSide plugin(connection, pluginProcess.pid());
        Arguments arguments({QString::fromStdString("-server:" + connection),
                             QStringLiteral("-clientpid:%1").arg(pluginProcess.pid())});
        StandaloneHostApplication app(arguments.argc, arguments.argv());
        const Rect bounds(0, 0, 96, 64);
        boost::shared_ptr<BFImageBuffer> picture(new BFImageBuffer(bounds, 1, 3));
        std::memset(picture->rowAddress(0), 128, std::size_t(picture->rowBytes) * 64);
        std::unique_ptr<PluginHost> host;
        const qint64 readBefore = bytesReadByProcess();

        enum class Step { Connect, Window, CancelReported, Done };
        Step step = Step::Connect;
        QStringList toolTips;
        const auto nextStep = [&] {
            switch (step) {
            case Step::Connect: {
                if (!plugin.openProgram(std::uint32_t(::getpid())))
                    return;
                host.reset(new PluginHost(plugin));
                host->setInput(picture);
                host->start();
                // A host that takes batches.
                msgHostInfo info = emptyRecord<msgHostInfo>(HostLinkSelector::HostInfo);
                info.flags[0] = 1;
                plugin.sendRequest(&info, sizeof info);
                for (int i = 0; i < names.size(); ++i) {
                    const msgImageInfo image = pluginImageRecord(i + 1, bounds, 1, 3, false, false, names.at(i));
                    plugin.sendRequest(&image, sizeof image);
                }
                const msgShowUI show = emptyRecord<msgShowUI>(HostLinkSelector::ShowUI);
                plugin.sendRequest(&show, sizeof show);
                step = Step::Window;
                return;
            }
            case Step::Window: {
                FilterWindow *window = visibleMainWindow();
                if (!window)
                    return;
                auto *strip = window->findChild<MultipleThumbnailsWidget *>();
                EXPECT_TRUE(strip);
                if (strip && QTest::qWaitFor([&] { return strip->count() == names.size(); }, 10000))
                    toolTips = stripToolTips(strip);
                QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
                step = Step::CancelReported;
                return;
            }
            case Step::CancelReported: {
                if (host->seen().reports != std::vector<std::int32_t>{HostLinkSelector::CancelReport})
                    return;
                const msgExit exit = emptyRecord<msgExit>(HostLinkSelector::Exit);
                plugin.sendRequest(&exit, sizeof exit);
                step = Step::Done;
                return;
            }
            case Step::Done:
                return;
            }
        };
        const int code = runInSteps(app, nextStep);
        if (host)
            host->stop();

        EXPECT_EQ(code, 0);
        EXPECT_EQ(int(step), int(Step::Done));
        EXPECT_EQ(toolTips.join(QLatin1Char('|')).toStdString(), names.join(QLatin1Char('|')).toStdString());
        ASSERT_TRUE(host);
        EXPECT_TRUE(host->seen().problem.empty()) << host->seen().problem;
        EXPECT_TRUE(env.messages.empty());
        EXPECT_LT(bytesReadByProcess() - readBefore, 64 * 1024 * 1024);
    }
    EXPECT_TRUE(SharedMemory::objectNamesContaining(connection).empty());
    EXPECT_FALSE(targets.fifoOpened() || targets.pictureOpened());
}
