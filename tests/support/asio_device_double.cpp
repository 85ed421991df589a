/*
 * Stands in for a kernel audio device, so that an ASIO driver can be tested against scripted
 * answers. Plugging a device lists its slot and announces its PDO; the function driver then
 * attaches and publishes the device interface. Opens and control requests find the slot through
 * the device object, read or change its answers and log what arrived. In the other direction,
 * delivering input or raising a notification updates the shared state first and then wakes the
 * client through the event or APC it registered. Slots must outlive the device stacks that look
 * them up.
 */
#include "asio_device_double.h"

#include "shared/property_request.h"

#include <cstring>
#include <memory>

namespace asiotest {

namespace {

const GUID kInterface = kxDeviceInterfaceGuid<GUID>();
constexpr uint32_t kStatusCancelledReply = 0;

// The state of one plugged device. fdo is null until the function driver attaches and again after
// removal, which tells the destructor whether the stack is still live. The thread and event
// pointers each hold an object reference.
struct Slot {
    DeviceDouble answers;
    PDEVICE_OBJECT pdo = nullptr;
    PDEVICE_OBJECT fdo = nullptr;
    PDEVICE_OBJECT lower = nullptr;
    UNICODE_STRING link{};
    PETHREAD bufferSwitchThread = nullptr;
    PETHREAD notifyThread = nullptr;
    PKEVENT bufferSwitchEvent = nullptr;
    PKEVENT notifyEvent = nullptr;
};

// Process-wide, because the dispatch routines are handed nothing but a device object. Slots are
// held by pointer so that references to their answers stay valid while the vector grows.
std::vector<std::unique_ptr<Slot>>& slots()
{
    static std::vector<std::unique_ptr<Slot>> all;
    return all;
}

// addDevice knows only the PDO and the dispatch routines only the FDO, so either one matches. A
// slot has to be listed before its PDO is announced, since the callers count on a hit.
Slot* slotOf(PDEVICE_OBJECT device)
{
    for (auto& slot : slots())
        if (slot->pdo == device || slot->fdo == device)
            return slot.get();
    return nullptr;
}

NTSTATUS complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS busPnp(PDEVICE_OBJECT, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MinorFunction == IRP_MN_QUERY_ID &&
        stack->Parameters.QueryId.IdType == BusQueryHardwareIDs) {
        // A hardware id list ends in an extra null: the written one closes the string and the
        // literal's own terminator closes the list. sizeof counts both.
        static const WCHAR ids[] = L"KX\\ASIOTEST\0";
        auto* copy = static_cast<PWCHAR>(ExAllocatePool(PagedPool, sizeof ids));
        std::memcpy(copy, ids, sizeof ids);
        return complete(irp, STATUS_SUCCESS, ULONG_PTR(copy));
    }
    // These keep the status they came with, as nothing is filled in for them and success would
    // promise data. It is read before completion, after which the IRP may be freed.
    if (stack->MinorFunction == IRP_MN_QUERY_DEVICE_RELATIONS ||
        stack->MinorFunction == IRP_MN_QUERY_CAPABILITIES) {
        NTSTATUS status = irp->IoStatus.Status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }
    return complete(irp, STATUS_SUCCESS);
}

NTSTATUS busEntry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    driver->MajorFunction[IRP_MJ_PNP] = busPnp;
    driver->DriverUnload = [](PDRIVER_OBJECT self) {
        while (self->DeviceObject)
            IoDeleteDevice(self->DeviceObject);
    };
    return STATUS_SUCCESS;
}

// A thread or an event the ASIO driver registered, referenced in its process's context.
template <typename Object>
void take(uint64_t handle, POBJECT_TYPE type, Object*& slot)
{
    // Registering again replaces: the old reference goes first. A zero handle only clears the
    // slot, and a failed lookup leaves it null, so no wake goes through it.
    if (slot)
        ObDereferenceObject(slot);
    slot = nullptr;
    PVOID object = nullptr;
    if (handle && NT_SUCCESS(ObReferenceObjectByHandle(HANDLE(uintptr_t(handle)), 0, type, UserMode,
                                                       &object, nullptr)))
        slot = static_cast<Object*>(object);
}

