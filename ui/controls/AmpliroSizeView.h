// The control of the output size: width and height in a chosen unit, the
// resolution with its presets and unit, the proportional link, swap and
// reset, and the resize report below.
#pragma once

#include "filter/OutputSizeRule.h"
#include "ui/controls/AmpliroSizeModel.h"
#include "ui/controls/ParameterControl.h"

#include <QIcon>
#include <QStringList>

class AmpliroResizeReportView;
class ComboBox;
class QLabel;
class QPushButton;
class ResolutionComboBox;
class SizeLineEdit;

// The view owns the size model and is its only editor. It is not driven
// value by value: SetValueWithKey does nothing. When a setting, a preset, an
// image or an undo step changes the parameter set, the product window calls
// one of the reload slots; the view rebuilds the model from the live
// filter's parameters and reports what the parameters should now hold.
//
// The resolution unit is a display choice of the view only, never stored.
// A user's edit in the view, as the owner that keeps other photos in step
// learns it while the edit's values are reported: what it gives them.
struct SizeEdit
{
    enum Kind
    {
        // No edit of the user's under way (a reload, a redisplay).
        None,
        // A width or height typed (the box the fields show, or their
        // percentages), or the reset to the photo's own size.
        Given,
        // Another unit: the pixels stay.
        Unit,
        // Another resolution; with sizes shown in a print unit the print
        // size stays and the pixels follow.
        Resolution,
        // Width and height exchanged.
        Swap
    };
    Kind kind = None;
    SizeGiven given;
    int unit = 0;
    double resolutionPpi = 0.0;
    bool keepPrintSize = false;
    // Counts the edits, so that an owner told of one edit several times
    // (once per value it reports) applies it once.
    int serial = 0;
};

class AmpliroSizeView : public ParameterControl
{
    Q_OBJECT

public:
    // Made after the live filter and its host exist; shows the image's size
    // until the first reload (InitialImageLoaded).
    AmpliroSizeView();

    // 'SSrw', 'SSrh', 'SSrr', 'SSru', 'SSwl', 'SSa8', 'SSph', 'SSpw'.
    QVector<int> keys() const override { return m_keys; }

    AmpliroSizeModel &sizeModel() { return m_model; }
    AmpliroResizeReportView *resizeReportView() const { return m_report; }

    // The size in the model's unit, with 0 decimals for pixels, 1 for
    // percent, mm and points, 2 for inches, cm and picas (C locale).
    QString FormatSizeValue(double value) const;

    // Why the last entry typed into a field was refused, as shown under the
    // fields; empty when it was taken (or nothing was typed since).
    QString refusalShown() const;

    // The user's edit whose values are being reported; kind None between
    // edits.
    const SizeEdit &editUnderWay() const { return m_edit; }

signals:
    void AddUndoStep();
    void PixelWidthChangedInUI(ImageSize new_width, ValueUpdateTrigger::source_type source);
    void PixelHeightChangedInUI(ImageSize new_height, ValueUpdateTrigger::source_type source);
    // A reload changed the sizes outside proportional mode, where the
    // change is a consequence of the load rather than an edit.
    void ValueChangedWasInconsequential();
    // A user's edit has reported its values and is still under way
    // (editUnderWay): the owner gives it to other photos now, also when it
    // left the photo shown as it was (a width typed that it already had).
    void SizeEditGiven();

public slots:
    // The reloads. A set asking for a side under 4 pixels changes nothing.
    // Factory settings and presets keep the user's resolution and the set's
    // physical size and report the resolution in use; user settings and
    // presets, images and undo steps bring their own resolution; presets
    // never change the mode.
    void UpdateFromNewFactorySetting();
    void UpdateFromNewUserSetting();
    void UpdateForNewImageSelected();
    void UpdateForNewImageLoaded();
    void InitialImageLoaded();
    void UpdateForUndo();
    void UpdateForRedo();
    void PresetDidLoad(int key, bool user_setting);
    // While no photo is shown: the fields empty, the unit, the resolution
    // and the mode of the live set, which a photo opened takes. Nothing
    // with a photo shown.
    void UpdateWithoutPhoto();
    // Mode display (link icon, swap button) and the model's refit.
    void UpdateMode(ImageResizeModes::mode_type new_mode);

    // Does nothing: the view is refreshed by its reload slots.
    void SetValueWithKey(int in_key, QVariant val) override;

    // A side the model moved by its own rules.
    void UpdateHeightFromModel(ImageSize new_height, ValueUpdateTrigger::source_type reason);
    void UpdateWidthFromModel(ImageSize new_width, ValueUpdateTrigger::source_type reason);
    void UpdateResolutionFromModel();

