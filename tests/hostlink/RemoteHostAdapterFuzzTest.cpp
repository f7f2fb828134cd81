// Random records of a plug-in after a valid start: whatever arrives, the
// adapter neither crashes nor hangs, keeps answering, and leaves nothing
// behind. Seeded: a failure is played again by the same run.
#include "AdapterTestSupport.h"

#include "hostlink/ParameterPayload.h"
#include "params/ParameterKeys.h"

#include <QSignalSpy>

#include <climits>
#include <cmath>
#include <random>

using namespace hostlinktest;

namespace {

class AdapterFuzz : public AdapterWithHostTest
{
protected:
    std::int32_t pick(std::initializer_list<std::int32_t> values)
    {
        std::uniform_int_distribution<std::size_t> at(0, values.size() - 1);
        return *(values.begin() + at(random));
    }
    // A coordinate: small ones that make usable images, and the edges of
    // the integers and of what the program takes.
    std::int32_t coordinate()
    {
        return pick({0, 0, 1, 64, 500, 501, -1, -64, INT_MAX, INT_MIN, INT_MAX - 64, INT_MIN + 1, 1 << 17,
                     (1 << 17) + 1, 1 << 18});
    }
    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; }

    msgImageInfo imageRecordOfChance()
    {
        msgImageInfo r = imageRecord(pick({1, 2, 3, -1, INT_MAX}), Rect(0, 0, 64, 48));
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

    // A parameter set with values of every kind in the size keys, or bytes
    // that are no payload at all.
    std::vector<unsigned char> parameterPayloadOfChance()
    {
        if (chance(20)) {
            std::vector<unsigned char> bytes(std::size_t(std::uniform_int_distribution<int>(0, 300)(random)));
            for (unsigned char &b : bytes)
                b = static_cast<unsigned char>(random());
            return bytes;
        }
        FilterParameters p;
        p.clear();
        const int keys[] = {ParameterKey::Width, ParameterKey::Height, ParameterKey::WidthPercentage,
                            ParameterKey::TextureAmount};
        const QVariant values[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 0.0, -5.0, 1e300, 300.0, -1.0,
                                   QStringLiteral("wide"), 77, INT_MIN, true};
        for (int i = 0; i < 2; ++i)
            p.setValue(keys[random() % 4], values[random() % 12]);
        return writeParameterPayload(p);
    }

    void drainAnswers()
    {
        unsigned char slot[768];
        while (plugin->receiveResponse(slot, 768, 0)) {
        }
    }

    std::mt19937 random{20261213u};
};

} // namespace

TEST_F(AdapterFuzz, TwoThousandRandomRecordsAfterAValidStart)
{
    boost::shared_ptr<BFImageBuffer> input(new BFImageBuffer(Rect(0, 0, 64, 48), 1, 3));
    std::memset(input->data, 90, input->byteCount());
    host->setInput(input);
    host->start();
    deliver(hostRecord({0}));
    deliver(imageRecord(1, Rect(0, 0, 64, 48)));

    const std::int32_t selectors[] = {
        HostLinkSelector::Ping,          HostLinkSelector::HostInfo,          HostLinkSelector::ImageInfo,
        HostLinkSelector::ImageInfo,     HostLinkSelector::ShowUI,            HostLinkSelector::ShowUI,
        HostLinkSelector::HideUI,        HostLinkSelector::ActivateWindow,    HostLinkSelector::SetParameters,
        HostLinkSelector::SetParameters, HostLinkSelector::GetParameters,     HostLinkSelector::GetParametersSize,
        HostLinkSelector::OutputPixelsDone, HostLinkSelector::Render,         HostLinkSelector::Exit,
        HostLinkSelector::SetDeadline,   HostLinkSelector::GetFilterInfo,     33,
        HostLinkSelector::ReadScaledInputPixelsResponse, HostLinkSelector::ConvertColor, -1, 99, INT_MAX};
    std::vector<std::unique_ptr<IPCMemoryBuffer>> buffers;
    int records = 0;
    for (; records < 2000; ++records) {
        alignas(8) unsigned char slot[768];
        for (unsigned char &b : slot)
            b = static_cast<unsigned char>(random());
        const std::int32_t selector = selectors[random() % (sizeof selectors / sizeof *selectors)];
        std::memcpy(slot, &selector, 4);
        if (selector == HostLinkSelector::ImageInfo) {
            const msgImageInfo r = imageRecordOfChance();
            std::memcpy(slot, &r, sizeof r);
        } else if (selector == HostLinkSelector::SetDeadline) {
            // A deadline that passes ends this process: only the values
            // that set none.
            const std::int32_t seconds = pick({0, -1, INT_MIN});
            std::memcpy(slot + 4, &seconds, 4);
        } else if ((selector == HostLinkSelector::SetParameters || selector == HostLinkSelector::GetParameters) &&
                   chance(70)) {
            const std::vector<unsigned char> payload = parameterPayloadOfChance();
            buffers.emplace_back(new IPCMemoryBuffer("Fz" + std::to_string(records), tag,
                                                     std::int32_t(std::max<std::size_t>(payload.size(), 1)), false));
            if (!payload.empty())
                std::memcpy(buffers.back()->data(), payload.data(), payload.size());
            std::memset(slot + 4, 0, 32);
            strncpyToField(reinterpret_cast<char *>(slot + 4), 32, buffers.back()->name());
            if (buffers.size() > 8)
                buffers.erase(buffers.begin());
        }
        ASSERT_TRUE(plugin->sendRequest(slot, 768)) << "record " << records;
        ASSERT_NO_THROW(adapter->processClientMessage()) << "record " << records << ", selector " << selector;
        QCoreApplication::processEvents();
        drainAnswers();
        if (records % 100 == 99) {
            deliver(emptyRecord<msgPing>(HostLinkSelector::Ping));
            const std::vector<unsigned char> pong = answer(5000);
            ASSERT_EQ(intAt(pong, 0), HostLinkSelector::PingResponse) << "after record " << records;
        }
    }
    host->stop();
    EXPECT_EQ(records, 2000);
    EXPECT_FALSE(adapter->broken());
}
