// The product's main window: the filter window specialised for the enlarger,
// with its control page, its parameter rules and the coupling of crop, size
// and preview zoom.
#pragma once

#include "ui/window/FilterWindow.h"

#include <QMap>
#include <QPair>
#include <QPointF>

class AmpliroSizeModel;

class AmpliroDialog : public FilterWindow
{
    Q_OBJECT

public:
    explicit AmpliroDialog(QWidget *parent = nullptr);
    ~AmpliroDialog() override;

    // The image's smart-crop centre (fractions of its width and height):
    // the one cached in parameters ('CCcx', 'CCcy'), else computed on a copy
    // at most 1024 pixels long and stored there. (0.5, 0.5) with "Crop
    // Mode" not 0, before the batch list exists, and when the image's pixels
    // cannot be had (nothing is stored then).
    QPointF InterestCenterForImage(int imageId, FilterParameters &parameters);

protected slots:
    void UpdateForNewImageLoaded(int old_index, int new_index) override;

protected:
    bool ParameterChangeNeedsRedraw(int key) override;
    // Carries the "Duplicate" preference into the parameters ('SSdi'), so the
    // host duplicates the image before the result replaces it.
    void PrepareParametersForOk() override;
    void SetThumbnailEntry(int imageId, const ThumbnailEntry &entry) override;
    // The product's preferences, filled from the stored ones.
    PreferencesDialog *CreatePreferencesDialog() override;
    bool ShouldLoadLastSettings() override;
    void TransferParametersToImage(const FilterParameters &source, FilterParameters &target,
                                   int imageId) override;
    void GetParametersForNewImage(FilterParameters &out) override;

private:
    // The translated "Original Size": the setting name of a size that is the
    // image's own.
    static QString originalSizeName();
    // The size preset box's current preset's name; fallback without a box.
    QString presetDisplayName(const QString &fallback) const;
    // The size view's model; null before the controls are built.
    const AmpliroSizeModel *sizeViewModel() const;

    // Original sizes of batch images read from their pixels by the merge.
    QMap<int, QPair<int, int>> m_originalSizes;
};
