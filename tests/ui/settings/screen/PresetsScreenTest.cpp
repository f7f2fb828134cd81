// The preset box with its menu open on the shipped size presets, as the
// user sees it on a real X server.
#include "../PresetTestSupport.h"
#include "ScreenTestSupport.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QTimer>
#include <QToolButton>

namespace {

// Stands in for the size view: the same keys, two fields and a unit list.
class SizeViewStandIn : public ParameterControl
{
public:
    SizeViewStandIn()
    {
        auto *form = new QFormLayout(this);
        form->setContentsMargins(0, 0, 0, 0);
        m_width = new QDoubleSpinBox;
        m_height = new QDoubleSpinBox;
        for (QDoubleSpinBox *box : {m_width, m_height}) {
            box->setRange(-1, 300000);
            box->setDecimals(0);
        }
        auto *unit = new QComboBox;
        unit->addItems({QStringLiteral("pixels"), QStringLiteral("percent"), QStringLiteral("inches")});
        form->addRow(QStringLiteral("Width:"), m_width);
        form->addRow(QStringLiteral("Height:"), m_height);
        form->addRow(QStringLiteral("Units:"), unit);
    }
    QVector<int> keys() const override
    {
        return {K::Width, K::Height, K::ResizedResolution, K::ResizeUnit, K::WidthLastTouched, K::AutoRotate,
                K::HeightPercentage, K::WidthPercentage};
    }
    void SetValueWithKey(int key, QVariant val) override
    {
        if (key == K::Width)
            m_width->setValue(val.toDouble());
        else if (key == K::Height)
            m_height->setValue(val.toDouble());
    }

private:
    QDoubleSpinBox *m_width;
    QDoubleSpinBox *m_height;
};

class PresetsScreenTest : public PresetBoxTest
{
};

} // namespace

TEST_F(PresetsScreenTest, MenuOnTheShippedPresets)
{
    ScopedEnvironment shipped(AppDataDirVariable, QByteArrayLiteral(AMPLIRO_SOURCE_DIR "/resources/appdata"));
    writePreset(userPresets(), QStringLiteral("Gallery Wall"), QString(), {{K::Width, 7200.0}, {K::Height, 4800.0}},
                QStringLiteral("24 x 16 inches for the hall"));

    window.reset(new QWidget);
    auto *layout = new QVBoxLayout(window.get());
    box = new PresetGroupbox(K::DocumentSize, K::SizeDisclosure, &owner, QString(),
                             QStringLiteral("Select a document size preset"), QStringLiteral("Size-Presets"), true, true);
    auto *view = new SizeViewStandIn;
    box->AddParameterControl(view, true);
    QObject::connect(box, &PresetGroupbox::ValueChanged, view, &ParameterControl::SetValueWithKey);
    box->SetLabel(QStringLiteral("Document Size "), QStringLiteral("Select a document size preset"));
    box->disclosureLayout()->disclosureButton->hide();
    layout->addWidget(box);
    layout->addStretch();
    window->resize(400, 260);
    window->move(30, 30);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    choose(QStringLiteral("Factory: 8 x 10 in"));
    ASSERT_EQ(comboText(), QStringLiteral("8 x 10 in"));

    QString saved;
    QStringList entries;
    // Runs inside the menu's own event loop, once it is up: opens the
    // "Photo Prints" submenu, then grabs the screen.
    QTimer::singleShot(0, [&] {
        QMenu *menu = box->presetsMenu();
        QAction *photo = nullptr;
        for (QAction *action : menu->actions()) {
            entries << (action->isSeparator() ? QLatin1Char('[') + action->text() + QLatin1Char(']') : action->text());
            if (action->text() == QStringLiteral("Photo Prints"))
                photo = action;
        }
        if (photo) {
            // The first entry, then into its submenu, with the keyboard.
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Right);
        }
        QTest::qWait(400);
        QRect area = window->frameGeometry().united(menu->frameGeometry());
        if (photo && photo->menu() && photo->menu()->isVisible())
            area = area.united(photo->menu()->frameGeometry());
        saved = saveScreenshot(area.adjusted(-4, -4, 4, 4), QStringLiteral("presets-menu.png"));
        menu->close();
    });
    QTest::mouseClick(box->comboBox(), Qt::LeftButton);
    // Files in name order: the sizes ("4 x 6 in", "A3", ...) before "Default".
    EXPECT_EQ(entries, (QStringList{"Photo Prints", "ISO Paper", "Default", "[User Settings]", "Gallery Wall"}));
    EXPECT_FALSE(saved.isEmpty());
}
