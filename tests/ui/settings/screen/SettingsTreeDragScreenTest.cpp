// Real drags between the settings trees, a real message box and the
// context menu, on an X server of the test's own.
#include "platform/FileNameCodec.h"
#include "ui/settings/SettingFileActions.h"
#include "../TwoTreesFixture.h"
#include "ScreenTestSupport.h"

#include <QDrag>
#include <QDragMoveEvent>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QTextCodec>
#include <QTimer>
#include <QWindow>

#include <unistd.h>

namespace K = ParameterKey;

namespace {

// Each test but the last two writes setting files, builds the trees with makeTrees(), runs one or
// more drags, then compares the files on disk, the outline of the user tree and the prompts that
// came up. drag() sends its mouse events to the top-level window, so Qt picks the widget under the
// point itself. While the drag runs it leaves the QDrag in runningDrag, and acceptsAt() uses that
// to ask the user tree about other points. makeTrees() has to come first, since window, factory
// and user are null before it.
class SettingsTreeDragTest : public TwoTreesTest
{
protected:
    // A point of the tree's viewport below its last item.
    static QPoint emptySpace(SettingsTreeWidget *tree) { return QPoint(60, tree->viewport()->height() - 8); }
    static QPoint centreOf(SettingsTreeWidget *tree, QTreeWidgetItem *item)
    {
        // Scroll before measuring: visualItemRect() is relative to the viewport at its present
        // scroll position, and scrolling also expands collapsed parents, without which a child has
        // no rectangle.
        tree->scrollToItem(item);
        return tree->visualItemRect(item).center();
    }

    // Whether the user tree would take the running drag at a point of its
    // viewport, as its drag-move handler answers.
    bool acceptsAt(const QPoint &point)
    {
        // Outside a running drag the answer is false, the same as a refusal, so a test expecting a
        // refusal must also know that the drag ran.
        if (!runningDrag)
            return false;
        // The event carries the running drag's own mime data, so the handler judges the real
        // payload. It goes to the viewport, whose drag events QAbstractScrollArea hands on to the
        // tree. The pointer does not move, so several points can be tried within one drag.
        QDragMoveEvent move(point, Qt::MoveAction, runningDrag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(user->viewport(), &move);
        return move.isAccepted();
    }

    // Presses on item and moves past the drag distance, which starts the
    // drag and its own event loop. Once the drag is seen running: during,
    // then a move to the target point of the user tree and a release there.
    // A drag that is not over after ten seconds is cancelled.
    void drag(SettingsTreeWidget *from, QTreeWidgetItem *item, const QPoint &target,
              std::function<void()> during = {})
    {
        // The window handle exists because makeTrees() has shown the window. Points for it must be
        // in window coordinates, hence the mapTo() calls below.
        QWindow *handle = window->windowHandle();
        const QPoint start = from->viewport()->mapTo(window.get(), centreOf(from, item));
        // The target is a plain point that the caller worked out beforehand; it does not follow an
        // item if rows shift later.
        const QPoint end = user->viewport()->mapTo(window.get(), target);
        // A finished QDrag is deleted with a delay and can still be a child of the tree when the
        // next drag begins. Noting the ones already there keeps a second drag in the same test
        // from being mistaken for the first.
        const QList<QDrag *> earlier = from->findChildren<QDrag *>();
        bool ran = false;
        QTimer poll;
        poll.setInterval(20);
        // The rest of the gesture has to run from a timer: the move that starts the drag does not
        // return until the drag ends, so code placed after it could not steer the pointer.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QDrag *candidate : from->findChildren<QDrag *>()) {
                if (!earlier.contains(candidate))
                    runningDrag = candidate;
            }
            if (!runningDrag || ran)
                return;
            // Mark and stop before calling out: during() and the mouse calls may process events,
            // and a further tick must not begin the gesture again.
            ran = true;
            poll.stop();
            // The pointer is still near the start here and nothing has been dropped, so this is
            // the moment for acceptsAt() or for changing the source file under the drag.
            if (during)
                during();
            const QPoint middle = (start + end) / 2;
            // With start (100, 50) and end (100, 350) the pointer goes to (100, 200) and then to
            // the target. The server's pointer and the event sent through Qt are moved together so
            // that both report the same place when the button is released.
            for (const QPoint &p : {middle, end, end}) {
                QCursor::setPos(handle->mapToGlobal(p));
                QTest::mouseMove(handle, p);
            }
            QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, end);
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // Without the cancel, a drag that misses its release would keep its event loop running and
        // hang the whole test program.
        QObject::connect(&watchdog, &QTimer::timeout, [] { QDrag::cancel(); });
        // Both timers must be running before the press, since they are served from inside the
        // drag's loop.
        poll.start();
        watchdog.start(10000);

