// Tile sides from the machine's memory.
#include "engine/pipeline/TileSize.h"

#include "platform/PhysicalMemory.h"

#include <cmath>

namespace {

constexpr int kMinimumSide = 512;
// Far beyond any image; keeps absurd speed factors from overflowing the
// conversion to int.
constexpr float kMaximumSide = float(1 << 20);

} // namespace

int renderTileSide(float speed, float referenceSide, float referenceMiB, float minFactor, float maxFactor)
{
    const float f = minFactor + speed * (maxFactor - minFactor);
    const float memory = float(totalPhysicalMemory());
    const float perByte = (referenceSide * referenceSide) / (referenceMiB * 1024.0f * 1024.0f);
    const float root = std::sqrt((f * memory) * perByte);
    // A negative factor gives NaN, which must not reach the conversion.
    int side = 0;
    if (root >= kMaximumSide)
        side = int(kMaximumSide);
    else if (root > 0.0f)
        side = int(root);
    side = (side + 15) / 16 * 16;
    return side > kMinimumSide ? side : kMinimumSide;
}

int finalRenderTileSide(int favorSpeedFactor)
{
    return renderTileSide(float(favorSpeedFactor) * 0.01f, 2000.0f, 360.0f, 0.05f, 0.75f);
}
