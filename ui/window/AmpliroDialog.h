// The product's main window: the filter window specialised for the enlarger.
#pragma once

#include "ui/window/FilterWindow.h"

class AmpliroDialog : public FilterWindow
{
    Q_OBJECT

public:
    explicit AmpliroDialog(QWidget *parent = nullptr);
    ~AmpliroDialog() override;

protected:
    // Carries the "Duplicate" preference into the parameters ('SSdi'), so the
    // host duplicates the image before the result replaces it.
    void PrepareParametersForOk() override;
};
