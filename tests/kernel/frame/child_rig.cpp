/*
 * Runs the driver in a simulated world and plays the clients of its MME and MIDI child devices.
 * ChildRig creates the registry keys, starts the drivers and binds them to hardware IDs; only then
 * does plug() attach a device, after which the children can be looked up and sent requests. The
 * test clients hand the driver a record of callbacks with themselves as the context, and note what
 * arrives for the tests to inspect. A client must therefore stay at its address for as long as the
 * driver holds its record.
 */
#include "tests/kernel/frame/child_rig.h"

#include "kernel/device/kx_device.h"
#include "kernel/frame/driver_entry.h"
#include "shared/version.h"

#include <gtest/gtest.h>

// The status is preset to STATUS_NOT_SUPPORTED, as PnP requests require, so that a minor code
// which no driver handles comes back with it. The optional fill runs once the stack location has
// its major and minor codes, and adds the parameters.
NTSTATUS sendPnp(PDEVICE_OBJECT target, UCHAR minor, void (*fill)(PIO_STACK_LOCATION),
                 ULONG_PTR* information)
{
    PIRP irp = IoAllocateIrp(target->StackSize, FALSE);
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION stack = prepareRequest(irp, IRP_MJ_PNP, minor);
    if (fill)
        fill(stack);
    return sendAndWait(target, irp, information);
}

NTSTATUS sendPower(PDEVICE_OBJECT target, DEVICE_POWER_STATE state)
{
    PIRP irp = IoAllocateIrp(target->StackSize, FALSE);
    PIO_STACK_LOCATION stack = prepareRequest(irp, IRP_MJ_POWER, IRP_MN_SET_POWER);
    // The type says which member of the State union is valid, here DeviceState rather than
    // SystemState.
    stack->Parameters.Power.Type = DevicePowerState;
    stack->Parameters.Power.State.DeviceState = state;
    return sendAndWait(target, irp, nullptr);
}

// The version is a parameter so that a test can also offer one that the driver does not expect.
// Only the record is reset; notifications and counters from earlier use remain.
void MmeTestClient::prepare(ULONG version)
{
    record = {};
    record.mpContext = this;
    record.mNotify = onNotify;
    record.mQuery = onQuery;
    record.mService = onService;
    record.mVersion = version;
}

// Both lists grow together, so blocks[i] is the client block as it was when notifications[i]
// arrived.
void MmeTestClient::onNotify(void* context, ULONG code, KxMmeLink* link)
{
    auto* self = static_cast<MmeTestClient*>(context);
    self->notifications.push_back(code);
    self->blocks.push_back(link->mpClientBlock);
}

// Only the resume query gets an answer that the test can set. A settings query is counted and
// answered with 0, like any other code.
ULONG MmeTestClient::onQuery(void* context, ULONG code, ULONG)
{
    auto* self = static_cast<MmeTestClient*>(context);
    if (code == KXMME_QUERY_SETTINGS_CHANGED)
        ++self->settingsQueries;
    return code == KXMME_QUERY_RESUME ? self->resumeAnswer : 0;
}

void MmeTestClient::onService(void* context, KxMmeLink*)
{
    ++static_cast<MmeTestClient*>(context)->services;
}

// The record holds a pointer to itself and one to this client, so neither may be copied or moved
// after this call.
void MidiTestClient::prepare()
{
    record = {};
    record.mpSelf = &record;
    record.mpClientContext = this;
    record.mNotify = onNotify;
    record.mVersion = KX_INTERFACE_VERSION;
}

uint64_t MidiTestClient::call(uint32_t code, uint32_t argument, void* pointer)
{
    // Until the driver has filled in its entry point the answer is 0, which a caller cannot tell
    // from a driver call that returns 0.
    return record.mDriverCall ? record.mDriverCall(record.mpKernelContext, code, argument, pointer)
                              : 0;
}

