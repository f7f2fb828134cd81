// The product window.
#include "ui/window/AmpliroDialog.h"

#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "platform/UserSettingsKeys.h"

AmpliroDialog::AmpliroDialog(QWidget *parent) : FilterWindow(parent) {}

AmpliroDialog::~AmpliroDialog() = default;

void AmpliroDialog::PrepareParametersForOk()
{
    if (GeneralFilter *live = GeneralFilter::instance())
        live->parameters().setValue(ParameterKey::DuplicateImage,
                                    UserSettingsKeys::read(UserSettingsKeys::Duplicate).toBool());
}
