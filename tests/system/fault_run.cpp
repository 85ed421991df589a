/*
 * Plays a drawn scenario's events one by one against a simulated machine, then stops the faults,
 * plugs the device in anew and measures whether audio and MIDI still come through. Every event
 * passes through apply(), which hands it to a host, device or client handler; these share the two
 * ASIO slots, the current port and the helper clients. mPort is null while no device is plugged
 * in, so code that touches the device tests it first. The expected order is constructor, ready(),
 * play(), settleAndCheck(), end().
 */
#include "tests/system/fault_run.h"

#include "demo/model_run.h"
#include "demo/played_check.h"
#include "kernel/frame/kx_sub_device.h"

namespace faults {

namespace {

// The driver's private request record as a 64-bit host lays it out.
struct PrivateRequest {
    int32_t tag = 804;
    int32_t selector = 0;
    int32_t argument = 0;
    // The pointer needs 8-byte alignment, so four bytes of padding follow argument: callback sits
    // at offset 16, result at 28 and description at 32.
    void* callback = nullptr;
    uint32_t userValue = 0;
    int32_t result = 0;
    uint8_t description[776] = {};
    uint8_t statusByte = 0;
};
constexpr int32_t kFuturePrivateRequest = 0x1001;
constexpr int32_t kSetPerformanceMode = 9;
// The mode that every model streams bit-exact in; the host of the final check asks for it.
constexpr uint32_t kNormalMode = 4;

// Returns a copy, so the added MIDI interface changes this run's row and not the shared table. The
// model has to be in the table, because the lookup's result is dereferenced directly.
kxsim::devices::DeviceRow rowFor(const Scenario& scenario)
{
    kxsim::devices::DeviceRow row = *kxsim::devices::findDeviceRow(scenario.model);
    if (scenario.midi)
        addMidiInterface(row.configuration);
    return row;
}

} // namespace

// mClient and mHostile take the machine's world, so mMachine must stay declared before them. If
// the machine is not ready, no driver, device or host is set up.
FaultRun::FaultRun(const Scenario& scenario)
    : mScenario(scenario), mMachine(scenario.seed), mRow(rowFor(scenario)),
      mClient(mMachine.world()), mHostile(mMachine.world())
{
    if (!mMachine.ready())
        return;
    kxsim::World& world = mMachine.world();
    mPassThrough = world.startDriver("mme_client", passThroughEntry);
    world.pnp().bindDriver(kMmeHardwareId, mPassThrough);
    if (mScenario.midi)
        mMidiDriver = world.loadDriver("mekzx8_midi");
    plug();
    hostStart(mSlots[0]);
}

FaultRun::~FaultRun() = default;

void FaultRun::play()
{
    for (const Event& event : mScenario.events) {
        apply(event);
        mMachine.world().runFor(event.waitMs);
        kzx8demo::pumpMessages();
        mMachine.announce();
    }
}

void FaultRun::apply(const Event& event)
{
    switch (event.kind) {
    case EventKind::HostStart:
    case EventKind::HostStop:
    case EventKind::HostStall:
    case EventKind::HostDie:
    case EventKind::RateChange:
    case EventKind::ModeChange:
        return applyHostEvent(event);
    case EventKind::TransferErrors:
    case EventKind::EndpointStall:
    case EventKind::LostFeedback:
    case EventKind::SleepWake:
    case EventKind::Replug:
    case EventKind::FailAllocation:
        return applyDeviceEvent(event);
    // Midi lands here as well, since applyClientEvent plays a note for any kind it does not name.
    // A new EventKind needs its own case, or it becomes a note.
    default:
        return applyClientEvent(event);
    }
}

void FaultRun::applyHostEvent(const Event& event)
{
    AsioSlot& slot = mSlots[event.argument % 2];
    switch (event.kind) {
    case EventKind::HostStart:
        return hostStart(slot);
    case EventKind::HostStop:
        return hostStop(slot);
    case EventKind::HostStall:
        // The argument holds the milliseconds here, so pick chooses the slot.
        if (AsioSlot& stalled = mSlots[event.pick % 2]; stalled.host)
            stalled.host->stallOnce(stalled.host->framesPlayed() + 1, event.argument);
        return;
    case EventKind::HostDie:
        // The host was given a plain pointer to the driver object, so it goes first.
        slot.host.reset(); // the driver object goes with the host's buffers still in place
        slot.driver.reset();
        return;
    case EventKind::RateChange:
        // An odd pick asks the MME client first and goes on to ASIO only when setRate answers
        // false, as it does with no client connected.
        if (event.pick % 2 && mMme.setRate(mMachine.world(), event.argument))
            return;
        return withDriver([&](IASIO& driver) {
            if (driver.canSampleRate(event.argument) == ASE_OK)
                driver.setSampleRate(event.argument);
        });
    default:
        return withDriver([&](IASIO& driver) { setMode(driver, event.argument); });
    }
}

void FaultRun::applyDeviceEvent(const Event& event)
{
    kxsim::World& world = mMachine.world();
    switch (event.kind) {
    case EventKind::TransferErrors:
        if (uint8_t endpoint = endpointOf(event.pick); endpoint && mPort)
            mPort->device().missPackets(endpoint, event.argument);
        return;
    case EventKind::EndpointStall:
        if (uint8_t endpoint = endpointOf(event.pick); endpoint && mPort)
            mPort->device().haltEndpoint(endpoint);
        return;
    case EventKind::LostFeedback:
        if (mPort && mRow.audio.feedbackEndpoint)
            mPort->device().missPackets(mRow.audio.feedbackEndpoint, event.argument);
        return;
    case EventKind::SleepWake:
        // The mapped view and the MIDI pins are dropped before the power goes, while the ASIO
        // hosts stay open and meet the sleep. MIDI starts again only after 500 ms awake.
        mHostile.forget();
        mMidi.stop(world);
        world.pnp().setSystemPower(PowerSystemSleeping3);
        world.runFor(event.argument);
        world.pnp().setSystemPower(PowerSystemWorking);
        world.runFor(500);
        if (mScenario.midi && mPort)
            mMidi.start(world, *mPort);
        return;
    case EventKind::Replug:
        unplug();
        // The gap is 0 to 199 ms: pick 450 leaves the device out for 50 ms.
        world.runFor(event.pick % 200);
        return plug();
    default:
        return world.failAllocation(event.argument);
    }
}

void FaultRun::applyClientEvent(const Event& event)
{
    kxsim::World& world = mMachine.world();
    switch (event.kind) {
    case EventKind::ClientStart:
        return mClient.start();
    case EventKind::ClientDie:
        return mClient.die();
    case EventKind::MixerChange:
        return changeMixer(world, event.pick);
    case EventKind::MmeCome:
        return mMme.come(world);
    case EventKind::MmeGo:
        return mMme.go(world);
    case EventKind::Hostile:
        // Argument and pick are both drawn up to 0xFFFF, so they fill separate halves of the seed:
        // argument 2 and pick 5 give 0x20005.
        return mHostile.round(event.argument << 16 | event.pick);
    default:
        // The mask keeps the note a valid MIDI data byte, 0 to 127; when the counter reaches 128
        // the notes begin at 0 again.
        if (mMidi.running())
            mMidi.send({0x90, uint8_t(mNextNote++ & 0x7F), 0x40});
        return;
    }
}

// Fills in only what the slot lacks. When createBuffers fails the driver object stays, so the next
// start retries just the buffers; when init fails it goes, and the next start makes a new one.
void FaultRun::hostStart(AsioSlot& slot)
{
    if (!slot.driver) {
        slot.driver.reset(mMachine.createDriver());
        if (!slot.driver || !slot.driver->init(nullptr)) {
            slot.driver.reset();
            return;
        }
    }
    if (!slot.host) {
        slot.host = std::make_unique<kzx8demo::AsioHost>(slot.driver.get());
        if (slot.host->createBuffers() != ASE_OK) {
            slot.host.reset();
            return;
        }
    }
    slot.host->start();
}

void FaultRun::hostStop(AsioSlot& slot)
{
    if (slot.host) {
        slot.host->stop();
        slot.host->disposeBuffers();
    }
    slot.host.reset();
    slot.driver.reset();
}

// A host's driver object, or one made for the request alone.
void FaultRun::withDriver(const std::function<void(IASIO&)>& use)
{
    for (AsioSlot& slot : mSlots)
        if (slot.driver)
            return use(*slot.driver);
    // This object is released on return. If init fails, use is never called and the request is
    // silently dropped.
    DriverRef driver{mMachine.createDriver()};
    if (driver && driver->init(nullptr))
        use(*driver);
}

void FaultRun::setMode(IASIO& driver, uint32_t mode)
{
    PrivateRequest request;
    request.selector = kSetPerformanceMode;
    request.argument = int32_t(mode);
    driver.future(kFuturePrivateRequest, &request);
}

// Any endpoint that the model streams on, its MIDI endpoints included.
uint8_t FaultRun::endpointOf(uint32_t pick) const
{
    std::vector<uint8_t> endpoints;
    for (uint8_t endpoint :
         {mRow.audio.outEndpoint, mRow.audio.inEndpoint, mRow.audio.feedbackEndpoint,
          mRow.audio.keepAliveEndpoint, mRow.bulkAudio.outEndpoint, mRow.bulkAudio.inEndpoint,
          mRow.bulkAudio.keepAliveEndpoint})
        if (endpoint)
            endpoints.push_back(endpoint);
    if (mScenario.midi)
        endpoints.insert(endpoints.end(), {kMidiOut, kMidiIn});
    // The pick wraps over the list: with three endpoints, pick 7 takes index 1. Zero, which marks
    // an absent endpoint in the row, is also the answer when there are none.
    return endpoints.empty() ? 0 : endpoints[pick % endpoints.size()];
}

void FaultRun::plug()
{
    kxsim::World& world = mMachine.world();
    if (mScenario.midi) {
        // The child's id is derived from a device object, so a temporary one is built from the
        // same row. The binding has to be in place before the real device is plugged in and its
        // child needs a driver.
        kxsim::devices::Device probe(mRow);
        world.pnp().bindDriver(midiChildId(probe), mMidiDriver);
    }
    mPort = mMachine.plug(mRow);
    if (mScenario.midi && mPort)
        mMidi.start(world, *mPort);
}

// The hostile view and the MIDI pins go before the device; the ASIO hosts stay, so a replug event
// takes the device from under them. A second call finds mPort null and skips the removal.
void FaultRun::unplug()
{
    mHostile.forget();
    mMidi.stop(mMachine.world());
    if (mPort)
        mMachine.unplug(*mPort);
    mPort = nullptr;
}

void FaultRun::stopClients()
{
    kxsim::World& world = mMachine.world();
    // A pending allocation failure is cancelled first, or it could strike during the teardown or
    // the final check.
    world.failAllocation(0);
    mHostile.leave();
    mClient.die();
    mMme.go(world);
    for (AsioSlot& slot : mSlots)
        hostStop(slot);
    world.runFor(100);
    kzx8demo::pumpMessages();
}

// A hostile client may have stored any stream format, one without outputs say, which the driver
// keeps for the next device as a user's choice. The check that follows wants the model's own.
void FaultRun::forgetStoredFormat()
{
    static const char* const kFormatValues[] = {"Frequency",   "InChannels",    "InResolution",
                                                "OutChannels", "OutResolution", "Configuration"};
    const std::string parameters = std::string(kzx8demo::kKernelServiceKey) + "\\Parameters";
    for (const char* name : kFormatValues)
        mMachine.world().registry().removeValue(parameters, name);
}

// The stored format is erased while no device is plugged in, so the new one starts without it. The
// slots are empty by then, so withDriver makes an object of its own to set the mode.
Outcome FaultRun::settleAndCheck()
{
    Outcome outcome;
    stopClients();
    unplug();
    forgetStoredFormat();
    plug();
    withDriver([&](IASIO& driver) { setMode(driver, kNormalMode); });
    mMachine.world().runFor(100);
    checkAudio(outcome);
    checkMidi(outcome);
    return outcome;
}

void FaultRun::checkAudio(Outcome& outcome)
{
    if (!mPort)
        return void(outcome.problem = "the device did not come back");
    kxsim::devices::Device& device = mPort->device();
    // Recording begins before the host starts, so that the record covers the first frames played.
    if (device.audio())
        device.audio()->recordPlayback(true);
    if (device.bulkAudio())
        device.bulkAudio()->recordPlayback(true);
    DriverRef driver{mMachine.createDriver()};
    if (!driver || !driver->init(nullptr))
        return void(outcome.problem = "the ASIO driver did not start");
    kzx8demo::AsioHost host{driver.get()};
    if (host.createBuffers() != ASE_OK)
        return void(outcome.problem = "the driver made no buffers");
    kzx8demo::expectModelInputs(host, mRow);
    // A model without outputs has nothing to compare, so framesHeard and playedErrors stay 0.
    std::optional<kzx8demo::PlayedCheck> played;
    if (mRow.audio.outEndpoint || mRow.bulkAudio.outEndpoint)
        played.emplace(device, mRow);
    if (host.start() != ASE_OK)
        return void(outcome.problem = "the driver did not start streaming");
    mMachine.world().runFor(1500);
    host.stop();
    mMachine.world().runFor(50);
    outcome.framesBack = host.inputCheck().framesChecked;
    outcome.inputErrors = host.inputCheck().errors;
    outcome.positionJumps = host.positionJumps();
    host.disposeBuffers();
    if (played) {
        played->take(host.framesPlayed());
        outcome.framesHeard = played->frames();
        outcome.playedErrors = played->errors();
    }
}

void FaultRun::checkMidi(Outcome& outcome)
{
    if (!mScenario.midi || !mPort)
        return;
    // Starting afresh keeps the notes of earlier events out of the bytes compared.
    mMidi.stop(mMachine.world());
    mMidi.start(mMachine.world(), *mPort);
    outcome.midiChecked = mMidi.running();
    // Note 60 on at velocity 100, the same note off, then a four-byte system exclusive message, so
    // both channel and exclusive messages make the trip.
    outcome.midiSent = {0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00, 0xF0, 0x01, 0x02, 0xF7};
    mMidi.send(outcome.midiSent);
    mMachine.world().runFor(50);
    outcome.midiBack = mMidi.received();
}

void FaultRun::end()
{
    unplug();
    mMachine.world().runFor(100);
    // The device leaves before its drivers are unloaded. The MIDI driver is loaded only in a MIDI
    // scenario, hence the test.
    if (mMidiDriver.loaded())
        mMidiDriver.unload();
    if (mPassThrough.loaded())
        mPassThrough.unload();
}

} // namespace faults
