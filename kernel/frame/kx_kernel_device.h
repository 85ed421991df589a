// The device extension of the function device object: the hub of the kernel driver. It holds
// the link to the USB stack below, the Plug and Play and power state, the outstanding I/O count
// with its two events, the device mutex, the shared block, the per-device KxDevice, the MME and
// MIDI links, the two children and the work thread.
//
// No virtual table: it is constructed in place in the extension that the I/O manager allocates
// with the device object. Dispatch routines run at PASSIVE_LEVEL and serialise on the device
// mutex (KeDispatchLock); the work thread and stream-broken handling take the same mutex.
// Completion routines and the real-time thread use only what their comments allow.
#pragma once

#include "kernel/frame/dispatch_guards.h"
#include "kernel/frame/ioctl_request.h"
#include "kernel/frame/ke_work_thread.h"
#include "kernel/frame/kx_forward_pool.h"
#include "kernel/frame/kx_mme_link.h"
#include "platform/kernel.h"
#include "platform/usb.h"
#include "shared/control_interface.h"
#include "shared/device_info.h"
#include "shared/device_settings.h"
#include "shared/kernel/ke_atomic_counter.h"
#include "shared/midi_link.h"

class KxDevice;
class USBConfiguration;
class USBEndpoint;
class USBInterface;
struct DeviceSpecific;
struct KeFile;
struct KxDriverSM;
struct KxIoRequest;
struct KxIsocRB;
struct KxSubDeviceExtension;

inline constexpr GUID GUID_KXDEVICE_INTERFACE = kxDeviceInterfaceGuid<GUID>();

inline constexpr ULONG kMidiPipeTableEntries = 32;
inline constexpr ULONG kSymbolicLinkChars = 256;
inline constexpr ULONG kMaxSelectedInterfaces = 20;

// Arguments of deviceRequest.
inline constexpr UCHAR KX_REQUEST_IN = 0x80;
inline constexpr UCHAR KX_REQUEST_OUT = 0x00;
inline constexpr UCHAR KX_REQUEST_CLASS = 0x20;
inline constexpr UCHAR KX_REQUEST_VENDOR = 0x40;
inline constexpr UCHAR KX_RECIPIENT_DEVICE = 0;
inline constexpr UCHAR KX_RECIPIENT_INTERFACE = 1;
inline constexpr UCHAR KX_RECIPIENT_ENDPOINT = 2;
inline constexpr UCHAR KX_RECIPIENT_OTHER = 3;

// Port status bits of getPortStatus.
inline constexpr ULONG KX_PORT_ENABLED = 1;
inline constexpr ULONG KX_PORT_CONNECTED = 2;

class KxKernelDevice {
public:
    // --- Entry and lifetime (add_device.cpp) ---
    // PASSIVE_LEVEL, once per USB device.
    static NTSTATUS NTAPI AddDevice(PDRIVER_OBJECT driverObject, PDEVICE_OBJECT pdo);
    // Run in place on the zeroed extension.
    explicit KxKernelDevice(PCWSTR serviceKeyPath);
    KxKernelDevice(const KxKernelDevice&) = delete;
    KxKernelDevice& operator=(const KxKernelDevice&) = delete;
    // The last step of removal; the children are gone and the request has been passed down.
    void shutdown();
    // Dereferences and zeroes both bus interfaces (removal, twice).
    void releaseBusInterfaces();
    static KxKernelDevice* fromDeviceObject(PDEVICE_OBJECT deviceObject);

    // --- I/O count and guards (io_count.cpp) ---
    // Any level up to DISPATCH_LEVEL.
    void ioIncrement() { mIoCount.increment(); }
    void ioDecrement();
    bool isReadyForIo() const;
    PKMUTEX deviceMutex() { return &mDeviceMutex; }
    USBDeviceInfo* getDeviceDescription() const;
    // Up to DISPATCH_LEVEL: the real-time thread and completion routines call it. 0xFFFFFFFF
    // without a bus interface or after a hardware failure.
    ULONG getCurrentFrameNumber();
    void queryControllerInterface();
    NTSTATUS abortPipe(USBEndpoint* endpoint);
    NTSTATUS stopAndAbortPipes();

    // --- Plug and Play (pnp.cpp, removal.cpp) ---
    static NTSTATUS NTAPI DISPProcessPnPIrp(PDEVICE_OBJECT deviceObject, PIRP irp);
    NTSTATUS processPnPIrp(PIRP irp, KeDispatchLock& lock);
    void setInterfaceState(bool enable, bool forget);

