// The filter window's layout: the button row for one image or a batch, the
// three panes with their toggles, and the control panel's pages.
#include "filter/GeneralFilter.h"
#include "ui/controls/IntSliderControl.h"
#include "ui/window/ControlLayoutWidget.h"
#include "ui/window/FilterWindow.h"
#include "ui/window/TabWidget.h"
#include "ImageListHost.h"
#include "WindowTestSupport.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

class LayoutWindow : public FilterWindow
{
public:
    explicit LayoutWindow(bool singleColumn = false) : m_single(singleColumn) {}
    QToolButton *leftToggle() const { return m_leftToggle; }
    QToolButton *rightToggle() const { return m_rightToggle; }
    QToolButton *batchToggle() const { return m_batchToggle; }
    QWidget *batchList() const { return batchListWidget(); }
    QWidget *leftPane() const { return m_leftPane; }
    QWidget *buttonRow() const { return m_buttonRow; }
    QHBoxLayout *toolBarRow() const { return m_toolBarRow; }
    ControlLayoutWidget *controlPanel() const { return m_controlPanel; }
    using FilterWindow::AddControlGroup;
    using FilterWindow::AddControlPage;
    using FilterWindow::AddParameterControl;
    using FilterWindow::AddParameterControlToGroup;

protected:
    bool UsesSingleControlPanel() override { return m_single; }

private:
    bool m_single;
};

class LayoutTest : public WindowTest<LayoutWindow, ImageListHost>
{
protected:
    void open(bool singleColumn = false)
    {
        window.reset(new LayoutWindow(singleColumn));
        window->InitializeUI();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    template <typename T>
    T *child(const char *name)
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    // The widgets of the button row, left to right, spacings as their width.
    QStringList buttonRow()
    {
        QStringList row;
        QLayout *layout = window->buttonRow()->layout();
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem *item = layout->itemAt(i);
            if (QWidget *widget = item->widget())
                row << widget->objectName();
            else if (item->spacerItem())
                row << QString::number(item->spacerItem()->sizeHint().width());
        }
        return row;
    }
};

} // namespace

TEST_F(LayoutTest, TheButtonRowFollowsTheHostsBatchesAndImages)
{
    struct Case
    {
        bool batch;
        int images;
        QStringList row;
        QString okText;
        bool batchButtons; // next, previous and select all exist
    };
    const QStringList single{"cancelButton", "30", "okButton"};
    const QStringList batchRow{"cancelButton", "20", "previousButton", "selectAllButton", "nextButton", "20",
                               "okButton"};
    const Case cases[] = {
        {false, 2, single, "OK", false},
        {true, 1, batchRow, "OK", true},
        {true, 2, batchRow, "Finish Batch", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.batch << " " << c.images);
        host.images.clear();
        host.current = -1;
        for (int i = 0; i < c.images; ++i)
            host.add(100, 100);
        host.batch = c.batch;
        QSettings().setValue(QStringLiteral("FilterDialog/BatchWidget Visible"), true);
        open();
        EXPECT_EQ(buttonRow(), c.row);
        auto *ok = child<QPushButton>("okButton");
        EXPECT_EQ(ok->text(), c.okText);
        EXPECT_TRUE(ok->isDefault());
        if (c.okText == QLatin1String("Finish Batch"))
            EXPECT_EQ(ok->toolTip(), QStringLiteral("Finish the batch session. The current setting will be applied "
                                                    "to any unmodified images in the batch list."));
        else
            EXPECT_EQ(ok->toolTip(), QStringLiteral("Applies the filter with the current setting"));
        // The batch list and its controls show with several images only,
        // whatever the stored key says.
        const bool multiple = c.images > 1;
        EXPECT_EQ(window->batchList()->isVisible(), multiple);
        EXPECT_EQ(window->batchToggle()->isVisible(), multiple);
        for (const char *name : {"nextButton", "previousButton", "selectAllButton"}) {
            SCOPED_TRACE(name);
            QWidget *button = child<QToolButton>(name);
            if (!c.batchButtons) {
                EXPECT_FALSE(button);
                continue;
            }
            ASSERT_TRUE(button);
            EXPECT_EQ(button->isVisible(), multiple);
        }
    }
}

