// The window and its preview: the zoom actions, keys and context menu, the
// keys that go on to the view, and OK and Cancel from the keyboard.
#include "filter/GeneralFilter.h"
#include "WindowActivation.h"
#include "params/ParameterKeys.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "ui/window/FilterWindow.h"
#include "ImageListHost.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace K = ParameterKey;

namespace {

class ViewWindow : public FilterWindow
{
public:
    PreviewView *view() const { return m_previewView; }
    Preview *scene() const { return m_previewScene; }
    QMenu *zoomMenu() const { return m_zoomMenu.get(); }
    MultipleThumbnailsWidget *batchList() const { return m_batchList; }
};

// Counts the key presses an object receives, by key.
class KeyCounter : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            ++presses[static_cast<QKeyEvent *>(event)->key()];
        return false;
    }
    QMap<int, int> presses;
};

class PreviewConnectionTest : public WindowTest<ViewWindow, ImageListHost>
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        for (int i = 0; i < 3; ++i)
            host.add(400, 300);
        open();
    }
    void open()
    {
        window.reset(new ViewWindow);
        window->InitializeUI();
        closed.reset(new QSignalSpy(window.get(), &FilterWindow::mainWindowClosed));
        window->show();
        window->activateWindow();
        ASSERT_TRUE(waitForActiveWindow(window.get()));
        // The host's images are listed once the event loop has turned.
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->batchList()->count() == host.imageIDs().size(); },
                                    kWindowActivationWaitMs));
    }

    std::unique_ptr<QSignalSpy> closed;
};

} // namespace

TEST_F(PreviewConnectionTest, TheViewsMenuAndKeysZoom)
{
    QStringList entries;
    for (QAction *action : window->zoomMenu()->actions())
        entries << action->text();
    EXPECT_EQ(entries, (QStringList{"Fit", "1:1", "Zoom In", "Zoom Out"}));

    QSignalSpy geometry(window->view(), &PreviewView::geometryChanged);
    window->view()->setZoomLevel(0.5);
    const double start = window->scene()->zoom();
    struct Key
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        int direction; // +1 in, -1 out
    };
    for (const Key k : {Key{Qt::Key_Minus, Qt::ControlModifier, -1}, Key{Qt::Key_Equal, Qt::ControlModifier, +1},
                        Key{Qt::Key_Plus, Qt::ControlModifier, +1}}) {
        const double before = window->scene()->zoom();
        const int signals_ = geometry.size();
        QTest::keyClick(window.get(), Qt::Key(k.key), k.modifiers);
        EXPECT_GT(geometry.size(), signals_) << k.key;
        if (k.direction > 0)
            EXPECT_GT(window->scene()->zoom(), before) << k.key;
        else
            EXPECT_LT(window->scene()->zoom(), before) << k.key;
    }
    EXPECT_GT(window->scene()->zoom(), start);
    QTest::keyClick(window.get(), Qt::Key_0, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_DOUBLE_EQ(window->scene()->zoom(), 1.0);
}

TEST_F(PreviewConnectionTest, ControlAndAltTypedElsewhereReachTheView)
{
    KeyCounter counter;
    window->view()->installEventFilter(&counter);
    QTest::keyPress(window.get(), Qt::Key_Control);
    QTest::keyRelease(window.get(), Qt::Key_Control);
    QTest::keyPress(window.get(), Qt::Key_Alt);
    QTest::keyRelease(window.get(), Qt::Key_Alt);
    EXPECT_EQ(counter.presses.value(Qt::Key_Control), 1);
    EXPECT_EQ(counter.presses.value(Qt::Key_Alt), 1);
}