        QCursor::setPos(handle->mapToGlobal(start));
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, start);
        // With Qt's default distance of 10 this is 14 pixels right and 2 down, just past the
        // threshold and still close to where the item was pressed.
        const QPoint beyond = start + QPoint(QApplication::startDragDistance() + 4, 2);
        QCursor::setPos(handle->mapToGlobal(beyond));
        // If a drag starts, its loop runs inside this call, and the lines below are reached only
        // after the release or the cancel.
        QTest::mouseMove(handle, beyond);
        poll.stop();
        // Cleared by hand, because the QPointer becomes null by itself only when Qt deletes the
        // QDrag, which can be later.
        runningDrag = nullptr;
        // A non-fatal check, so the button is still released and the wait below still runs when no
        // drag came about.
        EXPECT_TRUE(ran) << "no drag started";
        if (!ran) // leave no button held for the next test
            QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, beyond);
        // The drop selects and loads its setting on a 100 ms timer. Timers
        // of the same interval fire in the order they were started, so one
        // started now fires after it, however late.
        QTimer settled;
        settled.setSingleShot(true);
        // A coarse timer, the default, may be off by 5 percent and fire at 95 ms, ahead of the
        // drop's own timer. A precise one does not fire early.
        settled.setTimerType(Qt::PreciseTimer);
        settled.start(100);
        // The wait processes events, which lets both timers fire, and ends as soon as this one
        // has; 30 seconds is only the upper limit for a slow machine.
        EXPECT_TRUE(QTest::qWaitFor([&settled] { return !settled.isActive(); }, 30000));
    }

    // Set by the poll in drag() and read by acceptsAt(). Qt owns and deletes the QDrag, so a
    // QPointer is held instead of a raw pointer that could dangle.
    QPointer<QDrag> runningDrag;

    QString userPath(const QString &category, const QString &name) const
    {
        // Only builds the path and does not look whether the file exists. Different pairs can give
        // the same path: category "A" with name "B__C" and category "A__B" with name "C" do, as a
        // test below asserts.
        return userFolder() + QLatin1Char('/') + settingFileName(category, name);
    }
};

} // namespace

