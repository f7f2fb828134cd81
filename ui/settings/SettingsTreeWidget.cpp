// The settings tree: filling, selecting, loading and stepping.
#include "ui/settings/SettingsTreeWidget.h"

#include "app/TextAsWritten.h"
#include "filter/GeneralFilter.h"
#include "filter/SettingDocument.h"
#include "filter/SettingFileNames.h"
#include "filter/SettingLimits.h"
#include "params/FilterParameters.h"
#include "params/ParameterKeys.h"
#include "ui/settings/SettingFileActions.h"
#include "platform/FileNameCodec.h"
#include "platform/ReplacementFile.h"

#include <QDir>
#include <QMap>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>

namespace {

// Guarded, so that a tree outliving the other never reaches a dead one.
QPointer<SettingsTreeWidget> &userTreeSlot()
{
    static QPointer<SettingsTreeWidget> tree;
    return tree;
}

QPointer<SettingsTreeWidget> &factoryTreeSlot()
{
    static QPointer<SettingsTreeWidget> tree;
    return tree;
}

bool isFolder(const QTreeWidgetItem *item)
{
    return item->childCount() > 0;
}

// Draws each name and category as the messages spell it, so that no two
// read alike (a character drawn as nothing shows as its escape); the items
// keep the texts as their files hold them, which every look-up, sort and
// file action uses.
class SpeltNameDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant &value, const QLocale &) const override
    {
        return shownText(value.toString());
    }
};

} // namespace

SettingsTreeWidget::SettingsTreeWidget(int userTree, bool offerAutoRotate)
    : userTree(userTree), offerAutoRotate(offerAutoRotate)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIndentation(15);
    setItemDelegate(new SpeltNameDelegate(this));
    connect(this, &QTreeWidget::itemSelectionChanged, this, &SettingsTreeWidget::NewItemSelected);
    connect(this, &QTreeWidget::itemClicked, this, &SettingsTreeWidget::ItemClicked);
}

SettingsTreeWidget::~SettingsTreeWidget() = default;

SettingsTreeWidget *SettingsTreeWidget::userSettingsTree()
{
    return userTreeSlot();
}

SettingsTreeWidget *SettingsTreeWidget::factorySettingsTree()
{
    return factoryTreeSlot();
}

bool SettingsTreeWidget::SetFilterName(const QString &name)
{
    filterName = name;
    GeneralFilter *live = GeneralFilter::instance();
    if (userTree) {
        const QString root = live ? live->UserSettingsFolder() : QString();
        settingsFolder = root.isEmpty() ? QString() : root + QLatin1Char('/') + filterName;
        if (!settingsFolder.isEmpty())
            QDir().mkpath(settingsFolder); // a failure shows as an empty tree
        setHeaderLabel(tr("User Settings"));
        userTreeSlot() = this;
        setAcceptDrops(true);
    } else {
        const QString root = live ? live->FactorySettingsFolder() : QString();
        settingsFolder = root.isEmpty() ? QString() : root + QLatin1Char('/') + filterName;
        setHeaderLabel(tr("Factory Settings"));
        factoryTreeSlot() = this;
    }
    return PopulateList();
}

bool SettingsTreeWidget::PopulateList()
{
    // The items go away below; nothing may keep pointing at them.
    lastPickedItem = nullptr;
    contextItem = nullptr;
    loadedByPress = nullptr;
    clear();

    if (settingsFolder.isEmpty())
        return false;
    const QDir dir(settingsFolder);
    if (!dir.exists())
        return false;

    QMap<QString, QTreeWidgetItem *> folders;
    // Every setting file, whatever its name begins with (a setting named
    // ".hidden" or ".." lies in ".hidden.f1s" or "...f1s") and whatever its
    // bytes. Only a save's new content that is not in place yet is no
    // setting.
    for (const QString &file : settingFilesIn(settingsFolder)) {
        if (ReplacementFile::isTemporaryName(file))
            continue;
        const QString path = dir.absolutePath() + QLatin1Char('/') + file;
        QString name;
        QString category;
        QString description;
        if (!readSettingHeader(path, filterName, name, category, description))
            continue;
        QTreeWidgetItem *item = makeSettingItem(name, path, description);
        if (category.isEmpty()) {
            addTopLevelItem(item);
            continue;
        }
        QTreeWidgetItem *&folder = folders[category];
        if (!folder) {
            folder = new QTreeWidgetItem;
            folder->setText(0, category);
        }
        folder->addChild(item);
    }
    sortItems(0, Qt::AscendingOrder);
    for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
        addTopLevelItem(it.value());
        it.value()->sortChildren(0, Qt::AscendingOrder);
    }
    return true;
}

QTreeWidgetItem *SettingsTreeWidget::makeSettingItem(const QString &name, const QString &path,
                                                     const QString &description)
{
    auto *item = new QTreeWidgetItem;
    item->setText(0, name);
    item->setData(0, Qt::UserRole, path);
    item->setToolTip(0, textAsWritten(description.isEmpty() ? shownText(name) : wrapToolTip(description)));
    return item;
}