TEST_F(LayoutTest, AHiddenControlPanelPutsOkAndCancelAtTheEndOfTheToolbarRow)
{
    QSettings().setValue(QStringLiteral("FilterDialog/RightPane Visible"), false);
    open();
    EXPECT_FALSE(window->controlPanel()->isVisible());
    QHBoxLayout *row = window->toolBarRow();
    EXPECT_EQ(row->indexOf(window->buttonRow()), row->count() - 1);

    QTest::mouseClick(window->rightToggle(), Qt::LeftButton);
    EXPECT_TRUE(window->controlPanel()->isVisible());
    EXPECT_EQ(row->indexOf(window->buttonRow()), -1);
    EXPECT_TRUE(window->buttonRow()->isVisible());
    EXPECT_EQ(QSettings().value(QStringLiteral("FilterDialog/RightPane Visible")), QVariant(true));
}

TEST_F(LayoutTest, TheLeftToggleFlipsThePaneAndItsKey)
{
    open();
    ASSERT_TRUE(window->leftPane()->isVisible());
    QTest::mouseClick(window->leftToggle(), Qt::LeftButton);
    EXPECT_FALSE(window->leftPane()->isVisible());
    EXPECT_FALSE(child<QPushButton>("saveButton")->isVisible());
    EXPECT_EQ(QSettings().value(QStringLiteral("FilterDialog/LeftPane Visible")), QVariant(false));
    QTest::mouseClick(window->leftToggle(), Qt::LeftButton);
    EXPECT_TRUE(window->leftPane()->isVisible());
    EXPECT_TRUE(child<QPushButton>("saveButton")->isVisible());
    EXPECT_EQ(QSettings().value(QStringLiteral("FilterDialog/LeftPane Visible")), QVariant(true));
}

TEST_F(LayoutTest, ControlPagesAndTheirWidths)
{
    open();
    TabWidget *page = window->AddControlPage(QStringLiteral("Tone"));
    ASSERT_TRUE(window->controlPanel()->tabWidget());
    EXPECT_EQ(window->controlPanel()->tabWidget()->tabText(0), QStringLiteral("Tone"));
    auto *alone = new IntSliderControl(fourCC("SSha"), QStringLiteral("Sharpen Edges"), QString(), 0, 100);
    window->AddParameterControl(alone, page);
    EXPECT_EQ(alone->minimumWidth(), 290);
    QGroupBox *group = window->AddControlGroup(QStringLiteral("Tuning"), page);
    EXPECT_EQ(group->minimumWidth(), 290);
    auto *grouped = new IntSliderControl(fourCC("Ssgr"), QStringLiteral("Add Grain"), QString(), 0, 100);
    window->AddParameterControlToGroup(grouped, group);
    EXPECT_EQ(grouped->minimumWidth(), 240);
    EXPECT_EQ(grouped->parentWidget(), group);
}

TEST_F(LayoutTest, ASingleColumnPanelHasNoTabsAndNeverReportsOne)
{
    open(true);
    ControlLayoutWidget *panel = window->controlPanel();
    EXPECT_FALSE(panel->tabWidget());
    QSignalSpy changed(panel, &ControlLayoutWidget::currentChanged);
    TabWidget *first = window->AddControlPage(QStringLiteral("One"));
    TabWidget *second = window->AddControlPage(QStringLiteral("Two"));
    EXPECT_EQ(panel->columnLayout()->indexOf(first), 0);
    EXPECT_EQ(panel->columnLayout()->indexOf(second), 1);
    EXPECT_EQ(changed.size(), 0);
}
