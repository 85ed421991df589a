// A PNG writer small enough to keep here: 8-bit RGB rows, no filtering, and the image data in
// stored (uncompressed) deflate blocks, with the checksums that the format requires.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bridge {

// `rgb` holds width * height pixels of three bytes, top row first.
std::vector<uint8_t> encodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);
bool writePng(const std::string& path, uint32_t width, uint32_t height,
              const std::vector<uint8_t>& rgb);

// The two checksums, exposed for their known values.
uint32_t crc32Of(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t adler32Of(const uint8_t* data, size_t size);

} // namespace bridge
