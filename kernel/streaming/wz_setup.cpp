// The life of the small families' pipes: binding to the device, choosing the interface and its
// endpoints, the request blocks and the family's packet formats, start and stop with streaming,
// and the teardown that waits for every request in flight.
#include "kernel/device/kx_device.h"
#include "kernel/device/usb_descriptors.h"
#include "kernel/streaming/wz.h"
#include "kernel/streaming/wz_families.h"
#include "shared/kernel/ke_wait.h"

namespace {
constexpr LONG kStopWaitMs = 1000;
constexpr LONG kStopWaitId = 24;
constexpr ULONG kWideInLength = 512;
constexpr UCHAR kBulkMidiEndpoint = 4;
constexpr USHORT kBulkStreamingMidiPacket = 64;
} // namespace

Wz::Wz()
    : mLx50Value(0), mLx50Controller(0), mModeA(0), mModeB(0), mCountdown(-1),
      mInCompletion(&Wz::inACR_M4_M4_C1), mbRestart(FALSE), mInLength(kWzShortPacketBytes),
      mControlByte(kWzDefaultControlByte), mpLowerDevice(nullptr), mpParameters(nullptr),
      mSender(&Wz::sendTwoPort), mpInterface(nullptr), mpInEndpoint(nullptr),
      mpOutEndpoint(nullptr), mbStarted(FALSE), mpDevice(nullptr)
{
    KeInitializeEvent(&mIdle, NotificationEvent, TRUE);
    KeInitializeSpinLock(&mQueueLock);
    mControlQueue.init();
    mcPort1.init();
    mcPort2.init();
    RtlZeroMemory(mOutRequests, sizeof(mOutRequests));
    RtlZeroMemory(mInRequests, sizeof(mInRequests));
}

// The device object runs term first, which gives back what the pipes hold.
Wz::~Wz() = default;

void Wz::reset(KxDevice* device)
{
    mpDevice = device;
    mbRestart = FALSE;
    mbStarted = FALSE;
    mpInterface = nullptr;
    mpInEndpoint = nullptr;
    mpOutEndpoint = nullptr;
    RtlZeroMemory(mOutRequests, sizeof(mOutRequests));
    RtlZeroMemory(mInRequests, sizeof(mInRequests));
    mpParameters = nullptr;
    mControlByte = kWzDefaultControlByte;
    mSender = &Wz::sendTwoPort;
    mInCompletion = &Wz::inACR_M4_M4_C1;
    KeInitializeEvent(&mIdle, NotificationEvent, TRUE);
    mPending.reset();
    mControlQueue.init();
    mcPort1.init();
    mcPort2.init();
    mLx50Value = 0;
    mModeA = 0;
    mModeB = 0;
    mCountdown = -1;
}

void Wz::setPipes(PDEVICE_OBJECT lowerDevice)
{
    mpLowerDevice = lowerDevice;
    mpInterface = nullptr;
    if (mpDevice->isVendorProtocolDevice())
        mpInterface =
            mpDevice->hasMidiInterface() ? mpDevice->interfaceMidi() : mpDevice->interfaceOut();
    mpInEndpoint = nullptr;
    mpOutEndpoint = nullptr;
    if (!mpInterface)
        return;
    mpOutEndpoint = mpInterface->findBulkOut(0);
    if (!mpOutEndpoint)
        mpOutEndpoint = mpInterface->findInterruptOut();
    mpInEndpoint = mpInterface->findInterruptIn();
    if (!mpInEndpoint)
        mpInEndpoint = mpInterface->findBulkIn(0);
    if (mpDevice->isBulkStreamingDevice()) {
        mpOutEndpoint = mpInterface->findBulkOut(kBulkMidiEndpoint);
        if (mpOutEndpoint)
            mpOutEndpoint->mMaxPacketSize = kBulkStreamingMidiPacket;
    }
}

void Wz::clearPipes()
{
    stop();
    mpInterface = nullptr;
    mpInEndpoint = nullptr;
    mpOutEndpoint = nullptr;
}

void Wz::createRequests(BulkRB** requests, ULONG count, CCHAR stackSize)
{
    for (ULONG i = 0; i < count; ++i) {
        if (!requests[i])
            requests[i] = new BulkRB(this, USHORT(kBulkRBDataBytes), stackSize);
    }
}

