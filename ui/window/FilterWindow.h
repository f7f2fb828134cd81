// The main window of a run: the filter's controls, the settings trees, the
// preview and the batch list live in it, and its end decides whether the
// run is accepted or cancelled.
#pragma once

#include "app/HeldKeys.h"
#include "engine/pipeline/ProgressAbortDelegate.h"
#include "ui/settings/IPresetOwner.h"
#include "params/FilterParameters.h"
#include "platform/MonotonicClock.h"
#include "ui/preview/Stopwatch.h"
#include "ui/preview/RedrawReason.h"
#include "ui/window/ThumbnailEntry.h"

#include <QList>
#include <QMainWindow>
#include <QIcon>
#include <QMap>
#include <QPair>
#include <QTimer>
#include <QVariant>

#include <boost/shared_ptr.hpp>

#include <functional>
#include <memory>

class Filter;
class GeneralFilter;
class ParameterControl;
class InPreviewParameterControl;
class PreferencesDialog;
class MultipleThumbnailsWidget;
class Preview;
class PreviewView;
class ThumbnailWidget;
class SettingsTreeWidget;
class IHostAdapter;
class ControlLayoutWidget;
class TabWidget;
class CustomButton;
class QAction;
class QCloseEvent;
class QShortcut;
class QToolBar;
class ZoomLineEdit;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QSplitter;
class QImage;
class QMenu;
class QPushButton;
class QToolButton;
class QUrl;

// The thumbnail renders' progress delegate: nothing but a cancel flag, which
// the window sets when it closes while a thumbnail renders.
class LowPriorityAbort : public ProgressAbortDelegate
{
public:
    bool isAborted() override { return aborted; }
    void setProgress(double) override {}
    void setOverallProgress(double) override {}

    bool aborted = false;
};

// The application makes the window through its window hook, calls
// InitializeUI once, shows it and waits for mainWindowClosed; it then reads
// cancelledFlag and releases the window. The window reaches the filter only
// through the live GeneralFilter and, through it, the host adapter; both
// exist before any window and outlive it. Without a live filter the window
// still opens and closes, and does nothing else.
//
// The window flags come from the application object's "mainWindowFlags"
// property (a plain window when it has none); the Space key's state is its
// "spaceKeyHeld" property.
//
// The window installs itself as an event filter on the application, so it
// sees the key events of every widget, its own children or not, from
// construction on: every action of the key filter skips the widgets that do
// not exist (yet).
class FilterWindow : public QMainWindow, public IPresetOwner
{
    Q_OBJECT

public:
    explicit FilterWindow(QWidget *parent = nullptr);
    ~FilterWindow() override;

    // Builds the layout, restores the saved state (which loads the starting
    // parameters) and sets the title; the host's images are listed once the
    // event loop turns. Called once, before show.
    void InitializeUI();

    // Non-zero unless the user accepted: 1 from construction, 0 after OK,
    // 1 again after reject. A close by the title bar keeps the last value.
    int cancelledFlag() const { return m_cancelled; }

    // The clock of the redraw timing and of the last batch switch; not
    // owned, must outlive the window. Restarts both as at construction.
    void setClock(const MonotonicClock *clock);

    // Every window rings the bell through this hook (the platform's bell by
    // default); returns the hook it replaces. An empty hook restores the
    // platform's bell.
    using BeepHook = std::function<void()>;
    static BeepHook setBeepHook(BeepHook hook);

    // Opens web pages (the online help); the desktop's handler by default.
    // Returns the opener it replaces; an empty one restores the default.
    using UrlOpener = std::function<bool(const QUrl &)>;
    static UrlOpener setUrlOpener(UrlOpener opener);
    // Opens the upload dialog over parent for the images of the ids, and
    // returns once it has closed (the upload dialog's own entry by default).
    // Returns the launcher it replaces; an empty one restores the default.
    using UploadLauncher = std::function<void(QWidget *parent, const QList<int> &ids)>;
    static UploadLauncher setUploadLauncher(UploadLauncher launcher);

    bool eventFilter(QObject *watched, QEvent *event) override;

