// The XMP metadata of the program's image files: the packet a load reads
// (with a JPEG's extended part) and the packet a save writes.
#include "app/ImageIO.h"

#include "app/DecodeLimits.h"
#include "app/ExtendedXmp.h"
#include "app/ImageCodecRecords.h"
#include "app/ImageIOInternal.h"
#include "app/JpegCodec.h"
#include "app/XmpShape.h"
#include "app/XmpStatedProperties.h"
#include "params/FilterParameters.h"
#include "platform/ProductInfo.h"

#include <QCoreApplication>
#include <QVariant>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace {

// Whether a packet, as written without indentation, has more elements,
// attributes and pieces of text than are written indented: each line of
// an indented packet adds pieces of text and a space for every level it is
// nested, which for a packet near the limits costs the XMP library more
// than the rest of a save (a list of 250,000 items nested 100 levels deep
// comes to 30 MB) and could take the packet past them.
bool tooLargeToIndent(const QByteArray &packet)
{
    XmpShape limits;
    limits.bytes = limits.depth = limits.width = limits.fields = limits.namespaces = INT64_MAX;
    limits.parts = 100000;
    XmpShape shape;
    return XmpShape::measure(packet, limits, shape) != XmpShape::Excess::None;
}


ImageIOException xmpSerialisationFailure()
{
    return ImageIOException::writeFailure(
        QCoreApplication::translate("ImageIO", "Cannot write the XMP metadata. Error code: %1.")
            .arg(QCoreApplication::translate("ImageIO", "the packet cannot be serialised")),
        0);
}

// A serialised packet, which the library could not make when empty.
QByteArray serialized(const XmpPacket &meta, int padding, bool compact, bool formatted = true)
{
    QByteArray packet = meta.serializePacket(padding, compact, formatted);
    if (packet.isEmpty())
        throw xmpSerialisationFailure();
    return packet;
}

// Leaves out of markers the pieces of the extended part named guid (none
// when guid is empty).
void dropExtendedPart(QVector<QPair<int, QByteArray>> &markers, const QByteArray &guid)
{
    if (guid.isEmpty())
        return;
    markers.erase(std::remove_if(markers.begin(), markers.end(),
                                 [&](const QPair<int, QByteArray> &m) { return JpegCodec::extendedXmpGuidOf(m) == guid; }),
                  markers.end());
}

// Whether properties (namespace, prefixed name) hold one of names
// (namespace, name).
bool statesAnyOf(const std::vector<std::pair<QByteArray, QByteArray>> &properties,
                 const std::vector<std::pair<const char *, const char *>> &names)
{
    for (const auto &property : properties) {
        const int colon = property.second.indexOf(':');
        const QByteArray local = property.second.mid(colon + 1);
        for (const auto &name : names)
            if (property.first == name.first && local == name.second)
                return true;
    }
    return false;
}

using Name = std::pair<const char *, const char *>;

// Whether names (namespace, name) hold name.
bool holds(const std::vector<Name> &names, const Name &name)
{
    for (const auto &held : names)
        if (std::strcmp(held.first, name.first) == 0 && std::strcmp(held.second, name.second) == 0)
            return true;
    return false;
}

const Name partName{XmpPacket::noteSchema(), "HasExtendedXMP"};
const Name widthName{XmpPacket::exifSchema(), "PixelXDimension"};
const Name heightName{XmpPacket::exifSchema(), "PixelYDimension"};

// The extended part named guid that markers carry whole, joined as
// readers join it, also where it is not what its name says (exiftool reads
// it all the same); empty when they carry no such part.
QByteArray carriedPart(const QVector<QPair<int, QByteArray>> &markers, const QByteArray &guid)
{
    QVector<QByteArray> pieces;
    for (const QPair<int, QByteArray> &marker : markers) {
        const QByteArray piece = JpegCodec::extendedXmpPieceOf(marker);
        if (!piece.isEmpty())
            pieces.append(piece);
    }
    QByteArray text;
    const ExtendedXmp::Assembly assembly = ExtendedXmp::assemble(pieces, guid, text);
    return assembly == ExtendedXmp::Assembly::Whole || assembly == ExtendedXmp::Assembly::DigestMismatch ? text
                                                                                                        : QByteArray();
}

// Whether every property name that properties found in packet states is
// value, a number as readers read one (true where it states none).
bool statesOnly(const XmpStatedProperties &properties, const QByteArray &packet, const Name &name, int value)
{
    for (const QByteArray &text : properties.valuesOf(packet, name)) {
        bool number = false;
        if (text.trimmed().toLongLong(&number) != value || !number)
            return false;
    }
    return true;
}

} // namespace