void registerWake(Slot& slot, const KeAPC_Request& request, bool bufferSwitch)
{
    (bufferSwitch ? slot.answers.bufferSwitch : slot.answers.notify) = request;
    // mRoutineOrEvent has two meanings: with a zero mContext it is an event handle, with a nonzero
    // one the address of an APC routine. If both fields are zero, nothing is woken.
    bool event = request.mContext == 0 && request.mRoutineOrEvent != 0;
    take(request.mThreadHandle, *PsThreadType,
         bufferSwitch ? slot.bufferSwitchThread : slot.notifyThread);
    // Passing 0 in the APC case keeps a routine address from being looked up as a handle, and
    // drops an event registered earlier, which wake would otherwise prefer.
    take(event ? request.mRoutineOrEvent : 0, *ExEventObjectType,
         bufferSwitch ? slot.bufferSwitchEvent : slot.notifyEvent);
}

// The APC's kernel routine. It runs before the user routine, when the system has already taken
// what it needs from the KAPC, so the block can be freed here.
void apcDone(PKAPC apc, PKNORMAL_ROUTINE*, PVOID*, PVOID*, PVOID*)
{
    ExFreePool(apc);
}

void wake(PETHREAD thread, PKEVENT event, const KeAPC_Request& request)
{
    if (event) {
        KeSetEvent(event, IO_NO_INCREMENT, FALSE);
        return;
    }
    if (!thread || !request.mContext)
        return;
    auto* apc = static_cast<PKAPC>(ExAllocatePool(NonPagedPool, sizeof(KAPC)));
    KeInitializeApc(apc, reinterpret_cast<PKTHREAD>(thread), OriginalApcEnvironment, apcDone,
                    nullptr, reinterpret_cast<PKNORMAL_ROUTINE>(uintptr_t(request.mRoutineOrEvent)),
                    UserMode, reinterpret_cast<PVOID>(uintptr_t(request.mContext)));
    // An APC that is refused, for instance because the thread is ending, never reaches apcDone and
    // is freed here. Once queued it belongs to apcDone.
    if (!KeInsertQueueApc(apc, nullptr, nullptr, 0))
        ExFreePool(apc);
}

void forgetWakes(Slot& slot)
{
    for (PETHREAD* thread : {&slot.bufferSwitchThread, &slot.notifyThread})
        if (*thread)
            ObDereferenceObject(*thread), *thread = nullptr;
    for (PKEVENT* event : {&slot.bufferSwitchEvent, &slot.notifyEvent})
        if (*event)
            ObDereferenceObject(*event), *event = nullptr;
}

ULONG copyText(void* buffer, ULONG size, const std::string& text)
{
    ULONG length = std::min<ULONG>(size, ULONG(text.size() + 1));
    std::memcpy(buffer, text.c_str(), length);
    return length;
}

// "Set" records come in the caller's output buffer.
template <typename Record>
bool readRecord(PIRP irp, ULONG length, Record& record)
{
    // For buffered requests the system buffer starts with the input data only, so the record is
    // fetched from the caller's own address, which is valid just in that process's context. On
    // failure the target keeps its old contents; control relies on this when it reads straight
    // into the device's answers.
    if (length < sizeof(Record) || !irp->UserBuffer)
        return false;
    std::memcpy(&record, irp->UserBuffer, sizeof(Record));
    return true;
}

NTSTATUS generic(Slot& slot, PIRP irp, void* buffer, ULONG out)
{
    TgIOCTL request{};
    if (!readRecord(irp, out, request))
        return complete(irp, STATUS_INVALID_PARAMETER);
    DeviceDouble& d = slot.answers;
    if (request.mRequest == TGIOCTL_MAP_TO_USER) {
        // Allocated at the first mapping and kept, so later mappings get the same address. The
        // memory is cleared each time, and the ring must be initialised after that or its setup
        // would be wiped.
        if (!d.view)
            d.view =
                static_cast<uint8_t*>(kxsim::win32::hostProcess().allocate(KX_SHARED_VIEW_BYTES));
        std::memset(d.view, 0, KX_SHARED_VIEW_BYTES);
        d.inputRing().init(d.settings.format.InChannels, d.settings.format.Frequency);
        request.mResult = d.failMap ? 0 : uint64_t(uintptr_t(d.view));
    } else if (request.mRequest == TGIOCTL_GET_NOTIFICATION_CODE) {
        // The bits fill the low half and the value the high half: bits 4 and value 7 give
        // 0x0000000700000004. Fetching clears both, so the next query answers 0 until something is
        // raised again.
        request.mResult = d.notifyBits | uint64_t(d.notifyValue) << 32;
        d.notifyBits = d.notifyValue = 0;
    }
    std::memcpy(buffer, &request, sizeof(request));
    return complete(irp, STATUS_SUCCESS, sizeof(request));
}

