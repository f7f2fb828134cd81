// UTF-8 that keeps undecodable bytes, as the locale's codec.
#include "platform/FileNameCodec.h"

#include <QTextBoundaryFinder>
#include <QTextCodec>
#include <QVector>

#include <algorithm>
#include <iterator>

namespace {

constexpr ushort escapeBase = 0xDC00;

// Length of the valid UTF-8 sequence at p (at most n bytes) and its code
// point; 0 when the bytes there are not one.
int validSequence(const unsigned char *p, int n, uint &codePoint)
{
    const unsigned char b = p[0];
    int length;
    uint min;
    if (b < 0x80) {
        codePoint = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        codePoint = b & 0x1F;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        codePoint = b & 0x0F;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        codePoint = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (n < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, encoded surrogates (which would collide with the
    // escapes) and values past Unicode are not valid.
    if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

class FileNameCodec : public QTextCodec
{
public:
    QByteArray name() const override { return QByteArrayLiteral("UTF-8 (bytes kept)"); }
    int mibEnum() const override { return -106; }

protected:
    QString convertToUnicode(const char *in, int length, ConverterState *state) const override
    {
        if (!state)
            return decodeFileName(QByteArray::fromRawData(in, length));
        // Piece by piece (text streams, and Qt's test of every name a
        // folder lists): a sequence cut at the end of a piece waits for
        // the next one; state_data[0] holds its bytes, state_data[1] their
        // number, state_data[2] whether the start (a byte order mark) was
        // seen. remainingChars stays 0: Qt's folder listing passes over a
        // name whose test leaves characters remaining, and a whole name
        // that ends in the first half of a character ("\xE9t\xE9") is a
        // name all the same, its last byte kept as any other.
        QByteArray bytes;
        for (uint i = 0; i < state->state_data[1] && i < 3; ++i)
            bytes.append(char((state->state_data[0] >> (8 * i)) & 0xFF));
        bytes.append(in, length);
        if (!(state->flags & IgnoreHeader) && state->state_data[2] == 0) {
            if (bytes.size() < 3 && QByteArray("\xef\xbb\xbf").startsWith(bytes)) {
                storePending(state, bytes);
                return QString();
            }
            if (bytes.startsWith("\xef\xbb\xbf"))
                bytes.remove(0, 3);
        }
        state->state_data[2] = 1;
        const int keep = unfinishedTail(bytes);
        storePending(state, bytes.right(keep));
        bytes.chop(keep);
        return decodeFileName(bytes);
    }
    QByteArray convertFromUnicode(const QChar *in, int length, ConverterState *state) const override
    {
        if (state)
            return utf8()->fromUnicode(in, length, state);
        return encodeFileName(QString::fromRawData(in, length));
    }

private:
    static QTextCodec *utf8() { return QTextCodec::codecForMib(106); }

    static void storePending(ConverterState *state, const QByteArray &bytes)
    {
        state->state_data[1] = uint(bytes.size());
        state->state_data[0] = 0;
        for (int i = 0; i < bytes.size(); ++i)
            state->state_data[0] |= uint(quint8(bytes[i])) << (8 * i);
    }

    // How many bytes at the end begin a sequence that more bytes could
    // complete.
    static int unfinishedTail(const QByteArray &bytes)
    {
        for (int back = 1; back <= 3 && back <= bytes.size(); ++back) {
            const quint8 b = quint8(bytes[bytes.size() - back]);
            if ((b & 0xC0) == 0x80)
                continue; // a continuation byte: look further back
            const int length = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 1;
            return length > back ? back : 0;
        }
        return 0;
    }
};

} // namespace

QString decodeFileName(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int n = bytes.size();
    for (int i = 0; i < n;) {
        uint codePoint = 0;
        const int length = validSequence(p + i, n - i, codePoint);
        if (length == 0) {
            out.append(QChar(ushort(escapeBase + p[i])));
            ++i;
            continue;
        }
        if (codePoint >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(codePoint)));
            out.append(QChar(QChar::lowSurrogate(codePoint)));
        } else {
            out.append(QChar(ushort(codePoint)));
        }
        i += length;
    }
    return out;
}

QByteArray encodeFileName(const QString &name)
{
    QByteArray out;
    out.reserve(name.size() * 3);
    const int n = name.size();
    for (int i = 0; i < n; ++i) {
        const ushort u = name.at(i).unicode();
        uint codePoint = u;
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(name.at(i + 1).unicode())) {
            codePoint = QChar::surrogateToUcs4(u, name.at(i + 1).unicode());
            ++i;
        } else if (u >= escapeBase + 0x80 && u <= escapeBase + 0xFF) {
            out.append(char(u - escapeBase));
            continue;
        } else if (QChar::isSurrogate(u)) {
            // A lone surrogate no byte was escaped into: as UTF-8 does.
            out.append('?');
            continue;
        }
        if (codePoint < 0x80) {
            out.append(char(codePoint));
        } else if (codePoint < 0x800) {
            out.append(char(0xC0 | (codePoint >> 6)));
            out.append(char(0x80 | (codePoint & 0x3F)));
        } else if (codePoint < 0x10000) {
            out.append(char(0xE0 | (codePoint >> 12)));
            out.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
            out.append(char(0x80 | (codePoint & 0x3F)));
        } else {
            out.append(char(0xF0 | (codePoint >> 18)));
            out.append(char(0x80 | ((codePoint >> 12) & 0x3F)));
            out.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
            out.append(char(0x80 | (codePoint & 0x3F)));
        }
    }
    return out;
}

namespace {

// Unicode's default-ignorable code points: those a text layout that does
// not know them draws as nothing (variation selectors, joiners, fillers,
// the tags, and the places kept for more of them). The property is meant
// to stay as it is as Unicode grows.
struct CodePointRange
{
    uint first;
    uint last;
};
constexpr CodePointRange defaultIgnorable[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},   {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool isDefaultIgnorable(uint codePoint)
{
    return std::any_of(std::begin(defaultIgnorable), std::end(defaultIgnorable),
                       [codePoint](const CodePointRange &r) { return codePoint >= r.first && codePoint <= r.last; });
}

// Characters that are neither format characters nor default-ignorable but
// have no ink of their own: each is drawn as a blank or as nothing, so a
// name holding one reads as the name with a space there, or without it.
// The visible spaces (U+00A0, U+2002, U+3000, ...) are not among them.
constexpr uint drawnBlank[] = {
    0x2800,  // braille pattern blank: the cell with no dot
    0x16FE4, // Khitan small script filler
    0x1D159, // musical symbol null notehead
};

bool isDrawnBlank(uint codePoint)
{
    return std::find(std::begin(drawnBlank), std::end(drawnBlank), codePoint) != std::end(drawnBlank);
}

// Whether a character would act on a terminal, break a line, draw as
// nothing or as a blank, or reorder the text around it: shown as an
// escape. A character that Qt's Unicode tables do not know is among them:
// a font may draw it as nothing, and the text layout gives it no
// properties of its own. So is a private use character (U+E000..U+F8FF,
// planes 15 and 16): it means what a font makes of it, which may be
// nothing, a blank, or the same picture as another one.
bool isShownEscaped(uint codePoint)
{
    if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0))
        return true;
    if (codePoint == QChar::ObjectReplacementCharacter || QChar::isNonCharacter(codePoint) ||
        isDefaultIgnorable(codePoint) || isDrawnBlank(codePoint))
        return true;
    switch (QChar::category(codePoint)) {
    case QChar::Other_Format:
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

void appendHex(QString &out, uint value, int digits)
{
    static const char hex[] = "0123456789ABCDEF";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out.append(QLatin1Char(hex[(value >> shift) & 0xF]));
}

} // namespace

QString shownText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const ushort u = text.at(i).unicode();
        uint codePoint = u;
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            codePoint = QChar::surrogateToUcs4(u, text.at(i + 1).unicode());
            if (isShownEscaped(codePoint)) {
                out.append(QLatin1String("\\U"));
                appendHex(out, codePoint, 8);
            } else {
                out.append(text.at(i));
                out.append(text.at(i + 1));
            }
            ++i;
        } else if (u >= escapeBase + 0x80 && u <= escapeBase + 0xFF) {
            out.append(QLatin1String("\\x"));
            appendHex(out, u - escapeBase, 2);
        } else if (QChar::isSurrogate(u)) {
            out.append(QChar(QChar::ReplacementCharacter));
        } else if (u == '\\') {
            out.append(QLatin1String("\\\\"));
        } else if (u < 0x20 || u == 0x7F) {
            out.append(QLatin1String("\\x"));
            appendHex(out, u, 2);
        } else if (isShownEscaped(codePoint)) {
            out.append(QLatin1String("\\u"));
            appendHex(out, codePoint, 4);
        } else {
            out.append(text.at(i));
        }
    }
    return out;
}