QString SettingsTreeWidget::wrapToolTip(const QString &description)
{
    if (description.size() < 40)
        return description;
    QString result;
    int lineStart = 0;
    const QStringList words = description.split(QLatin1Char(' '));
    for (const QString &word : words) {
        result += word;
        if (word.contains(QLatin1Char('\n')))
            lineStart = result.size();
        result += QLatin1Char(' ');
        if (result.size() - lineStart > 40) {
            result += QLatin1Char('\n');
            lineStart = result.size();
        }
    }
    return result;
}

void SettingsTreeWidget::NewItemSelected()
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem *item = selected.first();
    lastPickedItem = item;
    if (isFolder(item))
        return;

    if (fileActionDepth > 0)
        return;
    const QString path = item->data(0, Qt::UserRole).toString();
    if (!suppressNextLoad) {
        if (leftButtonDown) {
            // A press may begin a drag, which loads nothing: the click loads
            // when its button comes up.
            pendingLoad = item;
        } else {
            // A file that no longer reads is no load at all: no photo, name,
            // mark or undo step changes, and the tree loses the item. One
            // that holds a value the fields would not take is none either.
            FilterParameters set;
            if (!readSettingToLoad(path, set)) {
                suppressNextLoad = false;
                return;
            }
            emit settingLoadStarting();
            loadSetting(set);
            emit AddUndoStep();
            emit settingLoadFinished();
        }
    }
    suppressNextLoad = false;

    // One selection across both trees.
    SettingsTreeWidget *other = userTree ? factorySettingsTree() : userSettingsTree();
    if (other && other != this)
        other->setCurrentItem(nullptr);
    const QSignalBlocker blocker(this);
    setCurrentItem(item);
}

void SettingsTreeWidget::ItemClicked(QTreeWidgetItem *item, int)
{
    // A click on the item already selected loads it again; the click that
    // selected it has loaded it once, on its press.
    if (item && item == loadedByPress) {
        loadedByPress = nullptr;
        return;
    }
    NewItemSelected();
}

bool SettingsTreeWidget::loadSettingFile(const QString &path)
{
    FilterParameters set;
    if (!readSettingParameters(path, set))
        return false;
    loadSetting(set);
    return true;
}

void SettingsTreeWidget::settingUnreadable(const QString &path, const QString &why)
{
    // The list shows what is on disk, and the setting in use as before.
    PopulateList();
    markActiveSetting();
    reportUnreadableSetting(this, path, why);
}

bool SettingsTreeWidget::readChosenSetting(const QString &path, FilterParameters &set)
{
    QString why;
    SettingValueTexts texts;
    if (!readSettingFile(path, set, why, &texts)) {
        settingUnreadable(path, why);
        return false;
    }
    // The set is written anew: a value the reader passed over would be
    // lost from the file.
    if (texts.passedOver.isEmpty())
        return true;
    reportUnusableSetting(this, path, settingProblem(set, texts));
    return false;
}

bool SettingsTreeWidget::readSettingToLoad(const QString &path, FilterParameters &set)
{
    QString why;
    SettingValueTexts texts;
    if (!readSettingFile(path, set, why, &texts)) {
        settingUnreadable(path, why);
        return false;
    }
    const QString problem = chosenSettingProblem(set, texts);
    if (problem.isEmpty())
        return true;
    // The file stays listed; the setting in use is marked again.
    markActiveSetting();
    reportUnusableSetting(this, path, problem);
    return false;
}

void SettingsTreeWidget::loadSetting(FilterParameters set)
{
    set.setValue(ParameterKey::IsUserSetting, userTree == 1);
    emit settingRead(set);
    if (GeneralFilter *live = GeneralFilter::instance())
        live->LoadSetting(set);
    emit SettingLoadedFromControl();
}

void SettingsTreeWidget::SetCurrentSetting(const QString &category, const QString &name, bool load,
                                           bool deselectAfter, bool deferred)
{
    loadOnSelect = load;
    deselectAfterSelect = deselectAfter;
    currentCategory = category;
    currentName = name;
    if (deferred) {
        QTimer::singleShot(100, this, &SettingsTreeWidget::SelectSettingInTree);
        return;
    }
    SelectSettingInTree();
}

void SettingsTreeWidget::SelectSettingInTree()
{
    QTreeWidgetItem *item = findSettingItem(currentName, currentCategory);
    if (!item) {
        currentCategory.clear();
        currentName.clear();
        return;
    }
    suppressNextLoad = !loadOnSelect;
    setCurrentItem(item);
    if (loadOnSelect)
        NewItemSelected();
    if (suppressNextLoad) {
        // Already selected: the live set still learns which setting it shows.
        if (GeneralFilter *live = GeneralFilter::instance()) {
            live->parameters().setValue(ParameterKey::SettingName, currentName);
            live->parameters().setValue(ParameterKey::SettingCategory, currentCategory);
        }
    }
    scrollToItem(currentItem(), QAbstractItemView::PositionAtCenter);
    if (deselectAfterSelect)
        setCurrentItem(nullptr);
}

