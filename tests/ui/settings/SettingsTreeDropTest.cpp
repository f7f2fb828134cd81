// Drops that the user tree must refuse (built here, so they carry no drag of
// ours), and the deferred selection that follows a drop.
#include "TwoTreesFixture.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTimer>

namespace K = ParameterKey;

namespace {

// The caller owns the returned data. The text goes in as UTF-8 under the format name that these
// tests use for a dragged setting.
QMimeData *payload(const QString &text)
{
    auto *data = new QMimeData;
    data->setData(QStringLiteral("brindlefox/setting"), text.toUtf8());
    return data;
}

class SettingsTreeDropTest : public TwoTreesTest
{
};

} // namespace

TEST_F(SettingsTreeDropTest, DropsWithoutADragOfOursAreRefused)
{
    // This file lies outside both settings folders, so a drop that acted on the path in its text
    // would reach a file the tree does not list.
    const QString victim = writeSetting(temp.filePath(QStringLiteral("elsewhere")), QStringLiteral("Victim"), QString());
    const QString mine = writeSetting(userFolder(), QStringLiteral("Mine"), QStringLiteral("Here"));
    makeTrees();
    const QByteArray victimBytes = fileBytes(victim);
    // Five pixels above the bottom edge, well below the few rows listed, so the drop aims at no
    // item.
    const QPoint empty(100, user->viewport()->height() - 5);
    // The first three texts have four fields joined by "*!*": a tree, a category, a name and a
    // path. The second describes a setting the tree really lists, so a well-formed text is refused
    // too; the last two lack the fields.
    const QString texts[] = {
        QStringLiteral("User*!* *!*Victim*!*") + victim,
        QStringLiteral("User*!*Here*!*Mine*!*") + mine,
        QStringLiteral("Factory*!* *!*Victim*!*") + victim,
        QStringLiteral("User"),
        QString(),
    };
    // The events go straight to the viewport, so the drop arrives even after the enter and the
    // move were refused, and has to be refused by itself. The events do not own the data, which
    // must outlive all three.
    for (const QString &text : texts) {
        std::unique_ptr<QMimeData> data(payload(text));
        QDragEnterEvent enter(empty, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(user->viewport(), &enter);
        EXPECT_FALSE(enter.isAccepted()) << text.toStdString();
        QDragMoveEvent move(empty, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(user->viewport(), &move);
        EXPECT_FALSE(move.isAccepted()) << text.toStdString();
        QDropEvent drop(empty, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(user->viewport(), &drop);
        EXPECT_FALSE(drop.isAccepted()) << text.toStdString();
    }
    EXPECT_EQ(fileBytes(victim), victimBytes);
    EXPECT_TRUE(QFileInfo::exists(mine));
    EXPECT_EQ(outline(*user), QStringLiteral("Here{Mine}"));
    EXPECT_EQ(QDir(userFolder()).entryList(QDir::Files).size(), 1);
}

TEST_F(SettingsTreeDropTest, DeferredSelectionTakesTheLatestRequest)
{
    writeSetting(userFolder(), QStringLiteral("First"), QString(), QString(), {{K::TextureAmount, 1}});
    writeSetting(userFolder(), QStringLiteral("Second"), QString(), QString(), {{K::TextureAmount, 2}});
    makeTrees();
    // Both requests are made before the event loop runs again, so the second one arrives while the
    // first is still waiting.
    user->SetCurrentSetting(QString(), QStringLiteral("First"), true, false, true);
    user->SetCurrentSetting(QString(), QStringLiteral("Second"), true, false, true);
    // Timers of the same interval fire in the order they were started, so
    // this one comes after both requests' timers, however late.
    bool bothFired = false;
    QTimer::singleShot(100, user, [&bothFired] { bothFired = true; });
    EXPECT_TRUE(user->selectedItems().isEmpty()); // nothing before the timer
    ASSERT_TRUE(QTest::qWaitFor([&bothFired] { return bothFired; }, 30000));
    // The number of loads is left open; the two checks after it tell that the second setting won,
    // with its amount of 2.
    EXPECT_GT(loads->count(), 0);
    EXPECT_EQ(selectedText(*user), QStringLiteral("Second"));
    EXPECT_EQ(live->parameters().intValue(K::TextureAmount), 2);
}
