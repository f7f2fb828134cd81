// Writing and reading the parameter payload.
#include "hostlink/ParameterPayload.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>

namespace {

// These values are the type byte of each entry, so writer and reader must agree on them.
enum PayloadType : std::uint8_t { TextType = 0, DoubleType = 1, IntType = 2, BoolType = 3 };

// Key (4), length (4) and type (1), packed without padding.
constexpr std::size_t entryHeadBytes = 9;

// Copies the value's bytes as they lie in memory, so both sides must share byte order and type
// widths.
template <typename T>
void append(std::vector<unsigned char> &out, const T &value)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

void appendHead(std::vector<unsigned char> &out, std::int32_t key, std::int32_t length, PayloadType type)
{
    append(out, key);
    append(out, length);
    out.push_back(type);
}

// Copies because entries are packed and values often lie unaligned; the caller checks that enough
// bytes remain.
template <typename T>
T readAt(const unsigned char *at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

std::vector<unsigned char> writeParameterPayload(const FilterParameters &parameters)
{
    std::vector<unsigned char> out;
    const FilterParameters::Map &values = parameters.values();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const std::int32_t key = it.key();
        const QVariant &value = it.value();
        switch (value.userType()) {
        case QMetaType::QString: {
            const QByteArray text = value.toString().toUtf8();
            // The length includes the closing zero: the text "ab" has length 3 and its entry takes
            // 9 + 3 = 12 bytes.
            appendHead(out, key, std::int32_t(text.size() + 1), TextType);
            out.insert(out.end(), text.constData(), text.constData() + text.size());
            out.push_back(0);
            break;
        }
        case QMetaType::Double:
            appendHead(out, key, 8, DoubleType);
            append(out, value.toDouble());
            break;
        case QMetaType::Int:
            appendHead(out, key, 4, IntType);
            append(out, std::int32_t(value.toInt()));
            break;
        case QMetaType::Bool:
            appendHead(out, key, 4, BoolType);
            append(out, std::int32_t(value.toBool() ? 1 : 0));
            break;
        // A value of another type is left out entirely, head included, so the entries around it
        // stay readable.
        default:
            break;
        }
    }
    return out;
}

// Stops at the first entry that is cut short and returns the parameters read up to there, with no
// sign that the rest is missing.
FilterParameters readParameterPayload(const unsigned char *payload, std::size_t length)
{
    FilterParameters parameters;
    std::size_t p = 0;
    while (p < length) {
        if (length - p < entryHeadBytes)
            break;
        const std::int32_t key = readAt<std::int32_t>(payload + p);
        const std::int32_t valueLength = readAt<std::int32_t>(payload + p + 4);
        const std::uint8_t type = payload[p + 8];
        p += entryHeadBytes;
        // Comparing with the bytes that remain avoids adding a length from the payload to p, which
        // could overflow.
        if (valueLength < 0 || std::size_t(valueLength) > length - p)
            break;
        const std::size_t left = length - p;
        const unsigned char *value = payload + p;
        switch (type) {
        case TextType: {
            // Leaves out the closing zero; a length of 0 or 1 gives an empty text. An earlier zero
            // byte ends the text there.
            const std::size_t bytes = valueLength > 0 ? std::size_t(valueLength) - 1 : 0;
            const void *nul = std::memchr(value, 0, bytes);
            const std::size_t used = nul ? std::size_t(static_cast<const unsigned char *>(nul) - value) : bytes;
            parameters.setValue(key, QString::fromUtf8(reinterpret_cast<const char *>(value), int(used)));
            break;
        }
        case DoubleType:
            if (left < sizeof(double))
                return parameters;
            parameters.setValue(key, readAt<double>(value));
            break;
        case IntType:
            if (left < sizeof(std::int32_t))
                return parameters;
            parameters.setValue(key, int(readAt<std::int32_t>(value)));
            break;
        case BoolType:
            if (left < sizeof(std::int32_t))
                return parameters;
            parameters.setValue(key, readAt<std::int32_t>(value) != 0);
            break;
        default:
            break;
        }
        // Steps by the stated length, not the type's width, so an entry of unknown type is skipped
        // and the next one is still found.
        p += std::size_t(valueLength);
    }
    return parameters;
}