    // True while an undo or redo step is being loaded.
    bool undoRedoInProgress() const override { return m_undoBusy; }

signals:
    // One parameter value pushed to the controls.
    void CurrentParametersChanged(int key, QVariant value);
    // The user asked to save the current setting.
    void SaveCurrentSettings();
    // Start the fast preview pass.
    void FilterStep1();
    // Start the full preview pass.
    void FilterStep2();
    // A running preview render is about to be superseded; abort it.
    void rerunFilterComingSoon();
    // The in-preview tool was chosen by its key.
    void InPreviewToolSelected();
    // The window has closed; the application acts on it.
    void mainWindowClosed();
    void UndoOccured();
    void RedoOccured();

public slots:
    // Stores the current parameters as the current image's, clears the
    // cancelled flag and closes.
    void OnOk();
    void OnCancel();
    void OnNewSettingLoaded();
    void onSaveCurrentSettings();
    void UpdatePreview();
    void TriggerRedraw(RedrawReason reason);
    void OnUIParameterChanged(int key, QVariant value);
    void UpdateView();
    void PreviewProcessingDone();
    // Restarts the redraw and the navigator after the host's new pyramid.
    void ForceReloadOfImages();
    void AddStepToUndoStack();
    void Undo();
    void Redo();
    void originalPressed();
    void originalReleased();
    // Sets the cancelled flag and closes.
    virtual void reject();
    virtual void currentTabChanged();
    virtual void ManageinPreviewControlVisibility();
    void filesAdded(QList<int> ids);
    // Images the host dropped leave the strip and the thumbnail cache.
    void filesRemoved(QList<int> ids);
    // Next and Previous are enabled where there is a photo to go to.
    void updateStepButtons();

protected slots:
    void setHandDrag();
    void setZoomTool();
    void setInPreviewTool();
    void updateImagesFromHost();
    virtual void CopyCurrentParametersToControls();
    virtual bool UpdateForNewImageSelected(int p_OldFileIndex, int p_NewFileIndex);
    virtual void UpdateForNewImageLoaded(int p_OldFileIndex, int p_NewFileIndex);
    void MaximumItemSizeChanged(int size);
    virtual void LoadLastSettings(QString name_of_last_used);
    void LoadLastSettings();
    void ReloadSettingTrees();
    virtual void LoadNeutralSettings();
    void OnToFlickrClicked(bool checked);
    void ShowHideBatchWidget();
    void ShowHideLeftPane();
    void ShowHideRightPane();

private slots:
    void RedrawTimerTimeout();
    void OnHelpMenuAbout();
    void Help();
    void ShowPreferences();
    void HandleSplitModeChange();
    void Save();
    void MoveNext();
    void MovePrevious();
    void SelectAllNone();
    void runUserSettingsImport();

protected:
    // Ends every connection from the window's children to it: called first
    // by the destructors, so nothing the children signal while they are
    // taken down reaches the window.
    void disconnectChildren();

    virtual bool ParameterChangeNeedsRedraw(int key);
    // A new preferences dialog, already filled, owned by the caller.
    virtual PreferencesDialog *CreatePreferencesDialog();
    virtual void OnLastSettingsLoaded();
    virtual void OnNeutralSettingsLoaded();
    virtual void TransferParametersToImage(const FilterParameters &source, FilterParameters &target,
                                           int imageId);
    virtual void PrepareParametersForOk();
    virtual void SetThumbnailEntry(int imageId, const ThumbnailEntry &entry);
    virtual ThumbnailEntry GetThumbnailEntry(int imageId);
    virtual bool CustomSettingsTreeOption();
    virtual bool UsesSingleControlPanel();
    virtual void BuildMainLayout();
    virtual QString InPreviewToolTip();
    virtual void AddToolBarItems(QToolBar *toolBar);
    virtual void BuildSettingsPane();
    virtual void BuildControls();
    virtual void SaveWindowState(bool accepted);
    virtual void RestoreWindowState();
    virtual bool ShouldLoadLastSettings();
    virtual void HandleParameterChange(int key, QVariant value);
    // "<maker> <application> | <filter>", then the setting's category and
    // name when set, and " (modified)" when the parameters were changed.
    virtual void UpdateWindowTitle();
    virtual int ControlPanelWidth();
    virtual int ControlMinimumWidth();
    virtual void RefreshBatchThumbnail();
    virtual void GetParametersForNewImage(FilterParameters &out);
    // A window that shows no photo shows what GetParametersForNewImage
    // gives a photo opened in it: the values of the live set. The controls
    // take them as every set is pushed to them; a control that is reloaded
    // instead follows here, called whenever the window shows no photo after
    // its photos changed.
    virtual void ShowValuesWithoutPhoto();
    virtual bool HasFlickrButton();
    virtual void BatchPasteOperation(FilterParameters p_PasteParameters);

