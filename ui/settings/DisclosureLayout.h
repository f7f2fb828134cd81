// A vertical layout whose widgets below a header row fold open and shut with
// a small button, remembering the open state across runs.
#pragma once

#include <QVBoxLayout>
#include <QVector>

class QHBoxLayout;
class QToolButton;
class QWidget;

// The owner fills the header: it creates headerLayout, puts its own header
// row and then disclosureButton into it, adds headerLayout and then
// contentLayout to this layout, and installs this layout in its own.
// The open state lives in the user settings, group "FilterDialog", key
// "Disclosure Control (<disclosureKey>)"; none stored means shut.
class DisclosureLayout : public QVBoxLayout
{
    Q_OBJECT

public:
    // Reads and applies the stored state (writing it back).
    explicit DisclosureLayout(int disclosureKey);
    // Deletes the button and the content layout unless the owner placed them.
    ~DisclosureLayout() override;

    // Shows every disclosed widget when open; when shut hides those not
    // marked always visible. Stores the state; emits nothing.
    void setOpen(bool open);
    bool isOpen() const { return openState; }
    // Adds a disclosed widget below the header, hidden at once when the
    // layout is shut and the widget is not always visible.
    void addWidget(QWidget *widget, bool alwaysVisible);

    // The settings key of a disclosure key's open state.
    static QString settingsKey(int disclosureKey);

    const int disclosureKey;
    QToolButton *disclosureButton = nullptr;
    QHBoxLayout *headerLayout = nullptr;
    QVBoxLayout *contentLayout = nullptr;

signals:
    // The new state after a click on the button.
    void disclosureClicked(bool open);

public slots:
    // Flips the state, then emits disclosureClicked.
    void OpenControlsButtonClicked();

private:
    bool openState = false;
    QVector<QWidget *> widgets;
    QVector<bool> alwaysVisible;
    const int contentTopMargin = 8;
};
