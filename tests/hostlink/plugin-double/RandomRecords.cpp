/*
 * Makes random records to put before the program, from pure noise to well-formed ones with extreme
 * values. A call of next() fills a slot with noise, draws a selector from the caller's list, which
 * selectors() can supply, and for some selectors lays a built record or a few chosen fields over
 * the noise. Parameter bytes travel in shared buffers that the object owns, so it must live while
 * the program may still open them. The draws share m_random, so each one depends on those before
 * it.
 */
#include "plugin-double/RandomRecords.h"

#include "plugin-double/PluginSide.h"
#include "hostlink/ParameterPayload.h"
#include "params/FilterParameters.h"
#include "params/ParameterKeys.h"

#include <QString>
#include <QVariant>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

bool RandomRecords::chance(int percent)
{
    // The draw runs from 0 to 99, so chance(70) holds for 0 to 69, chance(0) never and chance(100)
    // always.
    return std::uniform_int_distribution<int>(0, 99)(m_random) < percent;
}

std::int32_t RandomRecords::pick(std::initializer_list<std::int32_t> values)
{
    // The list must not be empty, or size() - 1 wraps round. A value listed twice is drawn twice
    // as often.
    std::uniform_int_distribution<std::size_t> at(0, values.size() - 1);
    return *(values.begin() + at(m_random));
}

std::int32_t RandomRecords::coordinate()
{
    // Of the 15 entries two are 0. The extremes lie so far apart that the difference of two of
    // them can pass 32 bits, as INT_MAX - INT_MIN does.
    return pick({0, 0, 1, 64, 500, 501, -1, -64, INT_MAX, INT_MIN, INT_MAX - 64, INT_MIN + 1, 1 << 17, (1 << 17) + 1,
                 1 << 18});
}

msgImageInfo RandomRecords::imageRecord()
{
    const std::int32_t id = pick({1, 2, 3, -1, INT_MAX});
    // Starts from a plain RGB record and changes its parts independently. About 5 records in 100
    // (0.3 * 0.6 * 0.6 * 0.7 * 0.8 * 0.8) skip all of the changes.
    msgImageInfo r = pluginImageRecord(id, Rect(0, 0, 64, 48), 1, 3, false, false, QStringLiteral("Layer %1").arg(id));
    if (chance(70)) {
        const Rect bounds(chance(60) ? 0 : coordinate(), chance(60) ? 0 : coordinate(), coordinate(), coordinate());
        r.imageBounds = hostRectFrom(bounds);
        r.filterBounds = hostRectFrom(chance(50) ? bounds : Rect(coordinate(), coordinate(), coordinate(), coordinate()));
        r.maskBounds = hostRectFrom(chance(50) ? bounds : Rect(coordinate(), coordinate(), coordinate(), coordinate()));
    }
    if (chance(40))
        r.colourMode = std::uint8_t(pick({0, 1, 2, 3, 4, 5, 255}));
    if (chance(40))
        r.colourChannels = std::uint8_t(pick({0, 1, 2, 3, 4, 5, 255}));
    if (chance(30))
        r.bytesPerChannel = std::uint8_t(pick({0, 1, 2, 3, 255}));
    if (chance(20))
        r.hasAlpha = std::uint8_t(pick({0, 1, 2}));
    if (chance(20))
        r.hasMask = std::uint8_t(pick({0, 1, 7}));
    return r;
}