TEST_F(SettingsTreeDragTest, FactorySettingIsCopiedIntoTheCategoryUnderTheDrop)
{
    const QString source = writeSetting(factoryFolder(), QStringLiteral("Big"), QStringLiteral("Enlarge"),
                                        QStringLiteral("Twice over"), {{K::TextureAmount, 12}});
    // This one has no category, so the category it ends up with can only come from the place of
    // the drop.
    writeSetting(factoryFolder(), QStringLiteral("Plain"), QString(), QString(), {{K::TextureAmount, 13}});
    writeSetting(userFolder(), QStringLiteral("Mine"), QStringLiteral("Prints"));
    makeTrees();
    const QByteArray sourceBytes = fileBytes(source);

    // On empty space: into a user category named like the factory one.
    ScriptedPrompts prompts;
    drag(factory, factory->findSettingItem(QStringLiteral("Big"), QStringLiteral("Enlarge")), emptySpace(user));
    EXPECT_EQ(fileBytes(source), sourceBytes); // a copy
    FilterParameters big;
    ASSERT_TRUE(readSettingParameters(userPath(QStringLiteral("Enlarge"), QStringLiteral("Big")), big));
    EXPECT_EQ(big.value(K::SettingName).toString(), QStringLiteral("Big"));
    EXPECT_EQ(big.value(K::SettingCategory).toString(), QStringLiteral("Enlarge"));
    EXPECT_EQ(big.value(K::SettingDescription).toString(), QStringLiteral("Twice over"));
    EXPECT_EQ(big.intValue(K::TextureAmount), 12);
    EXPECT_EQ(outline(*user), QStringLiteral("Enlarge{Big} | Prints{Mine}"));
    // Copied, and loaded nowhere: the photo keeps its set, and no item is
    // marked as the setting in use.
    EXPECT_EQ(selectedText(*user), QString());
    // 50 is the amount in use with no setting loaded; loading the copied setting would have made
    // it 12.
    EXPECT_EQ(live->parameters().intValue(K::TextureAmount), 50);
    EXPECT_FALSE(live->parameters().boolValue(K::IsUserSetting));

    // On a user setting: into that setting's category, texts rewritten.
    drag(factory, factory->findSettingItem(QStringLiteral("Plain"), QString()),
         centreOf(user, user->findSettingItem(QStringLiteral("Mine"), QStringLiteral("Prints"))));
    // The setting without a category joins "Prints" because it was dropped on "Mine", which is in
    // that category.
    EXPECT_EQ(outline(*user), QStringLiteral("Enlarge{Big} | Prints{Mine,Plain}"));
    FilterParameters copied;
    ASSERT_TRUE(readSettingParameters(userPath(QStringLiteral("Prints"), QStringLiteral("Plain")), copied));
    EXPECT_EQ(copied.value(K::SettingCategory).toString(), QStringLiteral("Prints"));
    EXPECT_EQ(copied.intValue(K::TextureAmount), 13);
    // Neither target file existed before its drop, so no replace question was due.
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(SettingsTreeDragTest, UserSettingIsMovedKeepingItsNameAndOnlyTheSystemLocalesTexts)
{
    // A setting named in two locales.
    const QString source = userPath(QStringLiteral("Old"), QStringLiteral("Walk"));
    ASSERT_TRUE(QDir().mkpath(userFolder()));
    FilterParameters set;
    // The setting's texts are kept per locale, so the test must use the name of the locale it runs
    // under; "xx_XX" stands for a language that is not the system's.
    const QString locale = QLocale::system().name();
    set.setValue(K::LocalizedNames, QVariantMap{{locale, QStringLiteral("Walk")}, {QStringLiteral("xx_XX"), QStringLiteral("Gehen")}});
    set.setValue(K::LocalizedCategories, QVariantMap{{locale, QStringLiteral("Old")}, {QStringLiteral("xx_XX"), QStringLiteral("Alt")}});
    set.setValue(K::LocalizedDescriptions, QVariantMap{{locale, QStringLiteral("stroll")}, {QStringLiteral("xx_XX"), QStringLiteral("bummeln")}});
    set.setValue(K::TextureAmount, 21);
    ASSERT_TRUE(writeSettingFile(source, set, QStringLiteral("Ampliro")));
    writeSetting(userFolder(), QStringLiteral("Anchor"), QStringLiteral("New"));
    makeTrees();

    ScriptedPrompts prompts;
    // Each flag starts as the opposite of what is expected, so the checks fail if the callback did
    // not run.
    bool overOwnFolder = true, overOwnSibling = true, overOtherFolder = false, overEmpty = false;
    drag(user, user->findSettingItem(QStringLiteral("Walk"), QStringLiteral("Old")),
         centreOf(user, user->findItems(QStringLiteral("New"), Qt::MatchExactly).first()), [&] {
             overOwnFolder = acceptsAt(centreOf(user, user->findItems(QStringLiteral("Old"), Qt::MatchExactly).first()));
             overOwnSibling = acceptsAt(centreOf(user, user->findSettingItem(QStringLiteral("Walk"), QStringLiteral("Old"))));
             overOtherFolder = acceptsAt(centreOf(user, user->findItems(QStringLiteral("New"), Qt::MatchExactly).first()));
             overEmpty = acceptsAt(emptySpace(user)); // no category: another one
         });
    // A drop on the setting's own category, or on an item inside it, would move nothing and is
    // refused. Another category and the empty space, which means no category, are both real moves.
    EXPECT_FALSE(overOwnFolder);
    EXPECT_FALSE(overOwnSibling);
    EXPECT_TRUE(overOtherFolder);
    EXPECT_TRUE(overEmpty);

    EXPECT_FALSE(QFileInfo::exists(source));
    // "Old" held nothing but the moved setting, so its category leaves the tree along with it.
    EXPECT_EQ(outline(*user), QStringLiteral("New{Anchor,Walk}"));
    FilterParameters moved;
    ASSERT_TRUE(readSettingParameters(userPath(QStringLiteral("New"), QStringLiteral("Walk")), moved));
    EXPECT_EQ(moved.value(K::LocalizedNames).toMap(), (QVariantMap{{locale, QStringLiteral("Walk")}}));
    // The category text is rewritten from "Old" to "New" for the system locale, while the "xx_XX"
    // entry, which would still say "Alt", is gone.
    EXPECT_EQ(moved.value(K::LocalizedCategories).toMap(), (QVariantMap{{locale, QStringLiteral("New")}}));
    EXPECT_EQ(moved.value(K::LocalizedDescriptions).toMap(), (QVariantMap{{locale, QStringLiteral("stroll")}}));
    EXPECT_EQ(moved.intValue(K::TextureAmount), 21);
    // Moved, and loaded nowhere.
    EXPECT_EQ(selectedText(*user), QString());
    EXPECT_EQ(live->parameters().intValue(K::TextureAmount), 50);
}

TEST_F(SettingsTreeDragTest, NoToTheReplaceQuestionChangesNothing)
{
    writeSetting(factoryFolder(), QStringLiteral("Same"), QStringLiteral("Cat"), QString(), {{K::TextureAmount, 1}});
    const QString existing = writeSetting(userFolder(), QStringLiteral("Same"), QStringLiteral("Cat"), QString(),
                                          {{K::TextureAmount, 2}});
    makeTrees();
    const QByteArray before = fileBytes(existing);
    ScriptedPrompts prompts;
    // The answer must be queued before the drag, because the question is asked while the drop is
    // being handled, inside drag().
    prompts.answers.push_back(QMessageBox::No);
    drag(factory, factory->findSettingItem(QStringLiteral("Same"), QStringLiteral("Cat")), emptySpace(user));
    // A fatal check, since the next line indexes the list and would read past its end if no
    // question had been asked.
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, QStringLiteral(" 'Same' in the category 'Cat' already exists. Would you like "
                                                       "to replace it? This operation cannot be undone"));
    EXPECT_EQ(fileBytes(existing), before);
    EXPECT_EQ(outline(*user), QStringLiteral("Cat{Same}"));
    EXPECT_TRUE(user->selectedItems().isEmpty());
}

