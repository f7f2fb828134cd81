// What taking stated properties out of an XMP packet, or giving them
// another text, promises of any packet at all: for the random packets of
// fuzz runs.
#pragma once

#include "app/XmpPacket.h"
#include "app/XmpStatedProperties.h"

#include <QByteArray>

#include <cstring>
#include <string>
#include <vector>

namespace xmpcut {

using Name = XmpStatedProperties::Name;

inline bool holds(const std::vector<Name> &names, const Name &name)
{
    for (const Name &held : names)
        if (std::strcmp(held.first, name.first) == 0 && std::strcmp(held.second, name.second) == 0)
            return true;
    return false;
}

// Whether shorter is longer with bytes left out, each byte that stays kept
// once and in its order.
inline bool leftOutOf(const QByteArray &shorter, const QByteArray &longer)
{
    int k = 0;
    for (int i = 0; i < longer.size() && k < shorter.size(); ++i)
        if (longer[i] == shorter[k])
            ++k;
    return k == shorter.size();
}

// What broke of the promises for packet, scanned for scanned, cut without
// cut and with text in place of the first name's values; empty when
// nothing did:
// - the packet without them is the packet with bytes left out, never one
//   written twice or past its end;
// - scanned again it states none of cut, nor anything the packet did not;
// - the XMP library, where it reads it, finds none of cut;
// - with another text, every value of the name read again is that text,
//   and the packet grew by no more than the texts added.
inline std::string brokenPromise(const QByteArray &packet, const std::vector<Name> &scanned,
                                 const std::vector<Name> &cut, bool library = true)
{
    const XmpStatedProperties properties(packet, scanned);
    const std::vector<Name> stated = properties.stated();
    const QByteArray without = properties.without(packet, cut);
    if (without.size() > packet.size())
        return "the packet without them is longer";
    if (!leftOutOf(without, packet))
        return "the packet without them has bytes the packet has not, or has them twice";
    for (const Name &name : XmpStatedProperties(without, scanned).stated()) {
        if (holds(cut, name))
            return std::string("without it, it still states ") + name.second;
        if (!holds(stated, name))
            return std::string("without the others, it states ") + name.second;
    }
    if (library) {
        XmpPacket read;
        if (read.parse(without))
            for (const Name &name : cut)
                if (read.hasProperty(name.first, name.second))
                    return std::string("the XMP library still reads ") + name.second;
    }
    if (scanned.empty())
        return std::string();
    const Name &renamed = scanned.front();
    const QByteArray text = "0123456789ABCDEF";
    const std::vector<QByteArray> before = properties.valuesOf(packet, renamed);
    const QByteArray with = properties.withValue(packet, renamed, text);
    if (with.size() > packet.size() + int(before.size()) * text.size() * 4)
        return "the packet with another text grew by more than the texts";
    const std::vector<QByteArray> after = XmpStatedProperties(with, scanned).valuesOf(with, renamed);
    if (after.size() != before.size())
        return "with another text, it states the name another number of times";
    for (std::size_t k = 0; k < after.size(); ++k)
        if (after[k].isNull() != before[k].isNull() || (!after[k].isNull() && after[k] != text))
            return "with another text, a value reads " + after[k].toStdString();
    return std::string();
}

} // namespace xmpcut
