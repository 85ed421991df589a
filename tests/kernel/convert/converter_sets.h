// The three implementation sets of the bulk converters as the table holds them after each level,
// and buffers that show a write outside the range a converter owns.
#pragma once

#include "kernel/convert/dma_converter.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

struct NamedSet {
    const char* name;
    DMAConverterSet table;
};

// Portable (level 1), general-register (level 2 from an empty table) and SIMD (level 0).
inline std::vector<NamedSet> converterSets()
{
    std::vector<NamedSet> sets;
    DMAConverterTable = {};
    selectDMAConverters(1);
    sets.push_back({"portable", DMAConverterTable});
    DMAConverterTable = {};
    selectDMAConverters(2);
    sets.push_back({"general-register", DMAConverterTable});
    selectDMAConverters(0);
    sets.push_back({"SIMD", DMAConverterTable});
    return sets;
}

// Room for `bytes` with guard bytes on both sides that no converter may touch.
class GuardedBuffer {
public:
    static constexpr size_t GUARD = 64;
    static constexpr uint8_t PATTERN = 0xA5;

    explicit GuardedBuffer(size_t bytes) : bytes_(bytes), storage_(bytes + 2 * GUARD, PATTERN) {}

    uint8_t* data() { return storage_.data() + GUARD; }
    uint32_t* samples() { return reinterpret_cast<uint32_t*>(data()); }
    size_t size() const { return bytes_; }
    std::vector<uint8_t> contents() const
    {
        return {storage_.begin() + GUARD, storage_.begin() + GUARD + bytes_};
    }

    bool guardsIntact() const
    {
        for (size_t i = 0; i < GUARD; i++) {
            if (storage_[i] != PATTERN || storage_[GUARD + bytes_ + i] != PATTERN)
                return false;
        }
        return true;
    }

private:
    size_t bytes_;
    std::vector<uint8_t> storage_;
};

inline std::vector<uint8_t> randomBytes(std::mt19937& random, size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes)
        b = uint8_t(random());
    return bytes;
}

// What every slot is: decoder or encoder, host channels, and its fixed count.
struct SlotShape {
    bool decoder;
    uint32_t hostChannels;
    uint32_t count; // host samples written (decoders) or host bytes read (encoders)
};

inline SlotShape slotShape(uint32_t slot)
{
    if (slot < 3)
        return {true, 8u << slot, 128};
    if (slot < 6)
        return {false, 8u << (slot - 3), 640};
    if (slot < 14)
        return {true, 2 * (slot - 5), 8 * 2 * (slot - 5)};
    if (slot < 22)
        return {true, 2 * (slot - 5), 4 * 2 * (slot - 5)};
    if (slot < 30)
        return {false, 2 * (slot - 21), 40 * 2 * (slot - 21)};
    if (slot < 34)
        return {false, 8, 320};
    return {false, 10, 400};
}

// The wire bytes an encoder owns: the sample area of bit-transposed packets, or all 480 audio
// bytes of the block converters.
inline constexpr uint32_t OUT_SAMPLE_BYTES = 480;
