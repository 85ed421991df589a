/*
 * Plays the clients that load and disturb the kernel driver during a system run: a streaming
 * process that dies, a client of the MME child, a process that sends random requests and writes
 * over shared memory, and a MIDI loop. The process clients reach the driver through its first
 * device interface, while MmeClient sends internal requests straight to the child's device object.
 * Random choices come from seeded generators, so a seed repeats the same sequence of draws as long
 * as the driver answers alike. The pass-through driver stands apart from these: it holds a place
 * above a device and leaves cleanly on removal.
 */
#include "tests/system/fault_clients.h"

#include "kernel/frame/kx_sub_device.h"
#include "shared/audio_sm.h"
#include "shared/control_interface.h"
#include "shared/mixer_layout.h"
#include "shared/property_request.h"
#include "shared/version.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace faults {

namespace {

constexpr char kMidiSubdevice[] = "MERAVON_KZX8_MIDI";
constexpr ULONG kRenderPin = 0;
constexpr ULONG kCapturePin = 4;

// Appends 14 bytes, two descriptors for one endpoint.
void midiEndpoint(std::vector<uint8_t>& bytes, uint8_t address)
{
    bytes.insert(bytes.end(), {9, 5, address, 2, 64, 0, 0, 0, 0});
    bytes.insert(bytes.end(), {5, 0x25, 1, 1, 1});
}

// A function driver's remove lock, in its plain form: the removal waits until every request
// that got in has gone down, and no request gets in after it.
struct PassThrough {
    PDEVICE_OBJECT lower;
    LONG inFlight; // 1 for the device itself, until its removal
    // Goes from 0 to 1 once, at the removal, and never back.
    LONG removing;
    // Set when the count reaches 0, which cannot happen before the removal gives up the device's
    // own count.
    KEVENT drained;

