// The records that the program and the host application's plug-in exchange
// over the host link's queues, and what the program reads out of them.
//
// Every record begins with its int32 selector and fills the start of one
// 768-byte queue slot. Records are packed and little-endian; their sizes
// and offsets bind the plug-in and are checked below. Fields are unaligned:
// records enter and leave a slot by copying (recordFrom, and the builders
// below), never through a pointer into the slot. Bytes a record does not
// write are zero.
#pragma once

#include "image/PixelLayout.h"
#include "image/Rect.h"

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "The host link's records are little-endian; this target is not."
#endif

namespace HostLinkSelector {
enum : std::int32_t {
    Ping = 0,
    PingResponse = 1,
    HostInfo = 2,
    ImageInfo = 3,
    OKReport = 4,
    CancelReport = 5,
    ShowUI = 6,
    HideUI = 7,
    ActivateWindow = 8,
    SetParameters = 9,
    SetParametersResponse = 10,
    GetParameters = 11,
    GetParametersResponse = 12,
    GetParametersSize = 13,
    GetParametersSizeResponse = 14,
    ReadScaledInputPixels = 15,
    ReadScaledInputPixelsResponse = 16,
    ReadScaledMaskPixels = 17,
    ReadScaledMaskPixelsResponse = 18,
    WriteOutputPixels = 19,
    OutputPixelsDone = 20,
    Render = 22,
    FinishedRendering = 23,
    Exit = 24,
    SetDeadline = 26,
    GetFilterInfo = 27,
    GetFilterInfoResponse = 28,
    ConvertColor = 30,
    ColorCorrect = 31,
    ColorCorrectResponse = 32,
    Progress = 33,   // program -> host
    HostCancel = 33, // host -> program
};
} // namespace HostLinkSelector

// Bytes of a queue slot: the most a record may hold.
constexpr std::size_t hostLinkSlotBytes = 768;
// Buffer-name fields of the pixel and colour records.
constexpr std::size_t bufferNameFieldBytes = 32;

#pragma pack(push, 1)

// A rectangle as the records hold it: left, right, top, bottom (right and
// bottom exclusive).
struct HostRect
{
    std::int32_t left;
    std::int32_t right;
    std::int32_t top;
    std::int32_t bottom;
};

// The head of every record.
struct msgBase
{
    std::int32_t selector;
};

// Records that are their selector alone: the host's 0, 6, 7, 8, 13, 22, 24,
// 27 and 33, the program's answer 1 (which holds 1) and its reports 4 and 5.
struct msgPing : msgBase
{
};
struct msgPingResponse : msgBase
{
};
struct msgShowUI : msgBase
{
};
struct msgHideUI : msgBase
{
};
struct msgActivateWindow : msgBase
{
};
struct msgGetParametersSize : msgBase
{
};
struct msgRender : msgBase
{
};
struct msgExit : msgBase
{
};
struct msgGetFilterInfo : msgBase
{
};
struct msgHostCancel : msgBase
{
};
struct msgOKReport : msgBase
{
};
struct msgCancelReport : msgBase
{
};

// 2: the host's capabilities and colours.
struct msgHostInfo
{
    std::int32_t selector;
    std::uint8_t flags[10]; // flag i at offset 4 + i; non-zero is set
    std::uint8_t unread[2];
    std::uint16_t background[4];
    std::uint16_t foreground[4];
};

// 3: one image of the host.
struct msgImageInfo
{
    std::int32_t selector;
    std::int32_t imageId;
    std::uint8_t bytesPerChannel;
    std::uint8_t hasMask;
    std::uint8_t imageFlag;
    std::uint16_t name[256]; // UTF-16LE, ends at a 0 unit within the field
    std::uint8_t unread523;
    HostRect imageBounds;
    HostRect filterBounds;
    HostRect maskBounds;
    std::uint8_t colourMode;
    std::uint8_t colourChannels;
    std::uint8_t hasAlpha;
    std::uint8_t unread575;
};

// 9 and 11: a shared buffer of the host, by name (NUL-terminated within the
// slot).
struct msgSetParameters
{
    std::int32_t selector;
    char bufferName[hostLinkSlotBytes - 4];
};
struct msgGetParameters
{
    std::int32_t selector;
    char bufferName[hostLinkSlotBytes - 4];
};

// 10, 12, 14: the program's answers to 9, 11, 13.
struct msgSetParametersResponse
{
    std::int32_t selector;
    std::int32_t value; // not written
};
struct msgGetParametersResponse
{
    std::int32_t selector;
    std::int32_t value; // 0
};
struct msgGetParametersSizeResponse
{
    std::int32_t selector;
    std::int32_t byteCount;
};