// A move keeps the setting's name: "B__C" moved into the category "A" takes
// the file A__B__C.f1s, which holds "C" of the category "A__B". The
// question names that one; No changes nothing, Yes puts the moved setting
// in its place.
TEST_F(SettingsTreeDragTest, AMoveIntoTheFileOfAnotherSettingAsksAboutThatOne)
{
    const QString source = writeSetting(userFolder(), QStringLiteral("B__C"), QStringLiteral("X"), QString(),
                                        {{K::TextureAmount, 3}});
    const QString taken = writeSetting(userFolder(), QStringLiteral("C"), QStringLiteral("A__B"), QString(),
                                       {{K::TextureAmount, 4}});
    writeSetting(userFolder(), QStringLiteral("Anchor"), QStringLiteral("A"));
    // Checks the premise of the test: both pairs of category and name lead to the same file. If
    // the naming scheme changed, the rest would prove nothing.
    ASSERT_EQ(taken, userPath(QStringLiteral("A"), QStringLiteral("B__C")));
    makeTrees();
    const QByteArray before = fileBytes(taken);
    const QString question = QStringLiteral(" 'C' in the category 'A__B' already exists. Would you like to replace "
                                            "it? This operation cannot be undone");
    ScriptedPrompts prompts;
    // Answers are used in order: No for the first pass of the loop, Yes for the second.
    prompts.answers = {QMessageBox::No, QMessageBox::Yes};
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The items are looked up anew on each pass, so no item pointer is kept across a drop that
        // may have rebuilt the tree.
        drag(user, user->findSettingItem(QStringLiteral("B__C"), QStringLiteral("X")),
             centreOf(user, user->findSettingItem(QStringLiteral("Anchor"), QStringLiteral("A"))));
        // Messages add up over the passes: one after the first, two after the second, both with
        // the same text.
        ASSERT_EQ(prompts.messages.size(), std::size_t(attempt + 1));
        EXPECT_EQ(prompts.messages[attempt].text, question);
        if (attempt == 0) {
            EXPECT_EQ(fileBytes(taken), before);
            EXPECT_TRUE(QFileInfo::exists(source));
            EXPECT_EQ(outline(*user), QStringLiteral("A{Anchor} | A__B{C} | X{B__C}"));
        }
    }
    EXPECT_FALSE(QFileInfo::exists(source));
    FilterParameters moved;
    ASSERT_TRUE(readSettingParameters(taken, moved));
    EXPECT_EQ(moved.value(K::SettingName).toString(), QStringLiteral("B__C"));
    EXPECT_EQ(moved.value(K::SettingCategory).toString(), QStringLiteral("A"));
    EXPECT_EQ(moved.intValue(K::TextureAmount), 3);
    // Two categories are gone: "X" lost its only setting, and "A__B" lost its own when the shared
    // file was overwritten.
    EXPECT_EQ(outline(*user), QStringLiteral("A{Anchor,B__C}"));
}

