// The product's main window: the filter window specialised for the enlarger,
// with its control page, its parameter rules and the coupling of crop, size
// and preview zoom.
#pragma once

#include "ui/controls/ImageSize.h"
#include "ui/controls/ValueUpdateTrigger.h"
#include "ui/window/FilterWindow.h"

#include <QMap>
#include <QPair>
#include <QPointF>

class AmpliroModeSwitchView;
class AmpliroSizeModel;
class AmpliroSizeView;
class InPreviewCropRectangle;
class PresetGroupbox;
struct SizeEdit;

class AmpliroDialog : public FilterWindow
{
    Q_OBJECT

public:
    explicit AmpliroDialog(QWidget *parent = nullptr);
    ~AmpliroDialog() override;

    // Space typed in a field of the size view shows the original, as it
    // does elsewhere in the window.
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The image's smart-crop centre (fractions of its width and height):
    // the one cached in parameters ('CCcx', 'CCcy'), else found on its whole
    // picture as a run without a window finds it (photoInterestCenter), the
    // image shown or not, and stored there. (0.5, 0.5) with "Crop Mode" not
    // 0, before the batch list exists, and when the image's pixels cannot be
    // had (nothing is stored then).
    QPointF InterestCenterForImage(int imageId, FilterParameters &parameters);

    AmpliroSizeView *sizeView() const { return m_sizeView; }
    PresetGroupbox *sizePresetBox() const { return m_sizePresetBox; }
    AmpliroModeSwitchView *modeSwitch() const { return m_modeSwitch; }
    InPreviewCropRectangle *cropRectangle() const { return m_cropRectangle; }

signals:
    // The new image's parameters were written back after a switch.
    void currentImageChanged();
    // The same image was selected again, or the host renders no batches.
    void initialImageLoad();
    void newImageLoaded();

public slots:
    void ManageinPreviewControlVisibility() override;
    ParameterControl *AddParameterControlToPresetGroupBox(ParameterControl *control, PresetGroupbox *groupbox,
                                                          bool always_visible);

protected slots:
    void UpdateZoomAfterCropRectangleSizeChanged();
    void ResetModifiedFlags();
    void BatchPasteOperation(FilterParameters p_PasteParameters) override;
    bool UpdateForNewImageSelected(int old_index, int new_index) override;
    // The host's parameters were taken over: its size is the image's own.
    void ParametersFromHostLoaded();
    void UpdateForNewImageLoaded(int old_index, int new_index) override;
    void FixUpCropRectangle(FilterParameters &p);
    void UserSettingLoaded();
    bool ShouldCropReset(ValueUpdateTrigger::source_type reason);
    void WidthUIChanged(const ImageSize p_Size, ValueUpdateTrigger::source_type reason);
    void HeightUIChanged(const ImageSize p_Size, ValueUpdateTrigger::source_type reason);
    void PresetGroupboxFinishedLoading(int key, bool user_setting);

protected:
    bool ParameterChangeNeedsRedraw(int key) override;
    void OnLastSettingsLoaded() override;
    void OnNeutralSettingsLoaded() override;
    // The product's preferences, filled from the stored ones.
    PreferencesDialog *CreatePreferencesDialog() override;
    void TransferParametersToImage(const FilterParameters &source, FilterParameters &target,
                                   int imageId) override;
    // Carries the "Duplicate" preference into the parameters ('SSdi'), so the
    // host duplicates the image before the result replaces it.
    void PrepareParametersForOk() override;
    void SetThumbnailEntry(int imageId, const ThumbnailEntry &entry) override;
    bool CustomSettingsTreeOption() override { return true; }
    bool UsesSingleControlPanel() override { return true; }
    void BuildSettingsPane() override;
    void BuildControls() override;
    bool ShouldLoadLastSettings() override;
    void HandleParameterChange(int key, QVariant value) override;
    int ControlPanelWidth() override { return 320; }
    void GetParametersForNewImage(FilterParameters &out) override;
    // The size view shows the live set's unit, resolution and mode.
    void ShowValuesWithoutPhoto() override;
    // The sizes as the fields show them (in their unit and decimals), the
    // resolution to a tenth, the crop to the pixel; nothing the window
    // derives and shows nowhere (percentages beside a size in another
    // unit, auto rotation, the side typed last, the preset's name).
    FilterParameters shownValues(const FilterParameters &parameters) override;
    // With the photo's own size where its set does not hold it yet.
    FilterParameters shownValuesOf(int imageId, const FilterParameters &parameters) override;
    // A size of -1 is the photo's own: the same as its own size in pixels.
    bool photoChangedForUser(int imageId, const FilterParameters &before, const FilterParameters &after) override;
    // The preset box's name for the size, reported outside a load and
    // outside an edit of the size (a preset saved or renamed).
    bool isNamingReport(int key) const override;
    // A preset saved from the photo's size names the photo's set: it is
    // that preset now, unmodified, as when the preset is loaded.
    void takeNamingReport(int key) override;
    // A click on a mode button, the lit one included.
    bool reportGivesItsValue(int key) const override;
    bool presetNamesTheSet() const override { return true; }
    // The size preset box names the photo's set as the title does.
    bool presetBoxNames(QString &name, bool &modified) const override;
    bool holdsPreset() const override;
    void UpdateWindowTitle() override;
    bool HasFlickrButton() override { return false; }

