// Joining and cutting a JPEG's extended XMP.
#include "app/ExtendedXmp.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

quint32 bigEndian32(const char *p)
{
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
}

void appendBigEndian32(QByteArray &out, quint32 v)
{
    out.append(char(v >> 24)).append(char((v >> 16) & 0xFF)).append(char((v >> 8) & 0xFF)).append(char(v & 0xFF));
}

struct Share
{
    qint64 offset;
    const QByteArray *piece;
    qint64 size() const { return piece->size() - ExtendedXmp::headerSize; }
};

} // namespace

namespace ExtendedXmp {

QByteArray guidOf(const QByteArray &text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex().toUpper();
}

QByteArray guidOfPiece(const QByteArray &piece)
{
    return piece.size() < headerSize ? QByteArray() : piece.left(32);
}

Assembly assemble(const QVector<QByteArray> &pieces, const QByteArray &guid, QByteArray &text)
{
    text.clear();
    std::vector<Share> shares;
    qint64 length = -1;
    bool agree = true;
    for (const QByteArray &piece : pieces) {
        if (piece.size() < headerSize || guid.size() != 32 || std::memcmp(piece.constData(), guid.constData(), 32) != 0)
            continue;
        const qint64 stated = bigEndian32(piece.constData() + 32);
        if (length >= 0 && stated != length)
            agree = false;
        length = stated;
        shares.push_back(Share{qint64(bigEndian32(piece.constData() + 36)), &piece});
    }
    if (shares.empty())
        return Assembly::Absent;
    if (!agree || length == 0)
        return Assembly::Incomplete;
    // The shares must cover the part from its start to its end, within it;
    // only then is the part allocated, no larger than the shares together.
    std::stable_sort(shares.begin(), shares.end(), [](const Share &a, const Share &b) { return a.offset < b.offset; });
    qint64 covered = 0;
    for (const Share &share : shares) {
        if (share.offset > covered || share.offset + share.size() > length)
            return Assembly::Incomplete;
        covered = std::max(covered, share.offset + share.size());
    }
    if (covered != length)
        return Assembly::Incomplete;
    text.resize(int(length));
    for (const Share &share : shares)
        std::memcpy(text.data() + share.offset, share.piece->constData() + headerSize, std::size_t(share.size()));
    // A piece of another version of the part under the same name (an
    // editor that changed the text and kept the GUID) shows here.
    if (guidOf(text) != guid.toUpper())
        return Assembly::DigestMismatch;
    return Assembly::Whole;
}

QVector<QByteArray> cut(const QByteArray &text, const QByteArray &guid, int maxShare)
{
    QVector<QByteArray> pieces;
    for (int offset = 0; offset < text.size(); offset += maxShare) {
        QByteArray piece = guid;
        appendBigEndian32(piece, quint32(text.size()));
        appendBigEndian32(piece, quint32(offset));
        piece += text.mid(offset, maxShare);
        pieces.append(piece);
    }
    return pieces;
}

} // namespace ExtendedXmp