QTreeWidgetItem *SettingsTreeWidget::findSettingItem(const QString &name, const QString &category) const
{
    if (name.isEmpty() && category.isEmpty())
        return nullptr;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = topLevelItem(i);
        if (top->text(0) == category && isFolder(top)) {
            for (int c = 0; c < top->childCount(); ++c) {
                if (top->child(c)->text(0) == name)
                    return top->child(c);
            }
        }
        if (category.isEmpty() && top->text(0) == name)
            return top;
    }
    return nullptr;
}

bool SettingsTreeWidget::HasSetting(const QString &category, const QString &name) const
{
    if (category.isEmpty()) {
        for (int i = 0; i < topLevelItemCount(); ++i) {
            if (topLevelItem(i)->text(0) == name)
                return true;
        }
        return false;
    }
    const QList<QTreeWidgetItem *> matches = findItems(category, Qt::MatchExactly, 0);
    if (matches.size() != 1)
        return false;
    const QTreeWidgetItem *folder = matches.first();
    for (int c = 0; c < folder->childCount(); ++c) {
        if (folder->child(c)->text(0) == name)
            return true;
    }
    return false;
}

SettingsTreeWidget *SettingsTreeWidget::stepTarget()
{
    SettingsTreeWidget *user = userSettingsTree();
    if (this == factorySettingsTree() && user && user->hasFocus())
        return user;
    return this;
}

void SettingsTreeWidget::stepTo(QTreeWidgetItem *item)
{
    if (item)
        setCurrentItem(item); // the selection change loads it
}

void SettingsTreeWidget::movetoNextSetting()
{
    SettingsTreeWidget *target = stepTarget();
    QTreeWidgetItem *item = target->currentItem() ? target->currentItem() : target->lastPickedItem;
    if (!item)
        return;
    QTreeWidgetItem *parent = item->parent();
    if (parent && parent->indexOfChild(item) < parent->childCount() - 1) {
        target->stepTo(parent->child(parent->indexOfChild(item) + 1));
        return;
    }
    const int top = target->indexOfTopLevelItem(parent ? parent : item);
    QTreeWidgetItem *next = target->topLevelItem(top + 1);
    if (!next)
        return;
    if (isFolder(next))
        target->stepTo(next->child(0));
    else if (!parent)
        target->stepTo(next);
}

void SettingsTreeWidget::movetoPreviousSetting()
{
    SettingsTreeWidget *target = stepTarget();
    QTreeWidgetItem *item = target->currentItem() ? target->currentItem() : target->lastPickedItem;
    if (!item)
        return;
    QTreeWidgetItem *parent = item->parent();
    if (parent && parent->indexOfChild(item) > 0) {
        target->stepTo(parent->child(parent->indexOfChild(item) - 1));
        return;
    }
    const int top = target->indexOfTopLevelItem(parent ? parent : item);
    QTreeWidgetItem *previous = top > 0 ? target->topLevelItem(top - 1) : nullptr;
    if (!previous)
        return;
    target->stepTo(isFolder(previous) ? previous->child(previous->childCount() - 1) : previous);
}

QTreeWidgetItem *SettingsTreeWidget::addSettingItem(const QString &name, const QString &category,
                                                    const QString &path, const QString &description)
{
    QTreeWidgetItem *folder = nullptr;
    bool newFolder = false;
    if (!category.isEmpty()) {
        for (int i = 0; i < topLevelItemCount() && !folder; ++i) {
            QTreeWidgetItem *top = topLevelItem(i);
            if (top->text(0) == category && isFolder(top))
                folder = top;
        }
        if (!folder) {
            folder = new QTreeWidgetItem;
            folder->setText(0, category);
            newFolder = true;
        }
    }
    QTreeWidgetItem *item = makeSettingItem(name, path, description);
    if (folder) {
        folder->insertChild(0, item);
        if (newFolder)
            insertTopLevelSorted(folder);
        folder->setExpanded(true);
        folder->sortChildren(0, Qt::AscendingOrder);
    } else {
        insertTopLevelSorted(item);
    }
    return item;
}

void SettingsTreeWidget::insertTopLevelSorted(QTreeWidgetItem *item)
{
    const bool folder = isFolder(item);
    const QString text = item->text(0);
    int position = 0;
    for (; position < topLevelItemCount(); ++position) {
        const QTreeWidgetItem *top = topLevelItem(position);
        if (folder) {
            if (isFolder(top) && top->text(0) > text)
                break;
        } else if (isFolder(top) || top->text(0) > text) {
            break;
        }
    }
    insertTopLevelItem(position, item);
}
