// The real-time side of a client file: attaching it at the input position, reading its output
// ring and triggering its buffer switch. Each access holds a use reference on the block, and the
// client can rewrite any field of the block at any moment, so each field is read once into a
// local; sizes and shapes come from the kernel's own copy, never from the block.
#include "kernel/streaming/kx_device_file.h"

#include "kernel/frame/ke_file.h"

namespace {

// A client block in use for the length of one real-time access.
class BlockUse {
public:
    explicit BlockUse(KeLockedUserBuffer& buffer)
        : mBuffer(buffer), mpBlock(static_cast<AudioSMClient*>(buffer.acquire()))
    {}
    ~BlockUse()
    {
        if (mpBlock) {
            mBuffer.release();
        }
    }
    BlockUse(const BlockUse&) = delete;
    BlockUse& operator=(const BlockUse&) = delete;

    AudioSMClient* operator->() const { return mpBlock; }
    explicit operator bool() const { return mpBlock != nullptr; }

private:
    KeLockedUserBuffer& mBuffer;
    AudioSMClient* mpBlock;
};

} // namespace

bool KxDeviceFile::rtsAttach(ULONG inputPosition)
{
    BlockUse block(mClientBlock);
    if (!block || block->mAttached == 0) {
        return false;
    }
    DbgPrint("KxDeviceFile::rtsAttach rtsFramePosIn:%d mTriggerFrames:%d\n",
             static_cast<LONG>(inputPosition), block->mTriggerFrames);
    block->mRing.storeWritePosition(inputPosition);
    block->rtsFramePosIn = static_cast<int32_t>(inputPosition);
    return true;
}

// The shape is the one the kernel gave the ring, so a read never leaves the ring whatever the
// client wrote into its header.
bool KxDeviceFile::rtsReadOutput(int32_t* destination, ULONG readPosition, ULONG frames,
                                 SampleOperation operation)
{
    BlockUse block(mClientBlock);
    if (!block) {
        return false;
    }
    uint32_t position = readPosition;
    uint64_t time = 0;
    block->mRing.read(mClientShape, &position, destination, frames, &time, operation);
    return true;
}

bool KxDeviceFile::rtsOutputAvailable(ULONG readPosition, LONG& available)
{
    BlockUse block(mClientBlock);
    if (!block) {
        return false;
    }
    available = block->mRing.framesAvailable(readPosition);
    return true;
}

void KxDeviceFile::lowerToTrigger(ULONG& smallestTrigger)
{
    BlockUse block(mClientBlock);
    if (!block) {
        return;
    }
    const int32_t triggerFrames = block->mTriggerFrames;
    if (static_cast<ULONG>(triggerFrames) < smallestTrigger) {
        smallestTrigger = static_cast<ULONG>(triggerFrames);
    }
}

void KxDeviceFile::rtsCheckTrigger(const AudioSM& input, ULONG& smallestTrigger)
{
    BlockUse block(mClientBlock);
    if (!block) {
        return;
    }
    const int32_t triggerFrames = block->mTriggerFrames;
    const int32_t readPosition = block->rtsFramePosIn;
    if (static_cast<ULONG>(triggerFrames) < smallestTrigger) {
        smallestTrigger = static_cast<ULONG>(triggerFrames);
    }
    int32_t backlog = input.framesAvailable(static_cast<uint32_t>(readPosition));
    if (backlog < triggerFrames) {
        return;
    }
    if (block->mTriggerTime == 0) {
        block->mTriggerTime = static_cast<uint64_t>(KeQueryPerformanceCounter(nullptr).QuadPart);
    }
    if (mpKeFile) {
        mpKeFile->triggerBufferSwitch();
    }
}