std::vector<unsigned char> RandomRecords::parameterPayload()
{
    // One payload in five is noise of 0 to 300 bytes and may be empty. The others are correctly
    // written parameters with unusual values.
    if (chance(20)) {
        std::vector<unsigned char> bytes(std::size_t(std::uniform_int_distribution<int>(0, 300)(m_random)));
        for (unsigned char &b : bytes)
            b = static_cast<unsigned char>(m_random());
        return bytes;
    }
    FilterParameters p;
    p.clear();
    const int keys[] = {ParameterKey::Width, ParameterKey::Height, ParameterKey::WidthPercentage,
                        ParameterKey::TextureAmount};
    const QVariant values[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 0.0, -5.0, 1e300, 300.0, -1.0,
                               QStringLiteral("wide"), 77, INT_MIN, true};
    // The same key may come up twice. The divisors 4 and 12 are the lengths of the two arrays and
    // must change with them.
    for (int i = 0; i < 2; ++i)
        p.setValue(keys[m_random() % 4], values[m_random() % 12]);
    return writeParameterPayload(p);
}

std::int32_t RandomRecords::next(unsigned char (&slot)[768], const std::vector<std::int32_t> &selectors,
                                 const std::string &tag)
{
    // Whatever is not overwritten below stays noise, including the rest of the slot after a
    // shorter record.
    for (unsigned char &b : slot)
        b = static_cast<unsigned char>(m_random());
    // selectors must not be empty, as its size is the divisor.
    const std::int32_t selector = selectors[m_random() % selectors.size()];
    std::memcpy(slot, &selector, 4);
    if (selector == HostLinkSelector::ImageInfo) {
        const msgImageInfo r = imageRecord();
        std::memcpy(slot, &r, sizeof r);
    } else if (selector == HostLinkSelector::SetDeadline) {
        // The deadline is 0 or negative, never the positive number that the noise could hold.
        const std::int32_t seconds = pick({0, -1, INT_MIN});
        std::memcpy(slot + 4, &seconds, 4);
    } else if ((selector == HostLinkSelector::SetParameters || selector == HostLinkSelector::GetParameters) &&
               chance(70)) {
        // In the other 30 percent the name field keeps its noise and no buffer is made.
        const std::vector<unsigned char> payload = parameterPayload();
        // The counter gives each buffer of this object a name of its own. An empty payload still
        // gets a buffer of one byte.
        m_buffers.emplace_back(new IPCMemoryBuffer("Fz" + std::to_string(m_made++), tag,
                                                   std::int32_t(std::max<std::size_t>(payload.size(), 1)), false));
        if (!payload.empty())
            std::memcpy(m_buffers.back()->data(), payload.data(), payload.size());
        // Cleared first, so that no noise follows the name within its 32 bytes.
        std::memset(slot + 4, 0, 32);
        strncpyToField(reinterpret_cast<char *>(slot + 4), 32, m_buffers.back()->name());
        // Eight buffers are kept; each one is dropped when the eighth after it is made, which
        // bounds how late the program can still open it by name.
        if (m_buffers.size() > 8)
            m_buffers.erase(m_buffers.begin());
    }
    return selector;
}

std::vector<std::int32_t> RandomRecords::selectors(bool exitRequest)
{
    // Entries listed twice are drawn twice as often: ImageInfo comes 2 times in 22. The list also
    // holds a response selector and three bare numbers.
    std::vector<std::int32_t> all = {
        HostLinkSelector::Ping,          HostLinkSelector::HostInfo,          HostLinkSelector::ImageInfo,
        HostLinkSelector::ImageInfo,     HostLinkSelector::ShowUI,            HostLinkSelector::ShowUI,
        HostLinkSelector::HideUI,        HostLinkSelector::ActivateWindow,    HostLinkSelector::SetParameters,
        HostLinkSelector::SetParameters, HostLinkSelector::GetParameters,     HostLinkSelector::GetParametersSize,
        HostLinkSelector::OutputPixelsDone, HostLinkSelector::Render,         HostLinkSelector::SetDeadline,
        HostLinkSelector::GetFilterInfo, HostLinkSelector::HostCancel,        HostLinkSelector::ConvertColor,
        HostLinkSelector::ReadScaledInputPixelsResponse, -1, 99, INT_MAX};
    // Exit is added only on request, and then makes up 1 draw in 23.
    if (exitRequest)
        all.push_back(HostLinkSelector::Exit);
    return all;
}
