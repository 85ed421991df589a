// Reads a built Windows image as the loader would and checks what a kernel driver must be, or
// writes a new name into its driver-name slot and fixes its checksum.
//   pe_image check FILE LIBRARY...     x86-64, native subsystem, relocatable, a valid checksum,
//                                      no thread-local data, imports from the named libraries only
//   pe_image rename IN OUT NAME        a copy with NAME (zero-padded) in the slot
// Prints one line per finding; the exit code is 0 only when everything holds.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kMachineX64 = 0x8664;
constexpr uint16_t kRelocsStripped = 0x0001;
constexpr uint16_t kOptionalMagic64 = 0x20B;
constexpr uint16_t kSubsystemNative = 1;
constexpr uint32_t kImportDirectory = 1;
constexpr uint32_t kRelocDirectory = 5;
constexpr uint32_t kTlsDirectory = 9;
constexpr char kSlotStart[] = "#$TGASIONAMESTRT$#";
constexpr size_t kSlotMarkerBytes = 18;
constexpr size_t kSlotNameBytes = 32;

struct Image {
    std::vector<uint8_t> bytes;
    size_t coff = 0;     // the COFF header, after the signature
    size_t optional = 0; // the optional header
};

uint32_t read16(const Image& image, size_t at)
{
    return at + 2 <= image.bytes.size() ? image.bytes[at] | image.bytes[at + 1] << 8 : 0;
}

uint32_t read32(const Image& image, size_t at)
{
    return read16(image, at) | read16(image, at + 2) << 16;
}

size_t checksumOffset(const Image& image)
{
    return image.optional + 64;
}

// The loader's sum: 16-bit words with end-around carry, the checksum field counted as zero,
// plus the file length.
uint32_t computeChecksum(const Image& image)
{
    uint64_t sum = 0;
    size_t skip = checksumOffset(image);
    for (size_t at = 0; at < image.bytes.size(); at += 2) {
        if (at == skip || at == skip + 2)
            continue;
        sum += read16(image, at);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint32_t>((sum & 0xFFFF) + image.bytes.size());
}

bool load(const char* file, Image& image)
{
    std::ifstream in(file, std::ios::binary);
    image.bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (image.bytes.size() < 0x40 || read16(image, 0) != 0x5A4D)
        return false;
    size_t signature = read32(image, 0x3C);
    if (read32(image, signature) != 0x4550)
        return false;
    image.coff = signature + 4;
    image.optional = image.coff + 20;
    return image.optional + 112 <= image.bytes.size();
}

uint32_t directoryRva(const Image& image, uint32_t index, uint32_t* size = nullptr)
{
    size_t entry = image.optional + 112 + 8 * index;
    if (size)
        *size = read32(image, entry + 4);
    return read32(image, entry);
}

// The file offset of an address in the image, through the section table; 0 when none holds it.
size_t fileOffset(const Image& image, uint32_t rva)
{
    size_t sections = image.optional + read16(image, image.coff + 16);
    for (uint32_t i = 0; i < read16(image, image.coff + 2); ++i) {
        size_t header = sections + 40 * i;
        uint32_t start = read32(image, header + 12), size = read32(image, header + 16);
        if (rva >= start && rva < start + size)
            return rva - start + read32(image, header + 20);
    }
    return 0;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::vector<std::string> importedLibraries(const Image& image)
{
    std::vector<std::string> names;
    size_t descriptor = fileOffset(image, directoryRva(image, kImportDirectory));
    for (; descriptor && read32(image, descriptor + 12); descriptor += 20) {
        size_t name = fileOffset(image, read32(image, descriptor + 12));
        if (!name)
            break;
        names.emplace_back(
            reinterpret_cast<const char*>(&image.bytes[name]),
            strnlen(reinterpret_cast<const char*>(&image.bytes[name]), image.bytes.size() - name));
    }
    return names;
}

int gFailures = 0;

void finding(const char* file, const char* what, bool holds, const std::string& detail = "")
{
    std::printf("%s: %s: %s%s%s\n", file, what, holds ? "ok" : "WRONG", detail.empty() ? "" : " - ",
                detail.c_str());
    gFailures += holds ? 0 : 1;
}

int check(const char* file, int count, char** allowed)
{
    Image image;
    if (!load(file, image)) {
        finding(file, "a PE image", false);
        return 1;
    }
    finding(file, "x86-64", read16(image, image.coff) == kMachineX64);
    finding(file, "64-bit optional header", read16(image, image.optional) == kOptionalMagic64);
    finding(file, "native subsystem", read16(image, image.optional + 68) == kSubsystemNative);
    uint32_t relocBytes = 0;
    directoryRva(image, kRelocDirectory, &relocBytes);
    finding(file, "relocatable",
            relocBytes > 0 && !(read16(image, image.coff + 18) & kRelocsStripped));
    char sums[64];
    std::snprintf(sums, sizeof(sums), "stored %08X, computed %08X",
                  read32(image, checksumOffset(image)), computeChecksum(image));
    finding(file, "checksum", read32(image, checksumOffset(image)) == computeChecksum(image), sums);
    uint32_t tlsBytes = 0;
    directoryRva(image, kTlsDirectory, &tlsBytes);
    finding(file, "no thread-local data", tlsBytes == 0);
    for (const std::string& library : importedLibraries(image)) {
        bool known = std::any_of(allowed, allowed + count,
                                 [&](const char* name) { return lower(name) == lower(library); });
        finding(file, "imports only from the kernel's libraries", known, library);
    }
    return gFailures;
}

int rename(const char* from, const char* to, const char* name)
{
    Image image;
    if (!load(from, image) || std::strlen(name) >= kSlotNameBytes)
        return std::fprintf(stderr, "%s: cannot rename to '%s'\n", from, name), 1;
    auto slot = std::search(image.bytes.begin(), image.bytes.end(), kSlotStart,
                            kSlotStart + kSlotMarkerBytes);
    if (slot == image.bytes.end())
        return std::fprintf(stderr, "%s: no driver-name slot\n", from), 1;
    auto field = slot + kSlotMarkerBytes;
    std::fill(field, field + kSlotNameBytes, 0);
    std::copy(name, name + std::strlen(name), field);
    uint32_t sum = computeChecksum(image);
    for (int i = 0; i < 4; ++i)
        image.bytes[checksumOffset(image) + i] = static_cast<uint8_t>(sum >> (8 * i));
    std::ofstream(to, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.bytes.data()),
               static_cast<std::streamsize>(image.bytes.size()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "check") == 0)
        return check(argv[2], argc - 3, argv + 3) ? 1 : 0;
    if (argc == 5 && std::strcmp(argv[1], "rename") == 0)
        return rename(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: pe_image check FILE LIBRARY... | rename IN OUT NAME\n");
    return 2;
}
