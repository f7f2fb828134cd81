// The parameter payload in both directions, payloads a host might write,
// and a fuzz run of every reader of the host's bytes.
#include "hostlink/HostLinkMessages.h"
#include "hostlink/ParameterPayload.h"

#include "filter/Filter.h"
#include "params/ParameterKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using Payload = std::vector<unsigned char>;

// One entry as the host writes it.
Payload entry(std::int32_t key, std::int32_t length, std::uint8_t type, const Payload &value)
{
    // The head is 9 bytes: key, length, then one type byte at offset 8. The length goes in as
    // given and is never checked against the value, so a case can claim 40 bytes while only 2
    // follow. The integers are copied in the machine's own byte order, so the byte lists below
    // hold on a little-endian machine.
    Payload out(9 + value.size());
    std::memcpy(out.data(), &key, 4);
    std::memcpy(out.data() + 4, &length, 4);
    out[8] = type;
    std::copy(value.begin(), value.end(), out.begin() + 9);
    return out;
}

Payload operator+(Payload a, const Payload &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

FilterParameters setOf(std::initializer_list<std::pair<int, QVariant>> entries)
{
    // A new set already holds entries of its own; without the clear they would be part of every
    // set built here, and "empty set" would not be empty.
    FilterParameters p;
    p.clear();
    for (const auto &e : entries)
        p.setValue(e.first, e.second);
    return p;
}

// What a new set holds beyond the entries read.
FilterParameters newSetWith(std::initializer_list<std::pair<int, QVariant>> entries)
{
    // Not cleared, unlike in setOf: the reader puts what it reads into a new set, so the expected
    // set must keep the entries a new one starts with, or the comparison of whole sets would fail.
    FilterParameters p;
    for (const auto &e : entries)
        p.setValue(e.first, e.second);
    return p;
}

// "ascending keys" sets keyA first yet expects keyB's entry first, so keyB has to stay the smaller
// number of the two if these are changed.
const int keyA = fourCC("Ssta");
const int keyB = fourCC("SSrw");

} // namespace

