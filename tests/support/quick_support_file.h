#pragma once
// A synthetic quick-support program for tests: a PE32+ file whose certificate table ends the
// file, and the configuration block that may be appended inside that table. Its bytes are
// pseudo-random apart from the headers, so that a change anywhere changes its digest.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace support {

struct QuickSupportShape {
  std::size_t size = 8192;
  std::uint32_t peOffset = 128;
  std::uint32_t certificateSize = 1024;
};

inline void putLittleEndian(std::string& bytes, std::size_t offset, std::uint64_t value,
                            std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

inline std::uint32_t readLittleEndian32(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i > 0; --i) {
    value = (value << 8) |
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i - 1]));
  }
  return value;
}

// Offsets from the PE signature: the certificate table's entry in the data directories.
inline constexpr std::size_t certificateOffsetField = 168;
inline constexpr std::size_t certificateSizeField = 172;

inline std::string publishedQuickSupportFile(const QuickSupportShape& shape = {}) {
  std::string bytes(shape.size, '\0');
  std::uint32_t seed = 0x2545F491;
  for (auto& byte : bytes) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<char>(seed >> 24);
  }
  // WIN_CERTIFICATE: length, revision 2.0, PKCS#7 signed data. Written first, so that a table
  // placed among the headers leaves them intact.
  const std::size_t certificate = shape.size - shape.certificateSize;
  putLittleEndian(bytes, certificate, shape.certificateSize, 4);
  putLittleEndian(bytes, certificate + 4, 0x0200, 2);
  putLittleEndian(bytes, certificate + 6, 0x0002, 2);
  const std::size_t e = shape.peOffset;
  bytes[0] = 'M';
  bytes[1] = 'Z';
  putLittleEndian(bytes, 60, e, 4);
  bytes.replace(e, 4, std::string_view("PE\0\0", 4));
  putLittleEndian(bytes, e + 4, 0x8664, 2);     // machine: x64
  putLittleEndian(bytes, e + 6, 0, 2);          // no sections
  putLittleEndian(bytes, e + 20, 240, 2);       // size of the optional header
  putLittleEndian(bytes, e + 24, 0x020B, 2);    // PE32+
  putLittleEndian(bytes, e + 24 + 108, 16, 4);  // number of data directories
  putLittleEndian(bytes, e + certificateOffsetField, certificate, 4);
  putLittleEndian(bytes, e + certificateSizeField, shape.certificateSize, 4);
  return bytes;
}

// `published` with a configuration block of `length` bytes (at least 32) appended and the
// certificate table enlarged to hold it.
inline std::string withConfigurationBlock(std::string published, std::uint32_t peOffset,
                                          std::size_t length) {
  std::string block(length, 'c');
  putLittleEndian(block, 0, length, 4);
  putLittleEndian(block, 4, 0x0200, 2);
  putLittleEndian(block, 6, 0xBAE1, 2);
  block.replace(length - 24, 16, "VELMORANT-CONFIG");
  block.replace(length - 8, 8, "trailer!");
  published += block;
  const std::size_t sizeField = peOffset + certificateSizeField;
  const std::uint32_t size = readLittleEndian32(published, sizeField);
  putLittleEndian(published, sizeField, size + length, 4);
  return published;
}

}  // namespace support
