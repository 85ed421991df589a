// The two rings one ASIO client works with: the kernel's input ring in the mapped shared block,
// and the client's own output block, which the kernel reads while it is attached.
#pragma once

#include "asio/driver/channel_buffers.h"
#include "shared/audio_sm.h"

#include <cstdint>

// Moves interleaved frames between these rings and the scratch buffers of the channel sets. The
// shape of each ring is taken checked from the ring at every transfer, and a channel set whose
// count differs from its ring's moves silence, so that no transfer runs past a buffer.
//
// Buffer-switch thread. The kernel writes the input ring and, at attach, the block's read
// position; neither side locks: each shared field is read once into a local.
class KxClientRings {
public:
    // `ownerTag` identifies this client when it owns the device's input; the low 32 bits count.
    explicit KxClientRings(uint64_t ownerTag) : mOwnerTag(ownerTag) {}
    KxClientRings(const KxClientRings&) = delete;
    KxClientRings& operator=(const KxClientRings&) = delete;

    // The input ring of the mapped shared block, or null while nothing is mapped.
    void setInputRing(const AudioSM* ring) { mInput = ring; }
    const AudioSM* inputRing() const { return mInput; }
    AudioSMClient& ownBlock() { return mOwn; }

    // Input frames waiting for this client; 0 while not attached to the running stream. A
    // client more than a whole ring behind skips one ring of input and keeps its output in step.
    uint32_t availableFrames();
    // One buffer of input into `half` of the input set; silence while another client owns the
    // input. The read position advances also for a set without buffers.
    void readInputs(KxChannelBuffers& inputs, uint32_t half);
    // One buffer of `half` of the output set into the own ring, `lead` frames ahead of its
    // write position.
    void writeOutputs(KxChannelBuffers& outputs, uint32_t half, uint32_t lead);

private:
    bool inputOwnedByOther() const;

    const AudioSM* mInput = nullptr;
    uint64_t mOwnerTag;
    AudioSMClient mOwn{};
};
