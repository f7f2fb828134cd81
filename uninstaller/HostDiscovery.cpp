// Host discovery.
#include "uninstaller/HostDiscovery.h"

#include "uninstaller/LightroomHost.h"
#include "uninstaller/LocalizedText.h"
#include "uninstaller/PhotoshopHost.h"
#include "uninstaller/ProductNames.h"
#include "uninstaller/ZipReader.h"

#include <algorithm>
#include <functional>

namespace {

// Whether the program carries an archive of Photoshop plug-in files with
// at least one item (then equal plug-in folders of two versions only make
// them one host when their application folders are equal too).
bool carriesPhotoshopArchive()
{
    const void *data = nullptr;
    std::size_t size = 0;
    // Zero means found. Without the resource, or if it does not open as an archive, equal plug-in
    // folders alone make a duplicate.
    if (FindLocalizedResource("ZIP_FILE_PHOTOSHOP", "TYPE_ZIP_FILE", &data, &size) != 0)
        return false;
    ZipHandle *archive = ZipReader::openMemory(data, size);
    if (!archive)
        return false;
    ZipItem count;
    // Index -1 asks about the archive as a whole, and the index field then carries the item count.
    // The result is kept before the archive is closed.
    const bool hasItems = ZipReader::item(archive, -1, count) == 0 && count.index != 0;
    ZipReader::close(archive);
    return hasItems;
}

} // namespace

bool IsDuplicateHost(const HostList &list, const PhotoshopHost &candidate)
{
    const bool archiveHasItems = carriesPhotoshopArchive();
    for (const std::unique_ptr<IBrindleFoxHost> &host : list) {
        if (host->info(0) != candidate.info(0))
            continue;
        // The first host with the same info(0) settles the answer; later ones are not compared.
        return !archiveHasItems || host->info(6) == candidate.info(6);
    }
    return false;
}

void AddPhotoshopHosts(HostList &list, const RegistryHelper &registry, const SystemRoots &roots,
                       const std::string &key, bool is64Bit, bool isElements)
{
    std::vector<std::string> names = registry.subkeyNames(
        RegistryRoot::LocalMachine, key, is64Bit ? RegistryView::View64 : RegistryView::View32);
    // The order is that of text, not numbers: "90.0" comes before "130.0". It matters because the
    // host listed first wins over a later duplicate.
    std::sort(names.begin(), names.end(), std::greater<std::string>());
    for (const std::string &name : names) {
        const double version = LeadingNumber(name);
        // The bounds 50 and 60 themselves pass: 12 and 55 are refused, 13, 50 and 60 accepted.
        const bool accepted = isElements ? version >= 9 : version >= 13 && !(version > 50 && version < 60);
        if (!accepted)
            continue;
        auto host = std::make_unique<PhotoshopHost>(registry, roots, key + "\\" + name, is64Bit, isElements);
        // A candidate that is not installed never enters the list, so it cannot make a later one
        // count as a duplicate.
        if (!IsDuplicateHost(list, *host) && host->isInstalled())
            list.push_back(std::move(host));
    }
}

HostList BuildHostList(const RegistryHelper &registry, const SystemRoots &roots)
{
    HostList list;
    const ProductNames names;
    AddPhotoshopHosts(list, registry, roots, names.photoshopKey, true, false);
    auto lightroom = std::make_unique<LightroomHost>(roots);
    // Lightroom skips the duplicate check, which compares only Photoshop candidates.
    if (lightroom->isInstalled())
        list.push_back(std::move(lightroom));
    return list;
}