// 15: one cell of input pixels into a bulk buffer.
struct msgReadScaledInputPixels
{
    std::int32_t selector;
    HostRect cell;
    std::int32_t mode;
    std::uint8_t zero24;
    std::uint8_t first;
    std::uint8_t notWritten26[2];
    std::int32_t rowBytes;
    std::int32_t bytesPerSample;
    std::int32_t samplesPerPixel;
    std::uint8_t zero40;
    std::uint8_t notWritten41;
    std::uint8_t zero42;
    char bufferName[bufferNameFieldBytes];
    std::uint8_t notWritten75;
};

// 16: the host's answer to 15: 0 done, -128 cancelled by the user, else a
// failure.
struct msgReadScaledInputPixelsResponse
{
    std::int32_t selector;
    std::int32_t result;
};

// 17: one cell of the selection mask into a bulk buffer.
struct msgReadScaledMaskPixels
{
    std::int32_t selector;
    HostRect cell;
    std::uint8_t zero20;
    std::uint8_t zero21;
    std::uint8_t first;
    std::uint8_t notWritten23;
    std::int32_t rowBytes;
    std::int32_t bytesPerSample;
    std::int32_t samplesPerPixel;
    std::uint8_t notWritten36[8];
    char bufferName[bufferNameFieldBytes];
};

// 18: the host's answer to 17; the program tests the byte at offset 8.
struct msgReadScaledMaskPixelsResponse
{
    std::int32_t selector;
    std::int32_t result;
    std::int32_t maskPresent;
};

// 19: one output tile is in the "OutData" buffer.
struct msgWriteOutputPixels
{
    std::int32_t selector;
    HostRect tile;
    std::int32_t rowBytes;
    std::int32_t bytesPerSample;
    std::int32_t samplesPerPixel;
    std::int32_t colourMode;
    std::int32_t colourChannels;
    std::uint8_t hasAlpha;
    char bufferName[bufferNameFieldBytes];
    std::uint8_t recreated;
    std::uint8_t notWritten74[2];
};

// 20: the host took a tile (status 0) or the user cancelled (any other).
struct msgOutputPixelsDone
{
    std::int32_t selector;
    std::int32_t status;
};

// 23: a render ended.
struct msgFinishedRendering
{
    std::int32_t selector;
    std::int32_t imageId;
    std::int32_t result;
};

// 26: end after so many seconds without a request (none for 0 or less).
struct msgSetDeadline
{
    std::int32_t selector;
    std::int32_t seconds;
};

// 28: the filter's names and kind.
struct msgGetFilterInfoResponse
{
    std::int32_t selector;
    char displayName[32]; // UTF-8, strncpy-filled
    char fullName[32];    // UTF-8, strncpy-filled
    std::uint8_t kind3;
    std::uint8_t kind4;
    std::uint16_t windowTitle[64]; // UTF-16LE, no terminator
    std::uint8_t zero198[2];
};

// 30: one colour converted between spaces (the host answers in the same
// form).
struct msgConvertColor
{
    std::int32_t selector;
    std::uint8_t sourceSpace;
    std::uint8_t notWritten5;
    std::int16_t components[4];
    std::uint8_t notWritten14[6];
    std::uint8_t targetSpace;
    std::uint8_t notWritten21[3];
};

// 31: pixels colour-corrected for the display through two bulk buffers.
struct msgColorCorrect
{
    std::int32_t selector;
    HostRect area;
    std::int32_t rowBytes;
    std::int32_t bytesPerSample;
    std::int32_t samplesPerPixel;
    std::int32_t bytesPerPixel;
    std::uint8_t colourMode;
    std::uint8_t colourChannels;
    std::uint8_t hasAlpha;
    char outBufferName[bufferNameFieldBytes];
    std::uint8_t outRecreated;
    std::uint8_t inRecreated;
    std::uint8_t inPlace;
    char inBufferName[bufferNameFieldBytes];
    std::uint8_t notWritten106[2];
};

// 32: the host's answer to 31.
struct msgColorCorrectResponse
{
    std::int32_t selector;
    std::int32_t unread;
};

// 33 from the program: progress in thousandths, or -1 to ask whether the
// user cancelled.
struct msgProgress
{
    std::int32_t selector;
    std::int32_t progress;
    std::int32_t scale;
    std::uint8_t notWritten12[4];
};

#pragma pack(pop)

#define HOSTLINK_LAYOUT(record, field, offset) static_assert(offsetof(record, field) == offset, #record "." #field)
#define HOSTLINK_SIZE(record, size) static_assert(sizeof(record) == size, #record)

