// Colour conversion between ICC profiles.
#include "platform/ColorManagement.h"

#include "ColorProfileFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Every colour on a grid of steps of 5 in each channel, 0 and 255 included.
std::vector<unsigned char> colourGrid()
{
    std::vector<unsigned char> pixels;
    for (int r = 0; r <= 255; r += 5)
        for (int g = 0; g <= 255; g += 5)
            for (int b = 0; b <= 255; b += 5) {
                pixels.push_back(static_cast<unsigned char>(r));
                pixels.push_back(static_cast<unsigned char>(g));
                pixels.push_back(static_cast<unsigned char>(b));
            }
    return pixels;
}

int largestDifference(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b)
{
    int largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

} // namespace

TEST(ColorManagement, SRgbToSRgbKeepsEverySampleWithinOne)
{
    const std::vector<unsigned char> in = colourGrid();
    const QByteArray sRgb = ColorManagement::sRgbProfile();
    ASSERT_FALSE(sRgb.isEmpty());
    // The built-in profile, its saved bytes and any mix of the two.
    const QByteArray pairs[][2] = {{{}, {}}, {sRgb, {}}, {{}, sRgb}, {sRgb, sRgb}};
    for (const auto &pair : pairs) {
        std::vector<unsigned char> out(in.size(), 0);
        ASSERT_TRUE(ColorManagement::convertRgb8(pair[0], pair[1], in.data(), out.data(), in.size() / 3));
        EXPECT_LE(largestDifference(in, out), 1);
    }
}

TEST(ColorManagement, WideGamutColoursAreConvertedChannelByChannel)
{
    const QByteArray wide = colorfixtures::wideGamutProfile();
    ASSERT_FALSE(wide.isEmpty());
    unsigned char out[3] = {};
    ASSERT_TRUE(ColorManagement::convertRgb8(wide, QByteArray(), colorfixtures::WideInput, out, 1));
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(out[c], colorfixtures::WideInSRgb[c], 2) << "channel " << c;

    // Towards the wide profile the red goes back down.
    unsigned char back[3] = {};
    ASSERT_TRUE(ColorManagement::convertRgb8(QByteArray(), wide, out, back, 1));
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(back[c], colorfixtures::WideInput[c], 2) << "channel " << c;
}

TEST(ColorManagement, UnusableProfiles)
{
    const unsigned char in[6] = {10, 20, 30, 200, 100, 50};
    const QByteArray broken("not a profile at all, just some bytes that are long enough.......");
    // A source that cannot be read: no conversion, nothing written.
    unsigned char out[6] = {1, 1, 1, 1, 1, 1};
    EXPECT_FALSE(ColorManagement::convertRgb8(broken, QByteArray(), in, out, 2));
    for (const unsigned char v : out)
        EXPECT_EQ(v, 1);

    // A target that cannot be read is taken as sRGB.
    const QByteArray wide = colorfixtures::wideGamutProfile();
    unsigned char toBroken[6] = {}, toSRgb[6] = {};
    ASSERT_TRUE(ColorManagement::convertRgb8(wide, broken, in, toBroken, 2));
    ASSERT_TRUE(ColorManagement::convertRgb8(wide, QByteArray(), in, toSRgb, 2));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(toBroken[i], toSRgb[i]);

    // Zero pixels convert nothing and succeed.
    EXPECT_TRUE(ColorManagement::convertRgb8(QByteArray(), QByteArray(), in, out, 0));
}
