// The colour value: its text form as the settings store it, and its RGB
// through the colour hook.
#include "app/BFColor.h"
#include "filter/ColorServicesConvert.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The loop copies before, reads text into the copy and compares it with expected. A null text
// tests writing alone, and a null written skips the check of toString().
struct ColourText
{
    const char *name;
    BFColor before;
    const char *text;      // read into before, when not null
    BFColor expected;      // the colour afterwards
    const char *written;   // expected.toString(), when not null
};

BFColor colour(int space, int c0, int c1, int c2, int c3)
{
    BFColor c;
    c.colorSpace = space;
    c.components[0] = qint16(c0);
    c.components[1] = qint16(c1);
    c.components[2] = qint16(c2);
    c.components[3] = qint16(c3);
    return c;
}

// Restores the program-wide hook after a case that set its own.
class ScopedHook
{
public:
    // The old hook is saved in the initialiser, before the body overwrites it.
    explicit ScopedHook(ColorServicesConvertFunction hook) : m_saved(colorServicesConvert)
    {
        colorServicesConvert = hook;
    }
    ~ScopedHook() { colorServicesConvert = m_saved; }

private:
    ColorServicesConvertFunction m_saved;
};

// Stands in for a host that turns every colour into RGB 300, 2, -1.
void convertToOddRgb(int, const qint16[4], int targetSpace, qint16 out[4])
{
    EXPECT_EQ(targetSpace, 0);
    out[0] = 300;
    out[1] = 2;
    out[2] = -1;
}

// recordingHook has no object to record in, so the list is global and has to be cleared before
// use.
std::vector<int> spacesAsked;
void recordingHook(int sourceSpace, const qint16 in[4], int, qint16 out[4])
{
    spacesAsked.push_back(sourceSpace);
    for (int i = 0; i < 4; ++i)
        out[i] = in[i];
}

} // namespace

TEST(BFColorTest, TextFormTable)
{
    const BFColor grey = BFColor();
    // The 99 lies past the three numbers an RGB text holds, so it shows whether reading leaves
    // uncounted components alone.
    const BFColor odd = colour(1, 5, 6, 7, 99);
    // A text whose space word is not recognised changes nothing. After a recognised one, counted
    // components without a readable number become 0: "Lab: 12 x 5 " gives 12, 0, 0, as reading
    // stops at the x. Numbers may be hex, octal or binary and keep their low 16 bits, so 70000
    // becomes 70000 - 65536 = 4464.
    const std::vector<ColourText> cases = {
        {"default", grey, nullptr, grey, "RGB: 192 192 192 "},
        {"lower-case word", odd, "rgb: 1 2 3 ", odd, nullptr},
        {"no blank after the colon", odd, "RGB:1 2 3 ", odd, nullptr},
        {"empty text", odd, "", odd, nullptr},
        {"two RGB numbers", odd, "RGB: 10 20", colour(0, 10, 20, 0, 99), "RGB: 10 20 0 "},
        {"extra white space", odd, "  RGB:   255 255\t255  ", colour(0, 255, 255, 255, 99), nullptr},
        {"hex and octal", odd, "RGB: 0x10 010 0b11 ", colour(0, 16, 8, 3, 99), nullptr},
        {"beyond 16 bits", odd, "Gray: 70000 ", colour(4, 70000 & 0xffff, 6, 7, 99), "Gray: 4464 "},
        {"not a number", odd, "Lab: 12 x 5 ", colour(3, 12, 0, 0, 99), nullptr},
        {"unknown code", colour(7, 1, 2, 3, 4), nullptr, colour(7, 1, 2, 3, 4), "1 2 3 "},
        {"unknown code's text reads as nothing", odd, "1 2 3 ", odd, nullptr},
        {"CMYK counts four", grey, "CMYK: 1 -2 3 4 ", colour(2, 1, -2, 3, 4), "CMYK: 1 -2 3 4 "},
    };
    for (const ColourText &c : cases) {
        BFColor value = c.before;
        if (c.text)
            value.fromString(QString::fromLatin1(c.text));
        EXPECT_EQ(value, c.expected) << c.name;
        if (c.written) {
            EXPECT_EQ(value.toString().toStdString(), c.written) << c.name;
        }
    }
}

TEST(BFColorTest, EverySpaceRoundTripsItsCountedComponents)
{
    for (int space = 0; space <= 4; ++space) {
        const BFColor written = colour(space, -3, 1200, 32767, -32768);
        // The 9s show which components the text replaced. Gray writes one number, so -3 is
        // followed by three 9s, while CMYK replaces all four.
        BFColor read = colour(0, 9, 9, 9, 9);
        read.fromString(written.toString());
        EXPECT_EQ(read.colorSpace, space);
        const int count = BFColor::componentCount(space);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(read.components[i], i < count ? written.components[i] : 9)
                << "space " << space << " component " << i;
    }
}

TEST(BFColorTest, PureRedWritesItsNumbers)
{
    // Starting from a Lab colour shows that the space is replaced along with the numbers.
    BFColor c = colour(3, 1, 2, 3, 4);
    c.fromQColor(QColor(255, 0, 0));
    EXPECT_EQ(c.toString(), QStringLiteral("RGB: 255 0 0 "));
    EXPECT_EQ(QColorToBFColor(QColor(255, 0, 0)), c);
}

TEST(BFColorTest, ToQColorTakesTheHooksLowBytesOpaque)
{
    ScopedHook hook(&convertToOddRgb);
    const QColor shown = BFColorToQColor(colour(3, 50, 0, 0, 0));
    // The low byte of each number is kept: 300 - 256 = 44, 2 stays, and -1 becomes 255. The alpha
    // is 255 although the colour's fourth component is 0.
    EXPECT_EQ(shown, QColor(44, 2, 255, 255));
    unsigned char r = 0, g = 0, b = 0;
    colour(0, 1, 1, 1, 0).toRGB(r, g, b);
    EXPECT_EQ(r, 44);
    EXPECT_EQ(g, 2);
    EXPECT_EQ(b, 255);
}

TEST(BFColorTest, RgbIsAlsoAskedOfTheHook)
{
    ScopedHook hook(&recordingHook);
    spacesAsked.clear();
    colour(0, 1, 2, 3, 0).toQColor();
    colour(4, 1, 2, 3, 0).toQColor();
    // One entry per conversion, in call order; the 0 proves that a colour already in RGB goes
    // through the hook too.
    EXPECT_EQ(spacesAsked, (std::vector<int>{0, 4}));
}

TEST(BFColorTest, WithoutAHookTheComponentsAreTakenAsTheyAre)
{
    ScopedHook hook(nullptr);
    // Without a hook the numbers are still cut to their low byte, so 300 becomes 44.
    EXPECT_EQ(colour(0, 10, 20, 300, 0).toQColor(), QColor(10, 20, 44, 255));
}
