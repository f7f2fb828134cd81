// ICC profiles made on the spot with lcms2, and what a known colour becomes
// between them, worked out by hand.
#pragma once

#include <QByteArray>

#include <lcms2.h>

namespace colorfixtures {

// An RGB profile with the primaries and white of Adobe RGB (1998) and a
// pure gamma of 563/256: a wider gamut than sRGB.
inline QByteArray wideGamutProfile()
{
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve *gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    cmsToneCurve *curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    QByteArray bytes;
    cmsUInt32Number size = 0;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(int(size));
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
    }
    if (profile)
        cmsCloseProfile(profile);
    return bytes;
}

// (200, 100, 50) in that profile, in sRGB: linearised with the gamma,
// taken through the matrix from Adobe RGB to sRGB primaries (both with a
// D65 white) and encoded with the sRGB curve. Matches a conversion within
// about 2 steps.
constexpr unsigned char WideInput[3] = {200, 100, 50};
constexpr unsigned char WideInSRgb[3] = {227, 100, 42};

} // namespace colorfixtures