ImageIO::ExtendedPart ImageIO::readExtendedXmp(XmpPacket &packet, const QVector<QByteArray> &pieces)
{
    ExtendedPart extension;
    if (pieces.isEmpty())
        return extension;
    const QByteArray guid = packet.property(XmpPacket::noteSchema(), "HasExtendedXMP").toUtf8();
    QByteArray text;
    const ExtendedXmp::Assembly assembly =
        guid.isEmpty() ? ExtendedXmp::Assembly::Absent : ExtendedXmp::assemble(pieces, guid, text);
    if (assembly != ExtendedXmp::Assembly::Whole && assembly != ExtendedXmp::Assembly::DigestMismatch)
        return extension;
    // The part is measured as a packet is before the library reads it. One
    // past a limit is passed over as a damaged one is: the photo is read
    // with its standard packet, and the part travels as it is, or without
    // what it states of what the save states (which readers take from the
    // part). So does one that is not what its name says, or that the
    // library cannot read (in UTF-32, stating a property twice), which
    // exiftool reads all the same. What it states is found without the
    // library, at any depth.
    const auto passOver = [&] {
        extension.kept = guid;
        extension.keptStates = XmpStatedProperties(text, namesStated()).stated();
        return extension;
    };
    if (assembly == ExtendedXmp::Assembly::DigestMismatch || !DecodeLimits::xmpWithinLimits(text))
        return passOver();
    XmpPacket part;
    if (!part.parse(text))
        return passOver();
    XmpPacket standard(packet);
    standard.deleteProperty(XmpPacket::noteSchema(), "HasExtendedXMP");
    std::vector<std::pair<QByteArray, QByteArray>> stated = part.topLevelProperties();
    // A standard packet that holds nothing but the name (as a save writes
    // it) leaves the part as it is, read once.
    if (standard.topLevelProperties().empty()) {
        packet = part;
    } else {
        const QByteArray merged = standard.mergedWith(part);
        XmpPacket whole;
        if (merged.isEmpty() || !whole.parse(merged))
            return passOver();
        packet = whole;
    }
    extension.read = guid;
    extension.readProperties = std::move(stated);
    return extension;
}

const std::vector<ImageIO::XmpName> &ImageIO::namesStated()
{
    static const std::vector<XmpName> names{
        {XmpPacket::xmpSchema(), "CreatorTool"},      {XmpPacket::tiffSchema(), "Orientation"},
        {XmpPacket::tiffSchema(), "XResolution"},     {XmpPacket::tiffSchema(), "YResolution"},
        {XmpPacket::tiffSchema(), "ResolutionUnit"},  {XmpPacket::exifSchema(), "PixelXDimension"},
        {XmpPacket::exifSchema(), "PixelYDimension"},
    };
    return names;
}

std::vector<ImageIO::XmpName> ImageIO::stateSave(XmpPacket &meta, const EncodeSettings &settings,
                                                 const FilterParameters &parameters, bool statesSize,
                                                 std::vector<XmpName> &added) const
{
    std::vector<XmpName> stated;
    const auto state = [&](const char *schema, const char *name, const QVariant &value) {
        stated.emplace_back(schema, name);
        if (!meta.hasProperty(schema, name))
            added.emplace_back(schema, name);
        if (value.userType() == QMetaType::Int)
            meta.setIntProperty(schema, name, value.toInt());
        else
            meta.setProperty(schema, name, value.toString());
    };
    state(XmpPacket::xmpSchema(), "CreatorTool",
          QStringLiteral("%1 %2").arg(ProductInfo::makerName(), ProductInfo::applicationName()));
    state(XmpPacket::tiffSchema(), "Orientation", validOrientation(orientation));
    if (parameters.contains(ParameterKey::ResizedResolution)) {
        const double ppi = parameters.doubleValue(ParameterKey::ResizedResolution);
        const QString value = QStringLiteral("%1/%2").arg(QString::number(ppi * 10000.0, 'f', 0)).arg(10000);
        state(XmpPacket::tiffSchema(), "XResolution", value);
        state(XmpPacket::tiffSchema(), "YResolution", value);
        state(XmpPacket::tiffSchema(), "ResolutionUnit", 2);
    }
    // A camera's EXIF states the picture's size; once enlarged it must state
    // the new one, and is never left out.
    const BFImageBuffer &pixels = *settings.pixels;
    if (statesSize) {
        const std::size_t optional = added.size();
        state(XmpPacket::exifSchema(), "PixelXDimension", pixels.bounds.width());
        state(XmpPacket::exifSchema(), "PixelYDimension", pixels.bounds.height());
        added.resize(optional);
    }
    return stated;
}

