/*
 * Computes CRC-32 values with ISA-L and joins them with zlib, which works because both use the
 * same CRC convention.
 */
#include "base/crc32.hpp"

#include <isa-l/crc.h>
#include <zlib.h>

#include <memory>

#include "platform/disk.hpp"

uint32_t crc32Update(uint32_t crc, const void* data, size_t size) {
    return crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), size);
}

uint32_t crc32Combine(uint32_t crcA, uint32_t crcB, int64_t lengthB) {
    return static_cast<uint32_t>(crc32_combine64(crcA, crcB, static_cast<z_off64_t>(lengthB)));
}

// Feeds each block's result into the next update, so the block size does not affect the checksum.
Result<uint32_t> calcCRC32(const std::filesystem::path& file) {
    constexpr size_t kBlock = 1 << 20;
    auto in = platform::openForReading(file);
    if (!in) return fail(in.error());
    auto buffer = std::make_unique_for_overwrite<char[]>(kBlock);
    uint32_t crc = 0;
    for (;;) {
        auto n = platform::readSome(*in, buffer.get(), kBlock);
        if (!n) return fail(n.error() + " " + file.string());
        // Zero bytes marks the end of the file; an empty file therefore returns 0.
        if (*n == 0) break;
        crc = crc32Update(crc, buffer.get(), *n);
    }
    // A failed close discards the finished checksum and is reported as an error.
    if (auto closed = platform::closeFile(*in); !closed) return fail(closed.error() + " " + file.string());
    return crc;
}
