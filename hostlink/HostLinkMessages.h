// The records that the program and the host application's plug-in exchange
// over the host link's queues.
#pragma once

#include <cstdint>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "The host link's records are little-endian; this target is not."
#endif

#pragma pack(push, 1)

// The head of every record: its selector.
struct msgBase
{
    std::int32_t selector;
};

// Selector 1: the answer to a ping (selector 0).
struct msgPingResponse
{
    std::int32_t selector;
};

#pragma pack(pop)
