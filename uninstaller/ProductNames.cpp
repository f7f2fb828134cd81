// The product's names.
#include "uninstaller/ProductNames.h"

// Fills in the names, building later ones from earlier ones: hostsKey ends as "Software\Brindle
// Fox\Ampliro 3\installation\hosts". Members are initialized in header order, so makerFolder and
// productName must stay declared before their users.
ProductNames::ProductNames()
    : makerFolder("Brindle Fox"), productName("Ampliro 3"), executableBase(productName),
      executable32(productName + ".exe"), executable64(productName + " x64.exe"),
      plugin32(productName + ".8bf"), plugin64(productName + " x64.8bf"),
      productKey("Software\\" + makerFolder + "\\" + productName),
      installationKey(productKey + "\\installation"), hostsKey(installationKey + "\\hosts"),
      photoshopKey("SOFTWARE\\Adobe\\Photoshop"), photoshopElementsKey("SOFTWARE\\Adobe\\Photoshop Elements"),
      entityResolverFile("entityresolver.guid"), serverPathValue("ServerPath")
{
}