    // Exchange width and height / back to the image's size; both report the
    // sizes but make no undo step.
    void Reset();
    void Swap();

private slots:
    // A value typed into a field, taken when its entry ends; a text the
    // field refuses changes nothing.
    void SetHeightFromUI(const QString &new_height);
    void SetWidthFromUI(const QString &new_width);
    void SetUnitsFromUI(int new_index);
    void SetResolutionFromUI(const QString &new_resolution);
    void SetResolutionUnitsFromUI(int new_index);
    void ResolutionPresetChosen(int index);

protected:
    // Keeps the reason for a refused entry over the resize report.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct ReloadFlags
    {
        bool readMode;
        bool keepCurrentResolution;
        bool checkResolution;
    };
    // Why a typed text is refused, and whether typing on could still make
    // it right (a number being typed passes through values too small).
    struct Refusal
    {
        QString reason;
        bool passing = false;
        bool isEmpty() const { return reason.isEmpty(); }
    };
    // Rebuilds the model from the parameters and reports; false when the
    // load was refused.
    bool reload(const ReloadFlags &flags);
    // The reload while no photo is shown: the fields stay empty; the unit,
    // the resolution and the mode show what the live set holds (the
    // resolution in use kept as the flags say).
    void showSetWithoutPhoto(const ReloadFlags &flags);
    void showMode(ImageResizeModes::mode_type mode);
    // Width, height, swap and reset are greyed out while no photo is shown
    // (livePhotoShown), and the swap button follows the mode otherwise.
    void showPhotoPresence();
    void RefreshAllFields();
    void UpdateSizeValidators();
    // The resolution field takes the resolutions in use in the unit it
    // shows.
    void UpdateResolutionValidator();
    void StoreOriginalSizeInImage();
    QString resolutionText() const;
    // The resolution field shows text, the preset list its item.
    void showResolutionText(const QString &text);
    // The preset list's current item is the one the field shows, if any.
    void presetItemFollowsField();
    // The edit of one side typed by the user; the link may move the other.
    void sideEdited(bool width, const QString &text);
    // The current image's name, whose format limits the output.
    QString outputName() const;
    // Why the output of the trial's sizes cannot be written; empty when it
    // can.
    QString sizeRefusal(const AmpliroSizeModel &trial) const;
    // Why the text typed into the field cannot be taken as a whole; empty
    // when it can.
    Refusal refusalOf(const SizeLineEdit *field, const QString &text) const;
    Refusal sideRefusal(bool width, const QString &text) const;
    Refusal resolutionRefusal(const QString &text) const;
    // The unit the field's value is in: "percent", "pixels/in".
    QString unitText(const SizeLineEdit *field) const;
    // The text typed with the field's unit: "3900 percent".
    QString withUnit(const SizeLineEdit *field, const QString &number) const;
    // The reason of the last refused entry under the fields, and in the
    // field's tip; none gives the field its own tip back.
    void showRefusal(SizeLineEdit *field, const QString &refusal);
    // Over the resize report, as tall as the reason needs.
    void placeRefusal();
    // The fields show other values (a unit, swap, reset, a reload): the
    // reason of an earlier entry goes.
    void clearRefusals();
    // The value in use as the field shows it.
    QString shownValue(const SizeLineEdit *field) const;
    // Typing: a reason that no further typing can mend shows at once.
    void entryTyped(SizeLineEdit *field);
    // The entry ended: taken as a whole, or refused with its reason and
    // the value in use shown again.
    void entryEnded(SizeLineEdit *field);
    // Escape: the value in use shows again.
    void entryAbandoned(SizeLineEdit *field);
    // A side the model moved: shown and reported.
    void sideFromModel(bool width, const ImageSize &size, ValueUpdateTrigger::source_type reason);
    // While it lives, editUnderWay() says what the user's edit gives.
    class EditScope
    {
    public:
        EditScope(AmpliroSizeView *view, SizeEdit edit);
        ~EditScope();
        EditScope(const EditScope &) = delete;
        EditScope &operator=(const EditScope &) = delete;

    private:
        AmpliroSizeView *m_view;
        SizeEdit m_outer;
    };
    // What a typed width or height gives, the model holding it: in percent
    // the two percentages, else the box the fields show.
    static SizeGiven givenByFields(const AmpliroSizeModel &model);

    const QVector<int> m_keys;
    QLabel *m_heightLabel;
    QLabel *m_widthLabel;
    QLabel *m_resolutionLabel;
    SizeLineEdit *m_heightEdit;
    SizeLineEdit *m_widthEdit;
    SizeLineEdit *m_resolutionEdit;
    ComboBox *m_unitBox;
    ComboBox *m_resolutionUnitBox;
    ResolutionComboBox *m_presetBox;
    QPushButton *m_swapButton;
    QPushButton *m_resetButton;
    QLabel *m_linkIndicator;
    QIcon m_linkIcon;
    AmpliroSizeModel m_model;
    AmpliroResizeReportView *m_report;
    QStringList m_ppiPresets;
    QStringList m_ppcmPresets;
    QString m_widthTip;
    QString m_heightTip;
    QString m_resolutionTip;
    // Over the resize report: why the last entry was refused; hidden
    // otherwise.
    QLabel *m_refusalLabel;
    SizeEdit m_edit;
    int m_editCount = 0;
};