NTSTATUS obx(Slot& slot, PIRP irp, void* buffer, ULONG in)
{
    OBXRequest request{};
    if (in < sizeof(request))
        return complete(irp, STATUS_INVALID_PARAMETER);
    std::memcpy(&request, buffer, sizeof(request));
    DeviceDouble& d = slot.answers;
    if (request.mCommand == OBX_GetDeviceName) {
        copyText(request.mPayload, OBX_PAYLOAD_BYTES, d.deviceName);
    } else if (request.mCommand == OBX_GetPerformanceMode) {
        std::memcpy(request.mPayload, &d.performanceMode, 4);
    } else if (request.mCommand == OBX_SetPerformanceMode) {
        std::memcpy(&d.performanceMode, request.mPayload, 4);
    } else {
        return complete(irp, STATUS_NOT_SUPPORTED);
    }
    std::memcpy(buffer, &request, sizeof(request));
    return complete(irp, STATUS_SUCCESS, sizeof(request));
}

template <typename Value>
NTSTATUS answer(PIRP irp, void* buffer, ULONG out, const Value& value)
{
    if (out < sizeof(Value))
        return complete(irp, STATUS_BUFFER_TOO_SMALL);
    std::memcpy(buffer, &value, sizeof(Value));
    return complete(irp, STATUS_SUCCESS, sizeof(Value));
}

