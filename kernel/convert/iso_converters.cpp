// The isochronous PCM converters: one template for the encoders and one for the decoders, over a
// wire sample layout and a channel mapping.

#include "kernel/convert/iso_converter.h"

namespace {

// Bits 31..16 of the host sample, little-endian.
struct Pcm16 {
    static constexpr uint32_t bytes = 2;
    // Entry i names the host byte that wire byte i carries, byte 0 being the least significant.
    // Both directions use the same table, so an encoder and a decoder of one layout always agree.
    static constexpr uint8_t hostByte[bytes] = {2, 3};
};

// Bits 31..8, little-endian.
struct Pcm24 {
    static constexpr uint32_t bytes = 3;
    static constexpr uint8_t hostByte[bytes] = {1, 2, 3};
};

// Bits 31..8 with the most significant byte first: host 0x11223344 travels as 11 22 33.
struct Pcm24BigEndian {
    static constexpr uint32_t bytes = 3;
    static constexpr uint8_t hostByte[bytes] = {3, 2, 1};
};

// The same 24 bits in the order high, low, middle: host 0x11223344 travels as 11 33 22.
struct Pcm24HighLowMid {
    static constexpr uint32_t bytes = 3;
    static constexpr uint8_t hostByte[bytes] = {3, 1, 2};
};

// All four host bytes travel, so this layout loses nothing in either direction.
struct Pcm32 {
    static constexpr uint32_t bytes = 4;
    static constexpr uint8_t hostByte[bytes] = {0, 1, 2, 3};
};

// Writes byte by byte, so wire needs no alignment, which 3-byte samples could not offer. Host
// 0x12345678 becomes 56 34 12 in Pcm24 and 34 12 in Pcm16.
template <typename Layout>
void putSample(uint8_t* wire, uint32_t host)
{
    for (uint32_t i = 0; i < Layout::bytes; i++)
        wire[i] = uint8_t(host >> (8 * Layout::hostByte[i]));
}

template <typename Layout>
uint32_t getSample(const uint8_t* wire)
{
    // Host bytes that the layout doesn't name stay 0: the Pcm16 bytes 34 12 come back as
    // 0x12340000.
    uint32_t host = 0;
    for (uint32_t i = 0; i < Layout::bytes; i++)
        host |= uint32_t(wire[i]) << (8 * Layout::hostByte[i]);
    return host;
}

// Encoders: wire channel w of a frame takes host channel take[w] of a frame of Host channels.
// Whole-frame maps drop the samples of a last partial frame (the answer still counts them).
template <uint32_t Host, bool WholeFrames, uint8_t... Take>
struct WireMap {
    static constexpr uint32_t hostChannels = Host;
    static constexpr uint32_t wireChannels = sizeof...(Take);
    // Each entry must be below Host, or a frame would read into the next one. Entries may repeat,
    // which sends one host channel to several wire channels.
    static constexpr uint8_t take[wireChannels] = {Take...};
    static constexpr bool wholeFrames = WholeFrames;
};
using OneToOne = WireMap<1, false, 0>;

template <typename Layout, typename Map>
uint32_t isoEncode(IsoConverterArgs* args)
{
    if (!args)
        return 0;
    const uint32_t count = args->count;
    auto* wire = static_cast<uint8_t*>(args->destination);
    const auto* host = static_cast<const uint32_t*>(args->source);
    if (wire && host) {
        constexpr uint32_t w = Map::wireChannels;
        // With whole frames, a count of 10 and 4 wire channels converts 8 samples. Without them
        // all 10 are converted, the last two being the start of a third frame.
        const uint32_t samples = Map::wholeFrames ? count / w * w : count;
        // The frame number i / w steps through the host in strides of hostChannels. In the 6 to 4
        // map, wire sample 5 is frame 1, channel 1, and reads host sample 7. OneToOne reduces this
        // to host[i], which suits any number of channels.
        for (uint32_t i = 0; i < samples; i++)
            putSample<Layout>(wire + i * Layout::bytes,
                              host[i / w * Map::hostChannels + Map::take[i % w]]);
    }
    // Computed from count alone, so it is the same when a pointer is null or a partial frame was
    // dropped: 10 samples of Pcm24 answer 30.
    return count * Layout::bytes;
}

// Decoders: host channel h of a frame takes wire channel from[h] of a frame of Wire channels, or
// is 0 where from[h] is NONE. Only whole wire frames are decoded.
constexpr uint8_t NONE = 0xFF;

// The answer and the space needed at the destination follow hostChannels, not wireChannels, so a
// map can widen a frame.
template <uint32_t Wire, uint8_t... From>
struct HostMap {
    static constexpr uint32_t wireChannels = Wire;
    static constexpr uint32_t hostChannels = sizeof...(From);
    static constexpr uint8_t from[hostChannels] = {From...};
};
using Direct = HostMap<1, 0>;

template <typename Layout, typename Map>
uint32_t isoDecode(IsoConverterArgs* args)
{
    if (!args)
        return 0;
    // Both divisions round down, so trailing bytes are ignored. For Pcm24 with 4 wire channels, 40
    // bytes are 13 samples and 3 frames; the last 4 bytes are not read.
    const uint32_t frames = args->count / Layout::bytes / Map::wireChannels;
    auto* host = static_cast<uint32_t*>(args->destination);
    const auto* wire = static_cast<const uint8_t*>(args->source);
    if (host && wire) {
        for (uint32_t f = 0; f < frames; f++) {
            const uint8_t* frame = wire + f * Map::wireChannels * Layout::bytes;
            for (uint32_t h = 0; h < Map::hostChannels; h++) {
                uint8_t from = Map::from[h];
                host[f * Map::hostChannels + h] =
                    from == NONE ? 0 : getSample<Layout>(frame + from * Layout::bytes);
            }
        }
    }
    // Counts the zero-filled channels too: 3 frames of the 4 to 6 map answer 18.
    return frames * Map::hostChannels;
}

} // namespace

