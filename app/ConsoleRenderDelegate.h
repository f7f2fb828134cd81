// The batch delegate of a run without a window: the results replace their
// files as after OK in the window, and progress, results and the report go
// to standard error.
#pragma once

#include "app/ConsoleProgress.h"
#include "app/RenderAndSaveToDiskDelegate.h"

#include <QList>
#include <QMap>

// Ctrl+C cancels once ConsoleProgress::installInterruptHandlers has run:
// the batch ends after the image being rendered, which stays unchanged.
// Each image's size and cut follow from its setting as
// applySettingSizeToImage and applySettingCutToImage work them out.
class ConsoleRenderDelegate : public RenderAndSaveToDiskDelegate
{
public:
    ConsoleRenderDelegate();

    // Starts a progress line naming the image and its place in the batch.
    void beginImage(int index, const QString &path, const FilterParameters &parameters) override;
    // As the base, then a line with the file written and its size.
    void saveImage(boost::shared_ptr<BFImageBuffer> result, int renderResult, QString &errors) override;
    // The report on standard error; never a window.
    void reportErrors(const QString &errors) override;
    void prepareParameters(FilterParameters &parameters, const Rect &imageBounds) override;
    // Where the photo is cut: applySettingCutToImage.
    void preparePictureParameters(FilterParameters &parameters, const BFImageBuffer &image,
                                  const PixelLayout &layout) override;

    // "Ampliro: rendering NAME (3 of 5)", the label of the progress line of
    // the image at index (from 0) of total, named by its file's name.
    static QString renderingLabel(const QString &path, int index, int total);
    // "saved 'PATH' (WIDTH x HEIGHT pixels)".
    static QString savedLine(const QString &path, int width, int height);
    // "Unable to render 'PATH': Ran out of memory. The run ended there; ...":
    // how a run that memory ends while it works on the image at path tells
    // it, also where nothing can catch the failure.
    static QString outOfMemoryLine(const QString &path);

    // The texts of the settings' values as their files hold them
    // (readRenderSetting), which a refusal quotes: one for every image, or
    // one for each in the batch's order.
    void setSettingTexts(const QList<QMap<int, QString>> &texts) { m_settingTexts = texts; }

protected:
    // A percentage of the setting that makes this image a side the
    // window's fields would not take (settingSizeProblem).
    QString settingRefusalFor(const QSize &image) const override;

private:
    ConsoleProgress m_progress;
    QList<QMap<int, QString>> m_settingTexts;
};