void ImageIO::prepareXmp(EncodeSettings &settings, int container, int source, const FilterParameters &parameters) const
{
    // A packet the library cannot read (editors write properties twice)
    // is carried as the photo held it, but for what it states of what the
    // save states, which the library cannot bring up to date in it: the
    // pixel size too, which the container and the EXIF block state.
    if (!m_loadedXmpParsed && xmp.serialize() == XmpPacket().serialize() &&
        (container != Jpeg || m_loadedXmp.size() <= JpegCodec::maxStandardXmp)) {
        XmpPacket none;
        std::vector<XmpName> added;
        const std::vector<XmpName> stated = stateSave(none, settings, parameters, false, added);
        settings.xmpPacket = packetAsHeld(settings, container, source, stated);
        return;
    }
    // Whether the packet read (with its extended part) states a pixel size;
    // asked before the copy takes the library's tree. A part passed over
    // for a limit that states one has it taken out below: the packet
    // states the new one in its place.
    int ignored = 0;
    const bool keptStatesSize = holds(m_keptExtensionStates, {XmpPacket::exifSchema(), "PixelXDimension"}) ||
                                holds(m_keptExtensionStates, {XmpPacket::exifSchema(), "PixelYDimension"});
    const bool statesSize = xmp.intProperty(XmpPacket::exifSchema(), "PixelXDimension", &ignored) ||
                            xmp.intProperty(XmpPacket::exifSchema(), "PixelYDimension", &ignored) || keptStatesSize;
    XmpPacket meta(xmp);
    // What the save states, and which of it the packet did not hold before.
    std::vector<XmpName> added;
    const std::vector<XmpName> stated = stateSave(meta, settings, parameters, statesSize, added);
    // The packet still names an extended part only where the load could
    // not read it (not whole, not what its name says, past a limit, or not
    // there): a JPEG saved as a JPEG carries every piece of extended XMP as
    // it was and keeps the name, as it keeps the rest of the packet; in a
    // file of another format the name would name nothing.
    if (container != Jpeg || source != Jpeg)
        meta.deleteProperty(XmpPacket::noteSchema(), "HasExtendedXMP");

    // The extended part that was read is in the packet written now, which
    // states the new picture: the old one would state the old picture, and
    // goes.
    QVector<QPair<int, QByteArray>> &markers = settings.carried.jpegMarkers;

    // A part passed over for a limit that states what the save states
    // would state the old picture beside the new one, in the place readers
    // take it from: it is written anew without that, under its new name,
    // where the packet that names it goes into the standard marker. (One
    // the packet no longer names, in a new part of its own, is read by
    // none.)
    const std::pair<QByteArray, QByteArray> kept =
        container == Jpeg && source == Jpeg ? keptPartWithout(stated, markers) : std::pair<QByteArray, QByteArray>();
    if (!kept.second.isEmpty())
        meta.setProperty(XmpPacket::noteSchema(), "HasExtendedXMP", QString::fromLatin1(kept.second));
    const auto written = [&] {
        dropExtendedPart(markers, m_loadedExtension);
        if (!kept.second.isEmpty() && settings.extendedXmp.isEmpty()) {
            settings.extendedXmp = kept.first;
            settings.extendedXmpGuid = kept.second;
            dropExtendedPart(markers, m_keptExtension);
        }
    };

    // The saved photo is read again with the limits its packet was read
    // with. A packet at them is written without what the save would add
    // to it where that would take it past one; what it states is still
    // brought up to date.
    if (serializeXmp(meta, container, settings)) {
        written();
        return;
    }
    if (!added.empty()) {
        for (const auto &property : added)
            meta.deleteProperty(property.first, property.second);
        if (serializeXmp(meta, container, settings)) {
            written();
            return;
        }
    }
    // A standard packet and an extended part each within the limits may
    // pass one merged (their namespaces, or the fields of the description
    // they share, counted together): each is written on its own again.
    if (!m_loadedExtension.isEmpty() && prepareXmpBesidePart(settings, container, source, parameters, statesSize))
        return;
    // The library writes a packet in a shape of its own, which can be past
    // a limit where the photo's was not (a list written without blanks
    // gets one between its items), and a packet at a limit may have no
    // room for the new pixel size: the packet stays as the photo held it,
    // with the extended part it names, both without what they state of
    // what the save states, an old pixel size too (the container and the
    // EXIF block state the new one), as a packet the library cannot read
    // does.
    settings.xmpPacket.clear();
    settings.extendedXmp.clear();
    settings.extendedXmpGuid.clear();
    const QByteArray held = packetAsHeld(settings, container, source, stated);
    if (container != Jpeg || held.size() <= JpegCodec::maxStandardXmp) {
        settings.xmpPacket = held;
        return;
    }
    // A TIFF's packet too large for a JPEG's marker and past a limit as
    // the library writes it: written as is into the extended part.
    dropExtendedPart(markers, m_loadedExtension);
    pointToExtendedXmp(held, settings);
}

