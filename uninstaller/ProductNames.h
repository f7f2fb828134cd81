// The product's own file names and registry keys, built from the maker's
// folder word and the product name.
#pragma once

#include <string>

struct ProductNames
{
    ProductNames();

    std::string makerFolder;       // "Brindle Fox"
    std::string productName;       // "Ampliro 3"
    std::string executableBase;
    std::string executable32;      // the product's program names on the
    std::string executable64;      // maker's other platform
    std::string plugin32;
    std::string plugin64;
    std::string productKey;        // "Software\Brindle Fox\Ampliro 3"
    std::string installationKey;   // productKey + "\installation"
    std::string hostsKey;
    std::string photoshopKey;      // "SOFTWARE\Adobe\Photoshop"
    std::string photoshopElementsKey;
    std::string entityResolverFile;
    std::string serverPathValue;
};