HOSTLINK_SIZE(HostRect, 16);
HOSTLINK_SIZE(msgBase, 4);
HOSTLINK_SIZE(msgPing, 4);
HOSTLINK_SIZE(msgPingResponse, 4);
HOSTLINK_SIZE(msgShowUI, 4);
HOSTLINK_SIZE(msgHideUI, 4);
HOSTLINK_SIZE(msgActivateWindow, 4);
HOSTLINK_SIZE(msgGetParametersSize, 4);
HOSTLINK_SIZE(msgRender, 4);
HOSTLINK_SIZE(msgExit, 4);
HOSTLINK_SIZE(msgGetFilterInfo, 4);
HOSTLINK_SIZE(msgHostCancel, 4);
HOSTLINK_SIZE(msgOKReport, 4);
HOSTLINK_SIZE(msgCancelReport, 4);

HOSTLINK_LAYOUT(msgHostInfo, flags, 4);
HOSTLINK_LAYOUT(msgHostInfo, background, 16);
HOSTLINK_LAYOUT(msgHostInfo, foreground, 24);
HOSTLINK_SIZE(msgHostInfo, 32);

HOSTLINK_LAYOUT(msgImageInfo, imageId, 4);
HOSTLINK_LAYOUT(msgImageInfo, bytesPerChannel, 8);
HOSTLINK_LAYOUT(msgImageInfo, hasMask, 9);
HOSTLINK_LAYOUT(msgImageInfo, imageFlag, 10);
HOSTLINK_LAYOUT(msgImageInfo, name, 11);
HOSTLINK_LAYOUT(msgImageInfo, unread523, 523);
HOSTLINK_LAYOUT(msgImageInfo, imageBounds, 524);
HOSTLINK_LAYOUT(msgImageInfo, filterBounds, 540);
HOSTLINK_LAYOUT(msgImageInfo, maskBounds, 556);
HOSTLINK_LAYOUT(msgImageInfo, colourMode, 572);
HOSTLINK_LAYOUT(msgImageInfo, colourChannels, 573);
HOSTLINK_LAYOUT(msgImageInfo, hasAlpha, 574);
HOSTLINK_SIZE(msgImageInfo, 576);

HOSTLINK_LAYOUT(msgSetParameters, bufferName, 4);
HOSTLINK_SIZE(msgSetParameters, 768);
HOSTLINK_LAYOUT(msgGetParameters, bufferName, 4);
HOSTLINK_SIZE(msgGetParameters, 768);
HOSTLINK_LAYOUT(msgSetParametersResponse, value, 4);
HOSTLINK_SIZE(msgSetParametersResponse, 8);
HOSTLINK_LAYOUT(msgGetParametersResponse, value, 4);
HOSTLINK_SIZE(msgGetParametersResponse, 8);
HOSTLINK_LAYOUT(msgGetParametersSizeResponse, byteCount, 4);
HOSTLINK_SIZE(msgGetParametersSizeResponse, 8);

HOSTLINK_LAYOUT(msgReadScaledInputPixels, cell, 4);
HOSTLINK_LAYOUT(msgReadScaledInputPixels, mode, 20);
HOSTLINK_LAYOUT(msgReadScaledInputPixels, zero24, 24);
HOSTLINK_LAYOUT(msgReadScaledInputPixels, first, 25);
HOSTLINK_LAYOUT(msgReadScaledInputPixels, rowBytes, 28);
HOSTLINK_LAYOUT(msgReadScaledInputPixels, bytesPerSample, 32);
HOSTLINK_LAYOUT(msgReadScaledInputPixels, samplesPerPixel, 36);
HOSTLINK_LAYOUT(msgReadScaledInputPixels, zero40, 40);
HOSTLINK_LAYOUT(msgReadScaledInputPixels, zero42, 42);
HOSTLINK_LAYOUT(msgReadScaledInputPixels, bufferName, 43);
HOSTLINK_SIZE(msgReadScaledInputPixels, 76);
HOSTLINK_LAYOUT(msgReadScaledInputPixelsResponse, result, 4);
HOSTLINK_SIZE(msgReadScaledInputPixelsResponse, 8);

HOSTLINK_LAYOUT(msgReadScaledMaskPixels, cell, 4);
HOSTLINK_LAYOUT(msgReadScaledMaskPixels, zero20, 20);
HOSTLINK_LAYOUT(msgReadScaledMaskPixels, first, 22);
HOSTLINK_LAYOUT(msgReadScaledMaskPixels, rowBytes, 24);
HOSTLINK_LAYOUT(msgReadScaledMaskPixels, bytesPerSample, 28);
HOSTLINK_LAYOUT(msgReadScaledMaskPixels, samplesPerPixel, 32);
HOSTLINK_LAYOUT(msgReadScaledMaskPixels, bufferName, 44);
HOSTLINK_SIZE(msgReadScaledMaskPixels, 76);
HOSTLINK_LAYOUT(msgReadScaledMaskPixelsResponse, result, 4);
HOSTLINK_LAYOUT(msgReadScaledMaskPixelsResponse, maskPresent, 8);
HOSTLINK_SIZE(msgReadScaledMaskPixelsResponse, 12);