    // --- Power and system control (power.cpp) ---
    static NTSTATUS NTAPI DISPProcessPowerIrp(PDEVICE_OBJECT deviceObject, PIRP irp);
    static NTSTATUS NTAPI DISPProcessSysControlIrp(PDEVICE_OBJECT deviceObject, PIRP irp);
    // True for D0.
    bool setDevicePowerState(DEVICE_POWER_STATE state);
    static NTSTATUS NTAPI PwrPowerIrp_CompletionToD0(PDEVICE_OBJECT deviceObject, PIRP irp,
                                                     PVOID context);
    static VOID NTAPI onSystemPowerRequestDone(PDEVICE_OBJECT deviceObject, UCHAR minorFunction,
                                               POWER_STATE state, PVOID context,
                                               PIO_STATUS_BLOCK ioStatus);

    // --- Start and configuration (start.cpp, configuration.cpp) ---
    // PASSIVE_LEVEL, under the device mutex held by the caller; STATUS_INVALID_LEVEL above it.
    NTSTATUS startDevice();
    NTSTATUS readDeviceDescriptor(UCHAR* descriptor18);
    NTSTATUS readStringDescriptor(UCHAR index, char* destination, ULONG length);
    NTSTATUS readDeviceStrings();
    NTSTATUS configureDevice(bool forDescriptorUpdate);
    void addInterfaceToList(USBInterface* iface, USBInterface** list, ULONG& count, bool excluded);
    NTSTATUS selectConfiguration(USBConfiguration* configuration, USBInterface** list, ULONG count);
    void unconfigureDevice();
    NTSTATUS stopDevice();
    NTSTATUS restartDevice();
    NTSTATUS resetDevice();
    void selectAlternateSetting(bool select, USBInterface* iface, USBEndpoint* endpoint);
    bool setPipeTransferSize(USBEndpoint* endpoint, ULONG size);

    // --- USB control requests and port operations (control_requests.cpp, port.cpp) ---
    // PASSIVE_LEVEL. length: the buffer on entry, the transferred bytes on success, 0 on failure.
    NTSTATUS deviceRequest(UCHAR direction, UCHAR type, UCHAR recipient, UCHAR bRequest,
                           USHORT wValue, USHORT wIndex, void* data, ULONG& length,
                           bool suspendStreaming, LONG tries, bool evenAfterHardwareFailure);
    ULONG xmosGetFrequency(USBEndpoint* endpoint, USBEndpoint* second,
                           const DeviceSpecific& device);
    bool xmosSetFrequency(USBEndpoint* endpoint, USBEndpoint* second, ULONG rate,
                          const DeviceSpecific& device);
    NTSTATUS getPortStatus(ULONG* portStatus);
    NTSTATUS resetPort();
    NTSTATUS cyclePort();
    // Sets the event in context and keeps the request for its sender.
    static NTSTATUS NTAPI onSyncRequestComplete(PDEVICE_OBJECT deviceObject, PIRP irp,
                                                PVOID context);

    // --- Control interface dispatch (dispatch_create.cpp, dispatch_ioctl.cpp) ---
    static NTSTATUS NTAPI DISPCreate(PDEVICE_OBJECT deviceObject, PIRP irp);
    static NTSTATUS NTAPI DISPClose(PDEVICE_OBJECT deviceObject, PIRP irp);
    static NTSTATUS NTAPI DISPIOCTL(PDEVICE_OBJECT deviceObject, PIRP irp);
    NTSTATUS onGenericRequest(KeFile* file, TgIOCTL* request);
    // At shutdown, under no lock: the named opens whose closes never came (their handles outlived
    // the removal's wait, and a close then goes to the device below) are freed here.
    void releaseNamedOpens();

    // --- Work thread jobs and stream-broken recovery (work_jobs.cpp, stream_broken.cpp) ---
    static void onDoThreadedWork(UCHAR code, KxKernelDevice* owner);
    // Up to DISPATCH_LEVEL.
    bool postWork(UCHAR code) { return mWorkThread.post(code); }
    // On the real-time thread, which already holds the device mutex.
    void dispatchHandleStreamBroken();

    // --- Shared block and notifications (kx_driver_sm.cpp, ke_file.cpp) ---
    KxDriverSM* driverSM() const { return mpDriverSM; }

    // --- MME link (mme_link.cpp, mme_attach.cpp) ---
    void initMmeLink();
    NTSTATUS onMmeInternalRequest(PIO_STACK_LOCATION stack, PIRP irp);
    bool attachWDM(StreamFormat& format);
    bool detachWDM(bool release, bool wait);
    bool setWDMFormat(StreamFormat& format);
    // Real-time thread, once per pass: serves the MME client and triggers the other clients.
    ULONG getSmallestBufferSize(AudioSM* inputRing);
    MmeAttachment& mmeAttachment() { return mMme; }

