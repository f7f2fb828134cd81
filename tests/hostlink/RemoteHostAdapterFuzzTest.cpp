// Random records of a plug-in after a valid start: whatever arrives, the
// adapter neither crashes nor hangs, keeps answering, and leaves nothing
// behind. Seeded: a failure is played again by the same run.
#include "AdapterTestSupport.h"

#include "plugin-double/RandomRecords.h"

using namespace hostlinktest;

namespace {

class AdapterFuzz : public AdapterWithHostTest
{
protected:
    void drainAnswers()
    {
        unsigned char slot[768];
        while (plugin->receiveResponse(slot, 768, 0)) {
        }
    }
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

    const std::vector<std::int32_t> selectors = RandomRecords::selectors(true);
    // Its parameter buffers are gone before the check that nothing is left.
    RandomRecords fuzz(20261213u);
    int records = 0;
    for (; records < 2000; ++records) {
        alignas(8) unsigned char slot[768];
        const std::int32_t selector = fuzz.next(slot, selectors, tag);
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
