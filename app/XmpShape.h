// The size and shape of an XMP packet, measured from its bytes before the
// XMP library reads them.
#pragma once

#include <QByteArray>

#include <cstdint>

// What the XMP library spends on a packet follows from its shape. It keeps a
// node for every element, attribute, processing instruction and piece of
// text (its XML reader hands text over in pieces, split at every line break
// and reference, and at every character the library replaces: controls, and
// bytes that are not UTF-8); it reads and writes the tree recursively, so its
// stack grows with the nesting, and the packet it writes back is indented by
// the nesting; it looks each new field up among those its element already
// has, so an element of many fields costs the square of their number (the
// descriptions under one element count as one: the library merges them);
// and it registers every namespace for the whole process.
//
// measure finds these counts in one pass over the bytes, decoded as the
// library's XML reader will decode them (8-bit, or UTF-16 when the packet
// starts so; see XmpUnits), without building anything. It stops at the
// first count that passes its limit, so that its own cost is bounded by
// the packet's size and the limits.
struct XmpShape
{
    std::int64_t bytes = 0;
    // The deepest nesting of elements.
    std::int64_t depth = 0;
    // Elements, attributes, processing instructions and pieces of text.
    std::int64_t parts = 0;
    // The most attributes and fields of one element: namespace declarations
    // are not counted, nor list items (rdf:li), which the library appends
    // without a look-up. Names are taken in their namespaces, as the
    // library takes them: only RDF's li and Description are structure, by
    // whatever prefix they are bound; an element of any other namespace
    // (n:li, or li in a default namespace) is a field like any other.
    std::int64_t width = 0;
    // Attributes and fields of all elements, counted as width counts them.
    // Their look-ups cost the sum of each element's width squared, which
    // the width limit alone would let grow to that width times the parts.
    std::int64_t fields = 0;
    // Distinct namespace names declared.
    std::int64_t namespaces = 0;

    // Which count passed its limit first.
    enum class Excess { None, Bytes, Depth, Parts, Width, Fields, Namespaces };

    // Whether the XMP library reads packet as 8-bit text (UTF-8, with its
    // own repairs of controls and of bytes that are not UTF-8), and not as
    // UTF-16: it takes the packet for UTF-8 unless its first bytes say
    // otherwise.
    static bool readAsEightBit(const QByteArray &packet);

    // Measures packet into shape against the limits (each count of limits is
    // the most allowed). Counting ends at the first count past its limit,
    // which the result names; None when the whole packet is within them.
    static Excess measure(const QByteArray &packet, const XmpShape &limits, XmpShape &shape);
};
