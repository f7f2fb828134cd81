// The code units of an XMP packet, decoded as XML readers decode its bytes.
#pragma once

#include "app/XmpShape.h"

#include <QByteArray>

#include <cstdint>

// The XMP library decides first: it takes the packet for UTF-8 unless its
// first bytes say otherwise (XmpShape::readAsEightBit), and then hands its
// XML reader 8-bit text. Otherwise the XML reader decides from the same
// bytes: a byte-order mark, or a zero byte among the first two, is UTF-16;
// anything else is 8-bit. A packet whose first character takes four bytes
// (two zero bytes beside it) is UTF-32, which the library's XML reader
// fails on at its first character and other readers (exiftool) read. Only
// the ASCII units matter to those who scan a packet here, and each is one
// unit in every form.
class XmpUnits
{
public:
    explicit XmpUnits(const QByteArray &bytes)
        : m_data(reinterpret_cast<const unsigned char *>(bytes.constData())), m_bytes(bytes.size())
    {
        const unsigned char *b = m_data;
        if (!XmpShape::readAsEightBit(bytes)) {
            if (m_bytes >= 4 && b[0] == 0 && b[1] == 0) {
                m_width = 4;
                m_bigEndian = true;
            } else if (m_bytes >= 4 && b[2] == 0 && b[3] == 0 && (b[1] == 0 || (b[0] == 0xFF && b[1] == 0xFE))) {
                m_width = 4;
            } else if ((b[0] == 0xFE && b[1] == 0xFF) || b[0] == 0) {
                m_width = 2;
                m_bigEndian = true;
            } else if ((b[0] == 0xFF && b[1] == 0xFE) || b[1] == 0) {
                m_width = 2;
            }
        }
        m_size = m_bytes / m_width;
    }

    std::int64_t size() const { return m_size; }
    bool eightBit() const { return m_width == 1; }
    // Bytes a unit takes: 1, 2 or 4, most significant first where
    // bigEndian.
    int width() const { return m_width; }
    bool bigEndian() const { return m_bigEndian; }
    std::uint32_t at(std::int64_t i) const
    {
        if (m_width == 1)
            return m_data[i];
        const unsigned char *p = m_data + m_width * i;
        std::uint32_t value = 0;
        for (int k = 0; k < m_width; ++k)
            value = value << 8 | p[m_bigEndian ? k : m_width - 1 - k];
        return value;
    }
    // Whether the units from i on spell text (ASCII).
    bool spells(std::int64_t i, const char *text) const
    {
        for (; *text; ++text, ++i)
            if (i >= m_size || at(i) != std::uint32_t(static_cast<unsigned char>(*text)))
                return false;
        return true;
    }
    // The bytes of units [from, to).
    QByteArray bytes(std::int64_t from, std::int64_t to) const
    {
        return QByteArray(reinterpret_cast<const char *>(m_data + from * m_width), int((to - from) * m_width));
    }
    // Where a declaration whose body starts at i ends (past its '>'): a
    // document type's internal subset in brackets and quoted text are
    // passed over whole, so nothing in one is taken for an element. The
    // XMP library refuses a document type; exiftool reads past it.
    std::int64_t pastDeclaration(std::int64_t i) const
    {
        int brackets = 0;
        std::uint32_t quote = 0;
        for (; i < m_size; ++i) {
            const std::uint32_t c = at(i);
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                return i + 1;
            }
        }
        return i;
    }
    // In 8-bit text, how many bytes of well-formed-looking UTF-8 start at i
    // (as the XMP library checks them: the lead byte's count of high one
    // bits, then as many continuation bytes); 0 when the byte is one the
    // library replaces.
    int utf8Length(std::int64_t i) const
    {
        const std::uint32_t lead = at(i);
        if ((lead & 0xC0) != 0xC0)
            return 0;
        int length = 2;
        for (std::uint32_t b = (lead << 2) & 0xFF; (b & 0x80) != 0; b = (b << 1) & 0xFF)
            ++length;
        for (int k = 1; k < length; ++k)
            if (i + k >= m_size || (at(i + k) & 0xC0) != 0x80)
                return 0;
        return length;
    }

private:
    const unsigned char *m_data;
    std::int64_t m_bytes;
    int m_width = 1;
    bool m_bigEndian = false;
    std::int64_t m_size = 0;
};