TEST_F(PreviewConnectionTest, CtrlVPastesOnlyIntoAFocusedBatchListAndTheListStillGetsIt)
{
    MultipleThumbnailsWidget *list = window->batchList();
    ASSERT_EQ(list->count(), 3);
    GeneralFilter::instance()->parameters().setValue(K::GrainAmount, 88);
    QTest::keyClick(window.get(), Qt::Key_C, Qt::ControlModifier);
    GeneralFilter::instance()->parameters().setValue(K::GrainAmount, 15);

    // Not focused: nothing pasted.
    window->setFocus();
    QTest::keyClick(window.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_NE(host.parameters(2).intValue(K::GrainAmount), 88);

    KeyCounter counter;
    list->installEventFilter(&counter);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(counter.presses.value(Qt::Key_V), 1);
    for (const int id : host.imageIDs())
        EXPECT_EQ(host.parameters(id).intValue(K::GrainAmount), 88) << id;
    EXPECT_EQ(GeneralFilter::instance()->parameters().intValue(K::GrainAmount), 88);
}

TEST_F(PreviewConnectionTest, EscapeCancelsEnterAndReturnAccept)
{
    struct Case
    {
        Qt::Key key;
        int cancelled;
    };
    for (const Case c : {Case{Qt::Key_Escape, 1}, Case{Qt::Key_Enter, 0}, Case{Qt::Key_Return, 0}}) {
        open();
        QTest::keyClick(window.get(), c.key);
        EXPECT_EQ(closed->size(), 1) << c.key;
        EXPECT_EQ(window->cancelledFlag(), c.cancelled) << c.key;
    }
}

// Return, Enter and Escape typed into a field take or drop what was typed
// there and go no further: neither OK nor Cancel, whatever the field.
TEST_F(PreviewConnectionTest, KeysInAFieldNeitherAcceptNorCancel)
{
    auto *line = new QLineEdit(window.get());
    auto *spin = new QSpinBox(window.get());
    auto *combo = new QComboBox(window.get());
    combo->setEditable(true);
    combo->addItems({"72", "300"});
    int y = 10;
    for (QWidget *field : {static_cast<QWidget *>(line), static_cast<QWidget *>(spin), static_cast<QWidget *>(combo)}) {
        field->move(10, y += 30);
        field->show();
    }
    for (QWidget *field : {static_cast<QWidget *>(line), static_cast<QWidget *>(spin), static_cast<QWidget *>(combo)}) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            SCOPED_TRACE(std::string(field->metaObject()->className()) + " " + std::to_string(key));
            field->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 30000));
            QTest::keyClicks(field, QStringLiteral("12"));
            QTest::keyClick(field, key);
            EXPECT_EQ(closed->size(), 0);
            EXPECT_TRUE(window->isVisible());
        }
    }
    // With the keyboard back on the preview, Return accepts.
    window->findChild<PreviewView *>()->setFocus();
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(closed->size(), 1);
    EXPECT_EQ(window->cancelledFlag(), 0);
}

// Without a photograph there is nothing to render or to save a setting
// of: OK and Save are off, and Return does nothing, until one is opened.
TEST_F(PreviewConnectionTest, OkAndSaveWaitForAPhotograph)
{
    host.images.clear();
    host.current = -1;
    open();
    auto *ok = window->findChild<QPushButton *>(QStringLiteral("okButton"));
    auto *save = window->findChild<QPushButton *>(QStringLiteral("saveButton"));
    ASSERT_TRUE(ok && save);
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_FALSE(save->isEnabled());
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(closed->size(), 0);

    host.addAndAnnounce({QSize(400, 300)});
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_TRUE(save->isEnabled());
}

// Return chooses an item of an open list and Escape closes the list: the
// keys are the list's, and the run goes on.
TEST_F(PreviewConnectionTest, KeysInAnOpenListNeitherAcceptNorCancel)
{
    auto *box = new QComboBox(window.get());
    box->addItems({"pixels", "percent", "inches"});
    box->move(10, 10);
    box->show();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        box->setCurrentIndex(0);
        QTest::keyClick(box, Qt::Key_Down, Qt::AltModifier);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box->view()->window()));
        QTest::keyClick(box->view(), Qt::Key_Down);
        QTest::keyClick(box->view(), key);
        EXPECT_FALSE(box->view()->isVisible());
        EXPECT_EQ(box->currentIndex(), key == Qt::Key_Escape ? 0 : 1);
        EXPECT_EQ(closed->size(), 0);
        EXPECT_TRUE(window->isVisible());
    }
}