    bool m_controlsBuilt = false;
    TabWidget *m_controlPage = nullptr;
    AmpliroSizeView *m_sizeView = nullptr;
    PresetGroupbox *m_sizePresetBox = nullptr;
    AmpliroModeSwitchView *m_modeSwitch = nullptr;
    InPreviewCropRectangle *m_cropRectangle = nullptr;

private:
    // The translated "Original Size": the setting name of a size that is the
    // image's own.
    static QString originalSizeName();
    // The size preset box's current preset's name; fallback without a box.
    QString presetDisplayName(const QString &fallback) const;
    // The common end of the two reloads after the last used and the neutral
    // setting: sizes from the image, the whole image as crop, named after it.
    void resetSizeCropAndName();
    // The size view's width and height in whole pixels (0 without a view).
    QSize sizeViewPixels() const;
    // The current photo's crop has the proportions of the size view's size.
    bool cropFitsCurrentOutput() const;
    // The crop rectangle shows the current photo's crop, which stays.
    void showCurrentCrop();
    // A resolution was chosen: where it moved the pixels of a print size
    // so that the crop no longer has the output's proportions, the crop is
    // centred anew, as after a size given.
    void resolutionGiven();
    // The output size was edited in the size view: pixels is the new size,
    // the other side as the view holds it.
    void outputSizeChangedInUI(const QSize &pixels, ValueUpdateTrigger::source_type reason);
    // Inside a load: the shown photo gets back the cut it had before the
    // load when that has the output's proportions; false otherwise.
    bool keepCropFromBeforeLoad();
    // Writes crop into p (the set shown), shows it and reports it.
    void giveCrop(FilterParameters &p, const QRectF &crop);
    // Places the crop rectangle at the target's aspect around the current
    // image's interest centre.
    void centreCropOnCurrentImage(int width, int height);
    // The preview scene follows the current image's output size.
    void refitScene();
    // The crop rectangle in the preview: set to a rectangle (fractions of
    // the image) without a report, and shown or hidden.
    void showCropRectangle(const QRectF &crop);
    void setCropRectangleVisible(bool visible);
    // Writes the current image's setting name and modified mark.
    void nameCurrentImage(const QString &name, bool modified);
    // Names a set after a preset or its own size, which have no category.
    static void nameSet(FilterParameters &set, const QString &name);
    // Whether a set holds the preset of that reference and name: it bears
    // the name, without a category, and is no setting (a setting loaded
    // over the preset keeps its reference, and may bear its name too).
    static bool setHoldsPreset(const FilterParameters &set, const QString &referenceText, const QString &name);

    // The batch merge's pieces. A photo's own size: from its set, else
    // read once from its pixels (empty when it cannot be had).
    QSize originalSizeOf(int imageId, FilterParameters &target);
    void takeSizeAsIs(const FilterParameters &source, FilterParameters &target);
    // Writes size as the photo's output size, its percentages and its
    // cut: offeredCrop when it fits the size, else centred anew when the
    // size changed (or the cut does not fit), else kept.
    void placeSize(FilterParameters &photo, const FilterParameters &before, const QSizeF &size, int imageId,
                   const QSize &original, const QRectF *offeredCrop);
    void takeSizeEdit(const SizeEdit &edit, const FilterParameters &source, FilterParameters &target, int imageId);
    void takeMode(int mode, FilterParameters &target, int imageId);
    // An edit changed the photo's set: its mark says whether it still
    // shows what its setting did.
    void markEdited(FilterParameters &target, int imageId);
    void takeSetting(const BatchChange &change, const FilterParameters &source, FilterParameters &target,
                     int imageId);
    // "Save As Preset" named a photo that was no longer shown when its
    // dialog closed.
    void presetSavedFromPhoto(int imageId, const QString &referenceText, const QString &displayName);
    // A preset of the user's has another name: the photos that hold it
    // (setHoldsPreset) take the new one.
    void userPresetRenamed(const QString &oldReferenceText, const QString &oldName, const QString &newReferenceText,
                           const QString &newName);

    // Original sizes of batch images read from their pixels by the merge.
    QMap<int, QPair<int, int>> m_originalSizes;
    // The size view's edit each photo took last (its serial).
    QMap<int, int> m_sizeEditsTaken;
    // Set while a photo opened or added is shown for the first time.
    bool m_loadingNewImage = false;

};
