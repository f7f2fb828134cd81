// The filter: names its parameters and their defaults, computes the output
// size and the input region of a render, names itself and its folders, and
// hands out the render pipelines. Filters are made by Filter::create.
#pragma once

#include "engine/pipeline/FilterOutputSize.h"
#include "params/FilterParameters.h"
#include "image/Rect.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <boost/shared_ptr.hpp>

template <typename T>
class RenderPipeline;

class Filter : public FilterOutputSize
{
public:
    // Builds the filter of the id (0: the product filter) and registers its
    // parameters. An empty pointer, and nothing registered, for an unknown id.
    static boost::shared_ptr<Filter> create(int filterId);

    virtual ~Filter();

    // How the preview opens an image: 3 fits it to the window.
    virtual int initialPreviewZoom() const;
    // How the host should take the result; not 0 adds the "Create New Layer"
    // parameter.
    virtual int hostOutputMode() const;
    // True adds the "Output Intensity" parameter.
    virtual bool hasOutputIntensity() const;
    // Puts every registered default into the set; keys that are not
    // registered stay.
    virtual void fillDefaults(FilterParameters &set) const;
    // The part of the source that a render of the output rectangle reads.
    virtual void inputRegionForOutput(const Rect &output, const FilterParameters &parameters,
                                      Rect &input) const;
    virtual bool changesImageSize() const;
    // Called from render threads too: reads only its arguments.
    void outputSize(int renderMode, const FilterParameters &parameters, const QSize &input,
                    QSize &output) const override;
    virtual const char *fullName() const = 0;
    // "%1 - %2": the host's name for the result and the current setting's name.
    virtual QString windowTitle() const;
    // Overrides register their own keys, then call this for the common ones.
    virtual void registerParameters() = 0;
    // Keys the settings folders, setting files and stored preferences.
    virtual QString name() const = 0;
    virtual RenderPipeline<unsigned char> *renderPipeline8() = 0;
    virtual RenderPipeline<unsigned short> *renderPipeline16() = 0;
    // Reads a previous version's setting document into a set that already
    // holds every key that may be read; problems are appended to messages.
    virtual bool readSettingXml(const QString &text, FilterParameters &set, QString &messages) const;
    // Run by the import on each previous-version setting that was read.
    virtual void legacySettingReadHook(FilterParameters &set, const QString &path) const;
    // The previous version's user settings folder; empty when unknown.
    virtual QString legacySettingsFolder(const QString &hint) const = 0;
    virtual QStringList settingsFolderNames() const;
    virtual bool hasInPreviewTool() const;

    int filterId() const { return m_filterId; }
    // A parameter set of the filter's own; the live parameters are elsewhere.
    const FilterParameters &parameters() const { return m_parameters; }
    FilterParameters &parameters() { return m_parameters; }

protected:
    Filter() = default;

private:
    Filter(const Filter &) = delete;
    Filter &operator=(const Filter &) = delete;

    FilterParameters m_parameters;
    int m_filterId = 0;
};
