// Finding the host applications on this machine: the installed Photoshop
// versions in the registry and Lightroom's folders. Only reads.
#pragma once

#include "uninstaller/InfoByKey.h"
#include "uninstaller/RegistryHelper.h"

#include <memory>
#include <vector>

class PhotoshopHost;

using HostList = std::vector<std::unique_ptr<IBrindleFoxHost>>;

// The 64-bit Photoshop versions, then Lightroom when it is found.
HostList BuildHostList(const RegistryHelper &registry, const SystemRoots &roots);

// Appends the installed versions under key (HKEY_LOCAL_MACHINE): its
// subkeys, greatest name first; Photoshop from version 13 on, except the
// versions between 50 and 60; Elements from 9 on.
void AddPhotoshopHosts(HostList &list, const RegistryHelper &registry, const SystemRoots &roots,
                       const std::string &key, bool is64Bit, bool isElements);

// Whether a host of the list already has the candidate's plug-in folder.
bool IsDuplicateHost(const HostList &list, const PhotoshopHost &candidate);
