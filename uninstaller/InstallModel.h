// What the uninstaller knows about the machine: the host applications the
// product can plug into, the hosts whose running programs block the
// uninstall, and the check for running programs.
#pragma once

#include "uninstaller/HostDiscovery.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The programs that block the uninstall while they run: hosts the model
// owns (referred to, never freed here) and entries of the product's own,
// owned by this result.
struct RunningPrograms
{
    std::vector<IBrindleFoxHost *> hosts;
    std::vector<std::unique_ptr<RunningStandalone>> standalones;

    bool empty() const { return hosts.empty() && standalones.empty(); }
    // The first blocking program (hosts first), or null.
    const InfoByKey *first() const;
};

// The product's program file name for each entry of the product list. An
// entry without one is looked for under the other platform's name: the
// entry in lower case + " x64.exe" ("brindle fox halcyra x4 x64.exe" for
// "Halcyra X4").
std::string ProductExecutableName(const std::string &productEntry);

// The running-program check over a given process list (image names) and a
// ";"-separated product list.
RunningPrograms CheckRunningPrograms(const std::vector<IBrindleFoxHost *> &selectedHosts,
                                     const std::vector<std::string> &processNames,
                                     const std::string &productList);

// The products whose programs block the uninstall.
extern const char *const BlockingProductList;

using ProcessLister = std::function<std::vector<std::string>()>;

// The image names of the running processes (ListProcessNames).
std::vector<std::string> RunningProcessNames();

class InstallModel : public InfoByKey
{
public:
    // Looks for the hosts in the registry and folders of roots.
    explicit InstallModel(const SystemRoots &roots, ProcessLister processes = RunningProcessNames);
    InstallModel(const RegistryHelper &registry, const SystemRoots &roots,
                 ProcessLister processes = RunningProcessNames);

    // Keys 1 to 3: the option flags, "1" or "0"; other keys empty.
    std::string value(int key) const override;
    // Keys 1 to 3: "1" sets the flag, "0" clears it, other texts change nothing.
    void setValue(int key, const std::string &text) override;

    // The programs that block the uninstall now: running selected hosts,
    // then running programs of the product.
    RunningPrograms CheckRunningPrograms() const;

    HostList hosts;
    // Hosts whose programs block the uninstall; none are selected by the
    // uninstaller itself.
    std::vector<IBrindleFoxHost *> selectedHosts;

private:
    bool m_options[3] = {true, true, true}; // keys 1, 2, 3
    ProcessLister m_processes;
};
