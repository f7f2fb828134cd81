// UTF-8 decoding after the Unicode standard's rules for well-formed
// sequences; ASCII case folding.
#include "uninstaller/TextEncoding.h"

namespace {

// Decodes UTF-8 one sequence at a time and folds ASCII case without regard to the locale.
// decodeOne holds the rules for well-formed text; IsValidUtf8 and Utf8ToUtf16 step through the
// bytes by the length it returns. A length of 0 ends the check in the first and becomes a
// replacement character in the second.
char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Decodes one sequence at bytes[at]; returns its length, or 0 when no
// well-formed sequence starts there.
std::size_t decodeOne(const std::string &bytes, std::size_t at, char32_t *code)
{
    // char may be signed, and then 0xc3 would compare as a negative number and fail the range
    // tests below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        *code = lead;
        return 1;
    }
    std::size_t length;
    char32_t value;
    unsigned char low = 0x80, high = 0xbf; // range of the second byte
    // 0xc0 and 0xc1 are left out because they could only spell values below 0x80, which have a
    // one-byte form.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        value = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        value = lead & 0x0f;
        if (lead == 0xe0)
            low = 0xa0; // overlong
        else if (lead == 0xed)
            high = 0x9f; // surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xf0)
            low = 0x90; // overlong
        else if (lead == 0xf4)
            high = 0x8f; // above U+10FFFF
    } else {
        return 0;
    }
    // Checked before the loop reads on. Callers keep at below the size, so the subtraction cannot
    // wrap.
    if (bytes.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xbf))
            return 0;
        // Each further byte adds six bits: e2 82 ac gives 0x02, then 0x82, then 0x20ac.
        value = value << 6 | (next & 0x3f);
    }
    *code = value;
    return length;
}

} // namespace

bool IsValidUtf8(const std::string &bytes)
{
    char32_t code;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = decodeOne(bytes, at, &code);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::u16string Utf8ToUtf16(const std::string &bytes)
{
    std::u16string text;
    // Enough for any input: one to three bytes give one unit, four bytes give two, and a bad byte
    // gives one.
    text.reserve(bytes.size());
    char32_t code;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = decodeOne(bytes, at, &code);
        if (length == 0) {
            text += u'\ufffd';
            // Just one byte is passed over, so the next is tried as a start of its own: c3 41
            // gives U+FFFD and then "A".
            ++at;
            continue;
        }
        if (code >= 0x10000) {
            // Above U+FFFF a surrogate pair is needed. U+1F600 leaves 0xf600, whose upper bits
            // 0x3d give d83d and whose lower ten bits 0x200 give de00.
            code -= 0x10000;
            text += char16_t(0xd800 + (code >> 10));
            text += char16_t(0xdc00 + (code & 0x3ff));
        } else {
            text += char16_t(code);
        }
        at += length;
    }
    return text;
}

std::string ToLowerAscii(std::string text)
{
    for (char &c : text)
        c = lowerAscii(c);
    return text;
}

bool EqualIgnoringAsciiCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}
