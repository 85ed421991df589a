// The sample area of the bulk packets, shared by every implementation of the bulk converters.
//
// IN packets carry 8 frames of 64 bytes (8-bit lanes, up to 16 channels) or 4 frames of 64
// little-endian words (16-bit lanes, up to 32 channels). Units 0-23 of a frame hold the even
// channels, units 32-55 the odd ones; unit j holds in its bit k bit 23 - j of the 24-bit sample of
// channel 2k (or 2k + 1). Units 24-31 and 56-63 are spare and never read.
//
// OUT packets carry 10 frames of 48 bytes: byte j holds in its bit k bit 31 - j of the host sample
// of wire channel 2k, byte 24 + j the same of channel 2k + 1. Bytes 480-511 belong to the
// streaming engine (MIDI and control byte) and no encoder writes them.
#pragma once

#include <cstdint>

#include "kernel/convert/dma_converter.h"

inline constexpr uint32_t BULK_PACKET_BYTES = 512;
inline constexpr uint32_t BULK_SAMPLE_BITS = 24;

inline constexpr uint32_t BULK_IN_FRAME_UNITS = 64;
inline constexpr uint32_t BULK_IN_ODD_UNITS = 32; // first unit of the odd channels' planes

inline constexpr uint32_t BULK_OUT_FRAMES = 10;
inline constexpr uint32_t BULK_OUT_FRAME_BYTES = 48;
inline constexpr uint32_t BULK_OUT_ODD_BYTES = 24;
inline constexpr uint32_t BULK_OUT_SAMPLE_BYTES = BULK_OUT_FRAMES * BULK_OUT_FRAME_BYTES; // 480

// The unit of an IN format: a byte holds a plane of 16 channels, a word one of 32.
template <typename Unit>
inline constexpr uint32_t bulkInFrames = BULK_PACKET_BYTES / (BULK_IN_FRAME_UNITS * sizeof(Unit));

template <typename Unit>
inline constexpr uint32_t bulkDecodedSamples(uint32_t channels)
{
    return bulkInFrames<Unit> * channels;
}

inline constexpr uint32_t bulkEncodedHostBytes(uint32_t hostChannels)
{
    return BULK_OUT_FRAMES * hostChannels * sizeof(int32_t);
}

// How the host frame of an encoder becomes its wire frame. The mapped forms pass one channel of a
// pair on in the next frame, and across packets through the caller's carried sample.
template <uint32_t Channels>
struct DirectWires {
    static constexpr uint32_t hostChannels = Channels;
    static constexpr uint32_t wireChannels = Channels;
    static constexpr bool carries = false;
    static uint32_t wire(const int32_t* host, uint32_t c, uint32_t) { return host[c]; }
    static uint32_t carry(const int32_t*, uint32_t carried) { return carried; }
};

// 8 host channels onto 10 wire channels: wire 9 takes the first channel of host pair Pair, wire 8
// the pair's second channel of the previous frame.
template <uint32_t Pair>
struct MirroredPairWires {
    static constexpr uint32_t hostChannels = 8;
    static constexpr uint32_t wireChannels = 10;
    static constexpr bool carries = true;
    static uint32_t wire(const int32_t* host, uint32_t c, uint32_t carried)
    {
        return c < 8 ? host[c] : c == 8 ? carried : host[2 * Pair];
    }
    static uint32_t carry(const int32_t* host, uint32_t) { return host[2 * Pair + 1]; }
};

// 10 host channels with the last pair swapped and its second channel a frame late.
struct SkewedPairWires {
    static constexpr uint32_t hostChannels = 10;
    static constexpr uint32_t wireChannels = 10;
    static constexpr bool carries = true;
    static uint32_t wire(const int32_t* host, uint32_t c, uint32_t carried)
    {
        return c < 8 ? host[c] : c == 8 ? carried : host[8];
    }
    static uint32_t carry(const int32_t* host, uint32_t) { return host[9]; }
};

// The carried sample of a mapped encoder: none without a pointer for it.
inline uint32_t loadCarried(const DMAConverterArgs& args)
{
    return args.carriedSample ? *args.carriedSample : 0;
}

inline void storeCarried(DMAConverterArgs& args, uint32_t carried)
{
    if (args.carriedSample)
        *args.carriedSample = carried;
}

// The wire samples of one frame of a scalar encoder.
template <typename Wires>
void wireFrame(const int32_t* host, uint32_t carried, uint32_t (&wire)[Wires::wireChannels])
{
    for (uint32_t c = 0; c < Wires::wireChannels; c++)
        wire[c] = Wires::wire(host, c, carried);
}

// The packet walks that every set shares; each set brings only its frame converter. The walk
// answers the fixed count for a null record or destination, and makes silence of a null source.

// decodeFrame(frame, host) writes Channels host samples from one IN frame.
template <typename Unit, uint32_t Channels, typename DecodeFrame>
uint32_t walkDecoder(DMAConverterArgs* args, DecodeFrame decodeFrame)
{
    constexpr uint32_t count = bulkDecodedSamples<Unit>(Channels);
    if (!args || !args->destination)
        return count;
    auto* host = static_cast<uint32_t*>(args->destination);
    const auto* packet = static_cast<const uint8_t*>(args->source);
    if (!packet) {
        for (uint32_t i = 0; i < count; i++)
            host[i] = 0;
        return count;
    }
    for (uint32_t f = 0; f < bulkInFrames<Unit>; f++)
        decodeFrame(packet + f * BULK_IN_FRAME_UNITS * sizeof(Unit), host + f * Channels);
    return count;
}

// encodeFrame(host, carried, frame) writes one OUT frame from a host frame and the carried sample
// as it was before that frame; Wires says what the frame leaves carried for the next one.
template <typename Wires, typename EncodeFrame>
uint32_t walkEncoder(DMAConverterArgs* args, EncodeFrame encodeFrame)
{
    constexpr uint32_t count = bulkEncodedHostBytes(Wires::hostChannels);
    if (!args || !args->destination)
        return count;
    auto* packet = static_cast<uint8_t*>(args->destination);
    const auto* host = static_cast<const int32_t*>(args->source);
    if (!host) {
        for (uint32_t i = 0; i < BULK_OUT_SAMPLE_BYTES; i += sizeof(uint64_t))
            __builtin_memset(packet + i, 0, sizeof(uint64_t));
        return count;
    }
    uint32_t carried = Wires::carries ? loadCarried(*args) : 0;
    for (uint32_t f = 0; f < BULK_OUT_FRAMES; f++) {
        const int32_t* frame = host + f * Wires::hostChannels;
        encodeFrame(frame, carried, packet + f * BULK_OUT_FRAME_BYTES);
        carried = Wires::carry(frame, carried);
    }
    if (Wires::carries)
        storeCarried(*args, carried);
    return count;
}