HOSTLINK_LAYOUT(msgWriteOutputPixels, tile, 4);
HOSTLINK_LAYOUT(msgWriteOutputPixels, rowBytes, 20);
HOSTLINK_LAYOUT(msgWriteOutputPixels, bytesPerSample, 24);
HOSTLINK_LAYOUT(msgWriteOutputPixels, samplesPerPixel, 28);
HOSTLINK_LAYOUT(msgWriteOutputPixels, colourMode, 32);
HOSTLINK_LAYOUT(msgWriteOutputPixels, colourChannels, 36);
HOSTLINK_LAYOUT(msgWriteOutputPixels, hasAlpha, 40);
HOSTLINK_LAYOUT(msgWriteOutputPixels, bufferName, 41);
HOSTLINK_LAYOUT(msgWriteOutputPixels, recreated, 73);
HOSTLINK_SIZE(msgWriteOutputPixels, 76);
HOSTLINK_LAYOUT(msgOutputPixelsDone, status, 4);
HOSTLINK_SIZE(msgOutputPixelsDone, 8);
HOSTLINK_LAYOUT(msgFinishedRendering, imageId, 4);
HOSTLINK_LAYOUT(msgFinishedRendering, result, 8);
HOSTLINK_SIZE(msgFinishedRendering, 12);
HOSTLINK_LAYOUT(msgSetDeadline, seconds, 4);
HOSTLINK_SIZE(msgSetDeadline, 8);

HOSTLINK_LAYOUT(msgGetFilterInfoResponse, displayName, 4);
HOSTLINK_LAYOUT(msgGetFilterInfoResponse, fullName, 36);
HOSTLINK_LAYOUT(msgGetFilterInfoResponse, kind3, 68);
HOSTLINK_LAYOUT(msgGetFilterInfoResponse, kind4, 69);
HOSTLINK_LAYOUT(msgGetFilterInfoResponse, windowTitle, 70);
HOSTLINK_LAYOUT(msgGetFilterInfoResponse, zero198, 198);
HOSTLINK_SIZE(msgGetFilterInfoResponse, 200);

HOSTLINK_LAYOUT(msgConvertColor, sourceSpace, 4);
HOSTLINK_LAYOUT(msgConvertColor, components, 6);
HOSTLINK_LAYOUT(msgConvertColor, notWritten14, 14);
HOSTLINK_LAYOUT(msgConvertColor, targetSpace, 20);
HOSTLINK_SIZE(msgConvertColor, 24);

HOSTLINK_LAYOUT(msgColorCorrect, area, 4);
HOSTLINK_LAYOUT(msgColorCorrect, rowBytes, 20);
HOSTLINK_LAYOUT(msgColorCorrect, bytesPerSample, 24);
HOSTLINK_LAYOUT(msgColorCorrect, samplesPerPixel, 28);
HOSTLINK_LAYOUT(msgColorCorrect, bytesPerPixel, 32);
HOSTLINK_LAYOUT(msgColorCorrect, colourMode, 36);
HOSTLINK_LAYOUT(msgColorCorrect, colourChannels, 37);
HOSTLINK_LAYOUT(msgColorCorrect, hasAlpha, 38);
HOSTLINK_LAYOUT(msgColorCorrect, outBufferName, 39);
HOSTLINK_LAYOUT(msgColorCorrect, outRecreated, 71);
HOSTLINK_LAYOUT(msgColorCorrect, inRecreated, 72);
HOSTLINK_LAYOUT(msgColorCorrect, inPlace, 73);
HOSTLINK_LAYOUT(msgColorCorrect, inBufferName, 74);
HOSTLINK_SIZE(msgColorCorrect, 108);
HOSTLINK_LAYOUT(msgColorCorrectResponse, unread, 4);
HOSTLINK_SIZE(msgColorCorrectResponse, 8);

HOSTLINK_LAYOUT(msgProgress, progress, 4);
HOSTLINK_LAYOUT(msgProgress, scale, 8);
HOSTLINK_SIZE(msgProgress, 16);

#undef HOSTLINK_LAYOUT
#undef HOSTLINK_SIZE

