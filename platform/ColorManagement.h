// Colour management of the program's own display (lcms2): conversion of
// 8-bit RGB pixels between ICC profiles.
#pragma once

#include <QByteArray>

#include <cstddef>

namespace ColorManagement {

// Converts pixelCount RGB triplets (3 bytes each, red first) from the
// colours of sourceProfile to those of targetProfile with the perceptual
// intent, at the engine's best precision. Profiles are ICC profile bytes;
// an empty one means sRGB. A target that cannot be used (unreadable, or not
// an RGB profile) is taken as sRGB, since a broken display profile should
// not cost the user the preview's colours. False when the source profile
// cannot be used or no transform can be made: out is then not written.
bool convertRgb8(const QByteArray &sourceProfile, const QByteArray &targetProfile,
                 const unsigned char *in, unsigned char *out, std::size_t pixelCount);

// The bytes of the sRGB profile the conversion uses for an empty profile.
QByteArray sRgbProfile();

} // namespace ColorManagement
