#include "asio/driver/client_rings.h"

#include <windows.h>

#include <cstring>

namespace {

constexpr int32_t kNotAttached = -1;

} // namespace

uint32_t KxClientRings::availableFrames()
{
    int32_t readPosition = mOwn.rtsFramePosIn;
    if (readPosition == kNotAttached || !mInput)
        return 0;
    AudioRingGeometry input = mInput->statedGeometry();
    auto position = static_cast<uint32_t>(readPosition);
    auto frames = static_cast<uint32_t>(mInput->framesAvailable(position));
    if (frames <= input.maxFrames)
        return frames;
    OutputDebugStringA("ASIO availableFrames > uMaxFrames\n");
    position += input.maxFrames;
    mOwn.rtsFramePosIn = static_cast<int32_t>(position);
    mOwn.mRing.write(mOwn.mRing.statedGeometry(), nullptr, input.maxFrames, 0);
    return static_cast<uint32_t>(mInput->framesAvailable(position));
}

bool KxClientRings::inputOwnedByOther() const
{
    uint64_t owner = mInput->mInputOwner;
    uint64_t tag = mInput->mInputOwnerTag;
    return owner != 0 && static_cast<uint32_t>(tag) != static_cast<uint32_t>(mOwnerTag);
}

void KxClientRings::readInputs(KxChannelBuffers& inputs, uint32_t half)
{
    if (!mInput)
        return;
    AudioRingGeometry shape = mInput->statedGeometry();
    bool fits = shape.channels == inputs.channels();
    int32_t* scratch = inputs.scratch();
    auto position = static_cast<uint32_t>(mOwn.rtsFramePosIn);
    uint64_t time = 0;
    mInput->read(shape, &position, fits ? scratch : nullptr, inputs.frames(), &time, copySamples);
    mOwn.rtsFramePosIn = static_cast<int32_t>(position);
    if (scratch && (!fits || inputOwnedByOther()))
        memset(scratch, 0, size_t{inputs.samples()} * sizeof(int32_t));
    inputs.unpack(half);
}

void KxClientRings::writeOutputs(KxChannelBuffers& outputs, uint32_t half, uint32_t lead)
{
    uint32_t samples = 0;
    const int32_t* scratch = outputs.pack(half, samples);
    AudioRingGeometry shape = mOwn.mRing.statedGeometry();
    if (shape.channels != outputs.channels())
        scratch = nullptr;
    mOwn.mRing.write(shape, scratch, outputs.frames(), lead);
}