    void closeEvent(QCloseEvent *event) override;

    // The pane toggles' work; each also sets its toggle's arrow.
    void SetLeftPaneVisible(bool visible);
    void SetRightPaneVisible(bool visible);
    void SetBatchListVisible(bool visible);
    // The batch list, its toggle and the Next, Previous and Select-all
    // buttons show exactly with several images.
    void SetBatchControlsVisible(bool multiple);

    // How a window fills its control panel: pages (tabs, or one column),
    // controls connected as ConnectParameterControl does, and groups.
    TabWidget *AddControlPage(const QString &title);
    ParameterControl *AddParameterControl(ParameterControl *control, TabWidget *page);
    // A control drawn in the preview: its item goes into the preview scene;
    // its widget part holds the page's place, hidden.
    ParameterControl *AddParameterControl(InPreviewParameterControl *control, TabWidget *page);
    QGroupBox *AddControlGroup(const QString &title, TabWidget *page);
    ParameterControl *AddParameterControlToGroup(ParameterControl *control, QGroupBox *group);

    // The OK button's text and tool tip for one image or a batch; nothing
    // for a host without batches.
    void labelOkButton();
    // A window that opens photographs itself shows none (none was opened,
    // or none could be read): it names no setting and shows no zoom. A
    // host that hands over its image always shows one.
    bool showsNoPhoto() const;
    // The zoom box's figure for the preview's zoom; none without a photo.
    void showZoomFigure(double zoom);
    // What follows the number of photos: the OK and Save buttons, Next and
    // Previous, and, without a photo shown, no zoom figure and no name in
    // the title.
    void updateForPhotoCount();
    // A window that opens photographs itself and shows none while photos
    // wait in its strip (they came while a message or dialog was open, or
    // the photo it was to show could not be read) shows the one the strip
    // names, else the first it can read, once no message or dialog is open
    // and no switch, load or undo step is under way.
    void showWaitingPhoto();

    // Creates the preview scene and view and wires them, the zoom actions
    // and the Escape, Enter and Return keys to the window; after
    // CreateActions, which makes the zoom actions.
    void ConnectPreview();

    // The actions and shortcuts of the window's commands.
    void CreateActions();
    // The toolbar under the preview: tools, zoom, split mode, the Before
    // button, upload and help.
    QToolBar *BuildToolBar();
    QToolButton *BuildHelpMenuButton();

    // "screens", "geometry" and "mainSplit" of group "FilterDialog".
    void SaveGeometry();
    void RestoreGeometry();

    // Wires a control to the window: its edits and finished gestures come
    // in, the window's broadcasts go out, and it serves its keys (a later
    // control for a key replaces an earlier one).
    void ConnectParameterControl(ParameterControl *control);

