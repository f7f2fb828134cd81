// The list of stored settings in the filter window: the setting files of one
// folder as a one-column tree, uncategorised settings first, then one folder
// item per category. Selecting a setting loads it into the live filter.
#pragma once

#include "params/FilterParameters.h"

#include <QPoint>
#include <QString>
#include <QTreeWidget>

class QDropEvent;

// The window holds two: the factory tree (read-only settings installed with
// the program) and the user tree (settings the user saved). Each publishes
// itself program-wide when it gets its filter name, so that a selection in
// one clears the other, the step keys reach the focused tree and the user
// tree receives what is saved.
//
// A setting item carries its file's absolute path under Qt::UserRole and has
// no children; a category folder is a top-level item with at least one child
// and no path. Only the child count tells them apart.
class SettingsTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    // userTree: non-zero for the user tree, 0 for the factory tree.
    // offerAutoRotate: the editor opened from this tree shows the auto-rotate
    // option.
    SettingsTreeWidget(int userTree, bool offerAutoRotate);
    ~SettingsTreeWidget() override;

    // The trees that last ran SetFilterName of each kind; null before and
    // once that tree is destroyed.
    static SettingsTreeWidget *userSettingsTree();
    static SettingsTreeWidget *factorySettingsTree();

    // Points the tree at the filter's folder below the factory or user
    // settings root, publishes it and fills it; returns what PopulateList
    // returns. The user tree creates its folder; an empty root means no
    // folder at all.
    bool SetFilterName(const QString &filterName);

    bool isUserTree() const { return userTree != 0; }
    // The folder listed; empty before SetFilterName or without a root.
    QString folder() const { return settingsFolder; }

    // Whether a setting of that category and name is listed; selects
    // nothing. An empty category matches any top-level item of that text.
    bool HasSetting(const QString &category, const QString &name) const;
    // The setting item of that name in that category (top level for an
    // empty category), or null.
    QTreeWidgetItem *findSettingItem(const QString &name, const QString &category) const;
    // Hands the setting in a file to the live filter, marked as a user or a
    // factory setting; false, with nothing done, when it cannot be read.
    bool loadSettingFile(const QString &path);
    // A setting of this tree that was chosen (selected, clicked, dropped)
    // and cannot be read: the tree lists what is on disk again, marks the
    // setting in use, and a message names the file and why. Nothing is
    // loaded.
    void settingUnreadable(const QString &path, const QString &why);
    // Reads a setting of this tree that was chosen into set, to be written
    // anew; false, after settingUnreadable, when it cannot be read, and
    // after a message naming the value (reportUnusableSetting) when it
    // holds one that the reader passed over, which the new file would
    // lose.
    bool readChosenSetting(const QString &path, FilterParameters &set);
    // readChosenSetting for a setting chosen to be loaded: false also, after
    // a message naming the value and its limit (reportUnusableSetting),
    // when it holds a value that cannot be used (chosenSettingProblem); the
    // tree then marks the setting in use again.
    bool readSettingToLoad(const QString &path, FilterParameters &set);
    // Whether a setting item of the tree stands for the file at path (as
    // its item names it).
    bool listsFile(const QString &path) const;
    // Adds a setting item in its sorted place, with a new, expanded folder
    // when the category is new; returns the setting item.
    QTreeWidgetItem *addSettingItem(const QString &name, const QString &category, const QString &path,
                                    const QString &description);
    // Settings go before every folder, folders after every setting; each
    // run in code-unit order.
    void insertTopLevelSorted(QTreeWidgetItem *item);
    // A description of 40 characters or more wrapped after the word that
    // makes a line longer than 40; shorter ones unchanged.
    static QString wrapToolTip(const QString &description);

    // Runs the setting editor over the texts (categories: this tree's
    // folders) and, when the user accepts, writes the edited texts back and
    // the auto-rotate choice into parameters ('SSa8'; the box starts checked
    // for a new setting, else as parameters say). False when cancelled.
    bool editSettingProperties(QString &name, QString &category, QString &description,
                               FilterParameters &parameters, bool offerAutoRotate, bool isNew);
    // Writes name, category and description into a set: the plain texts and
    // the default locale's entries of the per-locale maps.
    static void applySettingTexts(FilterParameters &parameters, const QString &name, const QString &category,
                                  const QString &description);
    // Takes the item of a setting out (and its folder when that empties):
    // the category is matched ignoring case, the name exactly; with no
    // matching folder or several, nothing is taken.
    void removeSettingItem(const QString &category, const QString &name);

    // Records the setting to select and selects it now, or 100 ms later when
    // deferred (the latest request wins). load: load it into the live filter;
    // deselectAfter: clear the current item again once it is in view.
    void SetCurrentSetting(const QString &category, const QString &name, bool load, bool deselectAfter,
                           bool deferred);