QByteArray ImageIO::packetAsHeld(EncodeSettings &settings, int container, int source,
                                 const std::vector<XmpName> &stated) const
{
    // A pixel size stated in bytes the library does not write is left out
    // where it is not the new one: the container and the EXIF block state
    // that, and readers would take the old one in their place.
    std::vector<XmpName> scanned = stated;
    for (const XmpName &name : {widthName, heightName, partName})
        if (!holds(scanned, name))
            scanned.push_back(name);
    const int width = settings.pixels->bounds.width();
    const int height = settings.pixels->bounds.height();
    const auto cutFrom = [&](const XmpStatedProperties &properties, const QByteArray &text) {
        std::vector<XmpName> cut;
        for (const XmpName &name : stated)
            if (!holds({widthName, heightName}, name))
                cut.push_back(name);
        if (!statesOnly(properties, text, widthName, width))
            cut.push_back(widthName);
        if (!statesOnly(properties, text, heightName, height))
            cut.push_back(heightName);
        return properties.without(text, cut);
    };
    const XmpStatedProperties properties(m_loadedXmp, scanned);
    QByteArray packet = cutFrom(properties, m_loadedXmp);
    if (container != Jpeg || source != Jpeg)
        return packet;
    // The part it names, where a JPEG carries it: readers take what it
    // states in place of the packet's.
    QVector<QPair<int, QByteArray>> &markers = settings.carried.jpegMarkers;
    const std::vector<QByteArray> names = properties.valuesOf(m_loadedXmp, partName);
    const QByteArray guid = names.empty() ? QByteArray() : names.front();
    const QByteArray text = guid.isEmpty() ? QByteArray() : carriedPart(markers, guid);
    if (text.isEmpty())
        return packet;
    const QByteArray without = cutFrom(XmpStatedProperties(text, scanned), text);
    if (without == text)
        return packet;
    settings.extendedXmp = without;
    settings.extendedXmpGuid = ExtendedXmp::guidOf(without);
    dropExtendedPart(markers, guid);
    return XmpStatedProperties(packet, {partName}).withValue(packet, partName, settings.extendedXmpGuid);
}

std::pair<QByteArray, QByteArray> ImageIO::keptPartWithout(const std::vector<XmpName> &stated,
                                                           const QVector<QPair<int, QByteArray>> &markers) const
{
    std::vector<XmpName> names;
    for (const XmpName &name : m_keptExtensionStates)
        if (holds(stated, name))
            names.push_back(name);
    if (names.empty())
        return {};
    const QByteArray text = carriedPart(markers, m_keptExtension);
    if (text.isEmpty())
        return {};
    // The part is the one load scanned; its new name is its digest.
    const QByteArray without = XmpStatedProperties(text, names).without(text, names);
    return {without, ExtendedXmp::guidOf(without)};
}

