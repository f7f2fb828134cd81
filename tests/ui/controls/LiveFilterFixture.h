// A live filter over a test host whose filter bounds the test sets: what the
// size model, the report and the size view read.
#pragma once

#include "RecordingHostAdapter.h"

#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"

#include <QMap>
#include <QVariant>

#include <gtest/gtest.h>

// Keeps the parameters stored for its one image.
class StoringHost : public RecordingHostAdapter
{
public:
    FilterParameters stored;
    int currentImageID() override { return 1; }
    FilterParameters parameters(int) override { return stored; }
    void setParameters(int, const FilterParameters &parameters) override { stored = parameters; }
};

class LiveFilterFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.bounds = Rect(0, 0, 4000, 3000);
        live = GeneralFilter::create(&host, 0);
        ASSERT_TRUE(live);
    }
    void TearDown() override { GeneralFilter::destroy(live); }

    FilterParameters &parameters() { return GeneralFilter::instance()->parameters(); }
    void setParameters(const QMap<int, QVariant> &values)
    {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            parameters().setValue(it.key(), it.value());
    }

    StoringHost host;
    IGeneralFilter *live = nullptr;
};
