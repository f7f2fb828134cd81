// Photographs for a window that is already open.
#include "shell/PhotoOpener.h"

#include "filter/IHostAdapter.h"
#include "ui/preview/PreviewView.h"
#include "ui/window/FilterWindow.h"

#include <QAction>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

PhotoOpener::PhotoOpener(FilterWindow *window, IHostAdapter *adapter, const QStringList &extensions,
                         std::function<void(const QStringList &)> open)
    : QObject(window), m_window(window), m_adapter(adapter), m_open(std::move(open)), m_extensions(extensions)
{
    m_lastFolder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);

    auto *openAction = new QAction(tr("Open Photos..."), window);
    openAction->setObjectName(QStringLiteral("openPhotosAction"));
    openAction->setShortcut(QKeySequence::Open);
    openAction->setShortcutContext(Qt::WindowShortcut);
    window->addAction(openAction);
    connect(openAction, &QAction::triggered, this, &PhotoOpener::choosePhotos);

    auto *view = window->findChild<PreviewView *>();
    if (view) {
        connect(view, &PreviewView::droppedData, this, &PhotoOpener::openDropped);
        m_viewport = view->viewport();

        // The prompt sits over the empty preview until the first photograph
        // arrives; a window with photographs never shows it.
        auto *prompt = new QWidget(view->viewport());
        prompt->setObjectName(QStringLiteral("openPhotosPrompt"));
        auto *layout = new QVBoxLayout(prompt);
        auto *text = new QLabel(tr("Drop JPEG or TIFF photographs here,\nor open them to enlarge them."), prompt);
        text->setAlignment(Qt::AlignCenter);
        auto *button = new QPushButton(tr("Open Photos..."), prompt);
        button->setObjectName(QStringLiteral("openPhotosButton"));
        connect(button, &QPushButton::clicked, this, &PhotoOpener::choosePhotos);
        layout->addWidget(text);
        layout->addWidget(button, 0, Qt::AlignHCenter);
        prompt->adjustSize();
        m_prompt = prompt;
        m_viewport->installEventFilter(this);
    }
    if (m_adapter) {
        connect(m_adapter, &IHostAdapter::FilesAdded, this, &PhotoOpener::updatePrompt);
        connect(m_adapter, &IHostAdapter::FilesRemoved, this, &PhotoOpener::updatePrompt);
    }
    updatePrompt();
}

QString PhotoOpener::fileDialogFilter(const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
    return tr("Photographs (%1)").arg(patterns.join(QLatin1Char(' '))) + QStringLiteral(";;") + tr("All files (*)");
}

void PhotoOpener::choosePhotos()
{
    if (!m_window)
        return;
    const QStringList chosen = QFileDialog::getOpenFileNames(
        m_window, tr("Open Photos"), m_lastFolder,
        fileDialogFilter(m_extensions));
    if (chosen.isEmpty())
        return;
    m_lastFolder = QFileInfo(chosen.first()).absolutePath();
    m_open(chosen);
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
    if (empty) {
        m_prompt->adjustSize();
        const QRect area = m_viewport->rect();
        m_prompt->move(area.center() - m_prompt->rect().center());
        m_prompt->raise();
    }
}

bool PhotoOpener::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_viewport && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        updatePrompt();
    return QObject::eventFilter(watched, event);
}
