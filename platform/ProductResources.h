// The product's compiled-in resources: ":/credits.txt", ":/product_logo.png",
// ":/company_logo.png", ":/About.png" and the icons under ":/icons/".
#pragma once

// The live filter registers them when it is made and unregisters them when
// it goes, so they are there for as long as any window can be. Calls pair
// up: each registration needs its own unregistration.
bool registerProductResources();
void unregisterProductResources();
