// The settings tree's mouse handling, context menu and drag and drop: a
// setting dragged from either tree onto the user tree is copied (factory) or
// moved (user) into the category under the drop, on disk and in the tree.
#include "ui/settings/SettingsTreeWidget.h"

#include "filter/GeneralFilter.h"
#include "filter/SettingDocument.h"
#include "filter/SettingFileNames.h"
#include "filter/SettingLimits.h"
#include "ui/settings/ModalPrompts.h"
#include "ui/settings/SettingFileActions.h"
#include "params/FilterParameters.h"
#include "params/ParameterKeys.h"
#include "platform/FileIdentity.h"
#include "platform/FileNameCodec.h"
#include "platform/ProductInfo.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDropEvent>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QMimeData>

#include <cerrno>

namespace K = ParameterKey;

namespace {

const QString SettingMimeType = QStringLiteral("brindlefox/setting");
const QString FieldSeparator = QStringLiteral("*!*");
const QString FactoryOrigin = QStringLiteral("Factory");
const QString UserOrigin = QStringLiteral("User");

// Whether path is a file directly in folder, both taken canonically (so no
// link or ".." leads elsewhere).
bool isFileDirectlyIn(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QFileInfo file(path);
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (!file.isFile() || canonicalFolder.isEmpty())
        return false;
    return QFileInfo(file.canonicalFilePath()).absolutePath() == canonicalFolder;
}

} // namespace

// The four fields of a dragged setting: origin, category (" " for none),
// name and the file's path, joined by "*!*".
struct SettingsTreeWidget::DragPayload
{
    explicit DragPayload(const QMimeData *data)
    {
        if (data)
            parts = decodeFileName(data->data(SettingMimeType)).split(FieldSeparator, Qt::KeepEmptyParts);
        if (parts.size() == 4) {
            origin = parts.at(0);
            category = parts.at(1) == QLatin1String(" ") ? QString() : parts.at(1);
            name = parts.at(2);
            path = parts.at(3);
        }
    }
    bool complete() const { return parts.size() == 4; }

    QStringList parts;
    QString origin;
    QString category;
    QString name;
    QString path;
};

void SettingsTreeWidget::mousePressEvent(QMouseEvent *event)
{
    loadedByPress = nullptr;
    pendingLoad = nullptr;
    if (event->button() == Qt::LeftButton) {
        pressPosition = event->pos();
        leftButtonDown = true;
    } else if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void SettingsTreeWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        leftButtonDown = false;
        // The click that selected a setting loads it, once: the click
        // signal that follows finds it loaded by this press.
        QTreeWidgetItem *item = pendingLoad;
        pendingLoad = nullptr;
        if (item && item == currentItem()) {
            // Noted first: a setting that cannot be read empties the tree
            // (and this note) before the list is filled again.
            loadedByPress = item;
            NewItemSelected();
        }
    }
    QTreeWidget::mouseReleaseEvent(event);
}

void SettingsTreeWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (leftButtonDown && (event->buttons() & Qt::LeftButton) &&
        (event->pos() - pressPosition).manhattanLength() > QApplication::startDragDistance()) {
        startSettingDrag();
        // The move that began the drag is no selection by the button held:
        // the items under it may be others now.
        if (!leftButtonDown)
            return;
    }
    QTreeWidget::mouseMoveEvent(event);
}

void SettingsTreeWidget::startSettingDrag()
{
    if (dragInProgress)
        return;
    QTreeWidgetItem *item = itemAt(pressPosition);
    if (!item || item->childCount() > 0)
        return;
    const QStringList fields{userTree ? UserOrigin : FactoryOrigin,
                             item->parent() ? item->parent()->text(0) : QStringLiteral(" "), item->text(0),
                             item->data(0, Qt::UserRole).toString()};
    auto *data = new QMimeData;
    // UTF-8 but for the bytes of a file name that are not: the path names
    // the file itself.
    data->setData(SettingMimeType, encodeFileName(fields.join(FieldSeparator)));
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    // The drop makes every change; the source tree changes nothing after,
    // and loads nothing: the press that began the drag was no click. The
    // drag took the button's release: the tree's own press ends here.
    pendingLoad = nullptr;
    dragInProgress = true;
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    dragInProgress = false;
    leftButtonDown = false;
    setState(NoState);
    markActiveSetting();
}

void SettingsTreeWidget::contextMenuEvent(QContextMenuEvent *event)
{
    if (!userTree)
        return;
    contextItem = itemAt(event->pos());
    if (!contextItem || contextItem->childCount() > 0)
        return;
    QMenu menu(this);
    menu.addAction(tr("Delete"), this, &SettingsTreeWidget::onDeleteSetting);
    menu.addAction(tr("Export"), this, &SettingsTreeWidget::onExportSetting);
    menu.addSeparator();
    menu.addAction(tr("Edit Name, Category, or Comment"), this, &SettingsTreeWidget::onEditSetting);
    menu.exec(event->globalPos());
    contextItem = nullptr;
}