    // The three redraw cases: a request (new parameters, same view), and a
    // restart (the view or the image changed).
    void requestRedraw();
    void restartRedraw();
    // The 10 ms tick rests while it has nothing to do (both steps fired, no
    // batch thumbnail to render, no photo waiting to be shown): an idle
    // window wakes no processor. Whatever gives it work starts it again.
    bool redrawTickHasWork() const;
    void wakeRedrawTick();
    // A batch image's pixels, 8-bit, read from the host; empty (never an
    // exception) when they cannot be had. layout receives their layout.
    boost::shared_ptr<Image<unsigned char>> loadBatchImage(int imageId, PixelLayout &layout);
    // The images an upload takes: those selected in the batch list when
    // the host renders batches, else every image of the host.
    QList<int> imagesToUpload();
    // The ids of the batch list's selected items; empty without a list.
    QList<int> selectedBatchImages() const;
    // Renders the pending batch thumbnail nearest the current item.
    void RenderBatchThumbnail();
    // Where a batch thumbnail comes from: the thumbnail's rectangle, the
    // rectangle of the scaled source it renders from, and the scale from the
    // image to that source.
    struct ThumbnailGeometry
    {
        Rect thumbnail;
        Rect scaledSource;
        double zoom = 1.0;
    };
    // For a source of that size with the image's parameters, in items of
    // itemSize (the thumbnail fits 90 % of it).
    ThumbnailGeometry thumbnailGeometry(const QSize &source, const FilterParameters &parameters, int itemSize) const;
    // Copies source into the parameters of every image selected in the
    // batch list; the current one only with includeCurrent (otherwise it
    // holds the live set itself).
    void ApplyParametersToSelectedImages(const FilterParameters &source, bool includeCurrent = false);
    // What the selection is following while TransferParametersToImage runs:
    // the edit of one key, a setting or preset loaded (with the values its
    // file holds, when they were read), or a paste.
    struct BatchChange
    {
        enum Kind
        {
            Edit,
            Load,
            Paste
        };
        Kind kind = Edit;
        // Edit: the key the control reported.
        int key = 0;
        // Load and Paste: the values given, as read or copied.
        FilterParameters setting;
        bool settingKnown = false;
        // Load: from the user's own settings or presets (else shipped).
        bool userSetting = true;
    };
    const BatchChange &batchChange() const { return m_batchChange; }
    // ApplyParametersToSelectedImages while the selection follows change.
    void followInSelection(const BatchChange &change, const FilterParameters &source, bool includeCurrent = false);
    // A settings tree or the preset box read the values it loads; kept for
    // the selection while a load is under way.
    void settingRead(const FilterParameters &setting, bool userSetting);
    // The selection takes the load that has ended (or a set loaded outside
    // a load's scope).
    void followLoadInSelection();
    // The load under way gives each photo its own size and whole picture.
    void loadGivesOwnSize();
    // Every write of a photo's parameters that a user action makes goes
    // through here, so that undo knows what the photo was before, and the
    // strip draws the photo's thumbnail again from what it now holds.
    void storePhotoParameters(int imageId, const FilterParameters &parameters, bool recorded = true);
    // The photo's thumbnail is drawn again from its parameters, once the
    // preview has done its pass.
    void queueThumbnail(int imageId);
    // The live set becomes the current photo's.
    void storeLiveSetInCurrentPhoto(bool recorded = true);
    // A set that holds nothing but the three localisation maps every new
    // set starts with: such an image has no parameters of its own yet.
    static bool isEmptyParameterSet(const FilterParameters &parameters);
    // A report that only names the photo's set (no value the user sees):
    // it is stored, not recorded for undo, and reaches no other photo.
    virtual bool isNamingReport(int key) const;
    // The set shown has taken such a report (a preset saved from it).
    virtual void takeNamingReport(int key);
    // A report of this key from a control is a value given by the user,
    // also when the set shown holds it already: it reaches the other
    // photos the edit reaches (a click on a mode button).
    virtual bool reportGivesItsValue(int key) const;
    // A size preset loaded gives the photo's set the preset's name: the
    // set is that preset, unmodified, rather than an edit of the setting
    // in use.
    virtual bool presetNamesTheSet() const;
    // What of a set makes the setting: no name, no texts, nothing derived
    // from the photo, nothing that is never saved.
    static FilterParameters settingValues(const FilterParameters &parameters);
    // What of a set the user sees, as the window shows it: the modified
    // mark compares these. The base window shows the setting values.
    virtual FilterParameters shownValues(const FilterParameters &parameters);
    // The same for the photo of that id, shown or not.
    virtual FilterParameters shownValuesOf(int imageId, const FilterParameters &parameters);
    // The factory's neutral setting ("Factory Default").
    static bool isNeutralSetting(const FilterParameters &set);
    // Whether a photo's set after an action differs from the one before in
    // anything the user sees (an undo step is made of such photos only).
    virtual bool photoChangedForUser(int imageId, const FilterParameters &before, const FilterParameters &after);
    // Whether a photo's set names another setting (or preset), or marks it
    // otherwise.
    static bool namedOtherwise(const FilterParameters &before, const FilterParameters &after);
    // What a photo's setting or preset was when it was loaded or saved for
    // it: the photo's values then, as the controls show them. A photo
    // without one (its own size at start or after Reset All Controls, a set
    // pasted modified) stays marked modified.
    struct SettingMark
    {
        bool held = false;
        FilterParameters shown;
    };
    SettingMark settingMarkOf(int imageId) const { return m_settingMarks.value(imageId); }
    // The photo's set is its setting as loaded or saved (its values become
    // what its mark compares with), or no setting's any more. Recorded for
    // undo with the photo.
    void noteSettingOf(int imageId, const FilterParameters &set, bool recorded = true);
    void forgetSettingOf(int imageId);
    // Whether the photo's set is marked modified: it has no setting noted,
    // or shows other values than that setting.
    bool differsFromItsSetting(int imageId, const FilterParameters &set);
    // The shown set is noted as its setting when it is unmodified, else it
    // has none.
    void noteShownSet(bool recorded = true);
    // The shown set is the setting as loaded or saved (a save records
    // nothing for undo).
    void noteUnmodified(bool recorded = true);
    // An edit: the mark says whether the set differs from its setting.
    void updateModifiedMark();
    // The user settings tree wrote the shown set as a setting.
    void settingSaved();
    // A user setting has another name or category now: the photos that
    // hold it, the live set and the sets of the undo steps carry the new
    // one. Nothing else changes.
    void userSettingRenamed(const QString &oldCategory, const QString &oldName, const QString &newCategory,
                            const QString &newName);
    // Renames every set that holds a name: the photos', the live set, the
    // sets of the undo steps and the set copied. rename changes a set that
    // holds the old name and says whether it did.
    void renameHeldSets(const std::function<bool(FilterParameters &)> &rename);
    // Whether an edit now reaches the selected photos: not while a photo or
    // an undo step is shown, nor before a load has ended.
    bool selectionFollowsEdits() const;
    // Scopes of the two kinds of change above; they nest.
    class ShowingPhoto
    {
    public:
        explicit ShowingPhoto(FilterWindow *window) : m_window(window) { ++m_window->m_showingPhoto; }
        ~ShowingPhoto() { --m_window->m_showingPhoto; }
        ShowingPhoto(const ShowingPhoto &) = delete;
        ShowingPhoto &operator=(const ShowingPhoto &) = delete;

