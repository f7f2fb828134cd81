// Photographs for a window that is already open.
#include "shell/PhotoOpener.h"

#include "filter/IHostAdapter.h"
#include "platform/FileLocation.h"
#include "shell/DropBehindDialog.h"
#include "ui/preview/PreviewView.h"
#include "ui/window/FilterWindow.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The room the prompt leaves on each side of the empty preview.
constexpr int PromptMargin = 12;

// What the file dialog lists: folders, and with the photographs' filter
// only the files whose names end in one of their extensions, in any case.
// The dialog's own filters hold no pattern (an empty "()"): its model
// matches patterns, even "*", with a regular expression that no name whose
// bytes are not UTF-8 passes, and such a photograph is listed like any
// other.
class PhotoFileFilter : public QSortFilterProxyModel
{
public:
    PhotoFileFilter(const QStringList &extensions, QObject *parent) : QSortFilterProxyModel(parent)
    {
        for (const QString &extension : extensions)
            m_extensions << extension.toLower();
    }

    void setPhotosOnly(bool photosOnly)
    {
        if (photosOnly == m_photosOnly)
            return;
        m_photosOnly = photosOnly;
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (!m_photosOnly || !files)
            return true;
        const QModelIndex index = files->index(row, 0, parent);
        if (files->isDir(index))
            return true;
        const QString name = files->fileName(index);
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        return dot >= 0 && m_extensions.contains(name.mid(dot + 1).toLower());
    }

private:
    QStringList m_extensions;
    bool m_photosOnly = true;
};

} // namespace

PhotoOpener::PhotoOpener(FilterWindow *window, IHostAdapter *adapter, const QStringList &extensions,
                         std::function<void(const QStringList &)> open)
    : QObject(window), m_window(window), m_adapter(adapter), m_open(std::move(open)), m_extensions(extensions)
{
    auto *openAction = new QAction(tr("Open Photos..."), window);
    openAction->setObjectName(QStringLiteral("openPhotosAction"));
    openAction->setShortcut(QKeySequence::Open);
    openAction->setShortcutContext(Qt::WindowShortcut);
    window->addAction(openAction);
    connect(openAction, &QAction::triggered, this, &PhotoOpener::choosePhotos);

    auto *view = window->findChild<PreviewView *>();
    if (view) {
        connect(view, &PreviewView::droppedData, this, &PhotoOpener::openDropped);
        // Qt refuses drops on a window behind a dialog: those are taken
        // apart, and wait in the strip as a later start's photos do.
        auto *behind = new DropBehindDialog(view->viewport(), this);
        connect(behind, &DropBehindDialog::dropped, this, &PhotoOpener::openDropped);
        m_viewport = view->viewport();

        // The prompt sits over the empty preview until the first photograph
        // arrives; a window with photographs never shows it.
        auto *prompt = new QWidget(view->viewport());
        prompt->setObjectName(QStringLiteral("openPhotosPrompt"));
        auto *layout = new QVBoxLayout(prompt);
        layout->setContentsMargins(0, 0, 0, 0);
        m_promptLines = tr("Drop JPEG or TIFF photographs here,\nor open them to enlarge them.");
        auto *text = new QLabel(m_promptLines, prompt);
        text->setObjectName(QStringLiteral("openPhotosText"));
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        auto *button = new QPushButton(tr("Open Photos..."), prompt);
        button->setObjectName(QStringLiteral("openPhotosButton"));
        connect(button, &QPushButton::clicked, this, &PhotoOpener::choosePhotos);
        layout->addWidget(text);
        layout->addWidget(button, 0, Qt::AlignHCenter);
        m_prompt = prompt;
        m_promptText = text;
        m_viewport->installEventFilter(this);
        // While the prompt shows, the preview is never smaller than the
        // prompt at its narrowest (its longest word, its button) with the
        // margins, so that the window at its smallest still shows the
        // prompt whole. A preview with photographs keeps the least size it
        // has of its own: the room the window gives it then does not
        // depend on a prompt it no longer shows.
        m_view = view;
        m_viewMinimum = view->minimumSize();
        const int frame = 2 * view->frameWidth();
        const int narrowest = prompt->minimumSizeHint().width();
        const int tallest = prompt->hasHeightForWidth() ? prompt->heightForWidth(narrowest)
                                                        : prompt->minimumSizeHint().height();
        m_promptMinimum = m_viewMinimum.expandedTo(
            QSize(narrowest + 2 * PromptMargin + frame, tallest + 2 * PromptMargin + frame));
    }
    if (m_adapter) {
        connect(m_adapter, &IHostAdapter::FilesAdded, this, &PhotoOpener::updatePrompt);
        connect(m_adapter, &IHostAdapter::FilesRemoved, this, &PhotoOpener::updatePrompt);
    }
    updatePrompt();
}

