// The link with the kernel driver's MIDI child: the connect request that lends the link record,
// the direct calls through it, and the notifications that come back.
#include "midi/usb_midi_adapter.h"

#include "shared/kernel/ke_wait.h"
#include "shared/version.h"

namespace {
constexpr LONGLONG kDelayedStart = -10'000'000; // 1 s, relative
constexpr LONG kDelayedStartDrainMs = 1500;
constexpr LONG kLinkWaitId = 9;
} // namespace

void USBMidiAdapter::init(PDEVICE_OBJECT functionalDevice, PDEVICE_OBJECT target)
{
    USBMidiAdapterBase::init(onTerm, target);
    mFunctionalDevice = functionalDevice;
    mLinked = FALSE;
    mConfigurationCount = 0;
    mDelayedStartTimerCounter.reset();
    KeInitializeTimer(&mDelayedStartTimer);
    KeInitializeDpc(&mDelayedStartDpc, delayedStartDpc, this);
    KeInitializeEvent(&mLinkDone, NotificationEvent, FALSE);
    RtlZeroMemory(&mLink, sizeof(mLink));
}

// Passive level. Only an answer of STATUS_SUCCESS links. The adapter is made holding the link's
// reference; a link that fails gives it up, as the removal of a linked device would.
bool USBMidiAdapter::linkToUSBDriver()
{
    bool firstAttempt = linkIrp() == nullptr;
    if (!allocLinkIrp()) {
        if (firstAttempt)
            release();
        return false;
    }
    fillLinkRecord();
    if (sendLinkRequest() != STATUS_SUCCESS) {
        RtlZeroMemory(&mLink, sizeof(mLink));
        release();
        return false;
    }
    mLowerDevice = static_cast<PDEVICE_OBJECT>(mLink.mpLowerDeviceObject);
    if (mLowerDevice)
        ObReferenceObject(mLowerDevice);
    callUSBDriver(this, KXMIDI_CALL_ATTACH, 0, this); // answered with the configuration
    mLinked = TRUE;
    return true;
}

void USBMidiAdapter::fillLinkRecord()
{
    RtlZeroMemory(&mLink, sizeof(mLink));
    mLink.mpSelf = &mLink;
    mLink.mpClientContext = this;
    mLink.mNotify = onNotify;
    mLink.mVersion = KX_INTERFACE_VERSION;
    // This driver takes no MIDI from the small families' callbacks.
    mLink.mMidiInA = spareCallback2;
    mLink.mMidiInB = spareCallback2;
    mLink.mMidiInC = spareCallback2;
    mLink.mMidiInFiltered = spareCallback3;
    mLink.mMidiInCounted = spareCallback3;
}

// The request stays with the adapter after it completes. A lower driver that pends it is waited
// for, so that the request is never freed in flight.
NTSTATUS USBMidiAdapter::sendLinkRequest()
{
    PIRP irp = linkIrp();
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 0;
    irp->UserBuffer = &mLink;
    irp->Cancel = FALSE;
    KeClearEvent(&mLinkDone);
    IoSetCompletionRoutine(irp, linkIrpComplete, this, TRUE, TRUE, TRUE);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = KXMIDI_LINK_CONNECT;
    NTSTATUS status = IoCallDriver(target(), irp);
    if (status == STATUS_PENDING) {
        KeWaitForEvent(&mLinkDone, -1, kLinkWaitId);
        status = irp->IoStatus.Status;
    }
    return status;
}

