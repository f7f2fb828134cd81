// The filter window's life: construction, start, OK, cancel and close.
#include "ui/window/FilterWindow.h"

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "platform/ProductInfo.h"
#include "ui/window/ApplicationIcon.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

Qt::WindowFlags applicationWindowFlags()
{
    const QCoreApplication *app = QCoreApplication::instance();
    const QVariant flags = app ? app->property("mainWindowFlags") : QVariant();
    return flags.isValid() ? Qt::WindowFlags(flags.toInt()) : Qt::WindowFlags();
}

} // namespace

FilterWindow::FilterWindow(QWidget *parent) : QMainWindow(parent, applicationWindowFlags())
{
    setObjectName(QStringLiteral("FilterWindow"));
    setWindowIcon(ProductInfo::applicationIcon());

    if (GeneralFilter *live = GeneralFilter::instance()) {
        if (IHostAdapter *host = live->host())
            connect(host, &IHostAdapter::ImagePyramidDone, this, &FilterWindow::ForceReloadOfImages);
    }
    // The window sees the key events of every widget.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

FilterWindow::~FilterWindow() = default;

void FilterWindow::InitializeUI()
{
    BuildMainLayout();
    UpdateWindowTitle();
}

void FilterWindow::BuildMainLayout()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);

    auto *previewArea = new QFrame(central);
    previewArea->setObjectName(QStringLiteral("previewArea"));
    previewArea->setFrameStyle(QFrame::Box | QFrame::Plain);
    previewArea->setMinimumSize(640, 420);
    previewArea->setStyleSheet(QStringLiteral("QFrame#previewArea { background-color: #808080; }"));
    layout->addWidget(previewArea, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(tr("Cancel"), central);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *ok = new QPushButton(tr("OK"), central);
    ok->setObjectName(QStringLiteral("okButton"));
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &FilterWindow::OnOk);
    connect(cancel, &QPushButton::clicked, this, &FilterWindow::OnCancel);
    setCentralWidget(central);
}

void FilterWindow::UpdateWindowTitle()
{
    const GeneralFilter *live = GeneralFilter::instance();
    const int filterId = live && live->filter() ? live->filter()->filterId() : 0;
    QString title = QStringLiteral("%1 %2 | %3")
                        .arg(ProductInfo::makerName(), ProductInfo::applicationName(),
                             ProductInfo::filterDisplayName(filterId));
    if (live) {
        const FilterParameters &parameters = live->parameters();
        const QString category = parameters.value(ParameterKey::SettingCategory).toString();
        const QString name = parameters.value(ParameterKey::SettingName).toString();
        if (!category.isEmpty())
            title += QStringLiteral(" | ") + category;
        if (!name.isEmpty())
            title += QStringLiteral(" | ") + name;
        if (parameters.value(ParameterKey::SettingModified).toBool())
            title += tr(" (modified)");
    }
    setWindowTitle(title);
}

void FilterWindow::PrepareParametersForOk()
{
}

void FilterWindow::OnOk()
{
    emit rerunFilterComingSoon();
    PrepareParametersForOk();
    if (GeneralFilter *live = GeneralFilter::instance()) {
        if (IHostAdapter *host = live->host())
            host->setParameters(host->currentImageID(), live->parameters());
    }
    m_cancelled = 0;
    close();
}

void FilterWindow::OnCancel()
{
    emit rerunFilterComingSoon();
    reject();
}

void FilterWindow::reject()
{
    m_cancelled = 1;
    close();
}

void FilterWindow::ForceReloadOfImages()
{
    // Nothing shows the host's pixels in this window yet, so a new pyramid
    // changes nothing on screen.
}

void FilterWindow::closeEvent(QCloseEvent *event)
{
    emit rerunFilterComingSoon();
    if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
        menu->close();
    emit mainWindowClosed();
    event->accept();
}
