// The program-wide preferences: rendering memory against speed, the
// progressive preview, how transparent areas show in the preview, output on
// a new layer, the network permission, and the import of the previous
// version's user settings.
#pragma once

#include <QDialog>
#include <QVariant>

class ColorControl;
class IntSpinBox;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSettings;
class QSlider;
class QStackedLayout;
class QVBoxLayout;

// Every preference is read when the dialog is built and written back, all of
// them, only by "OK"; "Cancel" writes nothing. A subclass adds preferences
// through the two hooks, both called inside the group "FilterDialog"; its
// creator calls loadPreferences() right after construction, since the
// constructor runs before the subclass's hook exists.
class PreferencesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PreferencesDialog(QWidget *parent);

    // Reads every preference into the widgets again, with the subclass's hook.
    void loadPreferences();

    // The first start's import of the previous version's settings: runs,
    // and reports, only when no window of this or another start of the
    // program has imported yet, as the settings on the disk say when it
    // runs.
    enum class FirstStartImport {
        Ran,           // it ran here
        DoneElsewhere, // another window or start had run it
        Busy,          // another start's import runs: to be tried later
    };
    FirstStartImport doFirstStartImport();

    // Background styles: the index in the style box and the value of
    // "Preview Matte".
    enum BackgroundStyle { Checkerboard, BlackMatte, GrayMatte, WhiteMatte, CustomMatte };

signals:
    // The import added user settings; the settings trees refill.
    void newUserSettingsAdded();
    // Pushes a colour text into the dialog's colour controls by their keys.
    void setBackgroundColor(int, QVariant);

public slots:
    // The "Import" button: imports the previous version's user settings and
    // announces newUserSettingsAdded when something was imported.
    void doUpdate();
    void OnOk();
    // Icons of the five styles from the current colours.
    void FillBackgroundStyleImages();
    // Icons, then the group of the chosen style shown and enabled.
    void UpdateUI();
    // Checkerboard colours and grid size back to the defaults, in the
    // widgets only.
    void ResetCheckerboardToDefaults();

protected:
    virtual void savePreferences(QSettings &settings);
    virtual void loadExtraPreferences(QSettings &settings);

    // The subclass's group goes at the end of the left column.
    QVBoxLayout *leftColumn() const { return m_leftColumn; }
    QCheckBox *progressiveBox() const { return m_progressive; }
    QCheckBox *outputBox() const { return m_output; }
    QGroupBox *transparencyGroup() const { return m_transparencyGroup; }

private:
    void readPreferences(bool withExtras);
    // The import and its report: imports asked for always run; a first
    // start's only when no import has.
    enum class ImportRun { OnRequest, FirstStart };
    FirstStartImport runImport(ImportRun run);
    void showStyleControls();

    QCheckBox *m_progressive;
    QCheckBox *m_output;
    QCheckBox *m_network;
    QSlider *m_speed;
    IntSpinBox *m_gridSize;
    ColorControl *m_checkerColor1;
    ColorControl *m_checkerColor2;
    ColorControl *m_matteColor;
    QComboBox *m_style;
    QLabel *m_importLabel;
    QGroupBox *m_checkerboardGroup;
    QGroupBox *m_matteGroup;
    QGroupBox *m_transparencyGroup;
    QVBoxLayout *m_leftColumn;
};