bool ImageIO::prepareXmpBesidePart(EncodeSettings &settings, int container, int source,
                                   const FilterParameters &parameters, bool statesSize) const
{
    XmpPacket standard;
    if (!standard.parse(m_loadedXmp))
        return false;
    std::vector<XmpName> added;
    const std::vector<XmpName> stated = stateSave(standard, settings, parameters, statesSize, added);
    settings.extendedXmp.clear();
    settings.extendedXmpGuid.clear();
    // The standard packet in the first form it is read again in, with all
    // of the save's changes, else with those that replace what it states.
    const auto write = [&](const std::function<bool(const XmpPacket &)> &serialize) {
        if (serialize(standard))
            return true;
        for (const auto &property : added)
            standard.deleteProperty(property.first, property.second);
        return !added.empty() && serialize(standard);
    };
    if (container != Jpeg || source != Jpeg) {
        standard.deleteProperty(XmpPacket::noteSchema(), "HasExtendedXMP");
        return write([&](const XmpPacket &meta) { return serializeXmp(meta, container, settings); });
    }
    const auto intoMarker = [&](const XmpPacket &meta) { return serializeStandardXmp(meta, settings.xmpPacket); };
    // What the part states is read in place of what the standard packet
    // states under the same name (exiftool reads it so too): a part that
    // states none of the save's changes stays as it was, byte for byte.
    if (!statesAnyOf(m_loadedExtensionProperties, stated))
        return write(intoMarker);
    // Else the part is written anew without them, under a new name.
    const QByteArray text = carriedPart(settings.carried.jpegMarkers, m_loadedExtension);
    XmpPacket part;
    if (text.isEmpty() || !part.parse(text))
        return false;
    for (const XmpName &property : stated)
        part.deleteProperty(property.first, property.second);
    EncodeSettings written;
    if (!serializeExtendedXmp(part, serialized(part, 0, true, false), written)) {
        // As the library writes it, the part is past a limit (a list gets
        // a blank between its items): the part as the photo held it
        // without them, every other byte as it was.
        const XmpStatedProperties properties(text, stated);
        written.extendedXmp = properties.without(text, stated);
        if (written.extendedXmp == text)
            return false;
        written.extendedXmpGuid = ExtendedXmp::guidOf(written.extendedXmp);
    }
    standard.setProperty(XmpPacket::noteSchema(), "HasExtendedXMP", QString::fromLatin1(written.extendedXmpGuid));
    if (!write(intoMarker))
        return false;
    settings.extendedXmp = written.extendedXmp;
    settings.extendedXmpGuid = written.extendedXmpGuid;
    dropExtendedPart(settings.carried.jpegMarkers, m_loadedExtension);
    return true;
}

bool ImageIO::serializeXmp(const XmpPacket &meta, int container, EncodeSettings &settings)
{
    settings.extendedXmp.clear();
    settings.extendedXmpGuid.clear();
    const auto readAgain = [](const QByteArray &packet) { return DecodeLimits::xmpWithinLimits(packet); };
    if (container != Jpeg) {
        const QByteArray plain = serialized(meta, 0, true, false);
        // The indentation grows with the nesting and adds a piece of text
        // on every line: a packet that the limits let in, written indented,
        // could be one they keep out when the file is read again.
        if (!tooLargeToIndent(plain)) {
            const QByteArray indented = serialized(meta, 2048, false);
            if (readAgain(indented)) {
                settings.xmpPacket = indented;
                return true;
            }
        }
        settings.xmpPacket = plain;
        return readAgain(plain);
    }
    // A JPEG's standard marker holds the packet in the first form that
    // fits it. The shortest form is the compact one without formatting:
    // what it does not fit, no other form does.
    const QByteArray plain = serialized(meta, 0, true, false);
    if (plain.size() > JpegCodec::maxStandardXmp)
        return serializeExtendedXmp(meta, plain, settings);
    return serializeStandardXmp(meta, settings.xmpPacket);
}

bool ImageIO::serializeStandardXmp(const XmpPacket &meta, QByteArray &packet)
{
    const auto fits = [&](const QByteArray &form) {
        if (form.size() > JpegCodec::maxStandardXmp || !DecodeLimits::xmpWithinLimits(form))
            return false;
        packet = form;
        return true;
    };
    return fits(serialized(meta, 2048, false)) || fits(serialized(meta, 0, true)) ||
           fits(serialized(meta, 0, true, false));
}

bool ImageIO::serializeExtendedXmp(const XmpPacket &meta, const QByteArray &plainMeta, EncodeSettings &settings)
{
    // Too much for one marker: the extended part holds everything, and is
    // read again with the limits of a packet. Only the standard packet
    // names a part.
    if (meta.hasProperty(XmpPacket::noteSchema(), "HasExtendedXMP")) {
        XmpPacket whole(meta);
        whole.deleteProperty(XmpPacket::noteSchema(), "HasExtendedXMP");
        return serializeExtendedXmp(whole, serialized(whole, 0, true, false), settings);
    }
    QByteArray text = plainMeta;
    if (!tooLargeToIndent(plainMeta)) {
        const QByteArray indented = meta.serialize();
        if (indented.isEmpty())
            throw xmpSerialisationFailure();
        if (DecodeLimits::xmpWithinLimits(indented))
            text = indented;
    }
    pointToExtendedXmp(text, settings);
    return DecodeLimits::xmpWithinLimits(text);
}

void ImageIO::pointToExtendedXmp(const QByteArray &text, EncodeSettings &settings)
{
    settings.extendedXmp = text;
    settings.extendedXmpGuid = ExtendedXmp::guidOf(text);
    XmpPacket standard;
    standard.setProperty(XmpPacket::noteSchema(), "HasExtendedXMP", QString::fromLatin1(settings.extendedXmpGuid));
    settings.xmpPacket = serialized(standard, 0, true);
}
