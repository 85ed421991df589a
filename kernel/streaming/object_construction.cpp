// The constructors that a device object runs for the streaming members it embeds. Each leaves its
// object idle: slots without a request, a pattern without a format, pipes without a sender. The
// configuration code gives each its real state before a stream starts.
#include "kernel/streaming/wz.h"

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