    // --- MIDI child link (midi_link.cpp, midi_urb.cpp, midi_forward.cpp) ---
    static NTSTATUS NTAPI DISPInternalDeviceControl(PDEVICE_OBJECT deviceObject, PIRP irp);
    NTSTATUS onMidiInternalRequest(PIO_STACK_LOCATION stack, PIRP irp);
    // Of the record's type: ULONG is not the record's 32-bit type in every build.
    static uint64_t onMidiDriverCall(void* kernelContext, uint32_t code, uint32_t argument,
                                     void* pointer);
    ULONG64 handleMidiDriverCall(ULONG code, ULONG argument, void* pointer);
    bool isMidiClientLinked() const { return mMidiLink.mpClientContext != nullptr; }
    void notifyMidiClient(ULONG code);
    void notifyMidiClientRemoved();
    void buildMidiPipeTable();
    void clearMidiPipeTable();
    ULONG_PTR translateMidiHandle(ULONG_PTR value) const;
    void translateUrbHandles(PURB urb) const;
    // PASSIVE_LEVEL.
    void createMidiForwardPool(ULONG count);
    void freeMidiForwardPool();
    void cancelChildRequests();
    void suspendMidiChild();
    void resumeMidiChild();
    NTSTATUS forwardMidiUrb(PIRP irp);
    static NTSTATUS NTAPI midiForwardComplete(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);
    // The cancel routine of a client's forwarded transfer: cancels the forwarding request.
    static VOID NTAPI onMidiClientCancel(PDEVICE_OBJECT deviceObject, PIRP irp);
    // MIDI in of the small device families, at DISPATCH_LEVEL from their IN completions.
    void midiInA(const UCHAR* data);
    void midiInB(const UCHAR* data);
    void midiInC(const UCHAR* data);
    void midiInFiltered(const UCHAR* bytes, ULONG count);
    void midiInCounted(const UCHAR* data, ULONG length);

    // --- Children (children.cpp) ---
    KxSubDeviceExtension* midiChild() const { return mpMidiChild; }
    KxSubDeviceExtension* mmeChild() const { return mpMmeChild; }
    // Plug and Play and power requests of a device object that is not a function device object:
    // the children answer them on their own, anything else is refused.
    static NTSTATUS dispatchChildRequest(PDEVICE_OBJECT deviceObject, PIRP irp, bool power);
    // The parent's removal: deletes both children's device objects.
    void removeChildren();

    // --- Isochronous submission and completions (kernel/streaming/isoc_submit.cpp,
    //     isoc_completions.cpp, feedback.cpp) ---
    // Up to DISPATCH_LEVEL. True only when the lower driver answered STATUS_PENDING.
    bool submitIsocIn(KxIsocRB* slot, ULONG startFrame, UCHAR packets, USBEndpoint* pipe);
    bool submitIsocOut(KxIsocRB* slot, ULONG startFrame, UCHAR packets, const LONG* sizes,
                       USBEndpoint* pipe);
    bool submitIsocOut_Pure(KxIsocRB* slot, ULONG startFrame, UCHAR packets, const LONG* sizes,
                            USBEndpoint* pipe);
    bool submitIsocOut_CallbackBased(KxIsocRB* slot, ULONG startFrame, UCHAR packets,
                                     const LONG* sizes, USBEndpoint* pipe);
    bool submitFeedback(KxIsocRB* slot, ULONG startFrame, UCHAR packets, USBEndpoint* pipe);
    bool submitKeepAlive(KxIsocRB* slot, ULONG startFrame, UCHAR packets, USBEndpoint* pipe);
    // Completion routines: DISPATCH_LEVEL; all keep the slot's request.
    static NTSTATUS NTAPI isocReadComplete(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);
    static NTSTATUS NTAPI isocWriteComplete(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);
    static NTSTATUS NTAPI isocWriteComplete_Pure(PDEVICE_OBJECT deviceObject, PIRP irp,
                                                 PVOID context);
    static NTSTATUS NTAPI isocWriteComplete_CallbackBased(PDEVICE_OBJECT deviceObject, PIRP irp,
                                                          PVOID context);
    static NTSTATUS NTAPI isocReadFeedbackComplete(PDEVICE_OBJECT deviceObject, PIRP irp,
                                                   PVOID context);
    static NTSTATUS NTAPI isocWriteCompleteKeepAlive(PDEVICE_OBJECT deviceObject, PIRP irp,
                                                     PVOID context);
    bool isSelf(const KxKernelDevice* candidate) const { return candidate == mpSelf; }

