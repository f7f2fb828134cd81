// The protocol between a parameter control and its owner, with a control of
// the test's own: connections by name, pushes by key, keys().
#include "ControlOwner.h"
#include "WidgetTestApplication.h"

#include "params/ParameterKeys.h"
#include "ui/controls/ParameterControl.h"

#include <QSignalBlocker>
#include <QSignalSpy>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace {

// The least control: one integer in a spin box.
class SpinControl : public ParameterControl
{
    Q_OBJECT

public:
    // The spin box is a child of the control and is deleted with it. Its changes go out under the
    // control's key, and the end of an edit becomes an undo step.
    explicit SpinControl(int key) : m_key(key), m_box(new QSpinBox(this))
    {
        m_box->setRange(0, 100);
        connect(m_box, qOverload<int>(&QSpinBox::valueChanged), this,
                [this](int v) { emit ValueChanged(m_key, v); });
        connect(m_box, &QSpinBox::editingFinished, this, &SpinControl::AddUndoStep);
    }
    QVector<int> keys() const override { return {m_key}; }
    void SetValueWithKey(int key, QVariant val) override
    {
        if (key != m_key)
            return;
        // Without the blocker, setValue would emit valueChanged and the pushed value would go
        // straight back to the owner as if the user had entered it.
        const QSignalBlocker quiet(m_box);
        m_box->setValue(val.toInt());
    }
    QSpinBox *box() const { return m_box; }

signals:
    // ControlOwner looks this signal up by its text signature and skips the undo connection if it
    // is absent, so a renamed signal would fail without an error.
    void AddUndoStep();

private:
    const int m_key;
    QSpinBox *m_box;
};

class ParameterControlTest : public ::testing::Test
{
protected:
    void SetUp() override { widgetTestApplication(); }
};

} // namespace

TEST_F(ParameterControlTest, OwnerConnectsByTheProtocolsSignatures)
{
    SpinControl control(ParameterKey::SharpenAmount);
    ControlOwner owner;
    ASSERT_TRUE(owner.connectControl(&control));
    EXPECT_EQ(owner.controlFor(ParameterKey::SharpenAmount), &control);

    control.box()->setValue(40);
    // Setting the value from code does not finish an edit, so the signal is emitted by hand.
    emit control.box()->editingFinished();
    EXPECT_EQ(owner.events, QStringList({"SSha=40", "undo"}));
}

TEST_F(ParameterControlTest, PushShowsOnlyTheControlsOwnKeyAndReportsNothing)
{
    SpinControl control(ParameterKey::SharpenAmount);
    ControlOwner owner;
    ASSERT_TRUE(owner.connectControl(&control));

    owner.broadcast({{ParameterKey::GrainAmount, 70}, {ParameterKey::TextureAmount, 90}});
    // Neither key belongs to the control, so the box keeps its starting 0.
    EXPECT_EQ(control.box()->value(), 0);

    owner.broadcast({{ParameterKey::GrainAmount, 70}, {ParameterKey::SharpenAmount, 33}});
    EXPECT_EQ(control.box()->value(), 33);
    // Even the accepted 33 is not reported back.
    EXPECT_TRUE(owner.events.isEmpty());
}

TEST_F(ParameterControlTest, KeysNameTheControlsParameterAndZeroForAnInnerControl)
{
    EXPECT_EQ(SpinControl(ParameterKey::GrainAmount).keys(), QVector<int>{ParameterKey::GrainAmount});
    // Key 0 is returned like any other key and not left out as an empty list.
    EXPECT_EQ(SpinControl(0).keys(), QVector<int>{0});
}

#include "ParameterControlTest.moc"