// clang-format off
uint32_t isoEncodePcm16_Nch(IsoConverterArgs* a) { return isoEncode<Pcm16, OneToOne>(a); }
// Even host channels come first, then the odd ones: wire sample 9 is channel 1 of frame 1 and
// takes host sample 10.
uint32_t isoEncodePcm16_8chMap02461357(IsoConverterArgs* a) { return isoEncode<Pcm16, WireMap<8, true, 0, 2, 4, 6, 1, 3, 5, 7>>(a); }
uint32_t isoEncodePcm24_Nch(IsoConverterArgs* a) { return isoEncode<Pcm24, OneToOne>(a); }
uint32_t isoEncodePcm32_Nch(IsoConverterArgs* a) { return isoEncode<Pcm32, OneToOne>(a); }
// Host channels 0 and 1 go out twice; 2 and 3 are stepped over but not sent.
uint32_t isoEncodePcm24_4chMap0101(IsoConverterArgs* a) { return isoEncode<Pcm24, WireMap<4, true, 0, 1, 0, 1>>(a); }
uint32_t isoEncodePcm24_4chMap2301(IsoConverterArgs* a) { return isoEncode<Pcm24, WireMap<4, true, 2, 3, 0, 1>>(a); }
uint32_t isoEncodePcm24_4chMap2323(IsoConverterArgs* a) { return isoEncode<Pcm24, WireMap<4, true, 2, 3, 2, 3>>(a); }
// The host stride stays 6 while only the first four channels are sent. This map and the next also
// convert a last partial frame.
uint32_t isoEncodePcm24_6to4ch(IsoConverterArgs* a) { return isoEncode<Pcm24, WireMap<6, false, 0, 1, 2, 3>>(a); }
uint32_t isoEncodePcm24_6to2ch(IsoConverterArgs* a) { return isoEncode<Pcm24, WireMap<6, false, 0, 1>>(a); }
uint32_t isoEncodePcm24BE_Nch(IsoConverterArgs* a) { return isoEncode<Pcm24BigEndian, OneToOne>(a); }
uint32_t isoEncodePcm24HighLowMid_Nch(IsoConverterArgs* a) { return isoEncode<Pcm24HighLowMid, OneToOne>(a); }

uint32_t isoDecodePcm16_Nch(IsoConverterArgs* a) { return isoDecode<Pcm16, Direct>(a); }
// The single wire channel is copied to both host channels, so the answer is twice the number of
// samples received.
uint32_t isoDecodePcm16_1to2ch(IsoConverterArgs* a) { return isoDecode<Pcm16, HostMap<1, 0, 0>>(a); }
uint32_t isoDecodePcm24_Nch(IsoConverterArgs* a) { return isoDecode<Pcm24, Direct>(a); }
uint32_t isoDecodePcm24_2to6ch(IsoConverterArgs* a) { return isoDecode<Pcm24, HostMap<2, 0, 1, NONE, NONE, NONE, NONE>>(a); }
uint32_t isoDecodePcm24_4to6ch(IsoConverterArgs* a) { return isoDecode<Pcm24, HostMap<4, 0, 1, 2, 3, NONE, NONE>>(a); }
uint32_t isoDecodePcm32_Nch(IsoConverterArgs* a) { return isoDecode<Pcm32, Direct>(a); }
uint32_t isoDecodePcm24BE_Nch(IsoConverterArgs* a) { return isoDecode<Pcm24BigEndian, Direct>(a); }
uint32_t isoDecodePcm24HighLowMid_Nch(IsoConverterArgs* a) { return isoDecode<Pcm24HighLowMid, Direct>(a); }
// clang-format on
