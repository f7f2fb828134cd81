// The product filter: the enlarger with its parameters, folders, its two
// render pipelines and the translation of the previous version's settings.
#pragma once

#include "engine/pipeline/AmpliroRenderPipeline.h"
#include "filter/Filter.h"

class Ampliro : public Filter
{
public:
    ~Ampliro() override;

    int hostOutputMode() const override;
    void fillDefaults(FilterParameters &set) const override;
    void inputRegionForOutput(const Rect &output, const FilterParameters &parameters,
                              Rect &input) const override;
    bool changesImageSize() const override;
    void outputSize(int renderMode, const FilterParameters &parameters, const QSize &input,
                    QSize &output) const override;
    const char *fullName() const override;
    void registerParameters() override;
    QString name() const override;
    RenderPipeline<unsigned char> *renderPipeline8() override;
    RenderPipeline<unsigned short> *renderPipeline16() override;
    bool readSettingXml(const QString &text, FilterParameters &set, QString &messages) const override;
    QString legacySettingsFolder(const QString &hint) const override;
    bool hasInPreviewTool() const override;

private:
    friend class Filter; // only Filter::create makes filters
    Ampliro();

    // Destroyed in reverse order: the 16-bit pipeline first.
    AmpliroRenderPipeline<unsigned char> m_pipeline8;
    AmpliroRenderPipeline<unsigned short> m_pipeline16;
};
