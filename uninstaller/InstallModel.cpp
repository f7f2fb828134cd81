// The install model and the running-program check.
#include "uninstaller/InstallModel.h"

#include "uninstaller/PathComponents.h"
#include "uninstaller/ProcessList.h"
#include "uninstaller/TextEncoding.h"

#include <map>

// Tells which running programs block an uninstall, and holds three on/off options. InstallModel
// looks for hosts once, when it is constructed, but asks its process lister anew at each check.
// The check hands the names, selectedHosts and this ";"-separated list to the free
// CheckRunningPrograms, which matches hosts by their program file and products by
// ProductExecutableName. The result points at hosts it does not own, so it must not be used after
// they are gone.
const char *const BlockingProductList = "Ampliro 3";

namespace {

} // namespace

const InfoByKey *RunningPrograms::first() const
{
    if (!hosts.empty())
        return hosts.front();
    // A standalone belongs to this result, so the pointer is valid only as long as the result is.
    return standalones.empty() ? nullptr : standalones.front().get();
}

std::string ProductExecutableName(const std::string &productEntry)
{
    // The names the installation gives the programs in <prefix>/bin.
    static const std::map<std::string, std::string> installedNames = {
        {"Ampliro 3", "ampliro"},
    };
    const auto installed = installedNames.find(productEntry);
    // Names in the table must be in lower case, because the check compares them exactly with
    // lowered process names.
    if (installed != installedNames.end())
        return installed->second;
    std::string name = productEntry == "Halcyra X4" ? ToLowerAscii("Brindle Fox") + " " : std::string();
    return name + ToLowerAscii(productEntry) + " x64.exe";
}

RunningPrograms CheckRunningPrograms(const std::vector<IBrindleFoxHost *> &selectedHosts,
                                     const std::vector<std::string> &processNames,
                                     const std::string &productList)
{
    RunningPrograms running;
    for (IBrindleFoxHost *host : selectedHosts) {
        // Each selected host is dereferenced here, so the list must hold no null pointers.
        const std::string wanted = PathComponents(host->info(InfoExecutable)).lastComponent();
        for (const std::string &name : processNames) {
            if (ImageNameMatches(name, wanted)) {
                running.hosts.push_back(host);
                // One match is enough: a host with several running processes is listed once.
                break;
            }
        }
    }

    std::vector<std::string> lowered;
    for (const std::string &name : processNames)
        lowered.push_back(ToLowerAscii(name));
    std::vector<std::string> products;
    SplitText(productList, ";", products);
    for (const std::string &product : products) {
        const std::string executable = ProductExecutableName(product);
        for (const std::string &name : lowered) {
            if (name == executable) {
                // Carries the product entry, not the file name, since this text is what a message
                // shows.
                running.standalones.push_back(std::make_unique<RunningStandalone>(product));
                break;
            }
        }
    }
    return running;
}

std::vector<std::string> RunningProcessNames()
{
    std::vector<std::string> names;
    ListProcessNames(names);
    return names;
}

InstallModel::InstallModel(const SystemRoots &roots, ProcessLister processes)
    : InstallModel(RegistryHelper(roots), roots, std::move(processes))
{
}

InstallModel::InstallModel(const RegistryHelper &registry, const SystemRoots &roots, ProcessLister processes)
    : hosts(BuildHostList(registry, roots)), m_processes(std::move(processes))
{
}

std::string InstallModel::value(int key) const
{
    if (key < 1 || key > 3)
        return std::string();
    // Keys 1 to 3 map to indexes 0 to 2; the range check above keeps the index inside the array.
    return m_options[key - 1] ? "1" : "0";
}

void InstallModel::setValue(int key, const std::string &text)
{
    if (key < 1 || key > 3)
        return;
    if (text == "1")
        m_options[key - 1] = true;
    else if (text == "0")
        m_options[key - 1] = false;
}

RunningPrograms InstallModel::CheckRunningPrograms() const
{
    // The leading :: is needed, as the plain name would find this method. An empty lister counts
    // as no processes, because calling an empty std::function throws.
    return ::CheckRunningPrograms(selectedHosts, m_processes ? m_processes() : std::vector<std::string>(),
                                  BlockingProductList);
}