    // Counts first and looks at the flag second. In the other order, a removal could drain between
    // the two steps and delete the device under a request that had just been let in. A caller that
    // gets false has already been uncounted and must not call leave.
    bool enter()
    {
        InterlockedIncrement(&inFlight);
        // Exchanging 0 for 0 changes nothing; it is an interlocked read of the flag.
        if (!InterlockedCompareExchange(&removing, 0, 0))
            return true;
        leave();
        return false;
    }
    void leave()
    {
        if (InterlockedDecrement(&inFlight) == 0)
            KeSetEvent(&drained, IO_NO_INCREMENT, FALSE);
    }
};

// Power requests have their own call for going down the stack; the others use the ordinary one.
NTSTATUS passOn(PassThrough& ext, PIRP irp, UCHAR major)
{
    IoSkipCurrentIrpStackLocation(irp);
    if (major != IRP_MJ_POWER)
        return IoCallDriver(ext.lower, irp);
    PoStartNextPowerIrp(irp);
    return PoCallDriver(ext.lower, irp);
}

NTSTATUS NTAPI passDown(PDEVICE_OBJECT device, PIRP irp)
{
    auto& ext = *static_cast<PassThrough*>(device->DeviceExtension);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    UCHAR major = stack->MajorFunction;
    bool removal = major == IRP_MJ_PNP && stack->MinorFunction == IRP_MN_REMOVE_DEVICE;
    if (!ext.enter()) {
        // Even a refused power request has to let the next one start, and must do so before it is
        // completed.
        if (major == IRP_MJ_POWER)
            PoStartNextPowerIrp(irp);
        irp->IoStatus.Status = STATUS_DELETE_PENDING;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_DELETE_PENDING;
    }
    if (!removal) {
        NTSTATUS status = passOn(ext, irp, major);
        // The count covers the call into the lower driver, not the time a pending request spends
        // there.
        ext.leave();
        return status;
    }
    // The flag goes up before the counts are given back, so that no new request can get in while
    // the removal waits.
    InterlockedExchange(&ext.removing, 1);
    ext.leave();
    // With nothing else in flight the count goes from 2 to 1 to 0 and the wait ends at once. With
    // one other request inside it goes from 3 to 1, and that request's leave brings it to 0 and
    // sets the event.
    ext.leave(); // the device's own count
    KeWaitForSingleObject(&ext.drained, Executive, KernelMode, FALSE, nullptr);
    PDEVICE_OBJECT lower = ext.lower;
    NTSTATUS status = passOn(ext, irp, major);
    IoDetachDevice(lower);
    IoDeleteDevice(device);
    return status;
}

NTSTATUS NTAPI addPassThrough(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    PDEVICE_OBJECT fdo = nullptr;
    NTSTATUS status =
        IoCreateDevice(driver, sizeof(PassThrough), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &fdo);
    if (!NT_SUCCESS(status))
        return status;
    auto* ext = static_cast<PassThrough*>(fdo->DeviceExtension);
    // Count, flag and event are ready before the device is attached, because requests can arrive
    // from then on.
    ext->inFlight = 1;
    ext->removing = 0;
    KeInitializeEvent(&ext->drained, NotificationEvent, FALSE);
    ext->lower = IoAttachDeviceToDeviceStack(fdo, pdo);
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

VOID NTAPI unloadPassThrough(PDRIVER_OBJECT) {}

NTSTATUS NTAPI signalDone(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    // Keeps the request from being freed by the I/O manager, since sendInternal still reads the
    // status from it.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// An internal request to a device object, waited for; the request is freed after.
NTSTATUS sendInternal(PDEVICE_OBJECT target, ULONG code, void* userBuffer)
{
    PIRP irp = IoAllocateIrp(target->StackSize, FALSE);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    stack->Parameters.DeviceIoControl.IoControlCode = code;
    irp->UserBuffer = userBuffer;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoSetCompletionRoutine(irp, signalDone, &done, TRUE, TRUE, TRUE);
    // The event lives on this stack, so the function may not return before a pending request has
    // completed.
    if (IoCallDriver(target, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    NTSTATUS status = irp->IoStatus.Status;
    IoFreeIrp(irp);
    return status;
}

// Answers null both when the child is absent and when it has not started or has stopped, so
// callers need just one check.
PDEVICE_OBJECT startedMmeChild(kxsim::World& world)
{
    kxsim::Pnp::Device node = world.pnp().find(kMmeHardwareId);
    if (!node || world.pnp().state(node) != kxsim::DeviceState::Started)
        return nullptr;
    return world.pnp().pdo(node);
}

// The property commands that only read: a hostile client that changed the routing or the clock
// source would change what a later host hears, which is no fault.
constexpr uint32_t kObxReads[] = {
    OBX_GetDigitalOutSelector,
    OBX_GetCPLDByte,
    OBX_GetSupportedFormatCount,
    OBX_GetSupportedFormat,
    OBX_GetCurrentFormat,
    OBX_GetPerformanceModeCount,
    OBX_GetPerformanceModeId,
    OBX_GetPerformanceModeName,
    OBX_GetPerformanceMode,
    OBX_GetCapability,
    OBX_GetClockSource,
    OBX_GetClockStatus,
    OBX_GetVendorName,
    OBX_GetProductName,
    OBX_IsHighSpeed,
    OBX_GetDeviceDescriptor,
    OBX_GetDriverVersion,
    OBX_GetFirmwareVersion,
    OBX_GetFirmwareText,
    OBX_GetUSB1Mode,
    OBX_GetDigitalOutMode,
    OBX_ReadInterruptPipe,
    OBX_GetRoutingEntry,
    OBX_GetWM8776Register,
    OBX_GetDeviceName,
    OBX_GetLx5xData,
    OBX_GetMixerData,
    OBX_GetBlubberData,
    OBX_GetControlMapping,
};

// Ten draws out of twelve take a fixed length from the table; the other two take any length from 0
// to 8191. A draw of 3 gives 8, for instance, and a draw of 11 takes a second random number.
uint32_t pickLength(std::mt19937& random)
{
    constexpr uint32_t kLengths[] = {0, 1, 4, 8, 16, 24, 260, 784, 3844, 98584};
    uint32_t choice = random() % 12;
    return choice < 10 ? kLengths[choice] : random() % 8192;
}

} // namespace

// Appends the interface with its two endpoints, then corrects the header at the front to match.
// The vector must already begin with a complete configuration descriptor, as bytes 2 to 4 are
// changed in place.
void addMidiInterface(std::vector<uint8_t>& configuration)
{
    configuration.insert(configuration.end(), {9, 4, 3, 0, 2, 1, 3, 0, 0});
    configuration.insert(configuration.end(), {7, 0x24, 1, 0, 1, 7, 0});
    midiEndpoint(configuration, kMidiOut);
    midiEndpoint(configuration, kMidiIn);
    configuration[4] = static_cast<uint8_t>(configuration[4] + 1);
    // The total length is stored low byte first and is taken after the last insertion: 300 bytes
    // become 0x2C and 0x01.
    configuration[2] = static_cast<uint8_t>(configuration.size());
    configuration[3] = static_cast<uint8_t>(configuration.size() >> 8);
}

// The ids are padded to four upper-case hex digits: vendor 0xAB and product 0x5 give VID_00AB and
// PID_0005. The ending names interface 3, the number addMidiInterface uses.
std::string midiChildId(const kxsim::devices::Device& device)
{
    char text[48];
    std::snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X&MI_03", device.vendorId(),
                  device.productId());
    return text;
}

NTSTATUS NTAPI passThroughEntry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    driver->DriverUnload = unloadPassThrough;
    driver->DriverExtension->AddDevice = addPassThrough;
    for (UCHAR major : {IRP_MJ_PNP, IRP_MJ_POWER, IRP_MJ_INTERNAL_DEVICE_CONTROL})
        driver->MajorFunction[major] = passDown;
    return STATUS_SUCCESS;
}

std::vector<std::string> kernelInterfaces(kxsim::World& world)
{
    return world.deviceInterfaces(kxDeviceInterfaceGuid<GUID>());
}

// Reads the whole mixer record, changes the mutes and volumes that are present, and writes the
// record back, so that the rest keeps the values the driver reported. Does nothing when there is
// no interface, and sends nothing when the read fails.
void changeMixer(kxsim::World& world, uint32_t seed)
{
    std::vector<std::string> interfaces = kernelInterfaces(world);
    if (interfaces.empty())
        return;
    std::mt19937 random(seed);
    kxsim::Process panel = world.createProcess("panel");
    HANDLE stream = panel.open(interfaces.front() + "\\IO_ASIO");
    auto* layout = static_cast<UacMixerLayout*>(panel.allocate(sizeof(UacMixerLayout)));
    if (stream && panel.deviceIoControl(stream, KXIOCTL_GET_MIXER_STATE, nullptr, 0, layout,
                                        sizeof *layout) == STATUS_SUCCESS) {
        for (UacMixerBank* bank : {&layout->out, &layout->in, &layout->monitor}) {
            // The count comes from the driver's answer and is capped at the size of the array.
            for (uint32_t g = 0; g < std::min(bank->groupCount, kMixerGroups); ++g) {
                UacChannelGroup& group = bank->groups[g];
                if (group.mutePresent)
                    group.mute = uint8_t(random() % 2);
                // The new value lies from the minimum up to just below the maximum: with a range
                // of -100 to 0, a draw of 250 gives 250 % 100 = 50 and so -50. An empty range is
                // passed over, which also avoids a division by zero.
                for (UacVolumeRange& volume : group.volume)
                    if (group.volumePresent && volume.maximum > volume.minimum)
                        volume.current =
                            int16_t(volume.minimum +
                                    int32_t(random() % uint32_t(volume.maximum - volume.minimum)));
            }
        }
        panel.deviceIoControl(stream, KXIOCTL_SET_MIXER_STATE, nullptr, 0, layout, sizeof *layout);
    }
    panel.exit();
}

// Does nothing while a process exists. If its open fails, the process stays, and another start has
// no effect until die has been called.
void ClientProcess::start()
{
    std::vector<std::string> interfaces = kernelInterfaces(mWorld);
    if (mProcess || interfaces.empty())
        return;
    mProcess.emplace(mWorld.createProcess("client"));
    HANDLE handle = mProcess->open(interfaces.front() + "\\IO_ASIO");
    if (!handle)
        return;
    auto* block = static_cast<AudioSMClient*>(mProcess->allocate(sizeof(AudioSMClient)));
    auto* attach = static_cast<KxStreamAttach*>(mProcess->allocate(sizeof(KxStreamAttach)));
    std::memset(attach, 0, sizeof *attach);
    attach->mAttach = 1;
    attach->mClientBlock = reinterpret_cast<uint64_t>(block);
    mProcess->deviceIoControl(handle, KXIOCTL_ATTACH_STREAM, nullptr, 0, attach, sizeof *attach);
    block->mTriggerFrames = 256;
    block->mAttached = 1;
}

// Exits without a detach request and with the handle still open, so the driver has to clean up
// after a client that simply vanished. Afterwards start can create a new one.
void ClientProcess::die()
{
    if (mProcess)
        mProcess->exit();
    mProcess.reset();
}

// Looks the child up anew for each request, since it may have gone or come back since the last
// one.
NTSTATUS MmeClient::request(kxsim::World& world, ULONG code, KxMmeLink* record)
{
    PDEVICE_OBJECT child = startedMmeChild(world);
    return child ? sendInternal(child, code, record) : STATUS_NO_SUCH_DEVICE;
}

// Starts from an empty record and fills in the callbacks before connecting. The driver receives
// the address of this object as the context, so the object must stay where it is while connected.
// The attach follows only a successful connect.
void MmeClient::come(kxsim::World& world)
{
    mRecord = {};
    mRecord.mpContext = this;
    mRecord.mNotify = onNotify;
    mRecord.mQuery = onQuery;
    mRecord.mService = onService;
    mRecord.mVersion = KX_INTERFACE_VERSION;
    mConnected = request(world, KXMME_CONNECT, &mRecord) == STATUS_SUCCESS;
    if (mConnected)
        request(world, KXMME_ATTACH, nullptr);
}

void MmeClient::go(kxsim::World& world)
{
    if (mConnected)
        request(world, KXMME_DISCONNECT, nullptr);
    // Cleared whatever the driver answered, so a second call sends nothing.
    mConnected = false;
}

// True means that the client was connected, not that the driver accepted the rate.
bool MmeClient::setRate(kxsim::World& world, uint32_t rate)
{
    if (!mConnected)
        return false;
    mRecord.mFormat.Frequency = rate;
    request(world, KXMME_SET_FORMAT, &mRecord);
    return true;
}

void MmeClient::onNotify(void* context, ULONG code, KxMmeLink*)
{
    // The driver has ended the connection itself, so a later go must not send a disconnect.
    if (code == KXMME_NOTIFY_RELEASE)
        static_cast<MmeClient*>(context)->mConnected = false;
}

ULONG MmeClient::onQuery(void*, ULONG, ULONG)
{
    return 0;
}

void MmeClient::onService(void* context, KxMmeLink*)
{
    ++static_cast<MmeClient*>(context)->mServices;
}

// Creates the process on first use, and again on the first use after leave.
kxsim::Process& HostileClient::process()
{
    if (!mProcess)
        mProcess.emplace(mWorld.createProcess("hostile"));
    return *mProcess;
}

// Opens the first interface under one of five names, chosen at random. Each handle obtained is
// kept, so that closeHandles can close it before the next round.
HANDLE HostileClient::open(std::mt19937& random)
{
    static const char* const kSuffixes[] = {"", "\\IO_ASIO", "\\CONTROL", "\\IO_SINGLE_INSTANCE",
                                            "\\FW_UPDATE"};
    std::vector<std::string> interfaces = kernelInterfaces(mWorld);
    if (interfaces.empty())
        return nullptr;
    HANDLE handle = process().open(interfaces.front() + kSuffixes[random() % 5]);
    if (handle)
        mHandles.push_back(handle);
    return handle;
}

// Requests of every kind with lengths near and far from their records' and random contents;
// a few are well-formed heads with random fields.
void HostileClient::sendOne(std::mt19937& random, HANDLE handle)
{
    constexpr size_t kCodes = sizeof(kControlRequestCodes) / sizeof(kControlRequestCodes[0]);
    // Four times out of five a known request code is taken, otherwise one built from a number
    // below 0x50, which may or may not be known.
    uint32_t code =
        random() % 5 ? kControlRequestCodes[random() % kCodes] : kxControlCode(random() % 0x50);
    uint32_t inLength = pickLength(random);
    uint32_t outLength = pickLength(random);
    // The extra byte keeps the allocation from being empty when the length is 0; the request
    // itself then gets a null pointer.
    auto* in = static_cast<uint8_t*>(process().allocate(inLength + 1));
    auto* out = static_cast<uint8_t*>(process().allocate(outLength + 1));
    for (uint32_t i = 0; i < inLength; ++i)
        in[i] = uint8_t(random());
    // Half of the generic requests with enough room get a correct size field, so that they can get
    // past a size check to the fields behind it.
    if (code == KXIOCTL_GENERIC_REQUEST && outLength >= sizeof(TgIOCTL) && random() % 2) {
        TgIOCTL head{sizeof(TgIOCTL), uint32_t(random() % 4), uint32_t(random() % 3),
                     uint32_t(random()), random()};
        std::memcpy(out, &head, sizeof head);
    }
    // Here the command is the first word of the input, and four bytes are enough to hold it.
    if (code == KXIOCTL_OBX_REQUEST && inLength >= 4 && random() % 2) {
        uint32_t command = kObxReads[random() % std::size(kObxReads)];
        std::memcpy(in, &command, sizeof command);
    }
    process().deviceIoControl(handle, code, inLength ? in : nullptr, inLength,
                              outLength ? out : nullptr, outLength);
    process().release(in);
    process().release(out);
}

void HostileClient::sendRequests(std::mt19937& random)
{
    HANDLE handle = open(random);
    // Sends 4 to 27 requests on the same handle, or none if the open failed.
    for (uint32_t i = 0, count = 4 + random() % 24; handle && i < count; ++i)
        sendOne(random, handle);
}

// Writes single words, half of them extreme values such as 0x7FFFFFFF and half fully random. Three
// writes in four fall in the first 4096 bytes, or anywhere in a smaller area. The size must not be
// 0, because it is used as a divisor.
void HostileClient::scribbleOver(std::mt19937& random, uint8_t* bytes, size_t size, uint32_t writes)
{
    constexpr uint32_t kWords[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF0};
    for (uint32_t i = 0; i < writes; ++i) {
        // Mostly the heads of the records, where the sizes and positions are.
        size_t at = (random() % 4 ? random() % std::min<size_t>(size, 4096) : random() % size);
        // Rounds down to a word boundary; the check below then drops a word that would cross the
        // end. With a size of 10, position 9 becomes 8 and is skipped, since 8 + 4 is more than
        // 10.
        at &= ~size_t{3};
        uint32_t word = random() % 2 ? kWords[random() % 6] : uint32_t(random());
        if (at + 4 <= size)
            std::memcpy(bytes + at, &word, 4);
    }
}

// Maps the shared block and attaches a block of its own, writes over both, and keeps them until
// its next round.
void HostileClient::scribble(std::mt19937& random)
{
    // The name is random here too, so the mapping may be refused; the view then stays null and
    // only the client's own block is written over.
    HANDLE main = open(random);
    if (!main)
        return;
    auto* map = static_cast<TgIOCTL*>(process().allocate(sizeof(TgIOCTL)));
    *map = {sizeof(TgIOCTL), TGIOCTL_MAP_TO_USER, TGIOCTL_MEMORY_TYPE_SHARED_BLOCK,
            KX_SHARED_VIEW_BYTES, 0};
    if (process().deviceIoControl(main, KXIOCTL_GENERIC_REQUEST, nullptr, 0, map, sizeof *map) ==
        STATUS_SUCCESS)
        mView = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(map->mResult));
    if (mView)
        scribbleOver(random, mView, KX_SHARED_VIEW_BYTES, 8 + random() % 64);
    std::vector<std::string> interfaces = kernelInterfaces(mWorld);
    HANDLE stream = interfaces.empty() ? nullptr : process().open(interfaces.front() + "\\IO_ASIO");
    if (!stream)
        return;
    mHandles.push_back(stream);
    auto* block = static_cast<uint8_t*>(process().allocate(sizeof(AudioSMClient)));
    auto* attach = static_cast<KxStreamAttach*>(process().allocate(sizeof(KxStreamAttach)));
    std::memset(attach, 0, sizeof *attach);
    attach->mAttach = 1;
    attach->mClientBlock = reinterpret_cast<uint64_t>(block);
    process().deviceIoControl(stream, KXIOCTL_ATTACH_STREAM, nullptr, 0, attach, sizeof *attach);
    // Time passes after each pass, so the driver gets to run on the changed contents before they
    // change again.
    for (int pass = 0; pass < 3; ++pass) {
        scribbleOver(random, block, sizeof(AudioSMClient), 4 + random() % 32);
        if (mView)
            scribbleOver(random, mView, KX_SHARED_VIEW_BYTES, 4 + random() % 32);
        mWorld.runFor(5);
    }
}

void HostileClient::round(uint32_t seed)
{
    std::mt19937 random(seed);
    // Lets go of what the previous round held; until this point its handles and view stay in use.
    closeHandles();
    if (random() % 2)
        sendRequests(random);
    else
        scribble(random);
}

void HostileClient::closeHandles()
{
    // The view is forgotten together with the handles, so no later round writes through an old
    // address.
    mView = nullptr;
    for (HANDLE handle : mHandles)
        process().close(handle);
    mHandles.clear();
}

// Closes the handles but keeps the process and the memory allocated in it, unlike leave.
void HostileClient::forget()
{
    closeHandles();
}

void HostileClient::leave()
{
    mView = nullptr;
    // The handles are dropped without being closed, leaving them to the process exit. Clearing the
    // list keeps closeHandles from using their old values in a new process.
    mHandles.clear();
    if (mProcess)
        mProcess->exit();
    mProcess.reset();
}

// Opens both pins and feeds what the device receives back to it as input. Does nothing if the loop
// is running or the subdevice is not registered. Either pin may fail to open, and the other is
// still used.
void MidiLoop::start(kxsim::World& world, kxsim::usb::Port& port)
{
    std::vector<std::string> names = kxsim::dmusic::subdevices();
    if (running() || std::find(names.begin(), names.end(), kMidiSubdevice) == names.end())
        return;
    mRender = kxsim::dmusic::Pin::open(kMidiSubdevice, kRenderPin, DMUS_STREAM_MIDI_RENDER);
    mCapture = kxsim::dmusic::Pin::open(kMidiSubdevice, kCapturePin, DMUS_STREAM_MIDI_CAPTURE);
    if (mRender)
        mRender->setState(KSSTATE_RUN);
    if (mCapture)
        mCapture->setState(KSSTATE_RUN);
    // The tick keeps this plain pointer, so the device must exist until stop has cancelled the
    // tick.
    kxsim::devices::Device* device = &port.device();
    mTick = world.every(10'000, [device] {
        kxsim::devices::PacketFifo& out = device->fifo(kMidiOut);
        // Takes all that is waiting at that moment and returns it in the same order.
        std::vector<uint8_t> bytes(out.size());
        out.pop(bytes);
        device->fifo(kMidiIn).push(bytes);
    });
}

// Cancels the tick before closing the pins. Each part is checked on its own, so this also works
// after a partial start or a second time.
void MidiLoop::stop(kxsim::World& world)
{
    if (mTick)
        world.cancelTick(mTick);
    mTick = 0;
    if (mRender)
        mRender->close();
    if (mCapture)
        mCapture->close();
    mRender.reset();
    mCapture.reset();
}

// Without a render pin the bytes are dropped silently.
void MidiLoop::send(const std::vector<uint8_t>& bytes)
{
    if (mRender)
        mRender->write(bytes, 3);
}

std::vector<uint8_t> MidiLoop::received() const
{
    return mCapture ? mCapture->receivedBytes() : std::vector<uint8_t>{};
}

} // namespace faults
