// The constructors that a device object runs for the streaming members it embeds. Each leaves its
// object idle: slots without a request, a pattern without a format, pipes without a sender. The
// configuration code gives each its real state before a stream starts.
#include "kernel/streaming/frame_pattern.h"
#include "kernel/streaming/kx_isoc_rb.h"
#include "kernel/streaming/usb_midi_pattern.h"
#include "kernel/streaming/wz.h"

KxIsocRB::KxIsocRB()
    : mpUser(nullptr), mPacketCapacity(0), mStartFrame(0), mNextPacket(0), mBusyCount(0),
      mSequence(0), mpIrp(nullptr), mpUrb(nullptr), mUrbSize(0), mpBuffer(nullptr),
      mBufferSize(0), mBufferMemory{}, mbDone(FALSE), mbHighSpeed(FALSE), mFrames(0), mStackSize(0)
{}

// Sizes of at least one byte per frame keep the pattern's divisions safe before the first format.
KxFramePatternObserver::KxFramePatternObserver()
    : mOutIndex(0), mInPos(0), mMark(0), mbLocked(FALSE), mbHighSpeed(FALSE), mNominal(0),
      mLowFrames(0), mHighFrames(0), uBaseExpectedLength(0), mTolerance(0), mInBytesPerFrame(1),
      mFeedbackInPosToFix(-1), mOutChannels(0), mOutBytesPerSample(0), mOutBytesPerFrame(1),
      mNominalOut(0), mPatternLength(0), mPattern{}, mBasePattern{}, mFeedbackRows{}
{}

USBMidiPattern::USBMidiPattern()
    : mFrameTable{}, mBulkPattern{}, mFrameIndex(0), mBulkIndex(0), mBulkLength(0)
{}

Wz::Wz()
    : mLx50Value(0), mLx50Controller(0), mModeA(0), mModeB(0), mCountdown(-1),
      mInCompletion(nullptr), mbRestart(FALSE), mControlByte(0), mpLowerDevice(nullptr),
      mpParameters(nullptr), mSender(nullptr), mpInterface(nullptr), mpInEndpoint(nullptr),
      mpOutEndpoint(nullptr), mbStarted(FALSE), mpDevice(nullptr)
{
    KeInitializeEvent(&mIdle, NotificationEvent, TRUE);
    KeInitializeSpinLock(&mQueueLock);
    mControlQueue.init();
    mcPort1.init();
    mcPort2.init();
    for (BulkRB*& request : mOutRequests) {
        request = nullptr;
    }
    for (BulkRB*& request : mInRequests) {
        request = nullptr;
    }
    mInLength = 0;
}

// Everything the pipes hold is given back by term, which the device object runs first.
Wz::~Wz() = default;
