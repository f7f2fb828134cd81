// The product window.
#include "ui/window/AmpliroDialog.h"

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "platform/UserSettingsKeys.h"

#include <QCoreApplication>

AmpliroDialog::AmpliroDialog(QWidget *parent) : FilterWindow(parent)
{
    GeneralFilter *live = liveFilter();
    if (live && live->host())
        disconnect(live->host(), &IHostAdapter::ImagePyramidDone, this, &FilterWindow::ForceReloadOfImages);
    // Every product window renders the full pass only, whatever was stored.
    const QString filterName = live && live->filter() ? live->filter()->name() : QString();
    UserSettingsKeys::write(UserSettingsKeys::UseProgressivePreview, false, filterName);
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

AmpliroDialog::~AmpliroDialog() = default;