TEST_F(SettingsTreeDragTest, SettingWhoseNameHoldsTheSeparatorIsNotDropped)
{
    writeSetting(factoryFolder(), QStringLiteral("A*!*B"), QString());
    makeTrees();
    ScriptedPrompts prompts;
    // Starts as true so that the refusal has to come from acceptsAt(). The drag itself does start;
    // it is the user tree that turns it down.
    bool accepted = true;
    drag(factory, factory->findSettingItem(QStringLiteral("A*!*B"), QString()), emptySpace(user),
         [&] { accepted = acceptsAt(emptySpace(user)); });
    EXPECT_FALSE(accepted);
    EXPECT_EQ(user->topLevelItemCount(), 0);
    // The list is empty both when the folder has no files and when it does not exist.
    EXPECT_TRUE(QDir(userFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(SettingsTreeDragTest, FailedWriteOfADropIsReportedAndTheSourceKept)
{
    const QString source = writeSetting(userFolder(), QStringLiteral("Keep"), QStringLiteral("From"));
    writeSetting(userFolder(), QStringLiteral("Anchor"), QStringLiteral("To"));
    // A directory placed where the new file belongs makes the write fail whatever rights the test
    // runs with. It also counts as an existing file, so the replace question comes first.
    ASSERT_TRUE(QDir().mkpath(userPath(QStringLiteral("To"), QStringLiteral("Keep"))));
    makeTrees();
    const QByteArray before = fileBytes(source);
    ScriptedPrompts prompts;
    prompts.answers.push_back(QMessageBox::Yes);
    drag(user, user->findSettingItem(QStringLiteral("Keep"), QStringLiteral("From")),
         centreOf(user, user->findSettingItem(QStringLiteral("Anchor"), QStringLiteral("To"))));
    // The first message is the replace question, answered with Yes; the second reports the failed
    // write.
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[1].text, QStringLiteral("The file '%1' could not be written: Is a directory.")
                                            .arg(userPath(QStringLiteral("To"), QStringLiteral("Keep"))));
    EXPECT_EQ(fileBytes(source), before);
    EXPECT_EQ(outline(*user), QStringLiteral("From{Keep} | To{Anchor}"));
}

// A setting spoilt by another program while it is dragged is not dropped:
// nothing is written or removed, a message names the file and why, and its
// tree lists what is on disk.
TEST_F(SettingsTreeDragTest, ASettingSpoiltWhileDraggedIsNamedAndNothingChanges)
{
    const QString source = writeSetting(userFolder(), QStringLiteral("Keep"), QStringLiteral("From"));
    writeSetting(userFolder(), QStringLiteral("Anchor"), QStringLiteral("To"));
    makeTrees();
    ScriptedPrompts prompts;
    // The file is cut down to an unfinished tag after the drag has begun, so the drop finds
    // something other than what was picked up. A failed ASSERT in the lambda leaves only the
    // lambda.
    drag(user, user->findSettingItem(QStringLiteral("Keep"), QStringLiteral("From")),
         centreOf(user, user->findSettingItem(QStringLiteral("Anchor"), QStringLiteral("To"))),
         [&] { ASSERT_TRUE(writeBytes(source, QByteArray("<setting"))); });
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text,
              QStringLiteral("The setting file '%1' cannot be read: it holds no setting that can be read. Nothing "
                             "was changed.")
                  .arg(source));
    EXPECT_EQ(fileBytes(source), QByteArray("<setting"));
    EXPECT_FALSE(QFileInfo::exists(userPath(QStringLiteral("To"), QStringLiteral("Keep"))));
    // "From" is missing although its file is still there: the tree was read again and the file no
    // longer yields a setting.
    EXPECT_EQ(outline(*user), QStringLiteral("To{Anchor}"));
}

// A setting in a file whose name is not UTF-8 is moved like any other: the
// drag carries its file's bytes, the new file is written and its own file
// goes.
TEST_F(SettingsTreeDragTest, ASettingInAFileOfAnyBytesIsMoved)
{
    installFileNameCodec();
    // The test depends on the codec installed above being the one in use for the locale; under
    // another encoding the odd byte need not survive the way to QString and back, so the case is
    // skipped.
    if (QTextCodec::codecForLocale()->mibEnum() != -106)
        GTEST_SKIP() << "the locale's encoding is neither UTF-8 nor ASCII";
    // The byte e9 opens a three-byte sequence in UTF-8 and must be followed by continuation bytes,
    // which "n" is not, so the name is invalid UTF-8. The escape ends at "n" because that is no
    // hex digit; a letter from a to f in its place would be taken into it.
    const QByteArray source = QFile::encodeName(userFolder()) + "/lat\xe9n.f1s";
    writeSettingAt(decodeFileName(source), QStringLiteral("Latin"), QStringLiteral("From"), QString(),
                   {{K::TextureAmount, 17}}, QStringLiteral("Ampliro"));
    writeSetting(userFolder(), QStringLiteral("Anchor"), QStringLiteral("To"));
    makeTrees();
    ScriptedPrompts prompts;
    drag(user, user->findSettingItem(QStringLiteral("Latin"), QStringLiteral("From")),
         centreOf(user, user->findSettingItem(QStringLiteral("Anchor"), QStringLiteral("To"))));
    // front() is evaluated only when the check fails, that is when there is a message, so it is
    // not called on an empty list.
    EXPECT_TRUE(prompts.messages.empty()) << prompts.messages.front().text.toStdString();
    // Asks the system with the raw bytes, so the result does not depend on how Qt converts file
    // names.
    EXPECT_NE(::access(source.constData(), F_OK), 0) << "the moved setting's own file stays";
    FilterParameters moved;
    ASSERT_TRUE(readSettingParameters(userPath(QStringLiteral("To"), QStringLiteral("Latin")), moved));
    EXPECT_EQ(moved.intValue(K::TextureAmount), 17);
    EXPECT_EQ(outline(*user), QStringLiteral("To{Anchor,Latin}"));
}

// A setting that holds a value the reader passes over is not moved: the
// new file would lose that value. A message names it; nothing is written
// or removed.
TEST_F(SettingsTreeDragTest, ASettingWithAValueThatCannotBeReadIsNotMoved)
{
    ASSERT_TRUE(QDir().mkpath(userFolder()));
    const QString source = userPath(QStringLiteral("From"), QStringLiteral("Odd"));
    // Written as raw text to get a fractional value into the file. The key's number replaces %1,
    // and 2.5 is refused because the key takes whole numbers from 0 to 6.
    ASSERT_TRUE(writeBytes(source, QStringLiteral("<setting set=\"Ampliro 3\" filter=\"Ampliro\" bfxml_version=\"1\">"
                                                  "<languages><lang locale=\"en_US\" name=\"Odd\" category=\"From\"/>"
                                                  "</languages><parameters><param keyid=\"%1\">2.5</param></parameters>"
                                                  "</setting>")
                                       .arg(K::ResizeUnit)
                                       .toUtf8()));
    const QByteArray before = fileBytes(source);
    writeSetting(userFolder(), QStringLiteral("Anchor"), QStringLiteral("To"));
    makeTrees();
    ScriptedPrompts prompts;
    drag(user, user->findSettingItem(QStringLiteral("Odd"), QStringLiteral("From")),
         centreOf(user, user->findSettingItem(QStringLiteral("Anchor"), QStringLiteral("To"))));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text.toStdString(),
              QStringLiteral("The setting file '%1' cannot be used: 'SSru' (Resize Unit) is '2.5', not a whole number "
                             "from 0 to 6. Nothing was changed.")
                  .arg(source)
                  .toStdString());
    EXPECT_EQ(fileBytes(source), before);
    EXPECT_FALSE(QFileInfo::exists(userPath(QStringLiteral("To"), QStringLiteral("Odd"))));
    // Unlike a file that cannot be parsed, this one stays listed: its name and category are
    // readable, and only the one value is not.
    EXPECT_EQ(outline(*user), QStringLiteral("From{Odd} | To{Anchor}"));
}

