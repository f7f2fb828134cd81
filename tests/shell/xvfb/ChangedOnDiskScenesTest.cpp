// Real photographs in the window, driven through the X server as a user
// drives it, while another program changes files the window has read: a
// photograph overwritten with another picture is left as that program wrote
// it by the batch, which names it, and one replaced by another picture of
// the same size leaves the batch once it is shown again; a user setting
// that no longer reads, clicked in the User Settings tree, changes nothing
// and is named.
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "BatchScenesFixture.h"
#include "FileBytes.h"

#include <QDialog>
#include <QTextEdit>

#include <memory>
#include <vector>

#include <cstdio>

#ifdef AMPLIRO_TEST_HAVE_XTEST

namespace {

class ChangedOnDiskScenesTest : public BatchScenesTest
{
protected:
    // The batch's report, once it is up: its text, then its OK clicked.
    void readReport(ModalSteps &steps, QString &report)
    {
        steps.then([&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            auto *text = dialog ? dialog->findChild<QTextEdit *>() : nullptr;
            if (!text || !dialog->isVisible())
                return false;
            report = text->toPlainText();
            shoot(dialog, QStringLiteral("changed-photograph-report.png"));
            for (QPushButton *button : dialog->findChildren<QPushButton *>())
                if (button->text() == QLatin1String("OK"))
                    click(button);
            return true;
        });
    }
};

} // namespace

// The portrait is given a width in "Resize" (1500 x 2250), the other
// photograph is shown, and an editor saves a landscape over the portrait's
// file. The batch leaves that file as the editor wrote it, byte for byte,
// instead of stretching the landscape to the portrait's size; its report
// names it; the other photograph is saved.
TEST_F(ChangedOnDiskScenesTest, APhotographOverwrittenWhileOpenIsLeftAsTheOtherProgramWroteIt)
{
    const QString portrait = env.path() + QStringLiteral("/photos/portrait.jpg");
    ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(autumn), portrait, 600, 900));
    const QString other = photoFrom(water, QStringLiteral("water.jpg"), QSize(800, 600));
    const QString landscape = env.path() + QStringLiteral("/landscape.jpg");
    ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(water), landscape, 1000, 300));
    const QByteArray otherBefore = fileBytes(other);
    const QByteArray edited = fileBytes(landscape);
    QString report;
    // The report comes once the window has closed: its steps outlive the
    // window's, until the run ends.
    std::unique_ptr<ModalSteps> steps;
    const int code = run({portrait, other}, [&](FilterWindow *window, IHostAdapter *) {
        clickThumbnail(window, 0); // the portrait, alone
        clickMode(window, ImageResizeModes::Proportional);
        typeWidth(window, QStringLiteral("1500"));
        ASSERT_EQ(live().doubleValue(K::Height), 2250.0);
        clickThumbnail(window, 1);
        // Every thumbnail drawn: the window reads nothing more of its own.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !strip(window)->hasPendingThumbnails(); }, kWaitMs));
        ASSERT_TRUE(writeBytes(portrait, edited)); // in place, as an editor saves
        steps.reset(new ModalSteps);
        readReport(*steps, report);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { steps.reset(); });
        finish(window, QStringLiteral("changed-photograph-before-the-batch.png"));
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(sizeOf(portrait), "1000x300");
    EXPECT_EQ(fileBytes(portrait), edited);
    EXPECT_EQ(report, QStringLiteral("Unable to save '%1': portrait.jpg was changed by another program while it was "
                                     "being enlarged; it was left as it is.\n")
                          .arg(portrait));
    EXPECT_EQ(sizeOf(other), "800x600");
    EXPECT_NE(fileBytes(other), otherBefore);
}

