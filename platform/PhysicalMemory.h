// The machine's total physical memory, which sizes the tiles of a render.
#pragma once

#include <cstdint>

// Total physical memory in bytes; 0 when the system does not say.
std::uint64_t totalPhysicalMemory();

// A replacement for the system query, for tests that need a machine of a
// given size. Null restores the system query. Returns the query it replaces
// (null for the system's). Safe to call while other threads ask.
using PhysicalMemoryQuery = std::uint64_t (*)();
PhysicalMemoryQuery setPhysicalMemoryQuery(PhysicalMemoryQuery query);