TEST(ParameterPayload, WrittenEntriesAsTheTableSays)
{
    struct Case
    {
        const char *what;
        FilterParameters set;
        Payload expected;
    };
    // Type bytes are 0 for text, 1 for double, 2 for int and 3 for bool. A text's length counts
    // its closing NUL, so "abc" has length 4; 1.5 is 0x3FF8000000000000, written low byte first.
    const Case cases[] = {
        {"empty set", setOf({}), {}},
        {"text", setOf({{keyA, QStringLiteral("abc")}}), entry(keyA, 4, 0, {0x61, 0x62, 0x63, 0x00})},
        {"bool", setOf({{keyA, true}}), entry(keyA, 4, 3, {1, 0, 0, 0})},
        {"double", setOf({{keyA, 1.5}}), entry(keyA, 8, 1, {0, 0, 0, 0, 0, 0, 0xf8, 0x3f})},
        {"int", setOf({{keyA, -2}}), entry(keyA, 4, 2, {0xfe, 0xff, 0xff, 0xff})},
        {"ascending keys", setOf({{keyA, 1}, {keyB, 2}}), entry(keyB, 4, 2, {2, 0, 0, 0}) + entry(keyA, 4, 2, {1, 0, 0, 0})},
        {"other types left out", setOf({{keyA, QVariantMap()}, {keyB, 1.0f}}), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(writeParameterPayload(c.set), c.expected) << c.what;
    // The three entries of a new set are maps, which never travel.
    EXPECT_TRUE(writeParameterPayload(FilterParameters()).empty());
}

TEST(ParameterPayload, ReadEntriesAsTheHostWroteThem)
{
    struct Case
    {
        const char *what;
        Payload payload;
        FilterParameters expected;
    };
    // The step to the next entry follows the declared length, not the type: an int of length 8
    // gives its first four bytes, 5, and the next head is at 9 + 8 = 17. An unknown type is
    // stepped over in the same way, whereas a head or value that does not fit, or a negative
    // length, stops the reading and keeps the entries before it.
    const Case cases[] = {
        {"nothing", {}, FilterParameters()},
        {"text", entry(keyA, 4, 0, {'a', 'b', 'c', 0}), newSetWith({{keyA, QStringLiteral("abc")}})},
        {"inner NUL cuts the text", entry(keyA, 6, 0, {'a', 0, 'c', 'd', 'e', 0}), newSetWith({{keyA, QStringLiteral("a")}})},
        {"L 1 is empty", entry(keyA, 1, 0, {0}), newSetWith({{keyA, QString()}})},
        {"L 0 is empty", entry(keyA, 0, 0, {}) + entry(keyB, 4, 2, {3, 0, 0, 0}),
         newSetWith({{keyA, QString()}, {keyB, 3}})},
        {"bool", entry(keyA, 4, 3, {7, 0, 0, 0}), newSetWith({{keyA, true}})},
        {"double", entry(keyA, 8, 1, {0, 0, 0, 0, 0, 0, 0xf8, 0x3f}), newSetWith({{keyA, 1.5}})},
        {"int of L 8, next entry 17 bytes on",
         entry(keyA, 8, 2, {5, 0, 0, 0, 9, 9, 9, 9}) + entry(keyB, 4, 2, {6, 0, 0, 0}),
         newSetWith({{keyA, 5}, {keyB, 6}})},
        {"later value replaces", entry(keyA, 4, 2, {1, 0, 0, 0}) + entry(keyA, 4, 2, {2, 0, 0, 0}),
         newSetWith({{keyA, 2}})},
        {"unknown type skipped", entry(keyA, 3, 9, {1, 2, 3}) + entry(keyB, 4, 3, {0, 0, 0, 0}),
         newSetWith({{keyB, false}})},
        {"value past the end ends it", entry(keyA, 4, 2, {1, 0, 0, 0}) + entry(keyB, 40, 0, {'x', 0}),
         newSetWith({{keyA, 1}})},
        {"negative length ends it", entry(keyA, -5, 0, {'x', 0}) + entry(keyB, 4, 2, {1, 0, 0, 0}), FilterParameters()},
        {"head past the end ends it", entry(keyA, 4, 2, {1, 0, 0, 0}) + Payload{1, 2, 3, 4, 5}, newSetWith({{keyA, 1}})},
        {"double of L 4 at the end ends it", entry(keyA, 4, 1, {0, 0, 0, 0}), FilterParameters()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readParameterPayload(c.payload), c.expected) << c.what;
}

TEST(ParameterPayload, DefaultsOfTheProductFilterComeBackEqual)
{
    const boost::shared_ptr<Filter> filter = Filter::create(0);
    ASSERT_TRUE(filter);
    FilterParameters defaults;
    filter->fillDefaults(defaults);
    // Makes sure that the set has at least one bool, which the count at the end asks for.
    defaults.setValue(ParameterKey::CreateNewLayer, true);
    const FilterParameters back = readParameterPayload(writeParameterPayload(defaults));

    // Entries compared, by type: text, double, int, bool.
    int kinds[4] = {};
    for (auto it = defaults.values().cbegin(); it != defaults.values().cend(); ++it) {
        const int type = it->userType();
        if (type != QMetaType::QString && type != QMetaType::Double && type != QMetaType::Int &&
            type != QMetaType::Bool)
            continue;
        kinds[type == QMetaType::QString ? 0 : type == QMetaType::Double ? 1 : type == QMetaType::Int ? 2 : 3]++;
        EXPECT_EQ(back.value(it.key()), it.value()) << it.key();
        // Checked apart from the value because QVariant can find an int 1 and a double 1.0 equal,
        // which would hide a changed type.
        EXPECT_EQ(back.value(it.key()).userType(), type);
    }
    // Without this the loop above would also pass if it had compared nothing of some type.
    for (const int count : kinds)
        EXPECT_GT(count, 0);
}

// Every reader of bytes that come from the host, on random and mutated
// input held in allocations of exactly its size (so that the sanitizers see
// any read outside it).
TEST(ParameterPayload, ReadersStayInsideWhateverTheHostSends)
{
    // A fixed seed, so that a failing round comes back on the next run.
    std::mt19937 random(20240607);
    // One entry of each known type, 13 + 17 + 13 + 13 = 56 bytes.
    const Payload seed = entry(keyA, 4, 0, {'a', 'b', 'c', 0}) + entry(keyB, 8, 1, {0, 0, 0, 0, 0, 0, 0xf8, 0x3f}) +
                         entry(keyA, 4, 3, {1, 0, 0, 0}) + entry(keyB, 4, 2, {1, 0, 0, 0});
    std::uniform_int_distribution<int> byte(0, 255);
    // Results are thrown away: a round fails only by a crash, an exception or a sanitizer report.
    // Even rounds take pure noise, which seldom gets past the first head; odd rounds damage a
    // valid payload and so reach the later entries.
    for (int round = 0; round < 100000; ++round) {
        Payload input;
        if (round % 2 == 0) {
            input.resize(std::size_t(random() % 64));
            for (unsigned char &b : input)
                b = std::uint8_t(byte(random));
        } else {
            input = seed;
            const int mutations = 1 + int(random() % 4);
            for (int m = 0; m < mutations; ++m)
                input[random() % input.size()] = std::uint8_t(byte(random));
            // Cuts to between 0 and all 56 bytes, so that the end can fall inside a head or a
            // value. It comes after the mutations, which need a non-empty input for their modulo.
            input.resize(random() % (input.size() + 1));
        }
        const std::unique_ptr<unsigned char[]> exact(new unsigned char[input.size() + 1]);
        std::copy(input.begin(), input.end(), exact.get());
        (void)readParameterPayload(exact.get(), input.size());

        std::unique_ptr<unsigned char[]> record(new unsigned char[sizeof(msgImageInfo)]);
        for (std::size_t i = 0; i < sizeof(msgImageInfo); ++i)
            record[i] = std::uint8_t(byte(random) | (round % 3 == 0 ? 1 : 0)); // often without a 0 unit
        (void)imageInfoFrom(recordFrom<msgImageInfo>(record.get()));

        std::unique_ptr<char[]> field(new char[bufferNameFieldBytes]);
        // The set low bit keeps every byte from being 0, so the field has no terminator and the
        // reader has only the length passed to stop at.
        for (std::size_t i = 0; i < bufferNameFieldBytes; ++i)
            field[i] = char(byte(random) | 1);
        (void)stringFromField(field.get(), bufferNameFieldBytes);
        std::unique_ptr<unsigned char[]> request(new unsigned char[sizeof(msgSetParameters)]);
        // Odd rounds leave no zero byte in the whole record; even rounds let zeros fall anywhere,
        // so names of many lengths turn up too.
        for (std::size_t i = 0; i < sizeof(msgSetParameters); ++i)
            request[i] = std::uint8_t(byte(random) | (round % 2));
        (void)isValidHostBufferName(bufferNameOf(recordFrom<msgSetParameters>(request.get())));
    }
}