NTSTATUS control(Slot& slot, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    ULONG in = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG out = stack->Parameters.DeviceIoControl.OutputBufferLength;
    void* buffer = irp->AssociatedIrp.SystemBuffer;
    DeviceDouble& d = slot.answers;
    // Logged before anything is checked, so refused and unknown requests are counted too.
    d.requests.push_back(code);
    switch (code) {
    case KXIOCTL_GET_VENDOR_STRING:
        return complete(irp, STATUS_SUCCESS, copyText(buffer, out, d.vendor));
    case KXIOCTL_GET_PRODUCT_STRING:
        return complete(irp, STATUS_SUCCESS, copyText(buffer, out, d.product));
    case KXIOCTL_GET_DEVICE_DESCRIPTION:
        return answer(irp, buffer, out, d.info);
    case KXIOCTL_GENERIC_REQUEST:
        return generic(slot, irp, buffer, out);
    case KXIOCTL_GET_DEVICE_SETTINGS:
        return answer(irp, buffer, out, d.settings);
    case KXIOCTL_GET_INTERFACE_VERSION:
        return answer(irp, buffer, out, d.interfaceVersion);
    case KXIOCTL_GET_DRIVER_VERSION:
        return answer(irp, buffer, out, uint32_t{0x02093500});
    case KXIOCTL_SET_HUB_MODE:
        return answer(irp, buffer, out, uint32_t{2}); // the delay it applies, in ms
    case KXIOCTL_GET_HIGH_SPEED:
        return answer(irp, buffer, out, uint32_t{d.highSpeed ? 1u : 0u});
    case KXIOCTL_GET_MIXER_STATE:
        return answer(irp, buffer, out, d.mixer);
    case KXIOCTL_SET_MIXER_STATE: {
        if (!readRecord(irp, out, d.mixer))
            return complete(irp, STATUS_INVALID_PARAMETER);
        // Recorded before resetAnswer is overwritten, so mixersSet shows what the caller sent,
        // while the reply and later state queries carry the scripted answer.
        d.mixersSet.push_back(d.mixer);
        d.mixer.resetAnswer = d.mixerResetAnswer;
        return answer(irp, buffer, out, d.mixer);
    }
    case KXIOCTL_OBX_REQUEST:
        return obx(slot, irp, buffer, in);
    case KXIOCTL_READ_STATUS_BYTE:
        return answer(irp, buffer, out, KxStatusByteAnswer{kStatusCancelledReply, 0x5A, {}});
    case KXIOCTL_SET_CLIENT_ID:
        if (!readRecord(irp, out, d.clientId))
            return complete(irp, STATUS_INVALID_PARAMETER);
        return complete(irp, STATUS_SUCCESS);
    case KXIOCTL_SET_STREAM_FORMAT: {
        StreamFormat format{};
        if (!readRecord(irp, out, format))
            return complete(irp, STATUS_INVALID_PARAMETER);
        d.formatsSet.push_back(format);
        // Later settings queries return this format and the next mapping sets up the ring from it;
        // a ring already mapped is not touched here.
        d.settings.format = format;
        return complete(irp, STATUS_SUCCESS);
    }
    case KXIOCTL_ATTACH_STREAM: {
        KxStreamAttach attach{};
        if (!readRecord(irp, out, attach) || (attach.mAttach && d.failAttach))
            return complete(irp, STATUS_INVALID_PARAMETER);
        d.attachedBlock = attach.mAttach ? attach.mClientBlock : 0;
        return complete(irp, STATUS_SUCCESS);
    }
    case KXIOCTL_REGISTER_APC_BS:
    case KXIOCTL_REGISTER_APC_Notify: {
        KeAPC_Request request{};
        if (!readRecord(irp, out, request))
            return complete(irp, STATUS_INVALID_PARAMETER);
        registerWake(slot, request, code == KXIOCTL_REGISTER_APC_BS);
        return complete(irp, STATUS_SUCCESS);
    }
    default:
        return complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

NTSTATUS functionDispatch(PDEVICE_OBJECT device, PIRP irp)
{
    Slot* slot = slotOf(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
        slot->answers.openFiles++;
        return complete(irp, STATUS_SUCCESS);
    case IRP_MJ_CLOSE:
        slot->answers.openFiles--;
        return complete(irp, STATUS_SUCCESS);
    case IRP_MJ_DEVICE_CONTROL:
        return control(*slot, irp);
    default:
        return complete(irp, STATUS_SUCCESS);
    }
}

NTSTATUS functionPnp(PDEVICE_OBJECT fdo, PIRP irp)
{
    Slot* slot = slotOf(fdo);
    UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    if (minor == IRP_MN_START_DEVICE)
        IoSetDeviceInterfaceState(&slot->link, TRUE);
    if (minor == IRP_MN_SURPRISE_REMOVAL || minor == IRP_MN_REMOVE_DEVICE)
        IoSetDeviceInterfaceState(&slot->link, FALSE);
    IoSkipCurrentIrpStackLocation(irp);
    NTSTATUS status = IoCallDriver(slot->lower, irp);
    // The removal goes down first, while lower is still attached. Then the references and the link
    // name are released, and the FDO is detached before it is deleted. The slot itself stays, so
    // its answers can still be read after an unplug.
    if (minor == IRP_MN_REMOVE_DEVICE) {
        forgetWakes(*slot);
        RtlFreeUnicodeString(&slot->link);
        IoDetachDevice(slot->lower);
        IoDeleteDevice(fdo);
        slot->fdo = nullptr;
    }
    return status;
}

NTSTATUS addDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    Slot* slot = slotOf(pdo);
    NTSTATUS status = IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &slot->fdo);
    if (!NT_SUCCESS(status))
        return status;
    slot->lower = IoAttachDeviceToDeviceStack(slot->fdo, pdo);
    IoRegisterDeviceInterface(pdo, &kInterface, nullptr, &slot->link);
    slot->fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

NTSTATUS functionEntry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    for (UCHAR major : {IRP_MJ_CREATE, IRP_MJ_CLOSE, IRP_MJ_CLEANUP, IRP_MJ_DEVICE_CONTROL})
        driver->MajorFunction[major] = functionDispatch;
    driver->MajorFunction[IRP_MJ_PNP] = functionPnp;
    driver->DriverExtension->AddDevice = addDevice;
    driver->DriverUnload = [](PDRIVER_OBJECT) {};
    return STATUS_SUCCESS;
}

} // namespace

size_t DeviceDouble::count(uint32_t code) const
{
    size_t seen = 0;
    for (uint32_t request : requests)
        seen += request == code;
    return seen;
}

USBDeviceInfo describeDevice(uint16_t vid, uint16_t pid, uint32_t outChannels, uint32_t inChannels,
                             uint32_t bits, std::vector<uint32_t> rates)
{
    USBDeviceInfo info{};
    info.idVendor = vid;
    info.idProduct = pid;
    info.configurationCount = 1;
    USBConfigInfo& config = info.configurations[0];
    config.interfaceCount = 3;
    uint32_t channels[2] = {outChannels, inChannels};
    // Interface 0 stays zeroed. Side 0 fills interface 1 for output with endpoint 0x01; side 1
    // fills interface 2 for input with 0x81, whose top bit means device to host. A side with 0
    // channels is still filled in, but its alternateCount of 0 declares no alternate setting.
    for (uint32_t side = 0; side < 2; ++side) {
        USBInterfaceInfo& intf = config.interfaces[side + 1];
        intf.bInterfaceNumber = uint8_t(side + 1);
        intf.bInterfaceSubClass = 2;
        intf.alternateCount = channels[side] ? 1 : 0;
        USBAlternateInfo& alternate = intf.alternates[0];
        alternate.bAlternateSetting = 1;
        alternate.endpointCount = 1;
        alternate.format.bBitResolution = uint8_t(bits);
        alternate.format.bNrChannels = uint8_t(channels[side]);
        alternate.format.rateCount = uint8_t(rates.size());
        for (size_t r = 0; r < rates.size(); ++r)
            alternate.format.rates[r] = rates[r];
        alternate.endpoints[0] = {uint16_t(side ? 0x1A0 : 0x120), uint8_t(side ? 0x81 : 0x01), 0};
    }
    return info;
}