void PhotoOpener::choosePhotos()
{
    if (!m_window)
        return;
    QFileDialog dialog(m_window, tr("Open Photos"), startFolder());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    auto *filter = new PhotoFileFilter(m_extensions, &dialog);
    dialog.setProxyModel(filter);
    const QString photographs = tr("Photographs") + QStringLiteral(" ()");
    dialog.setNameFilters({photographs, tr("All files") + QStringLiteral(" ()")});
    connect(&dialog, &QFileDialog::filterSelected, filter,
            [filter, photographs](const QString &chosen) { filter->setPhotosOnly(chosen == photographs); });
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || !m_window)
        return;
    m_lastFolder = QFileInfo(chosen.first()).absolutePath();
    m_open(chosen);
}

QString PhotoOpener::startFolder() const
{
    // A folder the dialog is given that does not exist it takes as a file
    // name to suggest (a user without ~/Pictures would be offered
    // "Pictures"): only folders that exist, and the name field stays empty.
    QStringList candidates;
    if (m_adapter && m_adapter->currentImageID() != -1) {
        // Its folder as the system reads its path, where that has a name
        // from the root: the dialog would take a relative one from "/".
        const QString shown =
            absolutePathAsTheSystemReadsIt(m_adapter->imageName(m_adapter->currentImageID()));
        const int slash = shown.lastIndexOf(QLatin1Char('/'));
        if (shown.startsWith(QLatin1Char('/')))
            candidates << shown.left(std::max(slash, 1));
    }
    candidates << m_lastFolder << QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    for (const QString &folder : candidates)
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    return QDir::homePath();
}

void PhotoOpener::openDropped(const QList<QUrl> &urls)
{
    // Only files on this machine can be opened; a link from a web page is
    // not a photograph on disk.
    QStringList paths;
    for (const QUrl &url : urls)
        if (url.isLocalFile())
            paths << url.toLocalFile();
    if (!paths.isEmpty())
        m_open(paths);
}

void PhotoOpener::updatePrompt()
{
    if (!m_prompt || !m_viewport)
        return;
    const bool empty = !m_adapter || m_adapter->imageCount() == 0;
    m_prompt->setVisible(empty);
    if (m_view)
        m_view->setMinimumSize(empty ? m_promptMinimum : m_viewMinimum);
    if (empty) {
        // The text keeps its two lines where the preview has the room for
        // them; where not, it runs on as one paragraph wrapped to the
        // preview's width less a margin on each side, in lines as even in
        // width as their number allows.
        const QRect area = m_viewport->rect().adjusted(PromptMargin, 0, -PromptMargin, 0);
        const QFontMetrics metrics(m_promptText->font());
        const bool linesFit = metrics.size(0, m_promptLines).width() <= area.width();
        m_promptText->setText(linesFit ? m_promptLines
                                       : QString(m_promptLines).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        const auto heightAt = [this](int width) {
            return m_prompt->hasHeightForWidth() ? m_prompt->heightForWidth(width) : m_prompt->sizeHint().height();
        };
        int width = std::max(area.width(), m_prompt->minimumSizeHint().width());
        const int height = heightAt(width);
        int narrowest = m_prompt->minimumSizeHint().width();
        while (narrowest < width) {
            const int middle = narrowest + (width - narrowest) / 2;
            if (heightAt(middle) <= height)
                width = middle;
            else
                narrowest = middle + 1;
        }
        QRect placed(0, 0, width, height);
        placed.moveCenter(area.center());
        m_prompt->setGeometry(placed);
        m_prompt->raise();
    }
}

bool PhotoOpener::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_viewport && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        updatePrompt();
    return QObject::eventFilter(watched, event);
}