    private:
        FilterWindow *m_window;
    };
    // What a load leaves of the modified mark: a setting counts as
    // unmodified, a size preset is an edit of the setting in use (or the
    // preset itself, where it names the set), and a set brought back (the
    // last used one) or the neutral setting keeps the mark it ends with.
    enum class LoadKind
    {
        Setting,
        Preset,
        Restored
    };
    void beginSettingLoad(LoadKind kind = LoadKind::Setting);
    void endSettingLoad();
    class SettingLoad
    {
    public:
        explicit SettingLoad(FilterWindow *window, LoadKind kind = LoadKind::Setting) : m_window(window)
        {
            m_window->beginSettingLoad(kind);
        }
        ~SettingLoad() { m_window->endSettingLoad(); }
        SettingLoad(const SettingLoad &) = delete;
        SettingLoad &operator=(const SettingLoad &) = delete;

    private:
        FilterWindow *m_window;
    };

    // The live filter, its current parameters and its host; null without a
    // live filter.
    static GeneralFilter *liveFilter();
    static IHostAdapter *host();

    // The key filter's pieces; each skips what does not exist.
    // Whether a key event the application's filter sees is aimed at this
    // window or one of its widgets, not at a dialog, a message box or any
    // other window of the program.
    bool keyAimedHere(const QObject *watched) const;
    // Whether a key event of the user's must not act where it is aimed: at
    // this window, a dialog, a message or any other window of the program
    // (with the menus and lists it opened), when the key was pressed in
    // another window (a dialog whose OK opened the message, a menu, another
    // program) or was held while a dialog opened, and this is one of its
    // repeats or its release. Notes where every key is pressed; asked again
    // about the same event, it answers alike. A ShortcutOverride it refuses
    // is marked accepted, so that no shortcut takes the key.
    bool keyFromElsewhere(QObject *watched, QEvent *event);
    bool spaceHeld() const;
    void setSpaceHeld(bool held);
    // Space held shows the original; its release shows the result again.
    void beginSpaceHold();
    void endSpaceHold();
    void showOriginal(bool original);
    QWidget *previewViewWidget() const;
    QWidget *batchListWidget() const;
    void previewViewSpacePressed();
    void previewViewSpaceReleased();
    // Zooms the preview view to fit the image.
    void fitPreviewView();