// Another picture of the same size put over a photograph while the window
// has it open, written over it in place as an editor saves or as a new file
// put in its place: shown again, the photograph leaves the batch with the
// message that says why, instead of being enlarged with values worked out
// for the picture that was there; its file stays as the other program wrote
// it, and the other photograph is saved.
TEST_F(ChangedOnDiskScenesTest, APhotographReplacedByAnotherPictureOfTheSameSizeLeavesTheBatchWhenShownAgain)
{
    const struct
    {
        const char *how;
        bool inPlace;
    } cases[] = {{"written over in place", true}, {"a new file put in its place", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        const QString tag = c.inPlace ? QStringLiteral("in-place") : QStringLiteral("new-file");
        const QString changed = photoFrom(autumn, QStringLiteral("changed-%1.jpg").arg(tag), QSize(800, 600));
        const QString other = photoFrom(water, QStringLiteral("other-%1.jpg").arg(tag), QSize(640, 480));
        // The same size, another picture.
        const QString replacement = env.path() + QStringLiteral("/replacement-%1.jpg").arg(tag);
        ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(water), replacement, 800, 600));
        const QByteArray edited = fileBytes(replacement);
        ASSERT_NE(edited, fileBytes(changed));
        const QByteArray otherBefore = fileBytes(other);
        std::vector<QString> messages;
        QStringList held;
        QString shown;
        const int code = run({changed, other}, [&](FilterWindow *window, IHostAdapter *host) {
            clickThumbnail(window, 1);
            // Every thumbnail drawn: the window reads nothing more of its own.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !strip(window)->hasPendingThumbnails(); }, kWaitMs));
            if (c.inPlace) {
                ASSERT_TRUE(writeBytes(changed, edited));
            } else {
                ASSERT_TRUE(writeBytes(changed + QStringLiteral(".new"), edited));
                ASSERT_TRUE(::rename(QFile::encodeName(changed + QStringLiteral(".new")).constData(),
                                     QFile::encodeName(changed).constData()) == 0);
            }
            const std::size_t before = env.messages.size();
            MultipleThumbnailsWidget *list = strip(window);
            clickAt(list->viewport(), list->visualItemRect(list->item(0)).center());
            ASSERT_TRUE(QTest::qWaitFor([&] { return env.messages.size() > before; }, kWaitMs))
                << "no message once it was shown again";
            for (std::size_t i = before; i < env.messages.size(); ++i)
                messages.push_back(env.messages[i].text);
            ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 1; }, kWaitMs)) << "still in the strip";
            for (const int id : host->imageIDs())
                held << host->imageName(id);
            shown = host->imageName(host->currentImageID());
            ASSERT_TRUE(waitForPass(window));
            finish(window, QStringLiteral("same-size-picture-%1-left-the-batch.png").arg(tag));
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("Unable to load '%1': %2 was changed by another "
                                                                "program since it was opened; it was left as it "
                                                                "is and taken out of the batch. Open it again to "
                                                                "enlarge it as it is now.")
                                                     .arg(changed, QFileInfo(changed).fileName())});
        EXPECT_EQ(held, QStringList{other});
        EXPECT_EQ(shown, other);
        EXPECT_EQ(fileBytes(changed), edited);
        EXPECT_NE(fileBytes(other), otherBefore);
        if (HasFatalFailure())
            return;
    }
}

// "Web 1000", the setting the photograph holds, is written over with
// garbage by another program and clicked in the User Settings tree: the
// photograph keeps its values and its name, no undo step is made, a
// message names the file and why, and the tree no longer lists it.
TEST_F(ChangedOnDiskScenesTest, ASettingThatNoLongerReadsChangesNothingAndIsNamed)
{
    const QString small = photoFrom(water, QStringLiteral("leaves.jpg"), QSize(1200, 800));
    const QString file =
        userAppDataPath() + QLatin1Char('/') + GeneralFilter::settingsSubfolder() + QStringLiteral("/Ampliro/Web 1000.f1s");
    const int code = run({small}, [&](FilterWindow *window, IHostAdapter *) {
        typeWidth(window, QStringLiteral("1800"));
        const FilterParameters before = live();
        const QString title = window->windowTitle();
        ASSERT_TRUE(title.endsWith(QStringLiteral("Original Size (modified)"))) << title.toStdString();
        ASSERT_TRUE(writeBytes(file, QByteArray("<setting>no longer a setting")));
        SettingsTreeWidget *tree = nullptr;
        for (SettingsTreeWidget *t : window->findChildren<SettingsTreeWidget *>())
            if (t->isUserTree())
                tree = t;
        ASSERT_TRUE(tree);
        const QList<QTreeWidgetItem *> found = tree->findItems(QStringLiteral("Web 1000"), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        clickAt(tree->viewport(), tree->visualItemRect(found.first()).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !env.messages.empty(); }, kWaitMs));
        EXPECT_EQ(env.messages.back().text,
                  QStringLiteral("The setting file '%1' cannot be read: it holds no setting that can be read. "
                                 "Nothing was changed.")
                      .arg(file));
        EXPECT_TRUE(tree->findItems(QStringLiteral("Web 1000"), Qt::MatchExactly).isEmpty());
        EXPECT_EQ(window->windowTitle(), title);
        EXPECT_TRUE(live() == before);
        // Ctrl+Z takes back the width typed, the one step there is.
        x.typeKey(KeySym::Letter('z'), true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return live().doubleValue(K::Width) == 1200.0; }, kWaitMs));
        ASSERT_TRUE(waitForPass(window));
        finish(window, QStringLiteral("unreadable-setting-clicked.png"));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sizeOf(small), "1200x800");
}

#endif
