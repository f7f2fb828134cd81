// Four-character parameter keys and flag codes: the four characters read
// big-endian into a 32-bit int, so 'Ssta' is 0x53737461.
#pragma once

#include <cstdint>

// The parameter is an array of exactly five chars, four plus the terminating zero, so a literal of
// any other length does not compile.
constexpr std::int32_t fourCC(const char (&s)[5])
{
    // Each char goes through uint8_t first, because a negative char would be sign-extended and
    // overwrite the bytes above it. The shifts are done unsigned so that the top byte cannot
    // overflow a signed int. "RndR" has the bytes 52, 6E, 64, 52 and gives 0x526E6452.
    return std::int32_t((std::uint32_t(std::uint8_t(s[0])) << 24) |
                        (std::uint32_t(std::uint8_t(s[1])) << 16) |
                        (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3])));
}

namespace ParameterKey {
// The text is the key's identity in a FilterParameters map: two constants with the same text would
// share one entry. All keys here begin with an ASCII letter, so they are positive and sort as
// their characters do, from "BFsf" to "dcsz".
constexpr std::int32_t RenderRun = fourCC("RndR");
constexpr std::int32_t AutoRotate = fourCC("SSa8");
constexpr std::int32_t Scripted = fourCC("SScp");
constexpr std::int32_t ValidHostParameters = fourCC("SSpv");
constexpr std::int32_t DuplicateImage = fourCC("SSdi");
constexpr std::int32_t Shhhhhhh = fourCC("SSsh");
constexpr std::int32_t OriginalWidth = fourCC("SSow");
constexpr std::int32_t OriginalHeight = fourCC("SSoh");
constexpr std::int32_t OriginalResolution = fourCC("SSor");
constexpr std::int32_t WidthLastTouched = fourCC("SSwl");
constexpr std::int32_t RetargetMethod = fourCC("SSrm");
constexpr std::int32_t Width = fourCC("SSrw");
constexpr std::int32_t Height = fourCC("SSrh");
constexpr std::int32_t ResizedResolution = fourCC("SSrr");
constexpr std::int32_t ResizeUnit = fourCC("SSru");
constexpr std::int32_t HeightPercentage = fourCC("SSph");
constexpr std::int32_t WidthPercentage = fourCC("SSpw");
constexpr std::int32_t SharpenAmount = fourCC("SSha");
// Case matters: "Ss" is 0x5373 and "SS" is 0x5353, so these keys differ from the "SS" ones and
// sort after them.
constexpr std::int32_t GrainAmount = fourCC("Ssgr");
constexpr std::int32_t TextureAmount = fourCC("Ssta");
constexpr std::int32_t JpegRepairAmount = fourCC("Ssar");
constexpr std::int32_t OutputSharpeningRadius = fourCC("SSso");
constexpr std::int32_t OutputSharpeningMethod = fourCC("SSom");
constexpr std::int32_t OutputSharpeningAmount = fourCC("SSoa");
constexpr std::int32_t DocumentSize = fourCC("dcsz");
constexpr std::int32_t SizeDisclosure = fourCC("dcso");
constexpr std::int32_t SmartCropCenterX = fourCC("CCcx");
constexpr std::int32_t SmartCropCenterY = fourCC("CCcy");
constexpr std::int32_t CreateNewLayer = fourCC("NLnl");
constexpr std::int32_t OutputIntensity = fourCC("Intn");
constexpr std::int32_t SuppressFinalRendering = fourCC("BFsf");
constexpr std::int32_t SettingName = fourCC("SEna");
constexpr std::int32_t SettingCategory = fourCC("SEca");
constexpr std::int32_t SettingDescription = fourCC("SEde");
constexpr std::int32_t IsUserSetting = fourCC("SEus");
constexpr std::int32_t SettingModified = fourCC("SEmo");
// A new FilterParameters holds an empty map under this key and the next two. clear() removes them
// as well, and merge() replaces each map whole instead of joining its entries.
constexpr std::int32_t LocalizedNames = fourCC("SEls");
constexpr std::int32_t LocalizedCategories = fourCC("SElc");
constexpr std::int32_t LocalizedDescriptions = fourCC("SEld");
// Iterating a set meets the four crop keys by their last letter: bottom, left, right, top, not in
// the order listed here.
constexpr std::int32_t CropLeft = fourCC("Sscl");
constexpr std::int32_t CropTop = fourCC("Ssct");
constexpr std::int32_t CropRight = fourCC("Sscr");
constexpr std::int32_t CropBottom = fourCC("Sscb");
// Carried in sets without being registered.
constexpr std::int32_t ModeFlag = fourCC("FiMO");
constexpr std::int32_t NameForTitle = fourCC("NLfn");
constexpr std::int32_t PreviousConstrainProportions = fourCC("CnsP");
} // namespace ParameterKey

// Values of ParameterKey::RetargetMethod.
namespace RetargetMethod {
// The same code as ParameterKey::RetargetMethod. The two do not collide, since one serves as a map
// key and the other as the value stored under it.
constexpr std::int32_t CropAndResize = fourCC("SSrm");
constexpr std::int32_t Proportional = fourCC("SSrt");
constexpr std::int32_t Stretch = fourCC("SSrs");
} // namespace RetargetMethod

// Flag code of parameters never written to setting files.
constexpr std::int32_t DoNotSaveFlag = fourCC("DNSe");