QString shownFileName(const QString &name)
{
    return shownText(name);
}

namespace {

// The places a text spelt by shownText may be cut, first and last
// included: the boundaries between the characters a reader sees, except
// those inside an escape. A backslash always begins an escape there (one
// that was spelt doubles), so reading from the start finds them all.
QVector<int> shownTextCuts(const QString &shown)
{
    const int n = shown.size();
    QVector<bool> insideEscape(n + 1, false);
    for (int i = 0; i < n; ++i) {
        if (shown.at(i) != QLatin1Char('\\'))
            continue;
        int length = 2;
        if (i + 1 < n) {
            const QChar kind = shown.at(i + 1);
            length = kind == QLatin1Char('x') ? 4 : kind == QLatin1Char('u') ? 6 : kind == QLatin1Char('U') ? 10 : 2;
        }
        length = std::min(length, n - i);
        for (int k = i + 1; k < i + length; ++k)
            insideEscape[k] = true;
        i += length - 1;
    }
    QVector<int> cuts{0};
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, shown);
    for (int at = characters.toNextBoundary(); at != -1; at = characters.toNextBoundary())
        if (at > 0 && !insideEscape[at])
            cuts << at;
    if (cuts.last() != n)
        cuts << n;
    return cuts;
}

} // namespace

QString elideShownText(const QString &shown, int width, const std::function<int(const QString &)> &measure)
{
    if (measure(shown) <= width)
        return shown;
    const QString ellipsis(QChar(0x2026));
    const int ellipsisWidth = measure(ellipsis);
    if (ellipsisWidth > width)
        return QString();
    const QVector<int> cuts = shownTextCuts(shown);
    const auto piece = [&](int index) { return shown.mid(cuts[index], cuts[index + 1] - cuts[index]); };
    // The start keeps the pieces before cuts[head], the end those from
    // cuts[tail]; at least one piece is left for the "…" to stand for.
    int head = 0;
    int tail = cuts.size() - 1;
    int headWidth = 0;
    int tailWidth = 0;
    const int room = width - ellipsisWidth;
    while (head + 1 < tail) {
        const int nextHead = measure(piece(head));
        const int nextTail = measure(piece(tail - 1));
        // The narrower side grows first, the end on a tie (it holds the
        // suffix); where its next piece does not fit, the other may.
        const bool tailFirst = tailWidth <= headWidth;
        const int first = tailFirst ? nextTail : nextHead;
        const int second = tailFirst ? nextHead : nextTail;
        if (headWidth + tailWidth + first <= room) {
            if (tailFirst) {
                tailWidth += first;
                --tail;
            } else {
                headWidth += first;
                ++head;
            }
        } else if (headWidth + tailWidth + second <= room) {
            if (tailFirst) {
                headWidth += second;
                ++head;
            } else {
                tailWidth += second;
                --tail;
            }
        } else {
            break;
        }
    }
    // Drawn together, pieces may take a little more than apart (kerning):
    // the wider side gives back until the whole fits.
    const auto joined = [&] { return shown.left(cuts[head]) + ellipsis + shown.mid(cuts[tail]); };
    QString result = joined();
    while (measure(result) > width && (head > 0 || tail < cuts.size() - 1)) {
        if (tail < cuts.size() - 1 && (head == 0 || measure(shown.mid(cuts[tail])) >= measure(shown.left(cuts[head]))))
            ++tail;
        else
            --head;
        result = joined();
    }
    return result;
}

void installFileNameCodec()
{
    QTextCodec *locale = QTextCodec::codecForLocale();
    if (!locale || dynamic_cast<FileNameCodec *>(locale))
        return;
    const int mib = locale->mibEnum();
    // 106 UTF-8, 3 US-ASCII; another 8-bit encoding decodes every byte
    // already.
    if (mib != 106 && mib != 3)
        return;
    // Qt keeps every codec it is given for the rest of the process.
    QTextCodec::setCodecForLocale(new FileNameCodec);
}