void MidiTestClient::onNotify(void* context, uint32_t code, uint64_t)
{
    auto* self = static_cast<MidiTestClient*>(context);
    self->notifications.push_back(code);
    // Detaches from inside the removal callback, so the driver is called again before its own
    // notification has returned. The notification is recorded first and is kept either way.
    if (code == KXMIDI_NOTIFY_REMOVED && self->detachOnRemove)
        self->call(KXMIDI_CALL_DETACH, 0, self);
}

// The service keys exist before the driver that is started with them. Without the MIDI port
// driver, the pass-through driver serves the MIDI child as well as the MME one.
ChildRig::ChildRig(uint64_t seed, bool withMidi, bool midiPortDriver) : world(seed)
{
    world.registry().createKey(kChildRigService);
    world.registry().createKey(std::string(kChildRigService) + "\\Parameters\\MME");
    driver = world.startDriver("mekzx8_usb", DriverEntry, kChildRigService);
    passThrough = world.startDriver("child_client", passThroughDriverEntry);
    world.pnp().bindDriver(kClassModelId, driver);
    world.pnp().bindDriver(kMmeHardwareId, passThrough);
    if (midiPortDriver)
        midiDriver = world.loadDriver("mekzx8_midi");
    world.pnp().bindDriver(kMidiChildId, midiPortDriver ? midiDriver : passThrough);
    row = *kxsim::devices::findDeviceRow(withMidi ? "class-midi" : "class");
}

ChildRig::~ChildRig() = default;

// Has to come before plug(), which builds the device from the row. The given child ID is bound to
// the pass-through driver even if the rig was made with the MIDI port driver, and midiChild()
// looks for that ID from then on.
void ChildRig::useRow(const kxsim::devices::DeviceRow& other, const std::string& hardwareId,
                      const std::string& childId)
{
    row = other;
    midiChildId = childId;
    world.pnp().bindDriver(hardwareId, driver);
    world.pnp().bindDriver(childId, passThrough);
}

kxsim::usb::Port& ChildRig::plug()
{
    port = &bus.plug(std::make_shared<kxsim::devices::Device>(row));
    return *port;
}

// Connects before attaching, then lets simulated time pass so that streaming can start. A failed
// ASSERT leaves only this function, so a caller that depends on the stream must check for the
// failure itself.
void ChildRig::streamAudio(MmeTestClient& mme)
{
    mme.prepare(KX_INTERFACE_VERSION);
    ASSERT_EQ(sendInternal(mmeChild(), KXMME_CONNECT, &mme.record, nullptr), STATUS_SUCCESS);
    ASSERT_EQ(sendInternal(mmeChild(), KXMME_ATTACH, nullptr, nullptr), STATUS_SUCCESS);
    world.runFor(20);
    ASSERT_TRUE(kernel()->device()->isStreamingStarted());
}

// Goes from the port's node to its physical device object and on to the device attached directly
// above it. Needs an earlier plug(), and answers null when either object is absent.
KxKernelDevice* ChildRig::kernel()
{
    PDEVICE_OBJECT pdo = world.pnp().pdo(port->node());
    PDEVICE_OBJECT fdo = pdo ? pdo->AttachedDevice : nullptr;
    return fdo ? KxKernelDevice::fromDeviceObject(fdo) : nullptr;
}

// Looked up afresh on each call, so the result is null while no such child exists, for example
// after it was removed.
PDEVICE_OBJECT ChildRig::mmeChild()
{
    auto node = world.pnp().find(kMmeHardwareId);
    return node ? world.pnp().pdo(node) : nullptr;
}

PDEVICE_OBJECT ChildRig::midiChild()
{
    auto node = world.pnp().find(midiChildId);
    return node ? world.pnp().pdo(node) : nullptr;
}

// The cast is unchecked, so the child must be one of the driver's own child objects. Null is
// passed through.
KxSubDeviceExtension* ChildRig::extensionOf(PDEVICE_OBJECT child) const
{
    return child ? static_cast<KxSubDeviceExtension*>(child->DeviceExtension) : nullptr;
}
