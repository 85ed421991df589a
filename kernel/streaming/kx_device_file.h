// The audio client of one "\IO_ASIO" or "\IO_SINGLE_INSTANCE" handle, or of the MME link: its
// output block locked from the client's process, its read position in the kernel's input ring
// and its trigger.
//
// Opens, attaches, detaches and closes run at PASSIVE_LEVEL under the device mutex; the real-time
// thread reads ready files without the mutex and takes a use reference on the block for each
// access, so a detach waits for the access in progress and never frees what it reads.
#pragma once

#include "platform/kernel.h"
#include "shared/audio_sm.h"
#include "shared/control_interface.h"
#include "shared/kernel/ke_locked_user_buffer.h"
#include "shared/kernel/ke_object.h"

class KxDevice;
struct KeFile;

class KxDeviceFile : public KeObject {
public:
    KxDeviceFile(KxDevice* device, KeFile* keFile);
    ~KxDeviceFile() override;

    // KXIOCTL_ATTACH_STREAM and the MME attachment. A user block is locked as memory of the
    // requesting process (mode UserMode); the MME client's pool block with KernelMode.
    NTSTATUS attachStream(const KxStreamAttach& request, KPROCESSOR_MODE mode);
    void detach();
    void releaseStream();
    // With the block mapped: the ring for the stream's output channels and rate, not attached.
    void resetStream();

    // Real-time thread.
    bool rtsAttach(ULONG inputPosition);
    // False, with nothing written, once the block is gone.
    bool rtsReadOutput(int32_t* destination, ULONG readPosition, ULONG frames,
                       SampleOperation operation);
    // Triggers the buffer switch when the backlog reached the trigger count, and lowers the
    // running minimum to it. Reads every field of the client's block once.
    void rtsCheckTrigger(const AudioSM& input, ULONG& smallestTrigger);
    // Lowers the running minimum to the trigger count of an attached block that is not served
    // yet: the client is about to be, and the stream's pace is set for it already.
    void lowerToTrigger(ULONG& smallestTrigger);
    // The backlog of the client's output ring at a device-wide read position.
    bool rtsOutputAvailable(ULONG readPosition, LONG& available);

    KxDevice* device() const { return mpDevice; }
    KeFile* keFile() const { return mpKeFile; }
    bool isReady() const { return m_bIsFileReady != 0; }
    void setReady(bool ready) { m_bIsFileReady = ready; }
    bool isMapped() const { return mClientBlock.isMapped(); }
    // The channels of the client ring as the kernel set it up; 0 before the first set-up.
    ULONG ringChannels() const { return mClientShape.channels; }
    // Non-zero and unique per file; what the shared ring shows as its input owner.
    ULONGLONG identity() const { return mIdentity; }

    ULONG mOutChannels; // when the block was last initialised
    ULONG mInChannels;
    LONG mClientGroupId; // KXIOCTL_SET_CLIENT_ID: the client's process id

private:
    KxDevice* mpDevice;
    KeFile* mpKeFile;
    KeLockedUserBuffer mClientBlock; // the AudioSMClient
    AudioRingGeometry mClientShape;  // the client ring's shape as the kernel set it up
    volatile BOOLEAN m_bIsFileReady; // attached to the running stream: mixed and triggered
    ULONGLONG mIdentity;
};
