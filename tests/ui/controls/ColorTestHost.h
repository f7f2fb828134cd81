// A live filter over a test host for the colour controls and the
// preferences: its colour picker answers colours the test queues (or a
// cancel when none is left), colours convert unchanged, and the host's
// ability to put the output on a new layer is settable.
#pragma once

#include "LiveFilterFixture.h"
#include "ScopedUserSettings.h"

#include "app/BFColor.h"

#include <QList>

class ColorHost : public StoringHost
{
public:
    QList<BFColor> picks;
    int pickerOpened = 0;
    bool newLayer = false;

    BFResult pickColor(int &space, qint16 components[4]) override
    {
        ++pickerOpened;
        if (picks.isEmpty())
            return 1;
        const BFColor c = picks.takeFirst();
        space = c.colorSpace;
        std::copy(c.components, c.components + 4, components);
        return 0;
    }
    void convertColor(int, const qint16 in[4], int, qint16 out[4]) override
    {
        std::copy(in, in + 4, out);
    }
    void foregroundColor(int &space, qint16 c[4]) override { fill(space, c, 170); }
    void backgroundColor(int &space, qint16 c[4]) override { fill(space, c, 85); }
    bool canOutputOnNewLayer() override { return newLayer; }

private:
    static void fill(int &space, qint16 c[4], qint16 grey)
    {
        space = 0;
        c[0] = c[1] = c[2] = grey;
        c[3] = 0;
    }
};

class ColorHostFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(settings.isValid());
        live = GeneralFilter::create(&host, 0);
        ASSERT_TRUE(live);
    }
    void TearDown() override { GeneralFilter::destroy(live); }

    ScopedUserSettings settings;
    ColorHost host;
    IGeneralFilter *live = nullptr;
};