// A record copied out of a received slot (which holds at least the
// record's size: every receive takes a whole slot).
template <typename Record>
Record recordFrom(const void *slot)
{
    Record record;
    std::memcpy(&record, slot, sizeof record);
    return record;
}

// A record with every byte zero but its selector.
template <typename Record>
Record emptyRecord(std::int32_t selector)
{
    Record record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(&record, &selector, sizeof selector);
    return record;
}

inline Rect rectFrom(const HostRect &r)
{
    return Rect(r.left, r.top, r.right, r.bottom);
}

inline HostRect hostRectFrom(const Rect &r)
{
    HostRect h;
    h.left = r.left;
    h.right = r.right;
    h.top = r.top;
    h.bottom = r.bottom;
    return h;
}

// What the program keeps of a host record (2).
struct HostInfo
{
    std::uint8_t flags[10] = {};
    std::uint16_t background[4] = {};
    std::uint16_t foreground[4] = {};

    bool flag(int i) const { return i >= 0 && i < 10 && flags[i] != 0; }
};
HostInfo hostInfoFrom(const msgHostInfo &record);

// What the program keeps of an image record (3).
struct ImageInfo
{
    std::int32_t id = 0;
    std::uint8_t bytesPerChannel = 0;
    bool hasMask = false;
    std::uint8_t imageFlag = 0;
    QString name;
    Rect imageBounds;
    Rect filterBounds;
    Rect maskBounds;
    std::uint8_t colourMode = 0;
    std::uint8_t colourChannels = 0;
    std::uint8_t hasAlpha = 0;
};
ImageInfo imageInfoFrom(const msgImageInfo &record);

// Text fields. UTF-16LE units are read and written with explicit byte
// order, byte by byte (the fields are unaligned).
// The units up to the first 0 unit, or all of them when the field holds
// none.
QString utf16FromField(const void *field, std::size_t units);
// The text's first units (cut to the field), the rest 0; no terminator
// when the text fills the field.
void utf16ToField(void *field, std::size_t units, const QString &text);
// As strncpy: the bytes, then NUL padding; no terminator when they fill
// the field.
void strncpyToField(char *field, std::size_t bytes, const std::string &text);
// The bytes up to the first NUL, or all of them.
std::string stringFromField(const char *field, std::size_t bytes);

// A name the host gives for one of its buffers becomes the name of a
// shared-memory object: 1 to 255 of [A-Za-z0-9_.-], not starting with ".".
bool isValidHostBufferName(const std::string &name);
// The buffer named by request 9 or 11 (up to its NUL, or the end of the
// slot).
std::string bufferNameOf(const msgSetParameters &record);
std::string bufferNameOf(const msgGetParameters &record);

// Builders of the records the program sends.
msgGetFilterInfoResponse makeFilterInfoResponse(const QString &displayName, const QString &fullName, int kind,
                                                const QString &windowTitle);
msgReadScaledInputPixels makeReadScaledInputPixels(const Rect &cell, std::int32_t mode, bool first,
                                                   std::int32_t rowBytes, std::int32_t bytesPerSample,
                                                   std::int32_t samplesPerPixel, const std::string &bufferName);
msgReadScaledMaskPixels makeReadScaledMaskPixels(const Rect &cell, bool first, std::int32_t rowBytes,
                                                 std::int32_t bytesPerSample, std::int32_t samplesPerPixel,
                                                 const std::string &bufferName);
// Mode, colour channels and alpha come from layout (the current image's).
msgWriteOutputPixels makeWriteOutputPixels(const Rect &tile, std::int32_t rowBytes, std::int32_t bytesPerSample,
                                           std::int32_t samplesPerPixel, const PixelLayout &layout,
                                           const std::string &bufferName, bool recreated);
msgConvertColor makeConvertColor(int sourceSpace, const qint16 components[4], int targetSpace);

struct ColorCorrectRequest
{
    Rect area;
    std::int32_t rowBytes = 0;
    std::int32_t bytesPerSample = 0;
    std::int32_t samplesPerPixel = 0;
    std::int32_t bytesPerPixel = 0;
    PixelLayout layout;
    std::string outBufferName;
    bool outRecreated = false;
    // In place: the result goes back into the out buffer; the in buffer is
    // not named and counts as not re-created.
    bool inPlace = true;
    std::string inBufferName;
    bool inRecreated = false;
};
msgColorCorrect makeColorCorrect(const ColorCorrectRequest &request);
// thousandths, or -1 for the bare question whether the user cancelled.
msgProgress makeProgress(std::int32_t thousandths);
msgFinishedRendering makeFinishedRendering(std::int32_t imageId, std::int32_t result);
