// A JPEG's extended XMP: the part of a packet too large for the standard
// XMP marker, cut into pieces that each fit a marker of their own.
#pragma once

#include <QByteArray>
#include <QVector>

// Each piece (the payload of an APP1 marker after its signature name) holds
// the part's GUID in 32 hexadecimal digits, the length of the whole part and
// the piece's offset in it (both 32-bit big-endian), then the piece's bytes.
// The GUID is the MD5 digest of the whole part, and the standard packet
// names it in xmpNote:HasExtendedXMP: a reader takes the part the standard
// packet names, and only when it is whole and is what its name says.
namespace ExtendedXmp {

// The bytes before a piece's share of the text.
constexpr int headerSize = 32 + 4 + 4;

// The GUID of a part holding text: its MD5 digest in upper-case hex.
QByteArray guidOf(const QByteArray &text);

// The GUID a piece names; empty when it is too short to name one.
QByteArray guidOfPiece(const QByteArray &piece);

enum class Assembly {
    // No piece names the GUID.
    Absent,
    // The pieces that name it leave a gap, disagree on the part's length or
    // reach past it.
    Incomplete,
    // Whole, but its digest is not the GUID that names it.
    DigestMismatch,
    Whole,
};

// Joins the pieces that name guid (in any order, a piece given twice taken
// once) into text when they make a whole part: one that is what guid says,
// or (DigestMismatch) one that is not, which some readers read all the
// same. Never holds more than the pieces' own bytes, whatever length they
// state; empty when the pieces make no whole part.
Assembly assemble(const QVector<QByteArray> &pieces, const QByteArray &guid, QByteArray &text);

// The pieces of a part holding text, named by guid, each with at most
// maxShare bytes of the text.
QVector<QByteArray> cut(const QByteArray &text, const QByteArray &guid, int maxShare);

} // namespace ExtendedXmp
