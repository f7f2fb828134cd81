// Records a plug-in gone wrong might send, for fuzz runs of the program's
// side of the link: random bytes under the selectors asked for, with image
// records and parameter sets whose values sit at the edges of what the
// program takes. Seeded: the same seed gives the same records.
#pragma once

#include "hostlink/HostLinkMessages.h"
#include "hostlink/InterProcessPrimitives.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

class RandomRecords
{
public:
    explicit RandomRecords(std::uint32_t seed) : m_random(seed) {}

    // Fills the slot with a record of one of the selectors: an image record
    // of chance for 3, a deadline that sets none for 26 (a deadline that
    // passes ends the program at once), a parameter buffer of chance named
    // after tag for 9 and 11, random bytes otherwise. The buffers live until
    // eight later ones were made. Returns the selector.
    std::int32_t next(unsigned char (&slot)[768], const std::vector<std::int32_t> &selectors,
                      const std::string &tag);
    // The selectors of a fuzz run: the plug-in's requests (the exit request
    // only with exitRequest), answers nobody asked for and selectors nobody
    // knows; image records, show requests and parameter sets twice as often.
    static std::vector<std::int32_t> selectors(bool exitRequest);

    msgImageInfo imageRecord();
    // A parameter set with values of every kind in the size keys, or bytes
    // that are no payload at all.
    std::vector<unsigned char> parameterPayload();

    bool chance(int percent);
    std::int32_t pick(std::initializer_list<std::int32_t> values);
    // A coordinate: small ones that make usable images, and the edges of
    // the integers and of what the program takes.
    std::int32_t coordinate();

private:
    std::mt19937 m_random;
    std::vector<std::unique_ptr<IPCMemoryBuffer>> m_buffers;
    int m_made = 0;
};
