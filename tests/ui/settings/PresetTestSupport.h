// A preset box over a live filter with folders of its own: stub controls,
// an owner whose undo flag the test sets, preset files written by our
// writer, and a record of what the box emits.
#pragma once

#include "ui/settings/DisclosureLayout.h"
#include "ui/settings/IPresetOwner.h"
#include "ui/settings/PresetComboBox.h"
#include "ui/settings/PresetGroupbox.h"
#include "ui/controls/ParameterControl.h"
#include "SettingsTestSupport.h"

#include <QMenu>
#include <QTest>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

namespace K = ParameterKey;

// The four characters of a key.
inline QString keyText(int key)
{
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += QChar(char((unsigned(key) >> shift) & 0xFF));
    return text;
}

// A control over fixed keys that records what it is shown and emits an
// edit on request, as a real control does when the user changes it.
class StubControl : public ParameterControl
{
public:
    explicit StubControl(QVector<int> keys) : m_keys(std::move(keys)) {}
    QVector<int> keys() const override { return m_keys; }
    void SetValueWithKey(int key, QVariant val) override
    {
        if (m_keys.contains(key))
            shown[key] = val;
    }
    void edit(int key, const QVariant &value) { emit ValueChanged(key, value); }

    QMap<int, QVariant> shown;

private:
    QVector<int> m_keys;
};

class StubOwner : public IPresetOwner
{
public:
    bool undoRedoInProgress() const override { return undo; }
    bool undo = false;
};

// "A | Photo{B,D} | ISO{C} | [User Settings] | U1*": a menu's entries in
// order, "-" for a plain separator, "*" after a checked entry.
inline QString menuOutline(const QMenu &menu)
{
    QStringList parts;
    for (QAction *action : menu.actions()) {
        if (action->isSeparator()) {
            parts << (action->text().isEmpty() ? QStringLiteral("-") : QLatin1Char('[') + action->text() + QLatin1Char(']'));
        } else if (action->menu()) {
            parts << action->text() + QLatin1Char('{') + menuOutline(*action->menu()).replace(QStringLiteral(" | "), QStringLiteral(",")) + QLatin1Char('}');
        } else {
            parts << action->text() + (action->isChecked() ? QStringLiteral("*") : QString());
        }
    }
    return parts.join(QStringLiteral(" | "));
}

// The entry of a preset menu (submenus included) that carries the data.
inline QAction *presetAction(const QMenu &menu, const QString &data)
{
    for (QAction *action : menu.actions()) {
        if (action->menu()) {
            if (QAction *inner = presetAction(*action->menu(), data))
                return inner;
        } else if (action->data().toString() == data) {
            return action;
        }
    }
    return nullptr;
}

class PresetBoxTest : public LiveFilterTest
{
protected:
    void destroyWidgets() override { window.reset(); }

    QString factoryPresets() const { return factoryRoot() + QStringLiteral("/Size-Presets"); }
    QString userPresets() const { return userRoot() + QStringLiteral("/Size-Presets"); }

    // A preset file: named after the preset alone, its category only in
    // its header.
    static QString writePreset(const QString &folder, const QString &name, const QString &category,
                               const std::vector<std::pair<int, QVariant>> &values = {},
                               const QString &description = QString())
    {
        return writeSettingAt(folder + QLatin1Char('/') + settingFileName(QString(), name), name, category,
                              description, values, QStringLiteral("Size-Presets"));
    }

    // The box in a shown window, with stub controls over 'SSrw','SSrh' and
    // 'SSrw', and every signal of the box recorded.
    void makeBox(bool show = true)
    {
        window.reset(new QWidget);
        auto *layout = new QVBoxLayout(window.get());
        box = new PresetGroupbox(K::DocumentSize, K::SizeDisclosure, &owner, QString(),
                                 QStringLiteral("Select a document size preset"), QStringLiteral("Size-Presets"), true,
                                 true);
        layout->addWidget(box);
        sizes = new StubControl({K::Width, K::Height});
        width = new StubControl({K::Width});
        box->AddParameterControl(sizes, true);
        box->AddParameterControl(width, false);
        QObject::connect(box, &PresetGroupbox::ValueChanged, [this](int key, const QVariant &value) {
            record << keyText(key) + QLatin1Char('=') + value.toString();
        });
        QObject::connect(box, &PresetGroupbox::AddUndoStep, [this] { record << QStringLiteral("undo step"); });
        QObject::connect(box, &PresetGroupbox::PresetFinishedLoading, [this](int key, bool user) {
            record << QStringLiteral("finished ") + keyText(key) + (user ? QStringLiteral(" user") : QString());
        });
        if (show) {
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
    }

    void choose(const QString &referenceText)
    {
        QAction *action = presetAction(*box->presetsMenu(), referenceText);
        ASSERT_TRUE(action) << referenceText.toStdString();
        action->trigger();
    }

    QString comboText() const { return box->comboBox()->itemText(0); }

    StubOwner owner;
    std::unique_ptr<QWidget> window;
    PresetGroupbox *box = nullptr;
    StubControl *sizes = nullptr;
    StubControl *width = nullptr;
    QStringList record;
};