AsioDeviceDouble::AsioDeviceDouble(kxsim::World& world) : mWorld(world)
{
    mBus = world.startDriver("asiotest_bus", busEntry);
    mFunction = world.startDriver("asiotest_function", functionEntry);
    // This must be the id that busPnp reports, and be bound before the first plug, or the function
    // driver would not attach.
    world.pnp().bindDriver("KX\\ASIOTEST", mFunction);
}

AsioDeviceDouble::~AsioDeviceDouble()
{
    // Live stacks go first, because their removal still looks up slots; the views and the list
    // follow. Devices unplugged earlier have no FDO and are skipped.
    for (auto& slot : slots())
        if (slot->fdo)
            mWorld.pnp().surpriseRemove(slot->answers.node);
    for (auto& slot : slots())
        if (slot->answers.view)
            kxsim::win32::hostProcess().release(slot->answers.view);
    slots().clear();
}

DeviceDouble& AsioDeviceDouble::plug(const DeviceDouble& answers)
{
    auto slot = std::make_unique<Slot>();
    slot->answers = answers;
    IoCreateDevice(mBus.object(), 0, nullptr, FILE_DEVICE_UNKNOWN, FILE_AUTOGENERATED_DEVICE_NAME,
                   FALSE, &slot->pdo);
    slot->pdo->Flags &= ~DO_DEVICE_INITIALIZING;
    Slot* raw = slot.get();
    // Listed before deviceArrived, which leads to addDevice and its lookup by PDO.
    slots().push_back(std::move(slot));
    // The system makes up the interface name, so the new one is found by comparing the lists from
    // before and after the arrival.
    std::vector<std::string> before = mWorld.deviceInterfaces(kInterface);
    raw->answers.node = mWorld.pnp().deviceArrived(raw->pdo);
    for (const std::string& name : mWorld.deviceInterfaces(kInterface))
        if (std::find(before.begin(), before.end(), name) == before.end())
            raw->answers.interfaceName = name;
    return raw->answers;
}

void AsioDeviceDouble::unplug(DeviceDouble& device)
{
    mWorld.pnp().surpriseRemove(device.node);
}

// The shared view has to be mapped first, since that is when the ring gets initialised. The
// samples are written before the wake, so the woken client finds them. The device is matched by
// address: pass the reference that plug returned, because a copy wakes nobody.
void AsioDeviceDouble::deliverInput(DeviceDouble& device, uint32_t frames, int32_t sample)
{
    AudioSM& ring = device.inputRing();
    AudioRingGeometry shape = ring.statedGeometry();
    std::vector<int32_t> samples(size_t{frames} * shape.channels, sample);
    ring.write(shape, samples.data(), frames, 0);
    for (auto& slot : slots())
        if (&slot->answers == &device)
            wake(slot->bufferSwitchThread, slot->bufferSwitchEvent, device.bufferSwitch);
}

void AsioDeviceDouble::raiseNotification(DeviceDouble& device, uint32_t bits, uint32_t value)
{
    // Bits pile up until they are fetched, while the value is replaced: raising bits 1 with value
    // 5 and then bits 2 with value 9 leaves bits 3 and value 9.
    device.notifyBits |= bits;
    device.notifyValue = value;
    for (auto& slot : slots())
        if (&slot->answers == &device)
            wake(slot->notifyThread, slot->notifyEvent, device.notify);
}

// Lists the devices in plug order, unplugged ones included; the pointers hold until the double is
// destroyed.
std::vector<DeviceDouble*> AsioDeviceDouble::devices()
{
    std::vector<DeviceDouble*> all;
    for (auto& slot : slots())
        all.push_back(&slot->answers);
    return all;
}

} // namespace asiotest