NTSTATUS USBMidiAdapter::linkIrpComplete(PDEVICE_OBJECT device, PIRP irp, PVOID context)
{
    (void)device;
    (void)irp;
    KeSetEvent(&static_cast<USBMidiAdapter*>(context)->mLinkDone, IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

ULONG USBMidiAdapter::callUSBDriver(USBMidiAdapter* adapter, ULONG code, ULONG argument,
                                    PVOID pointer)
{
    if (!adapter) {
        DbgPrint("USBMidiAdapter::callUSBDriver this is NULL\n");
        return 0;
    }
    const KxMidiLink& link = adapter->mLink;
    if (!link.mDriverCall || !link.mpKernelContext)
        return 0;
    return static_cast<ULONG>(link.mDriverCall(link.mpKernelContext, code, argument, pointer));
}

void USBMidiAdapter::spareCallback2(void* clientContext, const uint8_t* data)
{
    (void)clientContext;
    (void)data;
}

void USBMidiAdapter::spareCallback3(void* clientContext, const uint8_t* data, uint32_t count)
{
    (void)clientContext;
    (void)data;
    (void)count;
}

// Called by the kernel driver, at passive level.
void USBMidiAdapter::onNotify(void* clientContext, uint32_t code, uint64_t argument)
{
    (void)argument;
    if (clientContext)
        static_cast<USBMidiAdapter*>(clientContext)->handleNotify(code);
}

void USBMidiAdapter::handleNotify(ULONG code)
{
    switch (code) {
    case KXMIDI_NOTIFY_REMOVED:
        onRemoved();
        break;
    case KXMIDI_NOTIFY_CONFIGURED:
        onConfigured();
        break;
    case KXMIDI_NOTIFY_UNCONFIGURE:
        cancelTransfers(false);
        break;
    default:
        break;
    }
}

// The link ends from inside the kernel driver's notification; its reference is the last thing
// the adapter touches.
void USBMidiAdapter::onRemoved()
{
    mLinked = FALSE;
    cancelTransfers(true);
    callUSBDriver(this, KXMIDI_CALL_DETACH, 0, this);
    dropLowerDevice();
    RtlZeroMemory(&mLink, sizeof(mLink));
    release();
}

void USBMidiAdapter::dropLowerDevice()
{
    if (mLowerDevice)
        ObDereferenceObject(mLowerDevice);
    mLowerDevice = nullptr;
}

// From the second configuration on the IN transfers come back a second later, once the device
// has settled. Render packets that waited in the queues go out at once.
void USBMidiAdapter::onConfigured()
{
    USBD_PIPE_INFORMATION in = {};
    USBD_PIPE_INFORMATION out = {};
    queryPipe(mLink.mOutEndpointAddress, out);
    queryPipe(mLink.mInEndpointAddress, in);
    setPipes(in, out);
    if (++mConfigurationCount >= 2) {
        mDelayedStartTimerCounter.increment();
        LARGE_INTEGER due;
        due.QuadPart = kDelayedStart;
        if (KeSetTimer(&mDelayedStartTimer, due, &mDelayedStartDpc))
            mDelayedStartTimerCounter.decrement(); // it was armed already
    }
    kickSend();
}

// A pipe the device lacks stays without a handle.
void USBMidiAdapter::queryPipe(ULONG endpointAddress, USBD_PIPE_INFORMATION& pipe)
{
    ULONG argument = (endpointAddress & 0xFF) << 16 | (mLink.mInterfaceNumber & 0xFF) << 8 |
                     (mLink.mAlternateSetting & 0xFF);
    callUSBDriver(this, KXMIDI_CALL_GET_PIPE_INFO, argument, &pipe);
}

void USBMidiAdapter::delayedStartDpc(PKDPC dpc, PVOID context, PVOID argument1, PVOID argument2)
{
    (void)dpc;
    (void)argument1;
    (void)argument2;
    auto* adapter = static_cast<USBMidiAdapter*>(context);
    adapter->restartReceive();
    adapter->mDelayedStartTimerCounter.decrement();
}

// A timer that is cancelled before it fires never runs its routine, so its count goes here.
void USBMidiAdapter::onTerm(USBMidiAdapterBase* base)
{
    auto* adapter = static_cast<USBMidiAdapter*>(base);
    if (KeCancelTimer(&adapter->mDelayedStartTimer))
        adapter->mDelayedStartTimerCounter.decrement();
    if (adapter->mDelayedStartTimerCounter.value() > 0) {
        DbgPrint("MIDID: mDelayedStartTimerCounter > 0\n");
        KeSleep(kDelayedStartDrainMs);
    }
    adapter->dropLowerDevice();
    callUSBDriver(adapter, KXMIDI_CALL_DETACH, 0, adapter);
}
