// The parameter payload: a parameter set as it travels in a shared buffer
// beside requests 9 and 11.
#pragma once

#include "params/FilterParameters.h"

#include <cstddef>
#include <vector>

// Entries laid back to back from the start of the buffer's data, without
// header, count or end mark:
//   int32 key, int32 value length L, uint8 type, L bytes of value
// Types: 0 UTF-8 text and one NUL byte (L = bytes + 1); 1 double (L 8);
// 2 int32 (L 4); 3 bool as int32 0 or 1 (L 4). Little-endian.

// Entries in ascending key order; values of other variant types are left
// out.
std::vector<unsigned char> writeParameterPayload(const FilterParameters &parameters);

// A new parameter set (with the entries every new set holds) and the
// payload's entries over it. The reader never reads outside the payload: an
// entry whose head or value would run past the end, or whose length is
// negative, ends the reading (earlier entries stay); a text of L 0 is empty;
// an entry of an unknown type is skipped. A value shorter than its type
// needs is read from the bytes after it as long as they are in the payload;
// the next entry always starts L bytes after the head.
FilterParameters readParameterPayload(const unsigned char *payload, std::size_t length);
inline FilterParameters readParameterPayload(const std::vector<unsigned char> &payload)
{
    return readParameterPayload(payload.data(), payload.size());
}