    // The live filter offers a tool of its own in the preview (the crop
    // rectangle); read once, at construction.
    bool m_filterHasInPreviewTool = false;
    // Cached scaled sources of the batch thumbnails, per image id.
    QMap<int, ThumbnailEntry> m_thumbnailCache;
    bool m_thumbnailRefreshPending = false;
    // Set while the host is asked to make another image current: a strip
    // that moves on because the host dropped that image must not start a
    // second switch.
    bool m_switchingImage = false;
    boost::shared_ptr<Filter> m_thumbnailFilter;
    boost::shared_ptr<QImage> m_placeholderImage;
    int m_firstStepDelay = 10;
    int m_secondStepDelay = 500;
    // Set while LoadNeutralSettings has the neutral setting loaded.
    bool m_loadingNeutral = false;
    // The control last connected for each key.
    QMap<int, ParameterControl *> m_controlsByKey;
    // Filled by Ctrl+C, pasted into the batch selection by Ctrl+V.
    FilterParameters m_parameterClipboard;
    bool m_parameterClipboardFilled = false;
    QTimer m_redrawTimer;
    // Set once the close is accepted: nothing wakes the tick again.
    bool m_closed = false;
    Stopwatch m_redrawClock;
    bool m_firstStepDone = true;
    bool m_secondStepDone = true;
    // Set while CopyCurrentParametersToControls pushes values: the echoes
    // of controls change nothing.
    bool m_updatingControls = false;
    // One undoable action: the parameter set the window showed after it,
    // and every photo it changed, as that photo's set was before and after.
    struct UndoStep
    {
        FilterParameters shown;
        QMap<int, QPair<FilterParameters, FilterParameters>> photos;
        // The setting each of those photos' marks compared with, before
        // and after.
        QMap<int, QPair<SettingMark, SettingMark>> marks;
    };
    // The steps, oldest first; the position counts back from the newest
    // (0), -1 while empty.
    QList<UndoStep> m_undoList;
    int m_undoPosition = -1;
    bool m_undoBusy = false;
    // Photos changed since the last recorded step, as they were before.
    QMap<int, FilterParameters> m_changedPhotos;
    // Above 0 while the window shows another photo or an undo step: the
    // current photo's set may be refreshed, no other photo changes and no
    // step is recorded.
    int m_showingPhoto = 0;
    // Above 0 while a setting or preset is being loaded: the selection
    // follows once, and one step is recorded, when the load ends.
    int m_loadDepth = 0;
    bool m_loadWantsStep = false;
    BatchChange m_batchChange;
    // The set shown when the load under way began.
    FilterParameters m_setBeforeLoad;
    // The values the load under way read from its file.
    FilterParameters m_loadedSetting;
    bool m_loadedSettingKnown = false;
    bool m_loadedSettingIsUser = true;
    LoadKind m_loadKind = LoadKind::Preset;
    // Each photo's setting as loaded or saved, by image id; and those
    // changed since the last recorded step, as they were before.
    QMap<int, SettingMark> m_settingMarks;
    QMap<int, SettingMark> m_changedMarks;
    // 0 hand, 1 in-preview tool, 2 zoom.
    int m_previewTool = 0;
    bool m_thumbnailRenderBusy = false;
    LowPriorityAbort m_lowPriorityAbort;
    int m_cancelled = 1;
    Stopwatch m_lastBatchSwitch;

    // Actions and shortcuts, made by CreateActions.
    QAction *m_oneToOneAction = nullptr;
    QAction *m_fitAction = nullptr;
    QAction *m_zoomInAction = nullptr;
    QAction *m_zoomOutAction = nullptr;
    QAction *m_helpAction = nullptr;
    QAction *m_preferencesAction = nullptr;
    QShortcut *m_undoShortcut = nullptr;
    QShortcut *m_redoShortcut = nullptr;
    QShortcut *m_loadNeutralShortcut = nullptr;
    QShortcut *m_loadLastShortcut = nullptr;
    QShortcut *m_saveShortcut = nullptr;

