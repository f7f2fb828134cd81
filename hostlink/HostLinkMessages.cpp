// Reading and building the host link's records.
#include "hostlink/HostLinkMessages.h"

#include <algorithm>

namespace {

// Translates between the program's own types and the packed records of the host link, without
// keeping any state. The readers copy single fields out of a record into HostInfo, ImageInfo or a
// string. The builders start from emptyRecord, which zeroes everything but the selector, and then
// fill in fields, so whatever a builder leaves alone goes out as 0. Names pass through
// strncpyToField and are cut to their field, whose size the compiler takes from the array itself.
template <std::size_t N>
void putName(char (&field)[N], const std::string &name)
{
    strncpyToField(field, N, name);
}

// The fields the input and the mask requests share.
template <typename Record>
Record cellRequest(std::int32_t selector, const Rect &cell, bool first, std::int32_t rowBytes,
                   std::int32_t bytesPerSample, std::int32_t samplesPerPixel, const std::string &bufferName)
{
    // One body serves both records because their fields have the same names, though not the same
    // offsets: "first" is at 25 in the input request and at 22 in the mask request.
    Record r = emptyRecord<Record>(selector);
    r.cell = hostRectFrom(cell);
    r.first = first ? 1 : 0;
    r.rowBytes = rowBytes;
    r.bytesPerSample = bytesPerSample;
    r.samplesPerPixel = samplesPerPixel;
    putName(r.bufferName, bufferName);
    return r;
}

} // namespace

QString utf16FromField(const void *field, std::size_t units)
{
    const unsigned char *bytes = static_cast<const unsigned char *>(field);
    QString text;
    for (std::size_t i = 0; i < units; ++i) {
        // The low byte comes first: the bytes AC 20 give the unit 0x20AC.
        const char16_t unit = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        if (unit == 0)
            break;
        // Units are appended unchanged, so a surrogate pair arrives as its two halves in order.
        text.append(QChar(unit));
    }
    return text;
}

void utf16ToField(void *field, std::size_t units, const QString &text)
{
    unsigned char *bytes = static_cast<unsigned char *>(field);
    // The size is given in 16-bit units, hence twice as many bytes. Clearing first supplies the
    // padding, and the terminator when the text is shorter than the field.
    std::memset(bytes, 0, 2 * units);
    const std::size_t n = std::min(units, std::size_t(text.size()));
    for (std::size_t i = 0; i < n; ++i) {
        const ushort unit = text.at(int(i)).unicode();
        bytes[2 * i] = static_cast<unsigned char>(unit & 0xff);
        bytes[2 * i + 1] = static_cast<unsigned char>(unit >> 8);
    }
}

void strncpyToField(char *field, std::size_t bytes, const std::string &text)
{
    // "OutData" in a 32-byte field becomes 7 bytes of text and 25 NULs.
    std::memset(field, 0, bytes);
    std::memcpy(field, text.data(), std::min(bytes, text.size()));
}

std::string stringFromField(const char *field, std::size_t bytes)
{
    // The search stops at the end of the field, so a name that fills it without a NUL is returned
    // whole and nothing beyond is read.
    const char *end = static_cast<const char *>(std::memchr(field, 0, bytes));
    return std::string(field, end ? std::size_t(end - field) : bytes);
}

HostInfo hostInfoFrom(const msgHostInfo &record)
{
    HostInfo info;
    // The bytes are kept as sent; HostInfo::flag() later treats any non-zero value as set.
    for (int i = 0; i < 10; ++i)
        info.flags[i] = record.flags[i];
    for (int i = 0; i < 4; ++i) {
        info.background[i] = record.background[i];
        info.foreground[i] = record.foreground[i];
    }
    return info;
}

ImageInfo imageInfoFrom(const msgImageInfo &record)
{
    ImageInfo info;
    info.id = record.imageId;
    info.bytesPerChannel = record.bytesPerChannel;
    info.hasMask = record.hasMask != 0;
    info.imageFlag = record.imageFlag;
    // The name begins at the odd offset 11, so its address is worked out from the record's start
    // in bytes instead of forming a misaligned 16-bit pointer. 256 is the field's length in units.
    info.name = utf16FromField(reinterpret_cast<const unsigned char *>(&record) + offsetof(msgImageInfo, name), 256);
    // rectFrom also changes the order: the record holds left, right, top, bottom, while Rect takes
    // left, top, right, bottom.
    info.imageBounds = rectFrom(record.imageBounds);
    info.filterBounds = rectFrom(record.filterBounds);
    info.maskBounds = rectFrom(record.maskBounds);
    info.colourMode = record.colourMode;
    info.colourChannels = record.colourChannels;
    // Kept as the raw byte, unlike hasMask, which is reduced to true or false.
    info.hasAlpha = record.hasAlpha;
    return info;
}

bool isValidHostBufferName(const std::string &name)
{
    if (name.empty() || name.size() > 255 || name.front() == '.')
        return false;
    // The ranges are spelled out so that the locale has no say and bytes outside ASCII fail.
    // "buf-01.a" passes, while "a/b" and "a b" do not.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '-';
    });
}

std::string bufferNameOf(const msgSetParameters &record)
{
    // The field is 764 bytes long, so the result can exceed the 255 that isValidHostBufferName()
    // accepts.
    return stringFromField(record.bufferName, sizeof record.bufferName);
}

std::string bufferNameOf(const msgGetParameters &record)
{
    return stringFromField(record.bufferName, sizeof record.bufferName);
}