signals:
    // A setting was loaded by selection or click.
    void AddUndoStep();
    // A setting file was handed to the live filter by this tree.
    void SettingLoadedFromControl();
    // Around a load by selection or click, from before the file is read to
    // after AddUndoStep: the owner treats what happens between as one action.
    void settingLoadStarting();
    void settingLoadFinished();
    // Inside a load: the values the setting's file holds, read and about to
    // be handed to the live filter (they carry 'SEus').
    void settingRead(const FilterParameters &setting);
    // The photo shown when Save was chosen was written as a user setting
    // and now carries its name (user tree only); shown: it is still the
    // photo shown (the live parameters carry the name), else only its own
    // stored set does (photo: its image id, -1 without a host).
    void settingSaved(int photo, bool shown);
    // A user setting was renamed or moved to another category (the file
    // under the old name is gone); photos that hold it may follow the name.
    void settingRenamed(const QString &oldCategory, const QString &oldName, const QString &newCategory,
                        const QString &newName);

public slots:
    // Rebuilds the tree from the folder; false when the folder is missing.
    // Nothing is selected or loaded afterwards.
    bool PopulateList();
    // Loads the selected setting and keeps one selection across both trees.
    void NewItemSelected();
    // Saves the live parameters as a user setting after the editor (user
    // tree only); the new setting is selected without being read back.
    void onSaveCurrentSetting();
    // Select the next or previous setting of the focused tree (the user tree
    // when it has the focus, else this one); no wrap-around.
    void movetoNextSetting();
    void movetoPreviousSetting();
    // Loads the selected setting again; the arguments are not used.
    void ItemClicked(QTreeWidgetItem *item, int index);
    // The context menu's "Delete", "Export" and "Edit Name, Category, or
    // Comment", on the setting the menu was opened on.
    void onDeleteSetting();
    void onExportSetting();
    void onEditSetting();
    // Selects the recorded setting (SetCurrentSetting).
    void SelectSettingInTree();

protected:
    // A left press may start a drag; a right press keeps the selection.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // The user tree's menu on a setting.
    void contextMenuEvent(QContextMenuEvent *event) override;
    // Drops reach only the user tree: a factory setting is copied into the
    // user folder, a user setting moved to another category.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // Drags the setting under the last left press.
    void startSettingDrag();

private:
    struct DragPayload;

    // Hands a set read from this tree's file to the live filter.
    void loadSetting(FilterParameters set);
    SettingsTreeWidget *stepTarget();
    QString productFilterName() const;
    // Every setting item, folders' children included.
    QList<QTreeWidgetItem *> settingItems() const;
    // Deletes a setting item and its folder when that empties.
    void takeSettingItem(QTreeWidgetItem *item);
    // Takes out every item of that file, so the tree lists each file once.
    void removeItemsForPath(const QString &path);
    QString targetCategory(const QPoint &position, const DragPayload &payload) const;
    bool acceptsDrag(const QDropEvent &event, const DragPayload &payload) const;
    void stepTo(QTreeWidgetItem *item);
    QTreeWidgetItem *makeSettingItem(const QString &name, const QString &path, const QString &description);
    // While a file action (save, delete, rename, move) changes the items, a
    // selection that moves loads nothing.
    class FileAction
    {
    public:
        explicit FileAction(SettingsTreeWidget *tree) : m_tree(tree) { ++m_tree->fileActionDepth; }
        ~FileAction() { --m_tree->fileActionDepth; }
        FileAction(const FileAction &) = delete;
        FileAction &operator=(const FileAction &) = delete;

    private:
        SettingsTreeWidget *m_tree;
    };
    // Selects, without loading it, the setting the live parameters hold
    // when it is one of this tree's; else no item.
    void markActiveSetting();

    int userTree;
    QString settingsFolder;
    QString filterName;
    // The item the context menu was opened on; null otherwise.
    QTreeWidgetItem *contextItem = nullptr;
    // Where the step slots start when the tree has no current item.
    QTreeWidgetItem *lastPickedItem = nullptr;
    QPoint pressPosition;
    bool leftButtonDown = false;
    bool offerAutoRotate;
    // A programmatic selection that must not load; cleared by the next
    // selection or click that reaches a setting.
    bool suppressNextLoad = false;
    // The item that the press of the current click selected and loaded: the
    // click that ends it loads it no second time.
    QTreeWidgetItem *loadedByPress = nullptr;
    // The item a press selected: loaded when the click ends, unless the
    // press began a drag.
    QTreeWidgetItem *pendingLoad = nullptr;
    QString currentCategory;
    QString currentName;
    bool loadOnSelect = false;
    bool deselectAfterSelect = false;
    bool dragInProgress = false;
    int fileActionDepth = 0;
};