    // Widgets of the layout; null until built, and where not built.
    Preview *m_previewScene = nullptr;
    PreviewView *m_previewView = nullptr;
    ThumbnailWidget *m_navigator = nullptr;
    MultipleThumbnailsWidget *m_batchList = nullptr;
    // The preview view's context menu, which has no parent.
    std::unique_ptr<QMenu> m_zoomMenu;
    SettingsTreeWidget *m_factoryTree = nullptr;
    SettingsTreeWidget *m_userTree = nullptr;
    // The lower part of the left pane, holding the settings trees.
    QWidget *m_settingsContainer = nullptr;
    QWidget *m_leftPane = nullptr;
    QWidget *m_buttonRow = nullptr;
    QPushButton *m_saveButton = nullptr;
    QToolButton *m_leftToggle = nullptr;
    QToolButton *m_rightToggle = nullptr;
    QToolButton *m_batchToggle = nullptr;
    QGridLayout *m_filterGrid = nullptr;
    // Centres the toolbar; takes the button row while the right pane is
    // hidden.
    QHBoxLayout *m_toolBarRow = nullptr;
    // Left, right, up and down arrows of the pane toggles.
    QIcon m_arrowIcons[4];
    QComboBox *m_zoomBox = nullptr;
    ZoomLineEdit *m_zoomField = nullptr;
    ControlLayoutWidget *m_controlPanel = nullptr;
    QComboBox *m_splitModeBox = nullptr;
    QSplitter *m_mainSplitter = nullptr;
    QSplitter *m_settingsSplitter = nullptr;
    CustomButton *m_handButton = nullptr;
    CustomButton *m_zoomButton = nullptr;
    CustomButton *m_inPreviewButton = nullptr;
    QToolButton *m_beforeButton = nullptr;
    QPushButton *m_okButton = nullptr;
    QToolButton *m_nextButton = nullptr;
    QToolButton *m_previousButton = nullptr;
    QToolButton *m_selectAllButton = nullptr;

private:
    void ringBell();
    void resetViewportCursor();
    // 0 hand drag, 1 in-preview tool, 2 zoom.
    void previewViewUseTool(int tool);
    void forwardToPreviewView(QObject *watched, class QKeyEvent *event);
    void stepFactorySetting(bool forward);
    bool selectAllBatchItems();
    bool selectCurrentBatchItemOnly();
    bool batchListHasFocus() const;
    // Escape cancels, Enter and Return accept, wherever the focus is in
    // the window; once for each press, not again while the key is held.
    void createRunKeys();
    // Gives each photo of step its set from before (undo) or after (redo)
    // it, and shows the current photo's set (withoutPhotos when the host
    // lists no photos).
    void restoreUndoStep(const UndoStep &step, const FilterParameters &withoutPhotos, bool before);
    // The settings trees' part of the parameter flow; each skips a missing
    // tree. Reselection names the active setting ('SEus', 'SEca', 'SEna')
    // in its tree: reloaded from its file when not modified, else only
    // marked and deselected.
    void clearSettingTreeItems();
    void reselectActiveSetting(bool modified, bool load = true);
    // The control panel's current tab; 0 in single-column mode, where
    // setting it does nothing.
    int currentControlTab() const;
    void setCurrentControlTab(int index);
    // The split-mode box's index (0 to 4, else 0) becomes the preview's
    // split mode; the scene is repainted and a redraw requested.
    void applySplitMode();
    // The screens' available areas, as "screens" stores them; and whether
    // every saved screen's area still holds its saved rectangle.
    static QByteArray screensState();
    static bool screensStillHold(const QByteArray &saved);
    // The division between the filter area and the strip where none was
    // saved, for the splitter's present height: the share the two parts'
    // size hints give, the control pages' whole height where the strip
    // keeps a row of thumbnails and its frame. It follows the window until
    // the handle is dragged; a division restored from the settings is kept.
    void divideByDefault();
    // How many pixels of height the tallest control page lacks in the
    // control panel as it is laid out now; negative when every page is
    // whole with room to spare, 0 when the panel is hidden.
    int controlPageLack() const;
    bool m_defaultDivision = true;
    // Runs divideByDefault once the layouts have followed a change of size.
    QTimer m_divisionTimer;
    // Where each key held down was pressed: a window of the program, one
    // of this window's menus, or this window itself.
    HeldKeys m_heldKeys;
};