    // --- Plain state for the other parts of the driver ---
    KxDevice* device() const { return mpDevice; }
    PDEVICE_OBJECT lowerDriver() const { return m_pLowerDriver; }
    CCHAR lowerStackSize() const { return m_pLowerDriver ? m_pLowerDriver->StackSize : 0; }
    bool isHighSpeed() const { return mbHighSpeed != 0; }
    bool isSurpriseRemoved() const { return m_bSurpriseRemovalCalled != 0; }
    bool isRemoveInProgress() const { return mbRemoveInProgress != 0; }

private:
    friend struct KxIoctlHandlers;      // the request table (dispatch_ioctl.cpp)
    friend struct KxSubDeviceExtension; // the children's handlers use the parent's state

    // Plug and Play, one handler per minor function.
    NTSTATUS passDown(PIRP irp);
    NTSTATUS sendDownSync(PIRP irp);
    NTSTATUS onStartDevice(PIRP irp);
    NTSTATUS onQueryRemoveDevice(PIRP irp);
    NTSTATUS onRemoveDevice(PIRP irp, KeDispatchLock& lock);
    NTSTATUS onCancelRemoveDevice(PIRP irp);
    NTSTATUS onStopDevice(PIRP irp, KeDispatchLock& lock);
    NTSTATUS onQueryStopDevice(PIRP irp);
    NTSTATUS onCancelStopDevice(PIRP irp);
    NTSTATUS onQueryBusRelations(PIRP irp);
    NTSTATUS onQueryCapabilities(PIRP irp);
    NTSTATUS onSurpriseRemoval(PIRP irp);
    void waitForIoToDrain();

    // Power.
    NTSTATUS onSetSystemPower(PIRP irp, SYSTEM_POWER_STATE state);
    NTSTATUS onSetDevicePower(PIRP irp, DEVICE_POWER_STATE state);
    NTSTATUS passPowerDown(PIRP irp);

    // Start and configuration steps.
    NTSTATUS readDescriptor(UCHAR type, UCHAR index, void* buffer, ULONG length,
                            ULONG& transferred);
    NTSTATUS startWithDescriptor();
    UCHAR* readConfigurationDescriptor(UCHAR index, ULONG& bufferBytes, ULONG& valid);
    NTSTATUS readConfigurationDescriptors();
    ULONG buildSelectionList(USBConfiguration* configuration, USBInterface** list);
    void applyConfigurationWaits();
    void onSelectionFailed(NTSTATUS status, USBD_STATUS urbStatus);
    void clearSelection();
    ULONG buildInterfaceEntries(PUSB_CONFIGURATION_DESCRIPTOR descriptor, USBInterface** list,
                                ULONG count, PUSBD_INTERFACE_LIST_ENTRY entries,
                                USBInterface** sent);
    NTSTATUS submitSelection(PURB urb, PUSBD_INTERFACE_LIST_ENTRY entries, USBInterface** sent,
                             ULONG used, USBConfiguration* configuration);
    void takeSelectedInterfaces(PUSBD_INTERFACE_LIST_ENTRY entries, USBInterface** sent,
                                ULONG count, NTSTATUS& status);
    void takeInterface(USBInterface* iface, const USBD_INTERFACE_INFORMATION& info);
    void assignInputPipe(USBInterface* in);
    void assignFixedStreamingPipes();
    void assignBulkStreamingPipes();
    NTSTATUS createChildren(NTSTATUS configurationStatus);
    NTSTATUS createChild(DEVICE_TYPE type, KxSubDeviceExtension** child, USHORT idVendor,
                         USHORT idProduct, UCHAR interfaceNumber, const char* fixedIdentity,
                         const char* deviceText, bool midiField);

    // Control requests.
    NTSTATUS sendPortRequest(ULONG ioControlCode, PVOID argument);
    NTSTATUS clearControlPipeHalt(PURB urb);
    bool mayReachDevice(bool evenAfterHardwareFailure) const;
    NTSTATUS finishRequest(PURB urb, NTSTATUS status, bool vendorProtocol, ULONG& length);
    NTSTATUS sendSampleRate(USBEndpoint* endpoint, ULONG rate, const DeviceSpecific& device);

    // Control interface.
    NTSTATUS runIoRequest(KxIoRequest& request);
    NTSTATUS admitOpen(KxOpenKind kind) const;
    NTSTATUS openGeneric(PFILE_OBJECT fileObject);
    NTSTATUS openNamed(PFILE_OBJECT fileObject, KxOpenKind kind);
    bool bindNamedOpen(KeFile& file, KxOpenKind kind);
    bool closeOpen(KeFile* file, KxOpenKind kind);
    bool takeNamedOpen(KeFile* file);
    void releaseClientState(KeFile& file);

