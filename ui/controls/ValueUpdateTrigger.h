// Why a size signal was sent; every size signal of the size model and the
// size view carries one.
#pragma once

namespace ValueUpdateTrigger {
enum source_type {
    // An edit, a swap or a reset by the user.
    DirectUserAction = 0,
    // The size view redisplayed all its fields from the model.
    DisplayRefresh = 1,
    // A reload of parameters changed the sizes.
    Reload = 2,
    // A resolution change moved a size shown in a physical unit.
    ResolutionChange = 3,
    // The aspect link moved the other side.
    AspectLink = 4,
};
} // namespace ValueUpdateTrigger