void Wz::init(CCHAR stackSize, bool highSpeed)
{
    mbRestart = FALSE;
    createRequests(mOutRequests, kWzOutRequests, stackSize);
    mPattern.loadFrameTable(highSpeed);
    const UsbId id = mpDevice->usbId();
    if (highSpeed && listContains(kWzOnePortDevices, id)) {
        mSender = &Wz::sendOnePort;
        mPattern.loadWideFrameTable();
    }
    if (mpDevice->hasMidiInterface() || (highSpeed && id == kWzBulkSenderDevice))
        mSender = &Wz::sendBulk;
    mControlByte = kWzDefaultControlByte;
    if (mpDevice->hasStreamMidi() || mpDevice->hasMidiInterface())
        createRequests(mInRequests, kWzInRequests, stackSize);
    if (id == kWzCodecDevice)
        loadParameters();
    if (mpParameters)
        mControlByte = UCHAR(kWzDefaultControlByte | (mpParameters->mPort & 0xFF));
    if (mpDevice->isBulkStreamingDevice()) {
        mSender = mpOutEndpoint ? &Wz::sendBulk : nullptr;
        mControlByte = kWzBulkStreamingControlByte;
        KIRQL irql;
        KeAcquireSpinLock(&mQueueLock, &irql);
        mControlQueue.reset();
        KeReleaseSpinLock(&mQueueLock, irql);
    }
}

// The later rule wins.
void Wz::chooseInFormat()
{
    const UsbId id = mpDevice->usbId();
    mInCompletion = &Wz::inACR_M4_M4_C1;
    mInLength = kWzShortPacketBytes;
    if (mpDevice->hasMidiInterface()) {
        mInCompletion = &Wz::inCompleteCounted;
        mInLength = kWideInLength;
    }
    if (listContains(kWzLx50Devices, id)) {
        mInCompletion = &Wz::inCompleteLx50;
        mInLength = kWideInLength;
    }
    if (listContains(kWzFormatBDevices, id))
        mInCompletion = &Wz::inCompleteB;
    if (listContains(kWzOnePortDevices, id))
        mInCompletion = &Wz::inCompleteFiltered;
    if (mpDevice->isBulkStreamingDevice()) {
        const ULONG rate = mpDevice->currentFormat()->Frequency;
        mPattern.initForBulk(rate, mpDevice->rtsBulkOutFramesPerBlock());
        if (rate == 32000 || rate == 44100 || rate == 48000)
            mInCompletion = &Wz::inCompleteB;
        else if (rate == 88200 || rate == 96000)
            mInCompletion = &Wz::inCompleteC;
    }
    if (id == kWzFormatCDevice)
        mInCompletion = &Wz::inCompleteC;
}

// PASSIVE_LEVEL, under the device mutex, from the stream start.
void Wz::start()
{
    if (!mpInterface)
        return;
    if (mbRestart) {
        resumeIn(false);
        mbRestart = FALSE;
    }
    chooseInFormat();
    // A request of an earlier run that outlived its stop's wait still holds its reference, so the
    // count is not reset here.
    KeClearEvent(&mIdle);
    mPending.increment(); // the started reference
    mbStarted = TRUE;
    for (ULONG i = 0; i < kWzInRequests; ++i)
        submitIn();
    if (mpParameters && mpParameters->mVersion == kCodecParametersVersion)
        programCodec();
}

void Wz::dropPending()
{
    if (mPending.decrement() == 0)
        KeSetEvent(&mIdle, IO_NO_INCREMENT, FALSE);
}

void Wz::cancelAll()
{
    for (BulkRB* request : mOutRequests)
        if (request)
            request->cancel();
    for (BulkRB* request : mInRequests)
        if (request)
            request->cancel();
}

// PASSIVE_LEVEL.
void Wz::stop()
{
    if (!mbStarted)
        return;
    mbStarted = FALSE;
    dropPending();
    cancelAll();
    if (KeWaitForEvent(&mIdle, kStopWaitMs, kStopWaitId) == STATUS_TIMEOUT)
        DbgPrint("Wz::stop - requests still in flight\n");
}

// PASSIVE_LEVEL. No request block may go while its transfer could still complete into this
// object: a stop that timed out is followed by further cancels and waits until the last one is
// back.
void Wz::term()
{
    clearPipes();
    while (mPending.value() > 0) {
        cancelAll();
        KeWaitForEvent(&mIdle, kStopWaitMs, kStopWaitId);
    }
    disposeRequests(mOutRequests, kWzOutRequests);
    disposeRequests(mInRequests, kWzInRequests);
    if (mpParameters) {
        if (mpParameters->mVersion == kCodecParametersVersion)
            saveParameters();
        freeParameters();
    }
}

void Wz::disposeRequests(BulkRB** requests, ULONG count)
{
    for (ULONG i = 0; i < count; ++i) {
        if (requests[i])
            requests[i]->dispose(true);
        requests[i] = nullptr;
    }
}
