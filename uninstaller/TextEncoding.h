// UTF-8 checks, the UTF-16 form that archive item names are held in, and
// the ASCII case folding that registry and program names are compared with.
#pragma once

#include <string>

// Whether bytes are well-formed UTF-8: no stray continuation bytes, no cut
// sequences, no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const std::string &bytes);

// Decodes UTF-8 into UTF-16; every byte that starts no well-formed sequence
// becomes one U+FFFD, so nothing is dropped silently.
std::u16string Utf8ToUtf16(const std::string &bytes);

// The text with A to Z lowered; other bytes stay (the C locale's rule).
std::string ToLowerAscii(std::string text);
// Whether a and b are equal when A to Z are lowered.
bool EqualIgnoringAsciiCase(const std::string &a, const std::string &b);