TEST_F(SettingsTreeDragTest, ReplaceQuestionIsARealBox)
{
    const QString path = writeSetting(userFolder(), QStringLiteral("Boxed"), QString());
    makeTrees();
    QString shownText;
    // Runs inside the box's own event loop, once it is up.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Without a box shownText stays empty, and the comparison at the end reports it.
        if (!box)
            return;
        shownText = box->text();
        // Plain text keeps a setting name that contains markup from being rendered as such in the
        // question.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Ampliro"));
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    });
    // No ScriptedPrompts object is made here, so a real box opens. The call blocks until the timer
    // above clicks No, which becomes the false result.
    EXPECT_FALSE(confirmOverwrite(user, path, QStringLiteral("Ampliro")));
    // A setting without a category is named without the "in the category" part that the questions
    // in the drag tests have.
    EXPECT_EQ(shownText,
              QStringLiteral(" 'Boxed' already exists. Would you like to replace it? This operation cannot be undone"));
}

TEST_F(SettingsTreeDragTest, ContextMenuScreenshot)
{
    // Must be set before makeTrees(), so that the factory tree is built from the shipped settings.
    ScopedEnvironment shipped(AppDataDirVariable, QByteArrayLiteral(AMPLIRO_SOURCE_DIR "/resources/appdata"));
    writeSetting(userFolder(), QStringLiteral("Night City"), QString());
    writeSetting(userFolder(), QStringLiteral("Soft Skin"), QStringLiteral("People"));
    writeSetting(userFolder(), QStringLiteral("Family Groups"), QStringLiteral("People"));
    makeTrees();
    window->resize(420, 420);
    user->findItems(QStringLiteral("People"), Qt::MatchExactly).first()->setExpanded(true);
    QTreeWidgetItem *item = user->findSettingItem(QStringLiteral("Soft Skin"), QStringLiteral("People"));
    click(user, item);
    // Measured after the resize, the expansion and the click, so that the point matches the layout
    // in which the menu opens.
    const QPoint point = centreOf(user, item);
    QString saved;
    QStringList entries;
    // Runs inside the menu's own event loop, once it is up.
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QTest::qWait(200); // drawn
        for (QAction *action : menu->actions())
            entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
        // The menu is a window of its own and can reach past the main one, so the picture covers
        // the rectangle around both.
        saved = saveScreenshot(window->frameGeometry().united(menu->frameGeometry()), QStringLiteral("tree-context-menu.png"));
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, user->viewport()->mapToGlobal(point));
    // sendEvent() returns only after the menu has closed, so entries and saved are filled in by
    // the time they are checked. If no menu came up, both are empty and both checks fail.
    QApplication::sendEvent(user->viewport(), &event);
    EXPECT_EQ(entries, (QStringList{"Delete", "Export", "-", "Edit Name, Category, or Comment"}));
    EXPECT_FALSE(saved.isEmpty());
}
