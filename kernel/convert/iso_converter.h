// The isochronous PCM converters: host frames of one chunk into packet bytes, or the bytes of one
// received packet into host frames. Configuration picks one of each per device by resolution and
// product; they are not in the bulk table. No rounding or clipping: encoders drop the low bits of
// the host sample, decoders fill them with zeros.
#pragma once

#include <cstdint>

struct IsoConverterArgs {
    void* destination;  // encoders: packet bytes; decoders: host samples
    const void* source; // encoders: host frames; decoders: the received bytes
    uint32_t count;     // encoders: wire samples to produce; decoders: bytes received
};

// Encoders answer the packet bytes produced, decoders the host samples written; 0 without a record.
// Without source or destination nothing is written and the answer is the same.
using IsoConverterFunc = uint32_t (*)(IsoConverterArgs* args);

uint32_t isoEncodePcm16_Nch(IsoConverterArgs* args);
uint32_t isoEncodePcm16_8chMap02461357(IsoConverterArgs* args);
uint32_t isoEncodePcm24_Nch(IsoConverterArgs* args);
uint32_t isoEncodePcm32_Nch(IsoConverterArgs* args);
uint32_t isoEncodePcm24_4chMap0101(IsoConverterArgs* args);
uint32_t isoEncodePcm24_4chMap2301(IsoConverterArgs* args);
uint32_t isoEncodePcm24_4chMap2323(IsoConverterArgs* args);
uint32_t isoEncodePcm24_6to4ch(IsoConverterArgs* args);
uint32_t isoEncodePcm24_6to2ch(IsoConverterArgs* args);
uint32_t isoEncodePcm24BE_Nch(IsoConverterArgs* args);
uint32_t isoEncodePcm24HighLowMid_Nch(IsoConverterArgs* args);

uint32_t isoDecodePcm16_Nch(IsoConverterArgs* args);
uint32_t isoDecodePcm16_1to2ch(IsoConverterArgs* args);
uint32_t isoDecodePcm24_Nch(IsoConverterArgs* args);
uint32_t isoDecodePcm24_2to6ch(IsoConverterArgs* args);
uint32_t isoDecodePcm24_4to6ch(IsoConverterArgs* args);
uint32_t isoDecodePcm32_Nch(IsoConverterArgs* args);
uint32_t isoDecodePcm24BE_Nch(IsoConverterArgs* args);
uint32_t isoDecodePcm24HighLowMid_Nch(IsoConverterArgs* args);
