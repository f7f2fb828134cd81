// The table of contents of a zip archive held in memory: the item count
// and each item's name, attributes, times and sizes. No data is extracted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One item of the archive.
struct ZipItem
{
    std::int32_t index = 0; // the item's index, or the item count for index -1
    // The stored name without drive, leading separators and "..", at most
    // 259 UTF-16 units.
    std::u16string name;
    // 0x01 read-only, 0x02 hidden, 0x04 system, 0x10 directory, 0x20 archive.
    std::uint32_t attributes = 0;
    // 100-nanosecond intervals since 1601-01-01 UTC.
    std::uint64_t accessTime = 0;
    std::uint64_t creationTime = 0;
    std::uint64_t modificationTime = 0;
    std::int32_t compressedSize = 0;
    std::int32_t size = 0;
};

// What every call takes: kind 1 marks a reader.
struct ZipHandle
{
    int kind = 0;
    void *reader = nullptr;
};

class ZipReader
{
public:
    enum Result : int {
        Ok = 0,
        CannotOpen = 0x200,            // no end record, an inconsistent one, or a read failure
        LocalHeaderMismatch = 0x700,   // also: the central directory cannot be walked to the item
        LocalExtraUnreadable = 0x800,
        BadArgument = 0x10000,         // no handle, or an index out of range
        NotAReader = 0x80000,
    };

    // Opens the archive in block (which must outlive the reader); null when
    // it cannot be opened. Every read is checked against the block.
    static ZipHandle *openMemory(const void *block, std::size_t size);
    // The item at index (0 up to the count), or the count for index -1.
    static int item(ZipHandle *handle, int index, ZipItem &out);
    // Releases the reader.
    static int close(ZipHandle *handle);

    // The result of the last call of the three.
    static int lastError;
};
