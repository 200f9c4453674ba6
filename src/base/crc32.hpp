#pragma once
// CRC-32 of the IEEE 802.3 polynomial (reflected, as in zlib and PNG), on ISA-L.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "base/result.hpp"

// Continues crc (0 for a fresh start) over size bytes.
uint32_t crc32Update(uint32_t crc, const void* data, size_t size);

// The CRC-32 of bytes A then B, from A's CRC-32, B's CRC-32 and B's length.
uint32_t crc32Combine(uint32_t crcA, uint32_t crcB, int64_t lengthB);

// The CRC-32 of a whole file, read from start to end in blocks; never holds the file in memory.
Result<uint32_t> calcCRC32(const std::filesystem::path& file);
