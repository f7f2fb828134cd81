// The side of the square tiles of a final render, from the machine's memory
// and the "Favor Speed Factor" preference.
#pragma once

// sqrt(f * memory * referenceSide^2 / referenceMiB MiB) with f running from
// minFactor (speed 0) to maxFactor (speed 1), rounded up to a multiple of 16
// and never below 512. Single precision throughout. The memory comes from
// totalPhysicalMemory (platform), which tests may replace.
int renderTileSide(float speed, float referenceSide, float referenceMiB, float minFactor, float maxFactor);

// The tile side of a final render for a "Favor Speed Factor" of 0..100: a
// 2000-pixel tile per 360 MiB of memory at factor 100, a fifteenth of that
// area at factor 0.
int finalRenderTileSide(int favorSpeedFactor);