msgGetFilterInfoResponse makeFilterInfoResponse(const QString &displayName, const QString &fullName, int kind,
                                                const QString &windowTitle)
{
    msgGetFilterInfoResponse r = emptyRecord<msgGetFilterInfoResponse>(HostLinkSelector::GetFilterInfoResponse);
    // The limit is 32 bytes of UTF-8, not 32 characters, so a name with accented letters reaches
    // it sooner.
    putName(r.displayName, displayName.toUtf8().toStdString());
    putName(r.fullName, fullName.toUtf8().toStdString());
    // Kind 3 gives 1 and 0, kind 4 gives 0 and 1, and any other kind leaves both at 0.
    r.kind3 = kind == 3 ? 1 : 0;
    r.kind4 = kind == 4 ? 1 : 0;
    utf16ToField(reinterpret_cast<unsigned char *>(&r) + offsetof(msgGetFilterInfoResponse, windowTitle), 64,
                 windowTitle);
    return r;
}

msgReadScaledInputPixels makeReadScaledInputPixels(const Rect &cell, std::int32_t mode, bool first,
                                                   std::int32_t rowBytes, std::int32_t bytesPerSample,
                                                   std::int32_t samplesPerPixel, const std::string &bufferName)
{
    auto r = cellRequest<msgReadScaledInputPixels>(HostLinkSelector::ReadScaledInputPixels, cell, first, rowBytes,
                                                   bytesPerSample, samplesPerPixel, bufferName);
    // Only the input request has a mode, so it is added after the shared fields.
    r.mode = mode;
    return r;
}

msgReadScaledMaskPixels makeReadScaledMaskPixels(const Rect &cell, bool first, std::int32_t rowBytes,
                                                 std::int32_t bytesPerSample, std::int32_t samplesPerPixel,
                                                 const std::string &bufferName)
{
    return cellRequest<msgReadScaledMaskPixels>(HostLinkSelector::ReadScaledMaskPixels, cell, first, rowBytes,
                                                bytesPerSample, samplesPerPixel, bufferName);
}

msgWriteOutputPixels makeWriteOutputPixels(const Rect &tile, std::int32_t rowBytes, std::int32_t bytesPerSample,
                                           std::int32_t samplesPerPixel, const PixelLayout &layout,
                                           const std::string &bufferName, bool recreated)
{
    msgWriteOutputPixels r = emptyRecord<msgWriteOutputPixels>(HostLinkSelector::WriteOutputPixels);
    r.tile = hostRectFrom(tile);
    r.rowBytes = rowBytes;
    r.bytesPerSample = bytesPerSample;
    r.samplesPerPixel = samplesPerPixel;
    // Mode and channel count take four bytes each here, whereas the colour-correction record holds
    // them in one byte each.
    r.colourMode = layout.colourMode;
    r.colourChannels = layout.colourChannels;
    r.hasAlpha = layout.hasAlpha ? 1 : 0;
    putName(r.bufferName, bufferName);
    r.recreated = recreated ? 1 : 0;
    return r;
}

msgConvertColor makeConvertColor(int sourceSpace, const qint16 components[4], int targetSpace)
{
    msgConvertColor r = emptyRecord<msgConvertColor>(HostLinkSelector::ConvertColor);
    r.sourceSpace = std::uint8_t(sourceSpace);
    // Four components are always copied, so the caller's array must hold four whatever the colour
    // space uses.
    for (int i = 0; i < 4; ++i)
        r.components[i] = components[i];
    r.targetSpace = std::uint8_t(targetSpace);
    return r;
}

msgColorCorrect makeColorCorrect(const ColorCorrectRequest &request)
{
    msgColorCorrect r = emptyRecord<msgColorCorrect>(HostLinkSelector::ColorCorrect);
    r.area = hostRectFrom(request.area);
    r.rowBytes = request.rowBytes;
    r.bytesPerSample = request.bytesPerSample;
    r.samplesPerPixel = request.samplesPerPixel;
    r.bytesPerPixel = request.bytesPerPixel;
    // Only the low byte of the mode fits the field: 0x0103 would be sent as 0x03.
    r.colourMode = std::uint8_t(request.layout.colourMode & 0xff);
    r.colourChannels = std::uint8_t(request.layout.colourChannels);
    r.hasAlpha = request.layout.hasAlpha ? 1 : 0;
    putName(r.outBufferName, request.outBufferName);
    r.outRecreated = request.outRecreated ? 1 : 0;
    r.inPlace = request.inPlace ? 1 : 0;
    // For an in-place request the in-buffer fields keep the zeros from emptyRecord, even if the
    // request has values for them.
    if (!request.inPlace) {
        r.inRecreated = request.inRecreated ? 1 : 0;
        putName(r.inBufferName, request.inBufferName);
    }
    return r;
}

msgProgress makeProgress(std::int32_t thousandths)
{
    msgProgress r = emptyRecord<msgProgress>(HostLinkSelector::Progress);
    r.progress = thousandths;
    // The scale gives the value its meaning: 250 of 1000 is a quarter done. It is sent with the -1
    // question as well.
    r.scale = 1000;
    return r;
}

msgFinishedRendering makeFinishedRendering(std::int32_t imageId, std::int32_t result)
{
    msgFinishedRendering r = emptyRecord<msgFinishedRendering>(HostLinkSelector::FinishedRendering);
    r.imageId = imageId;
    r.result = result;
    return r;
}
