// The window's application-wide key filter, with real key events sent
// through the application to whichever widget has them.
#include "filter/GeneralFilter.h"
#include "WindowActivation.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "params/ParameterKeys.h"
#include "platform/AppDataPaths.h"
#include "ui/controls/IntSpinBox.h"
#include "ui/preview/Preview.h"
#include "ui/window/FilterWindow.h"
#include "ScopedEnvironment.h"
#include "WidgetTestApplication.h"
#include "WindowTestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace K = ParameterKey;

namespace {

class KeyWindow : public FilterWindow
{
public:
    Preview *scene() const { return m_previewScene; }
    SettingsTreeWidget *factoryTree() const { return m_factoryTree; }
    FilterParameters clipboard() const { return m_parameterClipboard; }
};

bool spaceKeyHeld()
{
    return qApp->property("spaceKeyHeld").toBool();
}

class KeyFilterTest : public WindowTest<KeyWindow>
{
protected:
    KeyFilterTest()
        : app(widgetTestApplication()), factory(AppDataDirVariable, AMPLIRO_SOURCE_DIR "/resources/appdata"),
          userData("XDG_DATA_HOME", dataHome.path().toUtf8())
    {
    }
    void SetUp() override
    {
        WindowTest::SetUp();
        window.reset(new KeyWindow);
        window->InitializeUI();
        // Fields of the kinds the filter treats apart, in a window of their
        // own: the filter sees every widget's keys.
        auto *layout = new QVBoxLayout(&fields);
        for (QWidget *field : {static_cast<QWidget *>(&line), static_cast<QWidget *>(&text),
                               static_cast<QWidget *>(&combo), static_cast<QWidget *>(&spin)})
            layout->addWidget(field);
        combo.setEditable(true);
        fields.show();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(waitForActiveWindow(window.get()));
        qApp->setProperty("spaceKeyHeld", false);
    }
    QString selectedSetting() const
    {
        QTreeWidgetItem *item = window->factoryTree()->currentItem();
        return item ? item->text(0) : QString();
    }

    QApplication *app;
    QTemporaryDir dataHome;
    ScopedEnvironment factory;
    ScopedEnvironment userData;
    QWidget fields;
    QLineEdit line;
    QTextEdit text;
    QComboBox combo;
    IntSpinBox spin;
};

} // namespace

TEST_F(KeyFilterTest, SpaceShowsTheOriginalUntilReleasedOrTheApplicationIsLeft)
{
    Preview *scene = window->scene();
    ASSERT_TRUE(scene);
    QTest::keyPress(window.get(), Qt::Key_Space);
    EXPECT_TRUE(scene->showsOriginal());
    EXPECT_TRUE(spaceKeyHeld());
    // Held down: the repeats are swallowed.
    QTest::simulateEvent(window.get(), true, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    EXPECT_TRUE(scene->showsOriginal());
    QTest::keyRelease(window.get(), Qt::Key_Space);
    EXPECT_FALSE(scene->showsOriginal());
    EXPECT_FALSE(spaceKeyHeld());

    QTest::keyPress(window.get(), Qt::Key_Space);
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QCoreApplication::sendEvent(qApp, &deactivate);
    EXPECT_FALSE(scene->showsOriginal());
    EXPECT_FALSE(spaceKeyHeld());

    // In a text field Space is typed.
    line.setFocus();
    QTest::keyClick(&line, Qt::Key_Space);
    EXPECT_FALSE(scene->showsOriginal());
    EXPECT_EQ(line.text(), QStringLiteral(" "));
}

TEST_F(KeyFilterTest, PeriodAndCommaStepTheFactorySettingsOutsideTextFields)
{
    ASSERT_EQ(selectedSetting(), QStringLiteral("Factory Default"));
    QTest::keyClick(window.get(), Qt::Key_Period);
    const QString next = selectedSetting();
    EXPECT_NE(next, QStringLiteral("Factory Default"));
    EXPECT_FALSE(next.isEmpty());
    QTest::keyClick(window.get(), Qt::Key_Comma);
    EXPECT_EQ(selectedSetting(), QStringLiteral("Factory Default"));

    for (QWidget *field : {static_cast<QWidget *>(&line), static_cast<QWidget *>(&text),
                           static_cast<QWidget *>(&combo)}) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Period);
        EXPECT_EQ(selectedSetting(), QStringLiteral("Factory Default")) << field->metaObject()->className();
    }
    EXPECT_EQ(line.text(), QStringLiteral("."));
    EXPECT_EQ(text.toPlainText(), QStringLiteral("."));
    EXPECT_EQ(combo.currentText(), QStringLiteral("."));
    // A spin box gets them itself.
    QTest::keyClick(&spin, Qt::Key_Period);
    EXPECT_EQ(selectedSetting(), QStringLiteral("Factory Default"));
}

TEST_F(KeyFilterTest, CtrlCCopiesTheParametersOnlyOutsideTextFields)
{
    GeneralFilter::instance()->parameters().setValue(K::GrainAmount, 71);
    line.setFocus();
    QTest::keyClick(&line, Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(window->clipboard().contains(K::GrainAmount));
    window->setFocus();
    QTest::keyClick(window.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(window->clipboard().intValue(K::GrainAmount), 71);
}

// Ctrl+A in a text field, an editable combo box or a number box selects
// its whole text (so that typing replaces it); elsewhere it is the batch
// list's.
TEST_F(KeyFilterTest, CtrlASelectsTheWholeTextOfEveryKindOfField)
{
    line.setText(QStringLiteral("1680"));
    combo.setEditText(QStringLiteral("300"));
    spin.setRange(0, 100);
    spin.setValue(25);
    const struct
    {
        QWidget *field;
        QLineEdit *text;
    } cases[] = {{&line, &line}, {&combo, combo.lineEdit()}, {&spin, spin.lineEdit()}};
    fields.activateWindow();
    ASSERT_TRUE(waitForActiveWindow(&fields));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field->metaObject()->className());
        c.field->setFocus();
        c.text->setCursorPosition(1);
        ASSERT_TRUE(c.text->selectedText().isEmpty());
        QTest::keyClick(c.field, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(c.text->selectedText(), c.text->text());
        EXPECT_FALSE(c.text->text().isEmpty());
    }
}

TEST_F(KeyFilterTest, TheBeforeButtonShowsTheOriginalWhileHeld)
{
    auto *before = window->findChild<QToolButton *>(QStringLiteral("beforeButton"));
    ASSERT_TRUE(before);
    QTest::mousePress(before, Qt::LeftButton);
    EXPECT_TRUE(window->scene()->showsOriginal());
    QTest::mouseRelease(before, Qt::LeftButton);
    EXPECT_FALSE(window->scene()->showsOriginal());
}
