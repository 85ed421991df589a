/*
 * Builds a whole PNG in memory and writes it to disk in one go. The pixel rows, each behind its
 * filter byte, are wrapped by storedZlib in a zlib stream, and putChunk frames that stream between
 * the header and end chunks. Two checksums guard different layers: Adler-32 covers the
 * uncompressed rows inside the stream, CRC-32 covers each chunk around it. Chunk fields and both
 * checksums are big-endian, while the stored block lengths are little-endian.
 */
#include "tests/wine/bridge/png_file.h"

#include <array>
#include <cstdio>

namespace bridge {

namespace {

constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kColourTypeRgb = 2;
constexpr size_t kStoredBlockMax = 65535;
constexpr uint32_t kAdlerModulus = 65521;

// Bit-reflected CRC-32, so bits leave at the low end. For n = 128, seven shifts bring c down to 1
// and the eighth yields 0xEDB88320.
std::array<uint32_t, 256> crcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

void putBigEndian(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// Length, type, data and the CRC over type and data.
void putChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data)
{
    putBigEndian(out, static_cast<uint32_t>(data.size()));
    // Kept as an index because the inserts below may reallocate the vector.
    size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBigEndian(out, crc32Of(out.data() + typeAt, out.size() - typeAt));
}

// A zlib stream of stored blocks: no compression, each block at most 65535 bytes.
std::vector<uint8_t> storedZlib(const std::vector<uint8_t>& raw)
{
    std::vector<uint8_t> out{0x78, 0x01};
    size_t at = 0;
    // The body runs at least once, so empty input still gets its final block. 70000 bytes become a
    // block of 65535 with flag 0 and one of 4465 with flag 1.
    do {
        size_t size = raw.size() - at < kStoredBlockMax ? raw.size() - at : kStoredBlockMax;
        bool last = at + size == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<uint8_t>(size & 0xFF));
        out.push_back(static_cast<uint8_t>(size >> 8));
        out.push_back(static_cast<uint8_t>(~size & 0xFF));
        out.push_back(static_cast<uint8_t>((~size >> 8) & 0xFF));
        out.insert(out.end(), raw.begin() + long(at), raw.begin() + long(at + size));
        at += size;
    } while (at < raw.size());
    putBigEndian(out, adler32Of(raw.data(), raw.size()));
    return out;
}

} // namespace

uint32_t crc32Of(const uint8_t* data, size_t size, uint32_t crc)
{
    static const std::array<uint32_t, 256> table = crcTable();
    // The inversions here and at the return cancel between calls, so passing an earlier result as
    // `crc` continues that checksum.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t adler32Of(const uint8_t* data, size_t size)
{
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < size; ++i) {
        a = (a + data[i]) % kAdlerModulus;
        b = (b + a) % kAdlerModulus;
    }
    return b << 16 | a;
}

// Expects `rgb` to hold at least width * height * 3 bytes and does not check it; writePng does so
// before calling.
std::vector<uint8_t> encodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb)
{
    std::vector<uint8_t> header;
    putBigEndian(header, width);
    putBigEndian(header, height);
    header.insert(header.end(), {8, kColourTypeRgb, 0, 0, 0});
    // Each row starts with its filter type, 0 (none).
    std::vector<uint8_t> rows;
    size_t stride = size_t(width) * 3;
    rows.reserve((stride + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        rows.push_back(0);
        rows.insert(rows.end(), rgb.begin() + long(y * stride),
                    rgb.begin() + long((y + 1) * stride));
    }
    std::vector<uint8_t> out(std::begin(kSignature), std::end(kSignature));
    putChunk(out, "IHDR", header);
    putChunk(out, "IDAT", storedZlib(rows));
    putChunk(out, "IEND", {});
    return out;
}

bool writePng(const std::string& path, uint32_t width, uint32_t height,
              const std::vector<uint8_t>& rgb)
{
    if (rgb.size() != size_t(width) * height * 3)
        return false;
    std::vector<uint8_t> bytes = encodePng(width, height, rgb);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; buffered data can
    // also fail only at this point.
    return std::fclose(file) == 0 && written;
}

} // namespace bridge