QString SettingsTreeWidget::targetCategory(const QPoint &position, const DragPayload &payload) const
{
    const QTreeWidgetItem *item = itemAt(position);
    if (!item)
        return payload.origin == FactoryOrigin ? payload.category : QString();
    if (item->childCount() > 0)
        return item->text(0);
    return item->parent() ? item->parent()->text(0) : QString();
}

bool SettingsTreeWidget::acceptsDrag(const QDropEvent &event, const DragPayload &payload) const
{
    // Only a drag that one of our trees started, naming a file of the
    // settings folder its origin stands for: another program could offer a
    // payload that makes the move delete any file.
    const auto *source = qobject_cast<const SettingsTreeWidget *>(event.source());
    GeneralFilter *live = GeneralFilter::instance();
    if (!source || !live || !payload.complete())
        return false;
    const bool fromUser = payload.origin == UserOrigin;
    if (!fromUser && payload.origin != FactoryOrigin)
        return false;
    if (fromUser != source->isUserTree())
        return false;
    const QString root = fromUser ? live->UserSettingsFolder() : live->FactorySettingsFolder();
    if (root.isEmpty())
        return false;
    return isFileDirectlyIn(payload.path, root + QLatin1Char('/') + productFilterName());
}

bool SettingsTreeWidget::listsFile(const QString &path) const
{
    for (const QTreeWidgetItem *item : settingItems())
        if (item->data(0, Qt::UserRole).toString() == path)
            return true;
    return false;
}

void SettingsTreeWidget::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(SettingMimeType) && qobject_cast<SettingsTreeWidget *>(event->source()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void SettingsTreeWidget::dragMoveEvent(QDragMoveEvent *event)
{
    const DragPayload payload(event->mimeData());
    if (!userTree || !acceptsDrag(*event, payload)) {
        event->ignore();
        return;
    }
    // Moving a user setting into its own category is no move.
    if (payload.origin == UserOrigin && targetCategory(event->pos(), payload) == payload.category) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void SettingsTreeWidget::dropEvent(QDropEvent *event)
{
    GeneralFilter *live = GeneralFilter::instance();
    const DragPayload payload(event->mimeData());
    if (!userTree || !live || !acceptsDrag(*event, payload)) {
        event->ignore();
        // A setting its tree still lists whose file went away meanwhile.
        auto *source = qobject_cast<SettingsTreeWidget *>(event->source());
        if (userTree && source && payload.complete() && !QFileInfo::exists(payload.path) &&
            source->listsFile(payload.path))
            source->settingUnreadable(payload.path, qt_error_string(ENOENT));
        return;
    }
    event->acceptProposedAction();

    FilterParameters set;
    QString why;
    SettingValueTexts texts;
    if (!readSettingFile(payload.path, set, why, &texts)) {
        // The tree it came from lists what is on disk again.
        if (auto *source = qobject_cast<SettingsTreeWidget *>(event->source()))
            source->settingUnreadable(payload.path, why);
        return;
    }
    // Written anew below: a value the reader passed over would be lost.
    if (!texts.passedOver.isEmpty()) {
        reportUnusableSetting(this, payload.path, settingProblem(set, texts));
        return;
    }
    const QString category = targetCategory(event->pos(), payload);
    const QString name = set.value(K::SettingName).toString();
    const QString newPath = settingFilePath(category, name, live->UserSettingsFolder(), productFilterName());
    // The question names the setting the file there holds: another name
    // or category may map onto the same file name.
    FileIdentity asked;
    if (!confirmOverwrite(this, newPath, productFilterName(), &asked))
        return;

    const QString locale = QLocale::system().name();
    if (set.value(K::SettingCategory) != QVariant(category)) {
        const QString description = set.value(K::LocalizedDescriptions).toMap().value(locale).toString();
        set.setValue(K::LocalizedNames, QVariantMap{{locale, set.value(K::SettingName)}});
        set.setValue(K::LocalizedCategories, QVariantMap{{locale, category}});
        set.setValue(K::SettingCategory, category);
        set.setValue(K::LocalizedDescriptions, QVariantMap{{locale, description}});
    }
    // Written whole before anything is removed: a failed write keeps both
    // the replaced file and the source.
    if (!writeStoredSetting(this, newPath, set, productFilterName(), asked))
        return;
    bool moved = false;
    {
        // A setting moved or copied is loaded nowhere: the items change,
        // the photos keep their sets.
        const FileAction quiet(this);
        removeItemsForPath(newPath);
        if (payload.origin == UserOrigin && !sameSettingFile(newPath, payload.path) &&
            removeSettingFile(this, payload.path)) {
            removeItemsForPath(payload.path);
            moved = true;
        }
        const QString description = set.value(K::LocalizedDescriptions).toMap().value(locale).toString();
        addSettingItem(payload.name, category, newPath, description);
    }
    if (moved)
        emit settingRenamed(payload.category, payload.name, category, payload.name);
    markActiveSetting();
}
