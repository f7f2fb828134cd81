// Reading the live filter for the controls.
#include "ui/controls/LiveFilter.h"

#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"

// Looks up the live filter afresh at each call and gives a neutral answer in place of a missing
// filter or host; liveFilterBounds and livePhotoShown build on liveHost.
const FilterParameters &liveParameters()
{
    // Static, because a reference to it is returned.
    static const FilterParameters empty;
    const GeneralFilter *filter = GeneralFilter::instance();
    return filter ? filter->parameters() : empty;
}

IHostAdapter *liveHost()
{
    const GeneralFilter *filter = GeneralFilter::instance();
    return filter ? filter->host() : nullptr;
}

Rect liveFilterBounds()
{
    IHostAdapter *host = liveHost();
    return host ? host->filterBounds() : Rect();
}

bool livePhotoShown()
{
    IHostAdapter *host = liveHost();
    if (!host)
        return true;
    if (host->filterBounds().isEmpty())
        return false;
    // Without batch support, bounds that are not empty are enough.
    return !host->supportsBatch() || host->imageIDs().contains(host->currentImageID());
}
