// A width being typed while a photograph arrives (a second start hands one
// over), with keys that come through the X server as a user's do: the entry
// is ended first, taken for the photographs it was typed for or refused
// with its reason, and the keys typed after the arrival make an entry of
// their own. Before, the field was refilled with the new photograph's
// width, the cursor at its end, so that "20", a hand-over and "00" read
// "64000", and every photograph of the batch was saved at a width nobody
// typed.
#include "ui/controls/AmpliroSizeView.h"
#include "BatchScenesFixture.h"

#include <QLineEdit>

#ifdef AMPLIRO_TEST_HAVE_XTEST

namespace {

constexpr std::uint32_t kTab = 0xff09;

class EntryWhilePhotosArriveTest : public BatchScenesTest
{
};

// What the README promises for a width typed in pixels: a whole number from
// 4 up is taken for the photographs selected when its entry ends; anything
// less (nothing typed, "2", "00") is taken for none.
bool taken(const QString &typed)
{
    return !typed.isEmpty() && typed.toInt() >= 4;
}

} // namespace

// Five photographs of 640 x 480, all selected, in Crop & Resize; the Width
// field clicked (its text selected) and "2000" typed, a sixth photograph
// handed over after 0 to 4 of its characters, the rest typed, Tab, Finish
// Batch. The part typed before the arrival is ended at the arrival: taken
// for the five (the sixth starts at its own size), or refused with its
// reason. The rest replaces the value the field shows and is an entry of
// its own for every photograph selected then, the sixth among them. The
// field never shows keys joined to a value the user did not type.
TEST_F(EntryWhilePhotosArriveTest, TheKeysTypedAroundAHandOverMakeNoWidthNobodyTyped)
{
    const QSize own(640, 480);
    const QString typing = QStringLiteral("2000");
    for (int split = 0; split <= typing.size(); ++split) {
        const QString before = typing.left(split);
        const QString after = typing.mid(split);
        SCOPED_TRACE("\"" + before.toStdString() + "\", a hand-over, \"" + after.toStdString() + "\"");
        QStringList batch;
        for (int i = 1; i <= 5; ++i)
            batch << photoFrom(i % 2 ? water : autumn, QStringLiteral("s%1-p%2.jpg").arg(split).arg(i), own);
        const QString added = photoFrom(autumn, QStringLiteral("s%1-p6.jpg").arg(split), own);
        const int code = run(batch, [&](FilterWindow *window, IHostAdapter *host) {
            auto *field = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
            auto *view = window->findChild<AmpliroSizeView *>();
            ASSERT_TRUE(field && view);
            ASSERT_EQ(live().intValue(K::RetargetMethod), int(ImageResizeModes::CropAndResize));
            ASSERT_EQ(selectedRows(window).size(), 5);
            if (before.isEmpty()) {
                clickInto(field);
                selectAll(field);
            } else {
                typeOver(field, before);
            }
            ASSERT_NO_FATAL_FAILURE(handOver(added));
            ASSERT_TRUE(QTest::qWaitFor([&] { return strip(window)->count() == 6; }, kWaitMs));
            if (taken(before) || before.isEmpty()) {
                ASSERT_NO_FATAL_FAILURE(waitUntilShown(window, host, QFileInfo(added).fileName()));
                EXPECT_EQ(field->text(), QStringLiteral("640")) << "the new photograph's own width";
            } else {
                EXPECT_TRUE(view->refusalShown().startsWith(before + QStringLiteral(" pixels is too small")))
                    << view->refusalShown().toStdString();
                EXPECT_EQ(field->text(), QStringLiteral("640")) << "the width in use";
            }
            ASSERT_TRUE(field->hasFocus());
            if (!after.isEmpty()) {
                x.typeText(after);
                ASSERT_TRUE(QTest::qWaitFor([&] { return field->isModified() && field->text().size() >= after.size(); },
                                            kWaitMs));
                EXPECT_EQ(field->text(), after) << "keys joined to a value nobody typed";
            }
            x.typeKey(kTab);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !field->hasFocus(); }, kWaitMs));
            if (!after.isEmpty() && !taken(after)) {
                EXPECT_TRUE(view->refusalShown().startsWith(after + QStringLiteral(" pixels is too small")))
                    << view->refusalShown().toStdString();
            }
            ASSERT_TRUE(waitForPass(window));
            finish(window, QStringLiteral("arrival-while-typing-%1.png").arg(split));
        });
        EXPECT_EQ(code, 0);
        // The oracle: the first part, when taken, reaches the five; the rest,
        // when taken, reaches all six; otherwise each keeps its own width.
        for (int i = 0; i < 6; ++i) {
            int width = own.width();
            if (i < 5 && taken(before))
                width = before.toInt();
            if (taken(after))
                width = after.toInt();
            EXPECT_EQ(sizeOf(i < 5 ? batch.at(i) : added), std::to_string(width) + "x480") << "photograph " << i + 1;
        }
        if (HasFatalFailure())
            return;
    }
}

#endif
