// A batch rendered to disk that reports on standard error.
#include "app/ConsoleRenderDelegate.h"

#include "app/RenderSetting.h"
#include "filter/SettingLimits.h"
#include "platform/Debugger.h"
#include "platform/FileNameCodec.h"
#include "platform/OutOfMemoryEnd.h"
#include "platform/ProductInfo.h"

#include <QFileInfo>

namespace {

void say(const QString &text)
{
    debugOutput(text.toStdString());
}

} // namespace

// The base keeps the pointer only; the progress object is built before the
// first call reaches it.
ConsoleRenderDelegate::ConsoleRenderDelegate()
    : RenderAndSaveToDiskDelegate(&m_progress, QString(), QString()), m_progress(QString())
{
}

// The names go in with the numbers in one pass: a file named "trip %1.jpg"
// is named so, never with a number put in its place; a byte that is not
// UTF-8 shows as \xFF, never as a '?' that would spell another name.
QString ConsoleRenderDelegate::renderingLabel(const QString &path, int index, int total)
{
    return QStringLiteral("%1: rendering %2 (%3 of %4)")
        .arg(ProductInfo::productName(), shownFileName(QFileInfo(path).fileName()), QString::number(index + 1),
             QString::number(total));
}

QString ConsoleRenderDelegate::savedLine(const QString &path, int width, int height)
{
    return QStringLiteral("saved '%1' (%2 x %3 pixels)")
        .arg(shownFileName(path), QString::number(width), QString::number(height));
}

void ConsoleRenderDelegate::beginImage(int index, const QString &path, const FilterParameters &parameters)
{
    RenderAndSaveToDiskDelegate::beginImage(index, path, parameters);
    m_progress.setLabel(renderingLabel(path, index, total()));
    // Where memory runs out beyond anything that can catch it, the run ends
    // with this line (installOutOfMemoryEnd).
    setOutOfMemoryLine(ProductInfo::productName() + QStringLiteral(": ") + outOfMemoryLine(path));
}

QString ConsoleRenderDelegate::outOfMemoryLine(const QString &path)
{
    return tr("Unable to render '%1': Ran out of memory. The run ended there; this photo and those after it "
              "were left as they were.")
        .arg(shownFileName(path));
}

void ConsoleRenderDelegate::saveImage(boost::shared_ptr<BFImageBuffer> result, int renderResult, QString &errors)
{
    m_progress.finish();
    const int savedBefore = saved();
    RenderAndSaveToDiskDelegate::saveImage(result, renderResult, errors);
    if (saved() > savedBefore && result)
        say(savedLine(outputPath(), result->bounds.width(), result->bounds.height()));
    setOutOfMemoryLine(ProductInfo::productName() + QStringLiteral(": ") +
                       tr("Ran out of memory; the photos not rendered by then were left as they were."));
}

void ConsoleRenderDelegate::reportErrors(const QString &errors)
{
    m_progress.finish();
    if (!errors.isEmpty())
        say(errors);
}

void ConsoleRenderDelegate::prepareParameters(FilterParameters &parameters, const Rect &imageBounds)
{
    applySettingSizeToImage(parameters, imageBounds.width(), imageBounds.height());
    // The saved file states the resolution of the parameters it was
    // rendered with.
    setParameters(parameters);
}

void ConsoleRenderDelegate::preparePictureParameters(FilterParameters &parameters, const BFImageBuffer &image,
                                                     const PixelLayout &layout)
{
    if (applySettingCutToImage(parameters, image, layout))
        setParameters(parameters);
}

QString ConsoleRenderDelegate::settingRefusalFor(const QSize &image) const
{
    const QMap<int, QString> written =
        m_settingTexts.size() == 1 ? m_settingTexts.first() : m_settingTexts.value(currentIndex());
    return settingSizeProblem(parameters(), parameters(), image, written);
}
