// Colour conversion through lcms2.
#include "platform/ColorManagement.h"

#include <lcms2.h>

#include <algorithm>
#include <memory>

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a profile that failed to open needs
// no special care.
struct ProfileCloser
{
    void operator()(void *profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter
{
    void operator()(void *transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// Empty bytes stand for sRGB. Bytes that lcms2 cannot read give a null profile, which isRgb()
// turns down.
Profile openProfile(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return Profile(cmsCreate_sRGBProfile());
    return Profile(cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size())));
}

bool isRgb(const Profile &profile)
{
    return profile && cmsGetColorSpace(profile.get()) == cmsSigRgbData;
}

} // namespace

namespace ColorManagement {

// The source must be a readable RGB profile or nothing is written and the result is false. An
// unusable target is less strict: sRGB takes its place, and the result is still true.
bool convertRgb8(const QByteArray &sourceProfile, const QByteArray &targetProfile,
                 const unsigned char *in, unsigned char *out, std::size_t pixelCount)
{
    const Profile source = openProfile(sourceProfile);
    if (!isRgb(source))
        return false;
    Transform transform;
    const Profile target = openProfile(targetProfile);
    if (isRgb(target))
        transform.reset(cmsCreateTransform(source.get(), TYPE_RGB_8, target.get(), TYPE_RGB_8,
                                           INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC));
    // Skipped for an empty target, which was sRGB already, so a second attempt would only repeat
    // the first.
    if (!transform && !targetProfile.isEmpty()) {
        const Profile sRgb = openProfile(QByteArray());
        transform.reset(cmsCreateTransform(source.get(), TYPE_RGB_8, sRgb.get(), TYPE_RGB_8,
                                           INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC));
    }
    if (!transform)
        return false;
    // The engine counts pixels in 32 bits.
    constexpr std::size_t chunk = std::size_t(1) << 24;
    // Both buffers hold 3 bytes per pixel. For 20,000,000 pixels the first round converts
    // 16,777,216 and the second the other 3,222,784, starting at byte 50,331,648. With no pixels
    // the loop is skipped and the result is true.
    for (std::size_t done = 0; done < pixelCount;) {
        const std::size_t n = std::min(chunk, pixelCount - done);
        cmsDoTransform(transform.get(), in + 3 * done, out + 3 * done, cmsUInt32Number(n));
        done += n;
    }
    return true;
}

QByteArray sRgbProfile()
{
    const Profile profile = openProfile(QByteArray());
    cmsUInt32Number size = 0;
    // With a null buffer lcms2 only reports the size needed; the second call below fills the array
    // allocated to that size.
    if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0)
        return QByteArray();
    QByteArray bytes(int(size), '\0');
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size))
        return QByteArray();
    bytes.resize(int(size));
    return bytes;
}

} // namespace ColorManagement
