// The sample ring that the kernel driver and its clients share: the kernel's input ring in the
// shared block and each client's output block. One writer per ring, no lock: the writer stores its
// position after the samples (release), readers load it before the samples (acquire).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kAudioSMSamples = 0x20000;
inline constexpr uint32_t kAudioSMMaxChannels = 32;

// (destination, source, sample count); a count of 0 or less does nothing.
using SampleOperation = void (*)(int32_t* destination, const int32_t* source, int32_t count);

void copySamples(int32_t* destination, const int32_t* source, int32_t count);
// 32-bit wrap-around addition.
void mixSamples(int32_t* destination, const int32_t* source, int32_t count);
// Right-aligned 24-bit samples become left-aligned, without clipping.
void alignSamples24(int32_t* destination, const int32_t* source, int32_t count);
// In place: clips to 24 bits and left-aligns.
void clipSamples24(int32_t* buffer, int32_t count);

// Maps a frame position to a time. Nothing in the system fills these: every time read is 0.
struct AudioSMTiming {
    uint32_t referencePosition;
    uint32_t reserved1;
    uint64_t referenceTime;
    uint64_t reserved2;
    uint64_t numerator;
    uint64_t denominator;

    void clear();
    // A denominator of 0, or a result that does not fit in 64 bits, gives 0.
    void timeAt(uint32_t position, uint64_t* time) const;
};

// The shape of a ring as its owner set it up. The ring's own copy lies in memory that a client
// can write, so the kernel keeps this one and never takes the shape from the ring.
struct AudioRingGeometry {
    uint32_t channels;
    uint32_t maxFrames;

    // The corrected shape for a channel count: 0 becomes 2, more than 32 becomes 4.
    static AudioRingGeometry forChannels(uint32_t channels);
};

struct AudioSM {
    int32_t mSamples[kAudioSMSamples];
    uint32_t mChannelsPerFrame;
    uint32_t mMaxFrames;
    uint32_t mReserved1[3];
    uint8_t mReserved2[4100];
    uint64_t mInputOwnerTag;
    uint64_t mInputOwner;
    uint32_t mWritePosition;
    uint32_t mWriteLead;
    uint32_t mSampleRate;
    uint32_t mReserved3;
    AudioSMTiming mTiming[3];
    uint32_t mSampleRateDiv4;
    uint32_t mTimingSelect;

    // Writer side. Answers the shape that the caller keeps for write and read.
    AudioRingGeometry init(uint32_t channels, uint32_t sampleRate);
    // A null source advances the position without copying.
    void write(const AudioRingGeometry& shape, const int32_t* source, uint32_t frames,
               uint32_t lead);
    // A null destination or operation skips the samples; the position and time are still set.
    void read(const AudioRingGeometry& shape, uint32_t* position, int32_t* destination,
              uint32_t frames, uint64_t* time, SampleOperation operation) const;
    // Frames that a reader at this position may take.
    int32_t framesAvailable(uint32_t position) const;
    void clearRing();

    // The shape as the ring states it, checked, for a reader that did not set the ring up.
    AudioRingGeometry statedGeometry() const;

    uint32_t loadWritePosition() const;
    void storeWritePosition(uint32_t position);
};

// A client's output block: its ring, then the trigger and attach fields.
struct AudioSMClient {
    AudioSM mRing;
    int32_t mTriggerFrames;
    int32_t rtsFramePosIn; // -1 while not attached to the running stream
    uint32_t mAttached;
    uint32_t mReserved;
    uint64_t mTriggerTime; // the kernel writes it only while it is 0
};

static_assert(sizeof(AudioSMTiming) == 40 && offsetof(AudioSMTiming, referenceTime) == 8);
static_assert(offsetof(AudioSMTiming, reserved1) == 4 && offsetof(AudioSMTiming, reserved2) == 16);
static_assert(offsetof(AudioSMTiming, numerator) == 24);
static_assert(offsetof(AudioSMTiming, denominator) == 32);
static_assert(sizeof(AudioSM) == 0x810B8);
static_assert(offsetof(AudioSM, mChannelsPerFrame) == 0x80000);
static_assert(offsetof(AudioSM, mMaxFrames) == 0x80004);
static_assert(offsetof(AudioSM, mReserved1) == 0x80008);
static_assert(offsetof(AudioSM, mReserved2) == 0x80014);
static_assert(offsetof(AudioSM, mInputOwnerTag) == 0x81018);
static_assert(offsetof(AudioSM, mInputOwner) == 0x81020);
static_assert(offsetof(AudioSM, mWritePosition) == 0x81028);
static_assert(offsetof(AudioSM, mWriteLead) == 0x8102C);
static_assert(offsetof(AudioSM, mSampleRate) == 0x81030);
static_assert(offsetof(AudioSM, mReserved3) == 0x81034);
static_assert(offsetof(AudioSM, mTiming) == 0x81038);
static_assert(offsetof(AudioSM, mSampleRateDiv4) == 0x810B0);
static_assert(offsetof(AudioSM, mTimingSelect) == 0x810B4);
static_assert(sizeof(AudioSMClient) == 0x810D0);
static_assert(offsetof(AudioSMClient, mTriggerFrames) == 0x810B8);
static_assert(offsetof(AudioSMClient, rtsFramePosIn) == 0x810BC);
static_assert(offsetof(AudioSMClient, mAttached) == 0x810C0);
static_assert(offsetof(AudioSMClient, mReserved) == 0x810C4);
static_assert(offsetof(AudioSMClient, mTriggerTime) == 0x810C8);