    // Stream-broken recovery.
    bool recoverBrokenDevice();
    void resumeMmeClient();

    // MME link: the busy counter that makes attach, detach and the format request exclusive.
    bool tryTakeMmeBusy();
    void releaseMmeBusy() { mMmeBusy.decrement(); }
    bool canAttachMme() const;
    // The device mutex, then the busy counter; false when either cannot be had (above
    // PASSIVE_LEVEL, or a nested request from inside one of the client's notifications).
    bool takeMmeExclusive(KeDispatchLock& lock, const char* caller);
    bool attachMmeLocked(StreamFormat& format);
    void dropMmeFile();
    void connectMme(KxMmeLink& record);
    void disconnectMme();
    // The MME client's part of the per-pass service (mme_service.cpp).
    void serveMmeClient(ULONG& smallest);

    // MIDI child link.
    NTSTATUS onMidiConnect(KxMidiLink* record);
    NTSTATUS onMidiUrb(PIRP irp, PURB urb, bool& forward);
    NTSTATUS onMidiSelectConfiguration(PURB urb);
    NTSTATUS onMidiSelectInterface(PURB urb, bool& forward);
    NTSTATUS onMidiGetDescriptor(PURB urb, bool& forward);
    NTSTATUS onMidiPortStatus(PIO_STACK_LOCATION stack);
    USBInterface* midiStreamingInterface() const;
    ULONG64 fillMidiPipeInfo(ULONG argument, void* pipeInformation);

    // Isochronous submission: the steps the six submit routines share.
    bool canSubmit(const KxIsocRB* slot, const USBEndpoint* pipe) const;
    bool passIsocRequest(KxIsocRB* slot, PIO_COMPLETION_ROUTINE completion);

    // --- Fields, in order ---
    KxDriverSM* mpDriverSM;
    KMUTEX mDeviceMutex; // level 1
    KxForwardPool mMidiForwardPool;
    ULONG_PTR mMidiPipeTable[kMidiPipeTableEntries]; // local MIDI handles to real ones
    PDEVICE_OBJECT m_pLowerDriver;
    KxDevice* mpDevice;
    USB_BUS_INTERFACE_USBDI_V0 m_cBusInterface0;
    USB_BUS_INTERFACE_USBDI_V1 m_cBusInterface1;
    BOOLEAN mbHighSpeed;
    KxKernelDevice* mpSelf; // completion routines compare their context with it
    PMDL mpExtensionMdl;    // locks the extension's pages; null when the lock failed
    PDRIVER_OBJECT mpDriverObject;
    PDEVICE_OBJECT mpPhysicalDeviceObject;
    PDEVICE_OBJECT mpFunctionDeviceObject;
    volatile BOOLEAN m_bSurpriseRemovalCalled;
    BOOLEAN mbDescriptorsRead;
    BOOLEAN mbStarted;
    volatile BOOLEAN mbRemoved;
    volatile BOOLEAN mbRemoveInProgress;
    BOOLEAN mbPoweredDown; // never cleared: a device that went to D3 accepts no more opens
    KeAtomicCounter mIoCount;
    KEVENT mStopEvent;   // set whenever the count falls to 1; never reset
    KEVENT mRemoveEvent; // set when it falls to 0
    volatile BOOLEAN mbRemovePending;
    volatile BOOLEAN mbStopPending;
    DEVICE_POWER_STATE mDevicePowerState; // PowerDeviceD0 or PowerDeviceD3
    LONG mPowerDownCount;
    BOOLEAN mbPowerDownReference; // the I/O reference that the way to D3 took is held
    PIRP mpPendingSystemPowerIrp;
    WCHAR mSymbolicLinkName[kSymbolicLinkChars]; // empty without an interface
    MmeAttachment mMme;
    KeAtomicCounter mMmeBusy;
    KxSubDeviceExtension* mpMmeChild;
    KxSubDeviceExtension* mpMidiChild;
    KxMidiLink mMidiLink; // the kernel's copy; zero while no client is linked
    KeWorkThread mWorkThread;
    ULONG mFirmwareUpdate;           // "FWUPDATER" at construction
    ULONG mDriverSetupActive;        // "DRIVERSETUPACTIVE" at construction
    BOOLEAN mbConfigurationSelected; // a select-configuration request ever succeeded
    KeFile* mpNamedOpens; // the KeFiles of the open named handles; null (zeroed) when none
};
